// Weighted random choice for the rhythm engine: a square table of cumulative
// percentages weighted by a Gaussian bell, drawn from as a first-order Markov
// chain, plus the pulse duration and two note-name conversions.
#pragma once

#include <string>

#include "FastArithmetic.h"
#include "RandomSource.h"

class Utilities {
public:
    // Curve samples owned by one table column.
    static constexpr int kSamplesPerColumn = 20;

    // Both reseed their source from the clock; the first uses the
    // process-wide generator.
    Utilities();
    explicit Utilities(RandomSource& source);
    virtual ~Utilities();
    Utilities(const Utilities&) = delete;
    Utilities& operator=(const Utilities&) = delete;

    static double gaussian(int x, double mean, double width);

    // Builds a size x size table around `center`; a second call releases the
    // earlier table first.
    void setProbability(int center, int size);
    double** getProbability() const;
    void freeProbability();

    // One weighted draw, 1 to states - 1; the row is chosen by the last draw.
    int markov(int states);

    // Duration of one pulse in milliseconds.
    static double calculateRhythmicTime(int tempo, int pulses);

    static double noteStringConvert(const char* note);
    // Empty for a frequency that is 0, negative or not a number.
    static std::string stringNoteConvert(double frequency);

    // The building blocks of setProbability and markov, shared with the engine
    // so that it can draw from a table held in its own storage.

    // Fills curve[0 .. kSamplesPerColumn * size - 1] with the bell around
    // column `center`.
    static void probabilityCurve(int center, int size, double* curve);
    // Draws one sample per column from `curve` (one draw each, columns
    // ascending) and writes the row's cumulative percentages.
    static void drawProbabilityRow(const double* curve, int size, double* row,
                                   RandomSource& random = RandomSource::processWide());
    // The Markov draw on any square table of `columns` rows and columns, for
    // a chain of `stateCount` states (a draw gives 1 to stateCount - 1);
    // `state` selects the row and receives the new state.
    static int markovDraw(double* const* table, int columns, int& state, int stateCount,
                          RandomSource& random = RandomSource::processWide());

    // What drawProbabilityRow makes of a row of `size` drawn samples: their
    // cumulative percentages of the row's total.
    static void cumulativePercentages(double* row, int size) {
        double total = 0.0;
        for (int k = 0; k < size; ++k) total += row[k];
        if (size <= 0) return;
        // A bell centred far beyond the table can underflow to zero everywhere.
        const double scale = (total != 0.0) ? 100.0 / total : 0.0;
        row[0] = scale * row[0];
        for (int k = 1; k < size; ++k) row[k] = scale * row[k] + row[k - 1];
    }
    // markovDraw's search of the row where the chain stands, for x (0 to 99)
    // and a chain of n + 1 states: 1 for an x in (0, row[0]); otherwise one
    // past the first q below n - 1 with row[q] <= x < row[q + 1]; 0 if none.
    // For n of 2 or more.
    static int markovStep(const double* row, int n, double x) {
        if (x > 0 && row[0] > x) return 1;
        // Every pair at once, 32 to a word, so that no compare waits on the one before.
        for (int from = 0; from + 1 < n; from += 32) {
            const int end = n - 1 < from + 32 ? n - 1 : from + 32;
            unsigned within = 0;
            for (int q = from; q < end; ++q)
                within |= static_cast<unsigned>(row[q] <= x && x < row[q + 1]) << (q - from);
            if (within != 0) return from + lowestBit(within) + 1;
        }
        return 0;
    }

private:
    double** probabilityTable = nullptr;
    int tableSize = 0;
    int markovState = 0;
    RandomSource* random;
};
