// The engine's contract tests on the scripted rand, srand and time of
// rhythm_fakerand.h, which log every call.
#include "rhythm_contract_host.h"
#include "rhythm_fakerand.h"

namespace contract_host {

bool scripted() { return true; }

bool glibcGenerator() { return false; }

void reset(time_t start, int (*reading)(size_t)) {
    fakerand::reset(start, false);
    setClock(start, reading);
}

void setClock(time_t second, int (*reading)(size_t)) {
    fakerand::now = second;
    fakerand::secondOfReading = reading;
    fakerand::readings = 0;
}

std::vector<Call> calls() { return fakerand::calls; }

}  // namespace contract_host
