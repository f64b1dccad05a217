// The engine's contract tests on the C library's own rand and srand; this
// program supplies time() alone. Built with LOOMWORK_OTHER_RAND, it supplies
// rand and srand too: a generator that is not glibc's, for an engine built
// without glibc's snapshots (the code macOS and Windows compile).
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "rhythm_contract_host.h"

namespace {

time_t clockSecond = 0;
int (*clockReading)(size_t) = nullptr;
size_t readings = 0;
std::vector<contract_host::Call> callLog;

}  // namespace

#ifdef LOOMWORK_OTHER_RAND
// The minimal standard generator of BSD's and macOS's C library,
// x = 16807 x mod (2^31 - 1).
namespace {
uint32_t otherState = 1;
}  // namespace

extern "C" void srand(unsigned int seed) { otherState = seed % 0x7ffffffeu + 1; }

extern "C" int rand(void) {
    otherState = static_cast<uint32_t>(uint64_t(otherState) * 16807 % 0x7fffffffu);
    return static_cast<int>(otherState - 1);
}
#endif

extern "C" time_t time(time_t* out) {
    const time_t now = clockReading ? clockSecond + clockReading(readings++) : clockSecond;
    callLog.push_back({'t', static_cast<long>(now)});
    if (out) *out = now;
    return now;
}

namespace contract_host {

bool scripted() { return false; }

#ifdef LOOMWORK_OTHER_RAND
bool glibcGenerator() { return false; }
#else
bool glibcGenerator() { return true; }
#endif

void reset(time_t start, int (*reading)(size_t)) {
    srand(99);
    setClock(start, reading);
    callLog.clear();
}

void setClock(time_t second, int (*reading)(size_t)) {
    clockSecond = second;
    clockReading = reading;
    readings = 0;
}

std::vector<Call> calls() { return callLog; }

}  // namespace contract_host
