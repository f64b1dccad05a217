// The process-wide generator shared by engines on several threads, in the
// build for several Pd instances. This program supplies time(), so that
// every reseed from the clock is srand of one known second; rand and srand
// are the C library's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "Rhythm.h"
#include "rhythm_phrases.h"
#include "SeedSnapshots.h"

static_assert(LOOMWORK_THREADS, "built for several threads");

namespace {

const time_t kNow = 1766400000;

}  // namespace

extern "C" time_t time(time_t* out) {
    if (out) *out = kNow;
    return kNow;
}

namespace {

constexpr int kThreads = 8;

const _attributes kHeavy{100, 6, 6, 8, 6, 6, 300};
const _attributes kLight{8, 3, 2, 4, 2, 4, 120};

// `count` phrases of an engine on the process-wide generator.
std::vector<double> unseededPhrases(const _attributes& a, int count) {
    Rhythm r;
    r.setAttributes(a);
    return phrases(r, count);
}

std::vector<double> seededPhrases(const _attributes& a, int seed, int count) {
    Seconds elapsed;
    Rhythm r;
    r.randomSource().useOwn(seed, &Seconds::read, &elapsed);
    r.randomSource().seed(static_cast<unsigned int>(seed));
    r.setAttributes(a);
    return phrases(r, count);
}

template <typename Work>
void onThreads(int n, Work work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back(work, i);
    for (std::thread& t : threads) t.join();
}

TEST(SharedGenerator, TheCopyOfAPhraseIsExactHere) {
    // Otherwise the tests below would not reach the phrase-long copy.
    EXPECT_TRUE(SeedSnapshots::active());
}

// Every phrase of an unseeded engine reseeds the generator before its first
// measure and after its last, and with the clock standing still each reseed
// is the same srand: a phrase that runs undisturbed plays what it plays
// alone. Phrases of several threads at once play the same only if none
// draws or reseeds while another is under way.
TEST(SharedGenerator, UnseededPhrasesOnSeveralThreadsPlayAsOnOne) {
    for (const _attributes& a : {kLight, kHeavy}) {
        const int count = a.phraseLength > 50 ? 6 : 40;
        const std::vector<double> alone = unseededPhrases(a, count);
        std::vector<std::vector<double>> played(kThreads);
        onThreads(kThreads, [&](int i) { played[i] = unseededPhrases(a, count); });
        for (int i = 0; i < kThreads; ++i) EXPECT_EQ(played[i], alone) << "thread " << i;
    }
}

// Each draw is one step of the one generator: the draws of all threads,
// within phrase-long copies and outside them, are exactly the steps that
// plain rand() takes from the same seed, none twice and none lost.
TEST(SharedGenerator, EveryDrawOfEveryThreadIsOneStepOfTheGenerator) {
    constexpr int kRounds = 200;
    constexpr int kHeld = 50;  // draws within a Hold, then one outside
    RandomSource::processWide().seed(4711);
    std::vector<std::vector<int>> drawn(kThreads);
    onThreads(kThreads, [&](int i) {
        RandomSource& source = RandomSource::processWide();
        for (int round = 0; round < kRounds; ++round) {
            {
                RandomSource::Hold hold(source);
                for (int k = 0; k < kHeld; ++k) drawn[i].push_back(source.next());
            }
            drawn[i].push_back(source.next());
        }
    });
    std::vector<int> all;
    for (const std::vector<int>& d : drawn) all.insert(all.end(), d.begin(), d.end());
    srand(4711);
    std::vector<int> steps(all.size());
    for (int& v : steps) v = rand();
    std::sort(all.begin(), all.end());
    std::sort(steps.begin(), steps.end());
    EXPECT_EQ(all, steps);
}

// Another source on the thread that holds the copy draws and reseeds the
// copy, in turn with the holder, as if both called rand and srand.
TEST(SharedGenerator, ASecondSourceOnTheHoldingThreadGoesThroughTheCopy) {
    RandomSource holder;
    RandomSource& other = RandomSource::processWide();
    std::vector<int> got;
    holder.seed(99);
    {
        RandomSource::Hold hold(holder);
        got.push_back(holder.next());
        got.push_back(other.next());
        other.seed(5);
        got.push_back(holder.next());
        RandomSource::Hold nested(other);  // takes nothing: the copy is held
        got.push_back(other.next());
    }
    got.push_back(rand());
    srand(99);
    std::vector<int> want;
    want.push_back(rand());
    want.push_back(rand());
    srand(5);
    for (int i = 0; i < 3; ++i) want.push_back(rand());
    EXPECT_EQ(got, want);
}

// Engines with a generator of their own play on any thread, beside unseeded
// engines drawing all along, exactly what they play alone.
TEST(SharedGenerator, SeededEnginesPlayAloneBesideUnseededOnes) {
    const std::vector<double> alone = seededPhrases(kLight, 42, 30);
    const std::vector<double> heavyAlone = seededPhrases(kHeavy, 7, 3);
    std::vector<std::vector<double>> played(kThreads);
    onThreads(kThreads, [&](int i) {
        if (i % 2 == 0) {
            played[i] = unseededPhrases(kHeavy, 3);
        } else {
            played[i] = seededPhrases(kLight, 42, 30);
            EXPECT_EQ(seededPhrases(kHeavy, 7, 3), heavyAlone) << "thread " << i;
        }
    });
    for (int i = 1; i < kThreads; i += 2) EXPECT_EQ(played[i], alone) << "thread " << i;
}

}  // namespace
