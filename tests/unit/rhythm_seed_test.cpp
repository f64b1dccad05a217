// An engine with a generator of its own against an engine on the C library's
// generator. This program supplies only time(), so that the library's
// srand(time(NULL)) reseeds are known; rand and srand are the real ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Rhythm.h"
#include "rhythm_phrases.h"

namespace {

time_t fakeNow = 1766400000;
int timeCalls = 0;

}  // namespace

extern "C" time_t time(time_t* out) {
    ++timeCalls;
    if (out) *out = fakeNow;
    return fakeNow;
}

namespace {

const _attributes kCases[] = {
    {8, 2, 1, 4, 1, 4, 60},
    {16, 6, 6, 8, 6, 6, 300},
    {5, 3, 4, 7, 3, 5, 97},
    {30, 1, 6, 3, 2, 2, 140},
    {100, 6, 2, 8, 6, 6, 300},
};

// With the clock standing at the seed's second, the own generator gives the
// phrases that the library's generator gives after srand(time(NULL)).
TEST(SeededEngine, PlaysWhatTheLibraryGeneratorPlaysForTheSameSeeds) {
    for (const _attributes& a : kCases) {
        fakeNow = 1766400000 + a.tempo;
        Rhythm library;  // srand(time(NULL)), and so at every reseed
        library.setAttributes(a);
        const std::vector<double> expected = phrases(library, 6);

        Seconds elapsed;
        Rhythm own;
        own.randomSource().useOwn(static_cast<int>(fakeNow), &Seconds::read, &elapsed);
        own.randomSource().seed(static_cast<unsigned int>(fakeNow));
        own.setAttributes(a);
        srand(4711);  // whatever the process generator holds does not matter
        EXPECT_EQ(phrases(own, 6), expected) << "phrase length " << a.phraseLength;
    }
}

// The seconds since the seed take the place of the wall clock's seconds.
TEST(SeededEngine, ElapsedSecondsAdvanceTheSeedAsTheWallClockDoes) {
    const int base = 1766400000;
    const int64_t steps[] = {0, 1, 1, 7, 3600};
    fakeNow = base;
    Rhythm library;
    library.setAttributes(kCases[1]);
    Seconds elapsed;
    Rhythm own;
    own.randomSource().useOwn(base, &Seconds::read, &elapsed);
    own.randomSource().seed(static_cast<unsigned int>(base));
    own.setAttributes(kCases[1]);
    for (int64_t s : steps) {
        fakeNow = base + s;
        elapsed.value = s;
        const std::vector<double> expected = phrases(library, 2);
        EXPECT_EQ(phrases(own, 2), expected) << s << " s";
    }
}

// No draw and no reseed of a seeded engine reaches the process generator or
// the wall clock.
TEST(SeededEngine, NeverTouchesTheProcessGeneratorOrTheClock) {
    srand(2024);
    std::vector<int> expected(20);
    for (int& v : expected) v = rand();

    Seconds elapsed;
    Rhythm own;
    own.randomSource().useOwn(99, &Seconds::read, &elapsed);
    own.randomSource().seed(99);
    own.setAttributes(kCases[4]);
    srand(2024);
    timeCalls = 0;
    std::vector<int> got;
    for (int i = 0; i < 20; ++i) {
        own.generatePhrase();
        got.push_back(rand());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(timeCalls, 0);
}

TEST(SeededEngine, TwoEnginesWithOneSeedAgreeAndAnotherSeedDiffers) {
    Seconds elapsed;
    Rhythm a, b, c;
    a.randomSource().useOwn(5, &Seconds::read, &elapsed);
    b.randomSource().useOwn(5, &Seconds::read, &elapsed);
    c.randomSource().useOwn(6, &Seconds::read, &elapsed);
    for (Rhythm* r : {&a, &b, &c}) r->setAttributes(kCases[2]);
    a.randomSource().seed(5);
    b.randomSource().seed(5);
    c.randomSource().seed(6);
    std::vector<double> first = phrases(a, 3);
    rand();
    std::vector<double> second = phrases(b, 3);
    EXPECT_EQ(first, second);
    EXPECT_NE(phrases(c, 3), first);
}

// What `seed N` does to an engine that has played already: the seed, the
// timing started afresh and the history emptied give a new engine's phrases.
TEST(SeededEngine, ReseedingWithRestartedTimingForgetsThePast) {
    Seconds elapsed;
    Rhythm fresh;
    fresh.randomSource().useOwn(321, &Seconds::read, &elapsed);
    fresh.randomSource().seed(321);
    fresh.restartTiming();
    fresh.setAttributes(kCases[2]);
    const std::vector<double> expected = phrases(fresh, 4);

    fakeNow = 1766400123;
    Rhythm used;  // plays a while on the library generator first
    used.setAttributes(kCases[3]);
    phrases(used, 3);
    used.randomSource().useOwn(321, &Seconds::read, &elapsed);
    used.randomSource().seed(321);
    used.restartTiming();
    used.reset();
    used.setAttributes(kCases[2]);
    EXPECT_EQ(phrases(used, 4), expected);
}

// `seed` without argument: back to the library generator and the clock,
// draw for draw as an engine that was never seeded.
TEST(SeededEngine, BackToTheLibraryGeneratorPlaysAsANeverSeededEngine) {
    fakeNow = 1766400500;
    Rhythm never;
    never.setAttributes(kCases[1]);
    const std::vector<double> expected = phrases(never, 4);

    Seconds elapsed;
    Rhythm back;
    back.randomSource().useOwn(8, &Seconds::read, &elapsed);
    back.randomSource().seed(8);
    back.setAttributes(kCases[3]);
    phrases(back, 2);
    back.randomSource().useProcessWide();
    back.randomSource().seedFromClock();
    back.restartTiming();
    back.reset();
    back.setAttributes(kCases[1]);
    EXPECT_EQ(phrases(back, 4), expected);
}

}  // namespace
