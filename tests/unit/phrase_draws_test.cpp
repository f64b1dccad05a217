// The one-pass engine's draws straight on a generator (PhraseDraws.h), against
// the generator stepped draw by draw: within the kept words and past them,
// after reseeds with a seed seen before and with new ones, the clock seed
// across 2^32 - 1 and 0 included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PhraseDraws.h"
#include "rhythm_phrases.h"

namespace {

std::vector<int> stepped(unsigned int seed, int count) {
    GlibcRandom g;
    g.seed(seed);
    std::vector<int> out;
    for (int k = 0; k < count; ++k) out.push_back(g.next());
    return out;
}

// A source with a generator of its own, seeded as `seed N` seeds it.
struct Seeded {
    Seconds elapsed;
    RandomSource source;
    explicit Seeded(int n) {
        source.useOwn(n, &Seconds::read, &elapsed);
        source.seed(static_cast<unsigned int>(n));
    }
    GlibcRandom& generator() { return *source.directGenerator(); }
};

// The block counts a test engine may ask for, with the words they keep: at
// least one block, at most the array.
struct Kept {
    int blocks;
    int words;
};
const Kept kKept[] = {{0, 15}, {1, 15}, {2, 30}, {Rhythm::kKeptBlocks, 510}, {1000, 510}};

TEST(GeneratorDraws, DrawsAsTheGeneratorWithinAndPastTheKeptWords) {
    for (const Kept& k : kKept) {
        Seeded seeded(4711);
        GeneratorDraws draws(seeded.source, seeded.generator(), k.blocks);
        std::vector<int> got;
        for (int i = 0; i < 600; ++i) got.push_back(draws.next());
        draws.finish();
        for (int i = 0; i < 50; ++i) got.push_back(seeded.source.next());
        EXPECT_EQ(got, stepped(4711, 650)) << k.blocks << " blocks";
        EXPECT_EQ(seeded.source.draws(), 650u) << k.blocks << " blocks";
    }
}

TEST(GeneratorDraws, HandsOutWordsAsFarAsTheKeptBlocksReach) {
    for (const Kept& k : kKept) {
        Seeded within(99);
        GeneratorDraws draws(within.source, within.generator(), k.blocks);
        const uint32_t* words = draws.take(k.words);
        ASSERT_NE(words, nullptr) << k.blocks << " blocks";
        const std::vector<int> expected = stepped(99, k.words + 1);
        for (int i = 0; i < k.words; ++i) ASSERT_EQ(static_cast<int>(words[i] >> 1), expected[i]) << i;
        EXPECT_EQ(draws.next(), expected[k.words]) << "the first draw past them";

        Seeded past(99);
        GeneratorDraws more(past.source, past.generator(), k.blocks);
        EXPECT_EQ(more.take(k.words + 1), nullptr) << k.blocks << " blocks";
        EXPECT_EQ(more.made(), 0u) << "no draw made";
        EXPECT_EQ(more.next(), expected[0]);
    }
}

// Reseeds as the clock moves: the same second again repeats the draws after
// the seeding, in the same run, within the kept words and past them; a new
// second starts a new run. From `seed -2` the clock seed counts through
// 2^32 - 1 and 0 (which seeds as 1 does) to 1.
TEST(GeneratorDraws, ReseedsRepeatARunAndNewSecondsStartOne) {
    for (const Kept& k : kKept) {
        Seeded seeded(-2);
        GeneratorDraws draws(seeded.source, seeded.generator(), k.blocks);
        int lastRun = draws.run();
        EXPECT_EQ(lastRun, 0);
        const unsigned int seeds[] = {0xfffffffeu, 0xffffffffu, 0u, 1u};
        for (int second = 0; second < 4; ++second) {
            seeded.elapsed.value = second;
            const std::vector<int> expected = stepped(seeds[second], 40);
            for (int again = 0; again < 3; ++again) {
                draws.reseed();
                if (again == 0) {
                    EXPECT_NE(draws.run(), lastRun) << "second " << second;
                    lastRun = draws.run();
                }
                EXPECT_EQ(draws.run(), lastRun) << "second " << second;
                std::vector<int> got;
                for (int i = 0; i < 20 + 10 * again; ++i) got.push_back(draws.next());
                EXPECT_EQ(got, std::vector<int>(expected.begin(), expected.begin() + 20 + 10 * again))
                    << k.blocks << " blocks, second " << second << ", reseed " << again;
            }
        }
        draws.finish();
        const std::vector<int> after = stepped(1u, 41);
        EXPECT_EQ(seeded.source.next(), after[40]) << "the generator where the last draws left it";
        EXPECT_EQ(seeded.source.reseeds(), 1u + 12u);
    }
}

// A phrase that starts right at a clock seed of 0 seeds the generator: the
// words from the phrase's start are not those of any seeding yet.
TEST(GeneratorDraws, AFirstReseedWithSeedZeroSeeds) {
    Seeded seeded(-1);
    for (int i = 0; i < 7; ++i) seeded.source.next();
    GeneratorDraws draws(seeded.source, seeded.generator());
    seeded.elapsed.value = 1;  // clock seed 0
    draws.reseed();
    const std::vector<int> expected = stepped(0u, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(draws.next(), expected[i]) << i;
}

}  // namespace
