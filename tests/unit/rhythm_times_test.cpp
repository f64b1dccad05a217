// Beat records turned into inter-onset times, and the list read in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Rhythm.h"
#include "rhythm_fakerand.h"

namespace {

// Builds the record of one beat. The onset list {-1} marks a silent beat, whose length is carried
// to the next onset, while an empty list makes a record that adds no time at all.
Measure beat(int index, int granularity, std::vector<int> onsets) {
    Measure m;
    m.beat = index;
    m.granularity = granularity;
    m.onsets = onsets;
    return m;
}

_attributes atTempo(int tempo) {
    _attributes a;
    a.tempo = tempo;
    return a;
}

struct Call {
    int tempo;
    std::vector<Measure> list;
};

// The calls of a case run in order on one engine, so the last onset and any pending rest carry
// over from one call to the next.
struct Case {
    std::string name;
    std::vector<Call> calls;
    std::vector<double> times;  // all calls' times together
};

TEST(CalculateTimes, FromAFreshEngine) {
    // At tempo 60 a beat lasts 60 / 60 * 1000 = 1000 ms, so each of its three pulses lasts a third
    // of that.
    const double third = 1000.0 / 3.0;  // u(60, 3)
    // In the worked example the first onset ever counts as 1.0. Beat 1 opens 1000 ms later, and
    // its second pulse follows after 500. Beat 3 then gets 1500: the 500 left of beat 1 plus the
    // 1000 of silent beat 2. The second call starts again at beat 0, one full beat of 1000 after
    // beat 3.
    const Case cases[] = {
        {"worked example, then a new measure from beat 0",
         {{60, {beat(0, 1, {0}), beat(1, 2, {0, 1}), beat(2, 1, {-1}), beat(3, 1, {0})}}, {60, {beat(0, 1, {0})}}},
         {1.0, 1000.0, 500.0, 1500.0, 1000.0}},
        {"positions 1 of consecutive two-pulse beats", {{60, {beat(0, 2, {1}), beat(1, 2, {1})}}}, {1.0, 1500.0}},
        {"positions 0 of consecutive one-pulse beats", {{60, {beat(0, 1, {0}), beat(1, 1, {0})}}}, {1.0, 1000.0}},
        {"the same position later on, other granularities", {{60, {beat(0, 3, {1}), beat(1, 4, {1})}}},
         {1.0, 4 * third}},
        {"another position later on: rest of the beat plus the offset",
         {{60, {beat(0, 3, {1}), beat(1, 4, {2})}}},
         {1.0, 2 * third + 2 * 250.0}},
        {"later onsets within a beat", {{300, {beat(0, 6, {0, 2, 5})}}}, {1.0, 2 * (200.0 / 6.0), 3 * (200.0 / 6.0)}},
        {"a position repeated within a beat is one whole beat", {{60, {beat(0, 4, {2})}}, {60, {beat(0, 4, {2})}}},
         {1.0, 1000.0}},
        {"a silent list adds nothing; its rest goes to the first onset ever",
         {{60, {beat(0, 1, {-1}), beat(1, 1, {-1})}}, {60, {beat(2, 1, {0})}}},
         {1.0 + 2000.0}},
        {"three silent beats carry four beats",
         {{60, {beat(0, 1, {0}), beat(1, 1, {-1}), beat(2, 1, {-1}), beat(3, 1, {-1}), beat(4, 1, {0})}}},
         {1.0, 1000.0 + 4000.0}},
        {"one silent beat is one beat at its granularity's pulse",
         {{120, {beat(0, 2, {1}), beat(1, 3, {-1}), beat(2, 2, {1})}}},
         {1.0, 3 * 250.0 + 500.0}},
        {"a rest at the end of a call waits for the next call",
         {{60, {beat(0, 1, {0}), beat(1, 1, {-1})}}, {60, {beat(0, 1, {0})}}},
         {1.0, 1000.0 + 1000.0}},
        {"a new measure after a tempo change measures the old beat at the old tempo",
         {{60, {beat(0, 2, {1})}}, {120, {beat(0, 2, {0})}}},
         {1.0, 500.0}},
        {"a later beat after a tempo change uses the new tempo", {{60, {beat(0, 2, {1})}}, {120, {beat(1, 2, {0})}}},
         {1.0, 250.0}},
        {"extreme pulses", {{35, {beat(0, 1, {0}), beat(1, 1, {0})}}, {300, {beat(0, 6, {0, 1})}}},
         {1.0, 60.0 / 35 * 1000.0, 60.0 / 35 * 1000.0, 200.0 / 6.0}},
        {"a record without onsets is passed over", {{60, {beat(0, 1, {0}), beat(1, 1, {}), beat(2, 1, {0})}}},
         {1.0, 1000.0}},
    };
    for (const Case& c : cases) {
        fakerand::reset();
        // Each case needs a new engine, because only an engine that has timed no onset yet gives
        // the leading 1.0.
        Rhythm r;
        std::vector<double> all;
        for (const Call& call : c.calls) {
            r.setAttributes(atTempo(call.tempo));
            // Without this, the times of earlier calls would still be in the list and would be
            // gathered again below. Clearing leaves the timing state alone, so rests and the last
            // onset still reach the next call.
            r.clearRhythmicTimes();
            fakerand::calls.clear();
            r.calculateTimes(call.list);
            EXPECT_EQ(fakerand::count('s'), 1) << c.name << ": one Utilities per call";
            EXPECT_EQ(fakerand::count('r'), 0) << c.name;
            for (double t : r.getRhythmicTimes()) all.push_back(t);
        }
        // Fatal on a mismatch, because the loop below indexes both lists by the same i.
        ASSERT_EQ(all.size(), c.times.size()) << c.name;
        // Compared within a few units in the last place, since the expected sums may round
        // differently from the engine's own arithmetic.
        for (size_t i = 0; i < all.size(); ++i) EXPECT_DOUBLE_EQ(all[i], c.times[i]) << c.name << " #" << i;
    }
}

TEST(CalculateTimes, AppendsToTheListUntilCleared) {
    fakerand::reset();
    Rhythm r;
    // A time put in by hand is not an onset: the first record timed after it still gets 1.0.
    r.setRhythmicTimes(7.5);
    r.calculateTimes({beat(0, 1, {0})});
    r.calculateTimes({beat(1, 1, {0})});
    EXPECT_EQ(r.getRhythmicTimes(), (std::vector<double>{7.5, 1.0, 1000.0}));
    std::vector<double> copy = r.getRhythmicTimes();
    copy.push_back(3.0);
    EXPECT_EQ(r.getRhythmicTimes().size(), 3u) << "the getter hands out a copy";
    r.clearRhythmicTimes();
    EXPECT_TRUE(r.getRhythmicTimes().empty());
    // The timing state outlives the list: the next onset is not the first ever.
    r.calculateTimes({beat(2, 1, {0})});
    EXPECT_EQ(r.getRhythmicTimes(), (std::vector<double>{1000.0}));
}

// The list as the object reads it, time by time in place, against the list
// written out: in order, in reverse and by jumps, for phrases held in short
// form and for one timed record by record.
void expectSameTimesInPlace(Rhythm& r, const std::string& label) {
    const std::vector<double> written = r.getRhythmicTimes();
    // Fatal, since the loops index the written list up to this count. A fatal failure leaves only
    // this helper, so the caller goes on with its next phrase and the label tells which one
    // failed.
    ASSERT_EQ(r.getRhythmicTimeCount(), static_cast<int>(written.size())) << label;
    const int n = r.getRhythmicTimeCount();
    for (int i = 0; i < n; ++i) ASSERT_EQ(r.getRhythmicTime(i), written[i]) << label << " at " << i;
    for (int i = n - 1; i >= 0; --i) ASSERT_EQ(r.getRhythmicTime(i), written[i]) << label << " back at " << i;
    // 7919 is prime, so unless n is a multiple of it the jumps do not revisit an index before all
    // n have been read. For n = 10 they go 0, 9, 8, 7 and so on. The test of n keeps the remainder
    // from dividing by zero when the list is empty.
    for (int k = 0; k < 200 && n > 0; ++k) {
        const int i = static_cast<int>((k * 7919L) % n);
        ASSERT_EQ(r.getRhythmicTime(i), written[i]) << label << " jump to " << i;
    }
}

TEST(RhythmicTimesInPlace, ReadInPlaceAsWrittenOut) {
    const _attributes cases[] = {
        {8, 2, 1, 4, 1, 4, 60}, {100, 6, 6, 8, 6, 6, 300}, {1, 1, 1, 1, 1, 1, 35}, {37, 3, 2, 5, 4, 3, 121}};
    fakerand::reset(4400, true);
    for (const _attributes& a : cases) {
        Rhythm r;
        r.setAttributes(a);
        // Later phrases begin with the timing state of the one before, so their first time need
        // not be 1.0.
        for (int phrase = 0; phrase < 3; ++phrase) {
            r.generatePhrase();
            expectSameTimesInPlace(r, "phrase " + std::to_string(phrase) + " of " +
                                          std::to_string(a.phraseLength));
        }
    }
    // Left-over measures: this phrase is timed record by record.
    Rhythm stray;
    stray.setAttributes(cases[3]);
    // Adds five beat records and one snapshot ahead of the phrase, so generatePhrase starts with
    // tables that are not empty.
    stray.populateMeasure();
    stray.generatePhrase();
    expectSameTimesInPlace(stray, "timed record by record");
}

}  // namespace
