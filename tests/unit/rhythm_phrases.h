// Phrases of an engine as one list of times, and a stand-in for the seconds
// that a seeded engine counts, shared by the tests of seeded and unseeded
// engines.
#pragma once

#include <cstdint>
#include <vector>

#include "Rhythm.h"

// The times of `count` phrases in turn, each followed by -1.
inline std::vector<double> phrases(Rhythm& r, int count) {
    std::vector<double> all;
    for (int i = 0; i < count; ++i) {
        r.generatePhrase();
        const std::vector<double>& t = r.rhythmicTimesRef();
        all.insert(all.end(), t.begin(), t.end());
        all.push_back(-1.0);  // phrase boundary
    }
    return all;
}

// Seconds for RandomSource::useOwn, set by the test.
struct Seconds {
    int64_t value = 0;
    static int64_t read(void* self) { return static_cast<Seconds*>(self)->value; }
};
