// Engines that share one set of working buffers, and the rhythmic-time list
// handed back and forth: each engine still follows the plain reading.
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

// Buffers readied at load time, and the spare list that a phrase outgrowing
// its own list takes: the phrases are those of the plain reading, the list
// handed out holds exactly them, and preparing twice changes nothing.
TEST(SharedWorkspace, PreparedBuffersAndTheSpareListKeepThePhrases) {
    const std::vector<_attributes> phrases = {
        {8, 2, 1, 4, 1, 4, 60}, {100, 6, 6, 8, 6, 6, 300}, {100, 6, 1, 8, 6, 6, 300}, {8, 2, 1, 4, 1, 4, 60}};
    fakerand::reset(4300, true);
    Rhythm::prepareSharedBuffers();
    Rhythm::prepareSharedBuffers();
    Rhythm engine;
    std::vector<double> list;
    std::vector<std::vector<double>> played;
    std::vector<size_t> capacities;
    for (const _attributes& a : phrases) {
        engine.setAttributes(a);
        engine.swapRhythmicTimes(list);
        engine.generatePhrase();
        engine.swapRhythmicTimes(list);
        played.push_back(list);
        capacities.push_back(list.capacity());
    }
    const std::vector<fakerand::Call> calls = fakerand::calls;
    EXPECT_LT(capacities[0], 10000u) << "a short phrase leaves the spare list alone";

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

// The list handed to the engine is refilled in place with the next phrase;
// what the engine held comes back out.
TEST(RhythmicTimesHandback, SwapsListsAndRefillsTheOneHandedIn) {
    fakerand::reset(4200);
    Rhythm r;
    r.setAttributes(_attributes{8, 2, 1, 4, 1, 4, 60});
    r.generatePhrase();
    const std::vector<double> firstPhrase = r.getRhythmicTimes();
    std::vector<double> played;
    r.swapRhythmicTimes(played);
    EXPECT_EQ(played, firstPhrase);
    EXPECT_TRUE(r.getRhythmicTimes().empty());

    const double* storage = played.data();
    r.swapRhythmicTimes(played);
    r.generatePhrase();
    r.swapRhythmicTimes(played);
    EXPECT_TRUE(r.getRhythmicTimes().empty());
    EXPECT_FALSE(played.empty());
    ASSERT_LE(played.size(), firstPhrase.size()) << "the fixture's second phrase fits the first's list";
    EXPECT_EQ(played.data(), storage) << "refilled in place";

    fakerand::reset(4200);
    reference::Engine ref;
    ref.attributes = plain(_attributes{8, 2, 1, 4, 1, 4, 60});
    ref.generatePhrase();
    ref.generatePhrase();
    EXPECT_EQ(played, ref.times);
}

}  // namespace
