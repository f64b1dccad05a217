// This test program's own rand, srand and time. The engine links against
// them instead of the C library's, so every draw it makes is known: rand()
// first returns the scripted values, then a sequence that srand restarts from
// its seed; time() returns a settable clock that can advance by one second on
// every call, or by any given seconds from one call to the next. Every call is
// logged.
//
// Include in exactly one source file of a test program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <vector>

#include "logged_call.h"

namespace fakerand {

using Call = LoggedCall;

inline std::deque<int> script;
inline unsigned long long state = 1;
inline time_t now = 1000;
inline bool clockTicks = false;
// While set, the k-th reading (from 0) of the clock gives now + secondOfReading(k).
inline int (*secondOfReading)(size_t reading) = nullptr;
inline size_t readings = 0;
inline std::vector<Call> calls;

// A fresh generator: no script, no log, a fixed clock at `start`.
inline void reset(time_t start = 1000, bool ticking = false) {
    script.clear();
    state = 1;
    now = start;
    clockTicks = ticking;
    secondOfReading = nullptr;
    readings = 0;
    calls.clear();
}

inline void push(std::initializer_list<int> values) { script.insert(script.end(), values); }
inline void push(const std::vector<int>& values) { script.insert(script.end(), values.begin(), values.end()); }
inline void pushRepeated(int value, int count) { script.insert(script.end(), count, value); }

inline int count(char kind) {
    int n = 0;
    for (const Call& c : calls) n += c.kind == kind;
    return n;
}

}  // namespace fakerand

extern "C" int rand(void) {
    int value;
    if (!fakerand::script.empty()) {
        value = fakerand::script.front();
        fakerand::script.pop_front();
    } else {
        fakerand::state = fakerand::state * 6364136223846793005ULL + 1442695040888963407ULL;
        value = static_cast<int>((fakerand::state >> 33) & 0x7fffffff);
    }
    fakerand::calls.push_back({'r', value});
    return value;
}

extern "C" void srand(unsigned int seed) {
    fakerand::state = 0x9e3779b97f4a7c15ULL ^ seed;
    fakerand::calls.push_back({'s', static_cast<long>(seed)});
}

namespace fakerand {
inline time_t clock(time_t* out) {
    const time_t value = secondOfReading ? now + secondOfReading(readings++) : now;
    if (clockTicks) ++now;
    if (out) *out = value;
    calls.push_back({'t', static_cast<long>(value)});
    return value;
}
}  // namespace fakerand

#ifdef _WIN32
// mingw-w64's time() is an inline function that calls the C runtime's
// _time64 through its import pointer: pointing that at the fake clock
// reaches every caller in the program.
extern "C" {
time_t (*__imp__time64)(time_t*) = fakerand::clock;
}
#else
extern "C" time_t time(time_t* out) { return fakerand::clock(out); }
#endif
