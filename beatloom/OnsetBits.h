// A beat's onsets as a bit set (bit p for an onset at pulse p), and what the
// one-pass engine reads from one: the number of onsets and their positions.
#pragma once

#include <cstdint>

#include "EngineRules.h"

constexpr int kOnsetSets = 1 << rules::kMaxPulses;

// The number of onsets in a beat's bit set.
inline constexpr struct BitCounts {
    uint8_t of[kOnsetSets];
    constexpr BitCounts() : of() {
        for (int v = 0; v < kOnsetSets; ++v) of[v] = static_cast<uint8_t>((v & 1) + of[v >> 1]);
    }
    constexpr uint8_t operator[](unsigned v) const { return of[v]; }
} kBitCount;

// A beat's bit set as positions: the first and the last, and the steps from
// each onset to the next (zero beyond the last).
inline constexpr struct OnsetShapes {
    uint8_t first[kOnsetSets];
    uint8_t last[kOnsetSets];
    double steps[kOnsetSets][rules::kMaxPulses - 1];
    constexpr OnsetShapes() : first(), last(), steps() {
        for (int v = 0; v < kOnsetSets; ++v) {
            int previous = -1;
            int k = 0;
            for (int p = 0; p < rules::kMaxPulses; ++p) {
                if (((v >> p) & 1) == 0) continue;
                if (previous < 0)
                    first[v] = static_cast<uint8_t>(p);
                else
                    steps[v][k++] = static_cast<double>(p - previous);
                previous = p;
                last[v] = static_cast<uint8_t>(p);
            }
        }
    }
} kOnsetShape;
