// Reseeds from snapshots against the C library's own srand, and a copy of the
// generator held for a run of draws (the engine on every road against the
// plain reading: rhythm_contract_test.cpp). This program uses the real rand,
// srand, initstate and setstate; it supplies only time(), so that the engine's
// reseeds from the clock are known.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Rhythm.h"
#include "SeedSnapshots.h"

namespace {

time_t fakeNow = 1766400000;

}  // namespace

extern "C" time_t time(time_t* out) {
    const time_t now = fakeNow;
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

}  // namespace
