// Whole phrases: the look-ahead table, repetitions, the emptying at the end,
// and the engine draw for draw against the plain engine of rhythm_reference.h.
#include <gtest/gtest.h>

#include <string>

#include "Rhythm.h"
#include "rhythm_fakerand.h"
#include "rhythm_reference.h"

namespace {

_attributes make(int phraseLength, int density, int groove, int meter, int consonance, int subdivision,
                 int tempo) {
    return _attributes{phraseLength, density, groove, meter, consonance, subdivision, tempo};
}

reference::Attributes plain(const _attributes& a) {
    return reference::Attributes{a.phraseLength, a.density,     a.groove, a.meter,
                                 a.consonance,   a.subdivision, a.tempo};
}

TEST(SetFuture, FirstMeasureIsNewAndLaterOnesRepeatOnAZeroDraw) {
    struct Case {
        int phraseLength, groove;
        std::vector<int> draws;
        std::vector<int> future;
    };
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

    fakerand::reset(600);
    Rhythm single;
    single.setAttributes(make(1, 3, 1, 4, 2, 4, 90));
    single.generatePhrase();
    const std::vector<double> once = single.getRhythmicTimes();
    const size_t k = once.size();
    ASSERT_GT(k, 0u);
    ASSERT_EQ(times.size(), 3 * k);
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
    fakerand::push({1, 1, 1});  // no repetition
    r.generatePhrase();
    const std::vector<double> times = r.getRhythmicTimes();

    // The same draws, measure by measure by hand.
    fakerand::reset(700);
    Rhythm byHand;
    byHand.setAttributes(make(4, 4, 6, 3, 3, 5, 75));
    fakerand::push({1, 1, 1});
    byHand.setFuture();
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

// The engine and the plain reading, phrase after phrase on one engine, with
// the same clock: the same times, bit for bit, and the same calls of rand,
// srand and time in the same order.
void expectSameAsReference(const std::vector<_attributes>& phrases, time_t start, bool ticking,
                           const std::string& label) {
    fakerand::reset(start, ticking);
    Rhythm engine;
    std::vector<std::vector<double>> engineTimes;
    for (const _attributes& a : phrases) {
        engine.setAttributes(a);
        engine.generatePhrase();
        engineTimes.push_back(engine.getRhythmicTimes());
    }
    const std::vector<fakerand::Call> engineCalls = fakerand::calls;

    fakerand::reset(start, ticking);
    reference::Engine ref;
    for (size_t i = 0; i < phrases.size(); ++i) {
        ref.attributes = plain(phrases[i]);
        ref.generatePhrase();
        ASSERT_EQ(engineTimes[i], ref.times) << label << ", phrase " << i;
    }
    ASSERT_EQ(engineCalls.size(), fakerand::calls.size()) << label;
    EXPECT_TRUE(engineCalls == fakerand::calls) << label;
}

TEST(GeneratePhrase, SameAsThePlainReadingOverTheAttributeRanges) {
    unsigned pick = 12345;
    auto next = [&pick](int lo, int hi) {
        pick = pick * 1103515245u + 12345u;
        return lo + static_cast<int>((pick >> 8) % static_cast<unsigned>(hi - lo + 1));
    };
    for (int run = 0; run < 60; ++run) {
        std::vector<_attributes> phrases;
        for (int p = 0; p < 3; ++p)
            phrases.push_back(make(next(1, 40), next(1, 6), next(1, 6), next(1, 8), next(1, 6), next(1, 6),
                                   next(35, 300)));
        expectSameAsReference(phrases, 1000 + run, run % 2 == 0, "run " + std::to_string(run));
    }
}

TEST(GeneratePhrase, SameAsThePlainReadingAtTheEdges) {
    const std::vector<std::vector<_attributes>> sets = {
        {make(100, 6, 6, 8, 6, 6, 300), make(100, 6, 1, 8, 6, 6, 300)},
        {make(100, 1, 1, 1, 1, 1, 35), make(1, 1, 1, 1, 1, 1, 35)},
        {make(8, 2, 1, 4, 1, 4, 60), make(8, 2, 1, 4, 1, 4, 60), make(8, 2, 1, 4, 1, 4, 120)},
        {make(60, 6, 6, 8, 1, 6, 300), make(60, 1, 6, 8, 6, 3, 35)},
        {make(30, 1, 2, 7, 4, 2, 200), make(50, 6, 3, 2, 5, 6, 47)},
    };
    for (size_t i = 0; i < sets.size(); ++i) {
        expectSameAsReference(sets[i], 5000, false, "edge set " + std::to_string(i) + ", one second");
        expectSameAsReference(sets[i], 5000, true, "edge set " + std::to_string(i) + ", ticking clock");
    }
}

// Every corner of the seven attribute ranges, each for two phrases on one
// engine, the second at the other end of the tempo range (its first onset is
// measured at the tempo of the first phrase's last one).
TEST(GeneratePhrase, SameAsThePlainReadingAtEveryCornerOfTheRanges) {
    for (int corner = 0; corner < 128; ++corner) {
        auto pick = [corner](int bit, int lo, int hi) { return (corner >> bit) & 1 ? hi : lo; };
        const _attributes a = make(pick(0, 1, 100), pick(1, 1, 6), pick(2, 1, 6), pick(3, 1, 8), pick(4, 1, 6),
                                   pick(5, 1, 6), pick(6, 35, 300));
        _attributes other = a;
        other.tempo = a.tempo == 35 ? 300 : 35;
        expectSameAsReference({a, other}, 7000 + corner, corner % 3 == 0, "corner " + std::to_string(corner));
    }
}

// Left-over tables from measures made outside a phrase change what the phrase
// times; the engine still follows the plain reading.
TEST(GeneratePhrase, SameAsThePlainReadingAfterStrayMeasures) {
    const _attributes a = make(12, 4, 2, 3, 2, 5, 110);
    fakerand::reset(900, true);
    Rhythm engine;
    engine.setAttributes(a);
    engine.populateMeasure();
    engine.populateMeasure();
    engine.generatePhrase();
    engine.populateMeasure();
    engine.reset();
    engine.setAttributes(a);
    engine.generatePhrase();
    const std::vector<double> times = engine.getRhythmicTimes();
    const std::vector<fakerand::Call> calls = fakerand::calls;

    fakerand::reset(900, true);
    reference::Engine ref;
    ref.attributes = plain(a);
    ref.populateMeasure();
    ref.populateMeasure();
    ref.generatePhrase();
    ref.populateMeasure();
    ref.history.clear();
    ref.generatePhrase();
    EXPECT_EQ(times, ref.times);
    EXPECT_TRUE(calls == fakerand::calls);
}

}  // namespace
