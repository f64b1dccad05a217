// Whole phrases: the look-ahead table, repetitions and the emptying at the
// end (the engine against the plain reading: rhythm_contract_test.cpp).
#include <gtest/gtest.h>


#include "Rhythm.h"
#include "rhythm_fakerand.h"

namespace {

// Values are matched to members by position, and all seven are ints, so two swapped arguments
// still compile and only change what a test exercises.
_attributes make(int phraseLength, int density, int groove, int meter, int consonance, int subdivision,
                 int tempo) {
    return _attributes{phraseLength, density, groove, meter, consonance, subdivision, tempo};
}

TEST(SetFuture, FirstMeasureIsNewAndLaterOnesRepeatOnAZeroDraw) {
    struct Case {
        int phraseLength, groove;
        std::vector<int> draws;
        std::vector<int> future;
    };
    // Measure 0 gets 0 without a draw, so n measures read n - 1 draws, and length 0 still yields
    // one entry. A later entry is 1 when its draw is divisible by groove + 1. With groove 6 the
    // draws 7, 14, 3 leave 0, 0, 3 modulo 7, which gives 1, 1, 0 after the leading 0.
    const Case cases[] = {
        {1, 1, {}, {0}},
        {0, 1, {}, {0}},
        {4, 1, {0, 1, 2}, {0, 1, 0, 1}},
        {4, 6, {7, 14, 3}, {0, 1, 1, 0}},
        {3, 6, {6, 1}, {0, 0, 0}},
        {2, 2, {3}, {0, 1}},
    };
    for (const Case& c : cases) {
        fakerand::reset();
        Rhythm r;
        r.setAttributes(make(c.phraseLength, 2, c.groove, 4, 1, 4, 60));
        fakerand::push(c.draws);
        // Emptied after construction and setup, so the count below covers setFuture's draws alone.
        fakerand::calls.clear();
        r.setFuture();
        EXPECT_EQ(r.getFuture(), c.future) << c.phraseLength << "/" << c.groove;
        EXPECT_EQ(fakerand::count('r'), static_cast<int>(c.draws.size()));
        for (size_t i = 0; i < c.future.size(); ++i) EXPECT_EQ(r.lookToFuture(static_cast<int>(i)), c.future[i]);
    }
}

TEST(SetFuture, EveryTableHasOneEntryPerMeasureAndStartsNew) {
    fakerand::reset(31, true);
    for (int groove = 1; groove <= 6; ++groove)
        for (int length : {1, 2, 4, 37, 100}) {
            Rhythm r;
            r.setAttributes(make(length, 2, groove, 4, 1, 4, 60));
            r.setFuture();
            const std::vector<int> future = r.getFuture();
            ASSERT_EQ(future.size(), static_cast<size_t>(length));
            EXPECT_EQ(future[0], 0);
            for (int f : future) EXPECT_TRUE(f == 0 || f == 1);
        }
}

TEST(ClearTables, EmptiesTheTablesOnly) {
    fakerand::reset(5, true);
    Rhythm r;
    r.setFuture();
    r.populateMeasure();
    r.calculateTimes(r.getMeasure());
    // Copied before the clearing, so the last check compares with the old times. They and the one
    // history snapshot must outlive the tables.
    const std::vector<double> times = r.getRhythmicTimes();
    r.clearTables();
    EXPECT_TRUE(r.getFuture().empty());
    EXPECT_TRUE(r.getBeatPack().empty());
    EXPECT_TRUE(r.getDensityTable().empty());
    EXPECT_TRUE(r.getMeasure().empty());
    EXPECT_EQ(r.getHistorySize(), 1);
    EXPECT_EQ(r.getRhythmicTimes(), times);
}

// A phrase of three measures, the last two repeating the first: the list
// holds the first measure's times three times over, each repetition opening
// from the end of the one before.
TEST(GeneratePhrase, RepetitionsReplayTheOnlySnapshot) {
    fakerand::reset(600);
    Rhythm r;
    r.setAttributes(make(3, 3, 1, 4, 2, 4, 90));
    fakerand::push({0, 2});  // the look-ahead draws: both later measures repeat
    r.generatePhrase();
    const std::vector<double> times = r.getRhythmicTimes();

    // A one-measure phrase makes no look-ahead draw, so nothing is pushed here and both engines
    // fill their first measure from the same draws.
    fakerand::reset(600);
    Rhythm single;
    single.setAttributes(make(1, 3, 1, 4, 2, 4, 90));
    single.generatePhrase();
    const std::vector<double> once = single.getRhythmicTimes();
    const size_t k = once.size();
    ASSERT_GT(k, 0u);
    ASSERT_EQ(times.size(), 3 * k);
    // Index 0 is left out because the first time of each pass depends on what sounded before it:
    // 1.0 for the first onset ever, otherwise the distance from the last onset of the previous
    // pass.
    for (size_t i = 1; i < k; ++i) {
        EXPECT_EQ(times[i], once[i]);
        EXPECT_EQ(times[k + i], once[i]);
        EXPECT_EQ(times[2 * k + i], once[i]);
    }
    EXPECT_EQ(times[0], 1.0);
    EXPECT_GT(times[k], 0.0);
    EXPECT_EQ(times[2 * k], times[k]) << "both repetitions start from the same last onset";
}

// Four new measures: each timing covers every new measure so far, so the list
// holds the times of 1, 2, 3 and 4 measures' records in turn.
TEST(GeneratePhrase, NewMeasuresAreTimedWithEveryMeasureBeforeThem) {
    fakerand::reset(700);
    Rhythm r;
    r.setAttributes(make(4, 4, 6, 3, 3, 5, 75));
    // Groove 6 repeats only on multiples of 7, so a draw of 1 makes a new measure.
    fakerand::push({1, 1, 1});  // no repetition
    r.generatePhrase();
    const std::vector<double> times = r.getRhythmicTimes();

    // The same draws, measure by measure by hand.
    fakerand::reset(700);
    Rhythm byHand;
    byHand.setAttributes(make(4, 4, 6, 3, 3, 5, 75));
    fakerand::push({1, 1, 1});
    byHand.setFuture();
    // With meter 3 the snapshots hold 3, 6, 9 and 12 records. calculateTimes appends, so measure 0
    // is timed four times and 30 records are timed in all.
    for (int k = 1; k <= 4; ++k) {
        byHand.populateMeasure();
        const std::vector<Measure> snapshot = byHand.getHistory();
        EXPECT_EQ(snapshot.size(), static_cast<size_t>(3 * k));
        EXPECT_EQ(byHand.getHistorySize(), k);
        byHand.calculateTimes(snapshot);
    }
    EXPECT_EQ(times, byHand.getRhythmicTimes());
    EXPECT_EQ(r.getHistorySize(), 0);
}

TEST(GeneratePhrase, LeavesEmptyTablesAndHistoryAndPositiveTimes) {
    fakerand::reset(800, true);
    for (int i = 0; i < 60; ++i) {
        // Lengths stay within 1 to 100 and tempos within 35 to 300. Since 37 shares no factor with
        // 100, the 60 lengths all differ. Density changes every round and groove every six, so the
        // first 36 rounds pair each density with each groove.
        const _attributes a = make(1 + (i * 37) % 100, 1 + i % 6, 1 + (i / 6) % 6, 1 + i % 8, 1 + (i / 3) % 6,
                                   1 + (i / 2) % 6, 35 + (i * 53) % 266);
        Rhythm r;
        r.setAttributes(a);
        r.generatePhrase();
        EXPECT_TRUE(r.getFuture().empty());
        EXPECT_TRUE(r.getBeatPack().empty());
        EXPECT_TRUE(r.getDensityTable().empty());
        EXPECT_TRUE(r.getMeasure().empty());
        EXPECT_EQ(r.getHistorySize(), 0);
        const std::vector<double> times = r.getRhythmicTimes();
        EXPECT_FALSE(times.empty()) << "every first measure has an onset";
        for (double t : times) ASSERT_GT(t, 0.0);
    }
}

}  // namespace
