// What the one-pass engine keeps of a phrase between drawing it and timing
// it: per beat of each new measure its granularity and its onsets, and per
// measure of the phrase the new measure whose list its timing covers.
#pragma once

#include <cstdint>

struct ComposedBeat {
    uint8_t granularity;
    uint8_t onsets;  // bit p for an onset at position p; none for a silent beat
};

struct ComposedPhrase {
    static constexpr int kMostMeasures = 100;
    static constexpr int kMostBeats = 8;

    int meter = 1;
    int newMeasures = 0;
    ComposedBeat beats[kMostMeasures * kMostBeats];
    // Per new measure: its beats are those of the one before.
    bool sameAsBefore[kMostMeasures];
    // Per measure of the phrase, the new measure whose list its timing covers.
    int timings[kMostMeasures];
    int timingCount = 0;
    int onsetTotal = 0;        // onsets in all new measures
    int firstOnsetRecord = 0;  // the first beat with an onset; all the beats if none

    int records() const { return newMeasures * meter; }
    ComposedBeat* measure(int m) { return beats + m * meter; }
    const ComposedBeat* measure(int m) const { return beats + m * meter; }
    // Finds firstOnsetRecord once every measure is composed.
    void findFirstOnset() {
        firstOnsetRecord = 0;
        if (onsetTotal == 0)
            firstOnsetRecord = records();
        else
            while (beats[firstOnsetRecord].onsets == 0) ++firstOnsetRecord;
    }
};
