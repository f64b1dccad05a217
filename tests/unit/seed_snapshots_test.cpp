// Reseeds from snapshots against the C library's own srand. This program uses
// the real rand, srand, initstate and setstate; it supplies only time(), so
// that the engine's reseeds from the clock are known.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <ctime>
#include <vector>

#include "Rhythm.h"
#include "SeedSnapshots.h"
#include "rhythm_reference.h"

namespace {

time_t fakeNow = 1766400000;

// While set, the clock moves on as it is read: the k-th reading (from 0)
// gives fakeNow + secondOfReading(k).
int (*secondOfReading)(size_t reading) = nullptr;
size_t clockReadings = 0;

}  // namespace

#ifdef LOOMWORK_OTHER_RAND
// A generator that is not glibc's, built with an engine without snapshots
// (the code macOS and Windows compile): the minimal standard generator of
// BSD's and macOS's C library, x = 16807 x mod (2^31 - 1).
namespace {
uint32_t otherState = 1;
}  // namespace

extern "C" void srand(unsigned int seed) { otherState = seed % 0x7ffffffeu + 1; }

extern "C" int rand(void) {
    otherState = static_cast<uint32_t>(uint64_t(otherState) * 16807 % 0x7fffffffu);
    return static_cast<int>(otherState - 1);
}
#endif

extern "C" time_t time(time_t* out) {
    const time_t now = secondOfReading ? fakeNow + secondOfReading(clockReadings++) : fakeNow;
    if (out) *out = now;
    return now;
}

namespace {

constexpr int kDraws = 40;  // more than the 31 words of the state

std::vector<int> draws(int count) {
    std::vector<int> out(count);
    for (int& v : out) v = rand();
    return out;
}

std::vector<int> afterSrand(unsigned int seed) {
    srand(seed);
    return draws(kDraws);
}

// What other code in the process might do between two reseeds.
void otherCode(uint64_t& x) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const int kind = static_cast<int>((x >> 60) % 4);
    if (kind == 1) srand(static_cast<unsigned int>(x >> 32));
    const int n = static_cast<int>((x >> 40) % 97);
    for (int i = 0; i < n; ++i) rand();
}

TEST(SeedSnapshots, CheckAtFirstUseLeavesTheGeneratorWhereItWas) {
    srand(4242);
    const std::vector<int> expected = draws(200);
    srand(4242);
    const std::vector<int> head = draws(17);
    EXPECT_EQ(SeedSnapshots::active(), true) << "glibc with its own rand and srand";
    std::vector<int> got = head;
    const std::vector<int> tail = draws(183);
    got.insert(got.end(), tail.begin(), tail.end());
    EXPECT_EQ(got, expected);
}

// Tens of thousands of seeds, each reseeded again and again with other
// seeds and other draws in between, so that reseeds are served by kept
// snapshots, by srand, and by both after slots are reused.
TEST(SeedSnapshots, EveryReseedGivesWhatSrandGives) {
    ASSERT_TRUE(SeedSnapshots::active());
    uint64_t x = 88172645463325252ULL;
    int mismatches = 0;
    int reseeds = 0;
    for (unsigned int base = 0; base < 30000; ++base) {
        // A few seeds in turn, like consecutive seconds, plus the edges.
        const unsigned int seed = (base % 3 == 2) ? 0xffffffffu - base : base * 2654435761u;
        const std::vector<int> expected = afterSrand(seed);
        for (int again = 0; again < 3; ++again) {
            otherCode(x);
            SeedSnapshots::seed(seed);
            ++reseeds;
            if (draws(kDraws) != expected && ++mismatches <= 5) ADD_FAILURE() << "seed " << seed;
            if (again == 1) SeedSnapshots::seed(seed ^ 1u);  // another slot in between
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(reseeds, 90000);
}

TEST(SeedSnapshots, LaterDrawsContinueAsAfterSrand) {
    for (unsigned int seed : {0u, 1u, 1766400000u, 0x80000000u}) {
        srand(seed);
        const std::vector<int> expected = draws(5000);
        SeedSnapshots::seed(seed);  // kept
        srand(seed + 7);
        draws(3);
        SeedSnapshots::seed(seed);  // restored
        EXPECT_EQ(draws(5000), expected) << seed;
    }
}

// Other code may give the generator an array of another size, and with it
// another type; reseeds then follow srand on that type.
TEST(SeedSnapshots, FollowsAGeneratorOfAnotherType) {
    SeedSnapshots::seed(99);  // kept for the default type
    alignas(int32_t) static char bigger[256];
    char* original = initstate(5, bigger, sizeof bigger);
    ASSERT_NE(original, nullptr);
    const std::vector<int> expected = afterSrand(99);
    srand(1);
    SeedSnapshots::seed(99);
    EXPECT_EQ(draws(kDraws), expected);
    draws(11);
    SeedSnapshots::seed(99);
    EXPECT_EQ(draws(kDraws), expected);
    setstate(original);
    const std::vector<int> back = afterSrand(99);
    SeedSnapshots::seed(99);
    EXPECT_EQ(draws(kDraws), back);
    EXPECT_NE(back, expected) << "the two types give different sequences";
}

TEST(SeedSnapshots, SwitchedOffEveryReseedIsSrand) {
    SeedSnapshots::setEnabled(false);
    EXPECT_FALSE(SeedSnapshots::active());
    const std::vector<int> expected = afterSrand(31337);
    rand();
    SeedSnapshots::seed(31337);
    EXPECT_EQ(draws(kDraws), expected);
    SeedSnapshots::setEnabled(true);
    EXPECT_TRUE(SeedSnapshots::active());
}

// A source held on a copy of the generator draws and reseeds as the library
// would, and the library goes on from where the copy stopped; again over tens
// of thousands of seeds, with other code between the holds.
TEST(RandomSourceHold, DrawsAndReseedsAsTheLibraryAndHandsTheStateBack) {
    ASSERT_TRUE(SeedSnapshots::active()) << "the check covers the copy too";
    uint64_t x = 99991;
    RandomSource source;
    int mismatches = 0;
    for (unsigned int round = 0; round < 20000; ++round) {
        const unsigned int seed = round * 40503u + (round % 7);
        otherCode(x);
        // The library's own sequence from here: a few draws, srand(seed), more.
        srand(round);
        const std::vector<int> before = draws(5);
        srand(seed);
        const std::vector<int> after = draws(kDraws);
        const std::vector<int> later = draws(10);

        srand(round);
        std::vector<int> got;
        {
            RandomSource::Hold hold(source);
            for (int i = 0; i < 5; ++i) got.push_back(source.next());
            source.seed(seed);
            for (int i = 0; i < kDraws; ++i) got.push_back(source.next());
        }
        const std::vector<int> gotLater = draws(10);
        std::vector<int> expected = before;
        expected.insert(expected.end(), after.begin(), after.end());
        if ((got != expected || gotLater != later) && ++mismatches <= 5) ADD_FAILURE() << "round " << round;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(RandomSourceHold, ReseedFromTheClockInsideAHold) {
    fakeNow = 1766400123;
    const std::vector<int> expected = afterSrand(1766400123u);
    RandomSource source;
    srand(3);
    {
        RandomSource::Hold hold(source);
        source.seedFromClock();
        for (int i = 0; i < 20; ++i) EXPECT_EQ(source.next(), expected[i]);
    }
    EXPECT_EQ(draws(kDraws - 20), std::vector<int>(expected.begin() + 20, expected.end()));
}

// Whole phrases on the process-wide generator, with other code drawing and
// reseeding between them: the same times and the same later draws with
// snapshots as with plain srand.
struct PlayedRun {
    std::vector<double> times;
    std::vector<int> later;
};

PlayedRun play(bool snapshots, const _attributes& a) {
    SeedSnapshots::setEnabled(snapshots);
    uint64_t x = 12345;
    fakeNow = 1766400000;
    srand(777);
    PlayedRun run;
    Rhythm engine;
    engine.setAttributes(a);
    for (int phrase = 0; phrase < 6; ++phrase) {
        fakeNow = 1766400000 + phrase / 2;  // two phrases per second
        engine.generatePhrase();
        const std::vector<double>& t = engine.rhythmicTimesRef();
        run.times.insert(run.times.end(), t.begin(), t.end());
        run.later.push_back(rand());
        otherCode(x);
    }
    const std::vector<int> tail = draws(100);
    run.later.insert(run.later.end(), tail.begin(), tail.end());
    SeedSnapshots::setEnabled(true);
    return run;
}

TEST(SeedSnapshots, PhrasesAndLaterDrawsAsWithSrand) {
    const _attributes cases[] = {
        {8, 2, 1, 4, 1, 4, 60},
        {100, 6, 6, 8, 6, 6, 300},
        {37, 3, 2, 5, 4, 3, 121},
    };
    for (const _attributes& a : cases) {
        const PlayedRun plain = play(false, a);
        const PlayedRun fast = play(true, a);
        EXPECT_FALSE(plain.times.empty());
        EXPECT_EQ(fast.times, plain.times) << a.phraseLength;
        EXPECT_EQ(fast.later, plain.later) << a.phraseLength;
    }
}

// The engine on the library's own generator against the plain reading on
// it, at every corner of the attribute ranges and a few inner points: with
// reseeds served from snapshots and draws made on a held copy, with every
// call going to the library, and with a generator of the engine's own that
// is seeded as the library would be. The same times, and the library's
// generator left where the plain reading leaves it.
struct Played {
    std::vector<double> times;
    std::vector<int> after;  // the library's next draws after each phrase
    std::vector<uint64_t> calls;  // the engine's draws and reseeds, phrase by phrase
};

enum class Road { Snapshots, Library, OwnGenerator };

constexpr time_t kCornerStart = 1766401000;

// The engine's own generator reads the same clock as the library's reseeds.
struct Clock {
    static int64_t read(void*) { return static_cast<int64_t>(time(nullptr)) - kCornerStart; }
};

// The engine's draws and reseeds so far; the reference counts none.
struct Calls {
    uint64_t draws = 0;
    uint64_t reseeds = 0;
};
template <typename Engine>
Calls callsOf(Engine&) { return {}; }
Calls callsOf(Rhythm& engine) { return {engine.randomSource().draws(), engine.randomSource().reseeds()}; }

// `moving`, if given, moves the clock on within each phrase.
template <typename Engine, typename Generate>
Played playCorner(Engine& engine, Generate generate, const std::vector<_attributes>& phrases,
                  const std::function<void(const _attributes&)>& setAttributes, bool otherCode,
                  int (*moving)(size_t) = nullptr) {
    Played played;
    for (size_t i = 0; i < phrases.size(); ++i) {
        fakeNow = kCornerStart + static_cast<time_t>(i / 2);  // two phrases a second
        setAttributes(phrases[i]);
        secondOfReading = moving;
        clockReadings = 0;
        const Calls before = callsOf(engine);
        const std::vector<double> t = generate(engine);
        secondOfReading = nullptr;
        const Calls after = callsOf(engine);
        played.calls.push_back(after.draws - before.draws);
        played.calls.push_back(after.reseeds - before.reseeds);
        played.times.insert(played.times.end(), t.begin(), t.end());
        played.times.push_back(-1.0);
        if (!otherCode) continue;
        srand(static_cast<unsigned int>(fakeNow) + 17u);  // other code between phrases
        for (int k = 0; k < 3; ++k) played.after.push_back(rand());
    }
    return played;
}

Played referencePlay(const std::vector<_attributes>& phrases, bool otherCode,
                     int (*moving)(size_t) = nullptr) {
    fakeNow = kCornerStart;
    srand(99);
    reference::Engine ref;
    return playCorner(
        ref, [](reference::Engine& e) { e.generatePhrase(); return e.times; }, phrases,
        [&ref](const _attributes& a) {
            ref.attributes = reference::Attributes{a.phraseLength, a.density,     a.groove, a.meter,
                                                   a.consonance,   a.subdivision, a.tempo};
        },
        otherCode, moving);
}

// Other code draws and reseeds between the phrases, except for the engine's
// own generator, which nothing outside it can reach, unless `alone` says.
Played enginePlay(const std::vector<_attributes>& phrases, Road road, int (*moving)(size_t) = nullptr,
                  bool alone = false) {
    SeedSnapshots::setEnabled(road != Road::Library);
    fakeNow = kCornerStart;
    srand(99);
    Rhythm engine;
    if (road == Road::OwnGenerator) {
        engine.randomSource().useOwn(static_cast<int>(kCornerStart), &Clock::read, nullptr);
        engine.randomSource().seed(static_cast<unsigned int>(kCornerStart));
    }
    Played played = playCorner(
        engine, [](Rhythm& e) { e.generatePhrase(); return e.getRhythmicTimes(); }, phrases,
        [&engine](const _attributes& a) { engine.setAttributes(a); }, road != Road::OwnGenerator && !alone, moving);
    SeedSnapshots::setEnabled(true);
    return played;
}

// The phrases on every road against the plain reading: the same times, the
// same later library draws, and, per phrase, the draws and reseeds that the
// library road makes, where every draw and reseed is one call, counted as
// made. Other code draws and reseeds between the phrases, except for the
// engine's own generator, which nothing outside it can reach.
void expectEveryRoadAsThePlainReading(const std::vector<_attributes>& phrases, int (*moving)(size_t),
                                      const std::string& label) {
    const Played expected = referencePlay(phrases, true, moving);
    const Played expectedAlone = referencePlay(phrases, false, moving);
    const Played calls = enginePlay(phrases, Road::Library, moving);
    const Played callsAlone = enginePlay(phrases, Road::Library, moving, true);
    for (Road road : {Road::Snapshots, Road::Library, Road::OwnGenerator}) {
#ifdef LOOMWORK_OTHER_RAND
        // The engine's own generator is glibc's algorithm, which the plain
        // reading on another generator does not draw from.
        if (road == Road::OwnGenerator) continue;
        EXPECT_FALSE(SeedSnapshots::active());
#endif
        const Played got = enginePlay(phrases, road, moving);
        const char* name = road == Road::Snapshots ? "snapshots" : road == Road::Library ? "library" : "own";
        const bool alone = road == Road::OwnGenerator;
        ASSERT_EQ(got.times, (alone ? expectedAlone : expected).times) << label << ", " << name;
        EXPECT_EQ(got.after, (alone ? expectedAlone : expected).after) << label << ", " << name;
        EXPECT_EQ(got.calls, (alone ? callsAlone : calls).calls) << label << ", " << name;
    }
    EXPECT_EQ(expected.after.size(), 3 * phrases.size()) << label;
}

TEST(LibraryGenerator, EveryCornerAsThePlainReadingOnEveryRoad) {
    std::vector<_attributes> corners;
    for (int corner = 0; corner < 128; ++corner) {
        auto pick = [corner](int bit, int lo, int hi) { return (corner >> bit) & 1 ? hi : lo; };
        corners.push_back(_attributes{pick(0, 1, 100), pick(1, 1, 6), pick(2, 1, 6), pick(3, 1, 8), pick(4, 1, 6),
                                      pick(5, 1, 6), pick(6, 35, 300)});
    }
    const _attributes inner[] = {{8, 2, 1, 4, 1, 4, 60}, {37, 3, 4, 5, 2, 3, 121}, {64, 5, 2, 7, 5, 5, 250},
                                 {12, 4, 3, 3, 3, 6, 88}, {100, 6, 6, 8, 6, 6, 300}};
    corners.insert(corners.end(), std::begin(inner), std::end(inner));
    for (size_t c = 0; c < corners.size(); ++c) {
        // Each corner twice, the second time at the other end of the tempo range.
        _attributes second = corners[c];
        second.tempo = second.tempo == 35 ? 300 : 35;
        const std::vector<_attributes> phrases = {corners[c], second, corners[c]};
        expectEveryRoadAsThePlainReading(phrases, nullptr, "attribute set " + std::to_string(c));
        if (HasFatalFailure()) return;
    }
}

// The clock moving on within a phrase: each reseed of a phrase may then see
// another second, and one seen before may come back, so the draws after a
// reseed are not always those after the one before.
int everyReading(size_t k) { return static_cast<int>(k); }
int everySecondReading(size_t k) { return static_cast<int>(k / 2); }
int everyThirdReading(size_t k) { return static_cast<int>(k / 3); }
int everySeventhReading(size_t k) { return static_cast<int>(k / 7); }
int onceAfterFive(size_t k) { return k < 5 ? 0 : 1; }
int onceAfterTwelve(size_t k) { return k < 12 ? 0 : 1; }
int toAndFro(size_t k) { return static_cast<int>((k / 2) % 2); }
int backAfterOne(size_t k) { return k % 4 == 2 ? 1 : 0; }

TEST(LibraryGenerator, AClockThatMovesWithinAPhraseAsThePlainReadingOnEveryRoad) {
    const _attributes sets[] = {{8, 2, 1, 4, 1, 4, 60},   {100, 6, 6, 8, 6, 6, 300}, {37, 3, 4, 5, 2, 3, 121},
                                {64, 5, 2, 7, 5, 5, 250}, {12, 4, 3, 3, 3, 6, 88},   {100, 1, 1, 1, 1, 1, 35},
                                {100, 6, 1, 8, 1, 6, 300}, {20, 6, 6, 2, 6, 2, 200}};
    int (*const clocks[])(size_t) = {everyReading,  everySecondReading, everyThirdReading, everySeventhReading,
                                     onceAfterFive, onceAfterTwelve,    toAndFro,          backAfterOne};
    for (size_t c = 0; c < std::size(sets); ++c)
        for (size_t k = 0; k < std::size(clocks); ++k) {
            const std::vector<_attributes> phrases = {sets[c], sets[c], sets[c]};
            expectEveryRoadAsThePlainReading(phrases, clocks[k],
                                             "attribute set " + std::to_string(c) + ", clock " + std::to_string(k));
            if (HasFatalFailure()) return;
        }
}

}  // namespace
