// The engine's own generator against the C library's srand/rand of this
// machine, and the two modes of RandomSource. Links the real C library.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RandomSource.h"

namespace {

// Reseeds the process-wide generator and advances it by count draws. A caller that also draws from
// the library must therefore seed it again afterwards.
std::vector<int> libraryDraws(unsigned int seed, int count) {
    srand(seed);
    std::vector<int> out(count);
    for (int& v : out) v = rand();
    return out;
}

std::vector<int> ownDraws(GlibcRandom& g, unsigned int seed, int count) {
    g.seed(seed);
    std::vector<int> out(count);
    for (int& v : out) v = g.next();
    return out;
}

// Seeds over the whole unsigned range: the small ones, the edges of the
// signed view, and a spread that a 64-bit LCG walks through.
std::vector<unsigned int> testSeeds() {
    std::vector<unsigned int> seeds;
    // With the ten edges and the 30000 spread values below, this makes 50010 seeds.
    for (unsigned int s = 0; s < 20000; ++s) seeds.push_back(s);
    const unsigned int edges[] = {127773u,     127772u,     2147483646u, 2147483647u, 2147483648u,
                                  2147483649u, 4294967294u, UINT_MAX,    1766000000u, 3000000000u};
    seeds.insert(seeds.end(), std::begin(edges), std::end(edges));
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 30000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The high half is taken because the low bits of a generator modulo 2 to the 64 repeat
        // with short periods.
        seeds.push_back(static_cast<unsigned int>(x >> 32));
    }
    return seeds;
}

TEST(GlibcRandom, MatchesTheLibraryForFiftyThousandSeeds) {
    GlibcRandom g;
    int mismatches = 0;
    for (unsigned int seed : testSeeds()) {
        const std::vector<int> expected = libraryDraws(seed, 40);
        const std::vector<int> got = ownDraws(g, seed, 40);
        // The && lets the counter rise only on a mismatch; all mismatches are counted, but only
        // the first five seeds are printed.
        if (got != expected && ++mismatches <= 5) ADD_FAILURE() << "seed " << seed;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GlibcRandom, MatchesTheLibraryOverLongSequences) {
    GlibcRandom g;
    for (unsigned int seed : {1u, 42u, 1766000000u, UINT_MAX}) {
        EXPECT_EQ(ownDraws(g, seed, 1000000), libraryDraws(seed, 1000000)) << "seed " << seed;
    }
}

TEST(GlibcRandom, StartsAsTheLibraryDoesWithoutSrand) {
    // rand() before any srand behaves as srand(1); a fresh generator does too.
    GlibcRandom fresh;
    const std::vector<int> expected = libraryDraws(1, 100);
    for (int v : expected) EXPECT_EQ(fresh.next(), v);
}

TEST(GlibcRandom, ReseedingMidSequenceStartsOver) {
    GlibcRandom g;
    g.seed(99);
    for (int i = 0; i < 12345; ++i) g.next();
    EXPECT_EQ(ownDraws(g, 7, 50), libraryDraws(7, 50));
}

TEST(RandomSource, ProcessWideModeIsTheLibrary) {
    RandomSource source;
    EXPECT_FALSE(source.ownsGenerator());
    source.seed(31337);
    const std::vector<int> expected = libraryDraws(31337, 20);
    // In this mode source and libraryDraws share one generator, which the twenty draws above have
    // moved on, so it is seeded again.
    source.seed(31337);
    for (int v : expected) EXPECT_EQ(source.next(), v);
}

struct FakeSeconds {
    int64_t value = 0;
    int calls = 0;
    // A static member fits a plain function pointer; the object comes back through the void
    // pointer, so it must outlive its use by the RandomSource.
    static int64_t read(void* self) {
        auto* s = static_cast<FakeSeconds*>(self);
        ++s->calls;
        return s->value;
    }
};

TEST(RandomSource, OwnModeSeedsWithBasePlusSecondsAsUnsigned) {
    struct Case {
        int base;
        int64_t seconds;
        unsigned int seed;  // what srand(time(NULL)) would receive
    };
    // The expected seed is the 64-bit sum cut to its low 32 bits: -5 + 3 = -2 gives 4294967294,
    // INT_MAX + 1 gives 2147483648 where an int sum would overflow, and 4294967296 + 9 gives 9.
    const Case cases[] = {
        {1234, 0, 1234u},
        {1234, 61, 1295u},
        {-5, 3, 4294967294u},  // negative sums wrap as time_t to unsigned does
        {INT_MAX, 1, 2147483648u},
        {INT_MIN, 0, 2147483648u},
        {0, 4294967296LL + 9, 9u},
    };
    for (const Case& c : cases) {
        FakeSeconds clock;
        clock.value = c.seconds;
        RandomSource source;
        source.useOwn(c.base, &FakeSeconds::read, &clock);
        source.seedFromClock();
        // useOwn and seedFromClock together read the clock exactly once.
        EXPECT_EQ(clock.calls, 1);
        const std::vector<int> expected = libraryDraws(c.seed, 10);
        for (int v : expected) EXPECT_EQ(source.next(), v) << c.base << " + " << c.seconds;
    }
}

TEST(RandomSource, OwnModeLeavesTheProcessGeneratorAlone) {
    const std::vector<int> expected = libraryDraws(555, 30);
    // Restarts the sequence that expected was taken from. Each round then reseeds source twice and
    // draws fifty values from it, and the single rand() must still give the next value of that
    // sequence.
    srand(555);
    std::vector<int> interleaved;
    FakeSeconds clock;
    RandomSource source;
    source.useOwn(1, &FakeSeconds::read, &clock);
    for (int i = 0; i < 30; ++i) {
        source.seed(static_cast<unsigned int>(i));
        source.seedFromClock();
        for (int k = 0; k < 50; ++k) source.next();
        interleaved.push_back(rand());
    }
    EXPECT_EQ(interleaved, expected);
}

TEST(RandomSource, BackToProcessWideDrawsFromTheLibrary) {
    FakeSeconds clock;
    RandomSource source;
    source.useOwn(10, &FakeSeconds::read, &clock);
    source.seed(10);
    source.useProcessWide();
    EXPECT_FALSE(source.ownsGenerator());
    srand(77);
    // Drawn and kept before libraryDraws runs, because that call reseeds the generator that source
    // now draws from.
    const int first = source.next();
    EXPECT_EQ(first, libraryDraws(77, 1)[0]);
}

}  // namespace
