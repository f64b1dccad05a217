// The rules of drawing a measure that both production engines follow: the
// measure-by-measure engine (RhythmMeasure.cpp) and the one-pass engine
// (RhythmDirect.cpp) call these, so that neither carries a copy of its own.
#pragma once

// One candidate onset position of a beat and its cumulative weight.
struct _beatProbabilities {
    int position;
    double threshold;
};

namespace rules {

// A beat is divided into at most this many pulses.
constexpr int kMaxPulses = 6;
// One row of onset weights for each granularity, and a seventh for a six-pulse
// beat drawn as two groups of three.
constexpr int kGranularityRows = 7;
// A beat's first onset draw is of 1 to this.
constexpr int kFirstOnsetLimit = 99;

constexpr int clampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The column the beat pack's bell curve is centred on.
inline int bellCentre(int consonance) {
    return static_cast<int>(static_cast<double>(consonance - 1) / -2.5 + 3.0 + 4.0);
}

// The beat pack's table has this many rows and columns.
constexpr int packTableSize(int subdivision) { return clampTo(subdivision, 0, kMaxPulses); }

// The onset units a measure spreads over its beats, `total` being one more
// than the sum of its granularities; 1 for a density out of range.
inline int densityUnits(int density, int total) {
    const int fifth = static_cast<int>(0.2 * total);
    int n = 1;
    switch (density) {
        case 1: n = fifth + 1; break;
        case 2: n = fifth + static_cast<int>(0.25 * total); break;
        case 3: n = fifth + static_cast<int>(0.333 * total); break;
        case 4: n = fifth + static_cast<int>(0.5 * total); break;
        case 5: n = fifth + static_cast<int>(0.667 * total); break;
        case 6: n = fifth + static_cast<int>(0.8 * total); break;
        default: break;
    }
    return n == 0 ? 1 : n;
}

// The console line of a measure drawn with a density out of range.
void reportDensityOutOfRange();
inline void warnIfDensityOutOfRange(int density) {
    if (density < 1 || density > 6) reportDensityOutOfRange();
}

// A beat's candidate onset positions while its onsets are drawn: the records
// of its weight row not yet picked (thresholds ascending), and the limit of
// the next draw.
struct OnsetCandidates {
    int records = 0;
    int limit = kFirstOnsetLimit;
    _beatProbabilities record[kMaxPulses] = {};

    // The records of row `row` of `weights` (cumulative percentages, 0 past
    // the row's end): its non-zero weights among the first `columns`.
    static OnsetCandidates ofRow(const int (*weights)[kMaxPulses], int row, int columns);
    // A draw is taken modulo this.
    int divisor() const { return limit > 0 ? limit : 1; }
    // The record that x (1 to the limit) picks, or -1 for a lost draw (fewer
    // than two records, or x above the top).
    int pickFor(double x) const;
    // Takes record `pick` out; the others are scaled down by the share it
    // held, and the limit follows the new top. Needs two records or more.
    void remove(int pick);
};

}  // namespace rules
