// The working buffers of phrase generation that no phrase needs once it is
// done. Every engine on a thread borrows the same set (all Pd objects run on
// the scheduler thread), so that their growth is paid once, by one phrase.
#pragma once

#include <vector>

#include "RhythmTimes.h"
#include "myHistory.h"

struct PhraseWorkspace {
    // Lent to the engine for the length of a phrase, in place of its own
    // tables and history, which are empty between phrases.
    std::vector<int> future;
    std::vector<int> beatPack;
    std::vector<int> densityTable;
    std::vector<Measure> measures;
    History history;

    // The phrase's own working state.
    PrefixTimes prefixes;
    std::vector<int> timings;  // per timing of the phrase, the list timed

    bool inUse = false;

    static PhraseWorkspace& forThisThread();

    // Grows every buffer to what a phrase of the heaviest attributes takes
    // and touches its pages, so that the first heavy phrase, inside a clock
    // tick, neither allocates them nor waits for the system to map them.
    // Meant for load time, outside any tick.
    void prepare();
};
