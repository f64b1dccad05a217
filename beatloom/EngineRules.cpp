/*
 * Builds a beat's onset records from a weight row, maps a draw to one of them and rescales the
 * rest once it is taken, ready for the beat's next draw.
 */
#include "EngineRules.h"

#include <cstdio>

namespace rules {

void reportDensityOutOfRange() { printf("ERROR: density out of range.\n"); }

OnsetCandidates OnsetCandidates::ofRow(const int (*weights)[kMaxPulses], int row, int columns) {
    OnsetCandidates c;
    const int last = columns < kMaxPulses ? columns : kMaxPulses;
    for (int k = 0; k < last && weights[row][k] != 0; ++k)
        c.record[c.records++] = _beatProbabilities{k, static_cast<double>(weights[row][k])};
    return c;
}

int OnsetCandidates::pickFor(double x) const {
    for (int q = 0; q + 1 < records; ++q) {
        // A draw equal to the first threshold goes to record 1: with 30, 60 and 100, x = 29 picks
        // 0, while 30 and 60 pick 1.
        if (record[0].threshold > x) return 0;
        if (record[q].threshold <= x && x <= record[q + 1].threshold) return q + 1;
    }
    return -1;
}

void OnsetCandidates::remove(int pick) {
    // Read before the shift overwrites it: taking record 1 of 50, 80, 100 gives width 30, leaving
    // 35 and 70.
    const double width = pick == 0 ? record[0].threshold : record[pick].threshold - record[pick - 1].threshold;
    for (int k = pick; k + 1 < records; ++k) record[k] = record[k + 1];
    --records;
    const double factor = (100 - width) / 100;
    for (int k = 0; k < records; ++k) record[k].threshold *= factor;
    limit = static_cast<int>(record[records - 1].threshold + 0.5);
}

}  // namespace rules
