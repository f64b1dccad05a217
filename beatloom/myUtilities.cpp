/*
 * Makes weighted random choices from a table of cumulative percentages, and converts tempos, note
 * names and frequencies. setProbability samples one bell curve, then builds each table row from
 * its own random picks along that curve. markov walks the table: the state left by one draw
 * selects the row for the next.
 */
#include "myUtilities.h"

#include <cmath>
#include <iostream>
#include <vector>

Utilities::Utilities() : Utilities(RandomSource::processWide()) {}

// The source is borrowed, not owned, so it must outlive this object.
Utilities::Utilities(RandomSource& source) : random(&source) {
    tableSize = 0;
    markovState = 0;
    random->seedFromClock();
}

Utilities::~Utilities() {
    if (tableSize != 0) freeProbability();
}

double Utilities::gaussian(int x, double mean, double width) {
    return 0.75 * pow(2.718281828,
                      -(pow(static_cast<double>(x) - mean, 2.0) / (2.0 * pow(width, 2.0))));
}

void Utilities::probabilityCurve(int center, int size, double* curve) {
    const int samples = kSamplesPerColumn * size;
    // The peak falls on the centre column's first sample: for center 2 the mean is 40, column 2
    // owns samples 40 to 59 and column 1 owns 20 to 39, so the two weigh about the same.
    const double mean = static_cast<double>(kSamplesPerColumn) * center;
    for (int i = 0; i < samples; ++i) curve[i] = gaussian(i, mean, 20.0);
}

void Utilities::drawProbabilityRow(const double* curve, int size, double* row,
                                   RandomSource& random) {
    // The draws are kept in the row itself until the total is known.
    for (int k = 0; k < size; ++k) row[k] = curve[kSamplesPerColumn * k + random.next() % kSamplesPerColumn];
    cumulativePercentages(row, size);
}

void Utilities::setProbability(int center, int size) {
    // Must run before tableSize changes, because freeProbability counts the old rows with it.
    if (probabilityTable != nullptr) freeProbability();
    if (size < 0) size = 0;
    tableSize = size;
    probabilityTable = new double*[size];
    std::vector<double> curve(static_cast<size_t>(kSamplesPerColumn) * size);
    probabilityCurve(center, size, curve.data());
    for (int j = 0; j < size; ++j) {
        probabilityTable[j] = new double[size];
        drawProbabilityRow(curve.data(), size, probabilityTable[j], *random);
    }
}

double** Utilities::getProbability() const { return probabilityTable; }

void Utilities::freeProbability() {
    if (probabilityTable == nullptr) return;
    for (int j = 0; j < tableSize; ++j) delete[] probabilityTable[j];
    delete[] probabilityTable;
    // tableSize keeps its value, so this null is what tells markovDraw and a second call that the
    // table is gone.
    probabilityTable = nullptr;
}

int Utilities::markovDraw(double* const* table, int columns, int& state, int stateCount,
                          RandomSource& random) {
    // Drawn before any check, so a call uses up one number even when no row is read.
    const double x = static_cast<double>(random.next() % 100);
    int n = stateCount - 1;
    int result = 0;
    if (stateCount == 0) {
        n = 0;
        result = 1;
    }
    // The pass below reads entries 0 to n - 1 of the row; a caller asking for
    // more states than the table has columns is held to the columns there are.
    if (n > columns) n = columns;
    const bool rowExists = table != nullptr && state >= 0 && state < columns;
    // With fewer than two states to choose from the row is not read.
    if (rowExists && n >= 2) result = markovStep(table[state], n, x);
    // With stateCount 4 and a row of 20, 70, 100, an x of 50 gives state 1 and returns 2.
    state = result;
    return result + 1;
}

int Utilities::markov(int states) {
    return markovDraw(probabilityTable, tableSize, markovState, states, *random);
}

double Utilities::calculateRhythmicTime(int tempo, int pulses) {
    if (tempo == 0 || pulses == 0) return 0.0;
    return 60.0 / tempo * 1000.0 / pulses;
}

double Utilities::noteStringConvert(const char* note) {
    // Null and empty notes both become 0, which the range check below turns into 440.
    int letter = (note != nullptr) ? note[0] : 0;
    const char sign = (letter != 0) ? note[1] : '\0';
    if (letter > 71) letter -= 32;
    if (letter < 65 || letter > 71) {
        std::cout << "You entered an invalid note.  Bashing to A440! \n";
        return 440.0;
    }
    static const int semitonesAboveA[7] = {0, 2, 3, 5, 7, 8, 10};
    int v = semitonesAboveA[letter - 65];
    if (sign == '#') {
        v += 1;
    } else if (sign == 'f' || sign == 'F') {
        v -= 1;
    }
    return 440.0 * pow(2.0, v / 12.0);
}

std::string Utilities::stringNoteConvert(double frequency) {
    if (!(frequency > 0.0)) return std::string();
    const double r = 12.0 * log2(frequency / 261.63);
    if (!std::isfinite(r)) return std::string();
    const int n = (frequency <= 261.63) ? static_cast<int>(r - 0.5) : static_cast<int>(r + 0.5);
    int octaves = n / 12;
    // Division truncates toward zero, so negative n needs the octave below: 246.94 Hz gives n =
    // -1, octaves -1 and pitch class 11, hence B3.
    if (n % 12 < 0) --octaves;
    const int pitchClass = n - 12 * octaves;
    static const char* const names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    std::string result = names[pitchClass];
    result += static_cast<char>('0' + 4 + octaves);
    return result;
}
