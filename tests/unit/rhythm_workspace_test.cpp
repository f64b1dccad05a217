// Engines that share one set of working buffers, and the rhythmic-time list
// read in place: each engine still follows the plain reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Rhythm.h"
#include "rhythm_fakerand.h"
#include "rhythm_reference.h"

namespace {

reference::Attributes plain(const _attributes& a) {
    return reference::Attributes{a.phraseLength, a.density,     a.groove, a.meter,
                                 a.consonance,   a.subdivision, a.tempo};
}

// Two engines take turns, phrase by phrase, with attributes that make the
// second one's phrases much larger and then much smaller than the first's:
// the shared buffers carry nothing from one engine's phrase into the other's.
TEST(SharedWorkspace, EnginesTakingTurnsFollowThePlainReading) {
    const std::vector<_attributes> first = {
        {8, 2, 1, 4, 1, 4, 60}, {3, 1, 3, 2, 2, 3, 90}, {8, 2, 1, 4, 1, 4, 60}, {1, 6, 1, 1, 6, 6, 35}};
    const std::vector<_attributes> second = {
        {100, 6, 6, 8, 6, 6, 300}, {2, 1, 1, 1, 1, 1, 35}, {60, 6, 2, 8, 1, 6, 250}, {5, 4, 4, 6, 3, 5, 100}};

    for (bool ticking : {false, true}) {
        fakerand::reset(4000, ticking);
        Rhythm a;
        Rhythm b;
        std::vector<std::vector<double>> engineTimes;
        for (size_t i = 0; i < first.size(); ++i) {
            a.setAttributes(first[i]);
            a.generatePhrase();
            engineTimes.push_back(a.getRhythmicTimes());
            b.setAttributes(second[i]);
            b.generatePhrase();
            engineTimes.push_back(b.getRhythmicTimes());
        }
        const std::vector<fakerand::Call> engineCalls = fakerand::calls;

        fakerand::reset(4000, ticking);
        reference::Engine ra;
        reference::Engine rb;
        for (size_t i = 0; i < first.size(); ++i) {
            ra.attributes = plain(first[i]);
            ra.generatePhrase();
            ASSERT_EQ(engineTimes[2 * i], ra.times) << "first engine, phrase " << i;
            rb.attributes = plain(second[i]);
            rb.generatePhrase();
            ASSERT_EQ(engineTimes[2 * i + 1], rb.times) << "second engine, phrase " << i;
        }
        EXPECT_TRUE(engineCalls == fakerand::calls) << (ticking ? "ticking" : "one second");
        EXPECT_TRUE(a.getMeasure().empty() && b.getMeasure().empty());
        EXPECT_EQ(a.getHistorySize() + b.getHistorySize(), 0);
    }
}

// An engine whose measures were left over from direct calls works in its own
// tables while another engine's phrases run in the shared ones.
TEST(SharedWorkspace, LeftOverTablesStayWithTheirEngine) {
    const _attributes heavy{40, 6, 3, 8, 6, 6, 300};
    const _attributes light{6, 3, 2, 3, 2, 5, 110};
    fakerand::reset(4100, true);
    Rhythm stray;
    Rhythm other;
    stray.setAttributes(light);
    other.setAttributes(heavy);
    stray.populateMeasure();
    other.generatePhrase();
    const std::vector<double> otherTimes = other.getRhythmicTimes();
    stray.generatePhrase();
    const std::vector<double> strayTimes = stray.getRhythmicTimes();

    fakerand::reset(4100, true);
    reference::Engine refStray;
    reference::Engine refOther;
    refStray.attributes = plain(light);
    refOther.attributes = plain(heavy);
    refStray.populateMeasure();
    refOther.generatePhrase();
    refStray.generatePhrase();
    EXPECT_EQ(otherTimes, refOther.times);
    EXPECT_EQ(strayTimes, refStray.times);
}

// Buffers readied at load time: the phrases are those of the plain reading,
// and preparing twice changes nothing.
TEST(SharedWorkspace, PreparedBuffersKeepThePhrases) {
    const std::vector<_attributes> phrases = {
        {8, 2, 1, 4, 1, 4, 60}, {100, 6, 6, 8, 6, 6, 300}, {100, 6, 1, 8, 6, 6, 300}, {8, 2, 1, 4, 1, 4, 60}};
    fakerand::reset(4300, true);
    Rhythm::prepareSharedBuffers();
    Rhythm::prepareSharedBuffers();
    Rhythm engine;
    std::vector<std::vector<double>> played;
    for (const _attributes& a : phrases) {
        engine.setAttributes(a);
        engine.generatePhrase();
        played.push_back(engine.getRhythmicTimes());
    }
    const std::vector<fakerand::Call> calls = fakerand::calls;

    fakerand::reset(4300, true);
    reference::Engine ref;
    for (size_t i = 0; i < phrases.size(); ++i) {
        ref.attributes = plain(phrases[i]);
        ref.generatePhrase();
        ASSERT_EQ(played[i], ref.times) << "phrase " << i;
    }
    EXPECT_GT(played[1].size(), played[0].size());
    EXPECT_TRUE(calls == fakerand::calls) << "preparing draws and reseeds nothing";
}

// The list as the object reads it, time by time in place, against the list
// written out: in order, in reverse and by jumps, for phrases held in short
// form and for one timed record by record.
void expectSameTimesInPlace(Rhythm& r, const std::string& label) {
    const std::vector<double> written = r.getRhythmicTimes();
    ASSERT_EQ(r.getRhythmicTimeCount(), static_cast<int>(written.size())) << label;
    const int n = r.getRhythmicTimeCount();
    for (int i = 0; i < n; ++i) ASSERT_EQ(r.getRhythmicTime(i), written[i]) << label << " at " << i;
    for (int i = n - 1; i >= 0; --i) ASSERT_EQ(r.getRhythmicTime(i), written[i]) << label << " back at " << i;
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
        for (int phrase = 0; phrase < 3; ++phrase) {
            r.generatePhrase();
            expectSameTimesInPlace(r, "phrase " + std::to_string(phrase) + " of " +
                                          std::to_string(a.phraseLength));
        }
    }
    // Left-over measures: this phrase is timed record by record.
    Rhythm stray;
    stray.setAttributes(cases[3]);
    stray.populateMeasure();
    stray.generatePhrase();
    expectSameTimesInPlace(stray, "timed record by record");
}

// Whatever changes the list after a phrase, or asks for it whole, sees the
// phrase's times first, as the plain reading does.
TEST(RhythmicTimesInPlace, ChangesAfterAPhraseFollowThePlainReading) {
    const _attributes a{12, 5, 3, 6, 4, 5, 140};
    fakerand::reset(4500, true);
    Rhythm r;
    r.setAttributes(a);
    r.generatePhrase();
    const std::vector<double> phrase = r.rhythmicTimesRef();
    r.setRhythmicTimes(42.0);
    std::vector<double> appended = phrase;
    appended.push_back(42.0);
    EXPECT_EQ(r.getRhythmicTimes(), appended);
    r.generatePhrase();
    Measure record;
    record.beat = 0;
    record.granularity = 2;
    record.onsets = {1};
    r.calculateTimes(std::vector<Measure>{record});
    const std::vector<double> afterCalculate = r.getRhythmicTimes();
    const std::vector<fakerand::Call> calls = fakerand::calls;

    fakerand::reset(4500, true);
    reference::Engine ref;
    ref.attributes = plain(a);
    ref.generatePhrase();
    EXPECT_EQ(phrase, ref.times);
    ref.generatePhrase();
    std::vector<reference::Beat> one(1);
    one[0].beat = 0;
    one[0].granularity = 2;
    one[0].onsets = {1};
    ref.calculateTimes(one);
    EXPECT_EQ(afterCalculate, ref.times);
    EXPECT_TRUE(calls == fakerand::calls);
    ASSERT_GT(afterCalculate.size(), 1u);

    Rhythm cleared;
    cleared.generatePhrase();
    cleared.clearRhythmicTimes();
    EXPECT_EQ(cleared.getRhythmicTimeCount(), 0);
    EXPECT_TRUE(cleared.getRhythmicTimes().empty());
}

}  // namespace
