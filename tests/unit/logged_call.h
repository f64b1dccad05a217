// One call of rand, srand or time as a test program logs it.
#pragma once

struct LoggedCall {
    char kind;   // 'r' rand, 's' srand, 't' time
    long value;  // the value returned, the seed, or the time returned
    bool operator==(const LoggedCall& other) const { return kind == other.kind && value == other.value; }
};
