// The probability table, the Markov draw, the pulse duration and the note
// names of Utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "myUtilities.h"
#include "rhythm_fakerand.h"
#include "rhythm_reference.h"

namespace {

TEST(Gaussian, BellValues) {
    struct Case {
        int x;
        double mean;
        double expected;
    };
    // The peak is 0.75 at the mean, and the curve depends on the distance alone, so 0 and 40
    // around 20 agree. One deviation away it is 0.75 * exp(-0.5) = 0.454898; 60 lies four
    // deviations from 140, giving 0.75 * exp(-8).
    const Case cases[] = {{20, 20.0, 0.75}, {0, 20.0, 0.454898}, {40, 20.0, 0.454898}, {60, 140.0, 0.000252}};
    for (const Case& c : cases)
        EXPECT_NEAR(Utilities::gaussian(c.x, c.mean, 20.0), c.expected, 5e-7) << c.x << " around " << c.mean;
}

TEST(ProbabilityTable, RowsAreDrawnRowByRowFromTheirOwnColumns) {
    fakerand::reset();
    Utilities u;
    std::vector<int> draws;
    for (int i = 0; i < 16; ++i) draws.push_back(i * 7 + 3);  // varied, several above 20
    fakerand::push(draws);
    fakerand::calls.clear();
    u.setProbability(7, 4);
    EXPECT_EQ(fakerand::count('r'), 16);

    // The reference table must consume the same draws from the beginning, so the script is reset
    // and pushed again before it is built.
    fakerand::reset();
    reference::Chooser plain;
    fakerand::push(draws);
    plain.build(7, 4);

    double** table = u.getProbability();
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(table[j][k], plain.table[j][k]) << j << "," << k;
        // Entries are running sums of positive bell values, so a row rises strictly and ends at
        // 100.
        for (int k = 1; k < 4; ++k) EXPECT_LT(table[j][k - 1], table[j][k]);
        EXPECT_GT(table[j][0], 0.0);
        EXPECT_NEAR(table[j][3], 100.0, 1e-9);
        // The bell peaks beyond the last column, which holds most of the mass.
        EXPECT_GT(table[j][3] - table[j][2], 50.0);
    }
}

TEST(ProbabilityTable, AnEntryIsTheShareOfTheColumnsUpToIt) {
    fakerand::reset();
    Utilities u;
    // Column k samples from 20 * k upwards, so the draw 19 gives 39 in column 1. Row 0 has bell
    // values 0.4549 and 0.75, which makes its first entry 100 * 0.4549 / 1.2049, about 37.75.
    fakerand::push({0, 0, 5, 19, 77, 88});  // row 0: samples 0 and 20; row 1: samples 5 and 39
    u.setProbability(1, 2);
    const double a = Utilities::gaussian(0, 20.0, 20.0), b = Utilities::gaussian(20, 20.0, 20.0);
    EXPECT_DOUBLE_EQ(u.getProbability()[0][0], 100.0 * a / (a + b));
    EXPECT_DOUBLE_EQ(u.getProbability()[0][1], 100.0);
    const double c = Utilities::gaussian(5, 20.0, 20.0), d = Utilities::gaussian(39, 20.0, 20.0);
    EXPECT_DOUBLE_EQ(u.getProbability()[1][0], 100.0 * c / (c + d));
    EXPECT_EQ(fakerand::script.size(), 2u) << "a 2 x 2 table takes four draws";
}

TEST(ProbabilityTable, ASecondTableReplacesTheFirst) {
    fakerand::reset();
    Utilities u;
    u.setProbability(5, 6);
    u.setProbability(7, 3);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(u.getProbability()[j][2], 100.0, 1e-9);
}

// Rows chosen so that the probe x = 55 tells them apart: row 0 answers 3,
// row 1 answers 2, row 2 answers 4, row 3 answers 1.
struct MarkovFixture : ::testing::Test {
    Utilities u;
    void SetUp() override {
        fakerand::reset();
        // The table has to exist before its rows can be overwritten. Fixed rows make the answers
        // independent of the draws that built it.
        u.setProbability(7, 4);
        // With x = 55, row 0 gives 3 because 55 lies from 40 up to 70. Row 3 ends at 50, so 55 is
        // past every entry, nothing is picked and the answer is 1.
        const double rows[4][4] = {{10, 40, 70, 100}, {50, 60, 80, 100}, {20, 30, 50, 100}, {5, 6, 7, 50}};
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) u.getProbability()[j][k] = rows[j][k];
    }
    int rowAnswer() {
        // This probe also moves the state to its answer minus one, so calling it twice in a row
        // can read two different rows. The argument 5 goes with a table of four rows.
        fakerand::push({55});
        return u.markov(5);
    }
};

TEST_F(MarkovFixture, DrawOnTheRow10_40_70_100) {
    struct Case {
        int x;
        int returned;
    };
    const Case cases[] = {{0, 1}, {5, 2}, {10, 2}, {40, 3}, {69, 3}, {70, 4}, {99, 4}};
    const int probeOfState[4] = {3, 2, 4, 1};
    for (const Case& c : cases) {
        // A new object for each case starts in row 0, so the state left by the case before cannot
        // choose the row.
        Utilities fresh;
        fresh.setProbability(7, 4);
        for (int k = 0; k < 4; ++k) fresh.getProbability()[0][k] = u.getProbability()[0][k];
        fakerand::push({c.x + 100 * 3});  // only rand() mod 100 counts
        EXPECT_EQ(fresh.markov(5), c.returned) << "x = " << c.x;
        // The next draw uses the row of the returned value minus one.
        for (int j = 1; j < 4; ++j)
            for (int k = 0; k < 4; ++k) fresh.getProbability()[j][k] = u.getProbability()[j][k];
        fakerand::push({55});
        // For example, x = 40 returns 3, so the next draw reads row 2, which answers 4 to the
        // probe.
        EXPECT_EQ(fresh.markov(5), probeOfState[c.returned - 1]) << "x = " << c.x;
    }
}

TEST_F(MarkovFixture, StateRunsOnFromDrawToDraw) {
    EXPECT_EQ(rowAnswer(), 3);  // row 0; now in state 2
    EXPECT_EQ(rowAnswer(), 4);  // row 2; now in state 3
    EXPECT_EQ(rowAnswer(), 1);  // row 3; now in state 0
    EXPECT_EQ(rowAnswer(), 3);
}

TEST_F(MarkovFixture, SmallStateCountsReadNoRowButStillDraw) {
    struct Case {
        int states;
        int returned;
        int probe;  // the answer of row state afterwards
    };
    // The returned value sets the state here too: 2 leads to row 1, which answers 2, and 1 leads
    // to row 0, which answers 3.
    const Case cases[] = {{0, 2, 2}, {1, 1, 3}, {2, 1, 3}};
    for (const Case& c : cases) {
        u.markov(5);  // some state other than the one expected
        fakerand::calls.clear();
        fakerand::push({37});
        EXPECT_EQ(u.markov(c.states), c.returned) << c.states;
        EXPECT_EQ(fakerand::count('r'), 1);
        EXPECT_EQ(rowAnswer(), c.probe) << c.states;
    }
}

TEST(Markov, WithoutTableOnlyTheSmallCountsAreAnswered) {
    fakerand::reset();
    Utilities u;
    EXPECT_EQ(u.markov(0), 2);
    EXPECT_EQ(u.markov(1), 1);
    EXPECT_EQ(u.markov(2), 1);
    EXPECT_EQ(u.markov(4), 1) << "no row to read: nothing is picked";
}

TEST(Utilities, ConstructionReseedsFromTheClock) {
    fakerand::reset(4242);
    Utilities a;
    ASSERT_EQ(fakerand::calls.size(), 2u);
    // The clock is read first and its value is passed on as the seed. Two objects built within the
    // same second therefore draw alike, down to the probabilities in their tables.
    EXPECT_EQ(fakerand::calls[0], (fakerand::Call{'t', 4242}));
    EXPECT_EQ(fakerand::calls[1], (fakerand::Call{'s', 4242}));
    a.setProbability(6, 5);
    std::vector<int> first;
    for (int i = 0; i < 8; ++i) first.push_back(a.markov(6));

    Utilities b;  // same second: the same sequence again
    b.setProbability(6, 5);
    std::vector<int> second;
    for (int i = 0; i < 8; ++i) second.push_back(b.markov(6));
    EXPECT_EQ(first, second);
    for (int g : first) {
        EXPECT_GE(g, 1);
        EXPECT_LE(g, 5);
    }
}

TEST(PulseDuration, SixtyOverTempoTimesThousandOverPulses) {
    struct Case {
        int tempo, pulses;
        double ms;
    };
    // At tempo 120 a beat lasts 60 / 120 = 0.5 s, so four pulses take 125 ms each. Tempo 35
    // catches integer division, which would give 1000 instead of 1714.29. A zero tempo or pulse
    // count gives 0 rather than a division by zero.
    const Case cases[] = {{60, 2, 500.0},          {120, 4, 125.0},         {60, 3, 1000.0 / 3.0},
                          {35, 1, 60.0 / 35 * 1000.0}, {300, 6, 100.0 / 3.0}, {60, 1, 1000.0},
                          {0, 4, 0.0},             {60, 0, 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Utilities::calculateRhythmicTime(c.tempo, c.pulses), c.ms);
    EXPECT_NEAR(Utilities::calculateRhythmicTime(35, 1), 1714.2857142857, 1e-9);
}

// Compared character by character with the captured output, including the double space and the
// space before the newline.
const char* kInvalid = "You entered an invalid note.  Bashing to A440! \n";

TEST(NoteNames, NameToFrequency) {
    struct Case {
        const char* note;
        double hz;
    };
    // Case does not matter in the first letter. A following '#' raises the note by a semitone and
    // 'f' or 'F' lowers it; other second characters are ignored, so "Ab" and "A4" both give 440. A
    // lone "f" is the note F.
    const Case cases[] = {{"A", 440.0},    {"a", 440.0},    {"A#", 466.16},  {"Af", 415.30}, {"AF", 415.30},
                          {"B", 493.88},   {"c#", 554.37},  {"C", 523.25},   {"G", 783.99},  {"Gf", 739.99},
                          {"G#", 830.61},  {"Ab", 440.0},   {"A4", 440.0},   {"d", 587.33},  {"e", 659.26},
                          {"f", 698.46},   {"Bf", 466.16}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_NEAR(Utilities::noteStringConvert(c.note), c.hz, 0.005) << c.note;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.note;
    }
}

TEST(NoteNames, InvalidLettersAreReportedAndGiveA440) {
    const char* const notes[] = {"H", "h", "X", "@", "1", "", nullptr};
    for (const char* note : notes) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Utilities::noteStringConvert(note), 440.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kInvalid) << (note ? note : "(null)");
    }
}

TEST(NoteNames, FrequencyToName) {
    struct Case {
        double hz;
        const char* name;
    };
    // The nearest semitone wins, measured by ratio: the border between C4 and C#4 is near 269.3
    // Hz, so 269.0 is still C4. The octave is a single character counted from '0', so octave 10
    // shows as ':' and octave -1 as '/'.
    const Case cases[] = {{261.63, "C4"}, {262.0, "C4"},  {269.0, "C4"},   {246.94, "B3"}, {254.0, "B3"},
                          {440.0, "A4"},  {523.25, "C5"}, {138.59, "C#3"}, {130.815, "C3"}, {100.0, "G2"},
                          {1000.0, "B5"}, {27.5, "A0"},   {4186.0, "C8"},  {16.35, "C0"},  {16744.0, "C:"},
                          {8.18, "C/"},   {466.16, "A#4"}};
    for (const Case& c : cases) EXPECT_EQ(Utilities::stringNoteConvert(c.hz), c.name) << c.hz;
}

TEST(NoteNames, NoNameWithoutAPositiveFrequency) {
    // The logarithm of these values is not a finite number that could be rounded to a note, so
    // they must be caught beforehand and give empty text.
    const double values[] = {0.0, -0.0, -440.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double f : values) EXPECT_EQ(Utilities::stringNoteConvert(f), "") << f;
}

}  // namespace
