// The engine's contract tests on the C library's own rand and srand; this
// program supplies time() alone.
#include <cstdlib>
#include <ctime>

#include "rhythm_contract_host.h"

namespace {

time_t clockSecond = 0;
int (*clockReading)(size_t) = nullptr;
size_t readings = 0;
std::vector<contract_host::Call> log;

}  // namespace

extern "C" time_t time(time_t* out) {
    const time_t now = clockReading ? clockSecond + clockReading(readings++) : clockSecond;
    log.push_back({'t', static_cast<long>(now)});
    if (out) *out = now;
    return now;
}

namespace contract_host {

bool scripted() { return false; }

void reset(time_t start, int (*reading)(size_t)) {
    srand(99);
    setClock(start, reading);
    log.clear();
}

void setClock(time_t second, int (*reading)(size_t)) {
    clockSecond = second;
    clockReading = reading;
    readings = 0;
}

std::vector<Call> calls() { return log; }

}  // namespace contract_host
