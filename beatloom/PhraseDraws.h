// The two ways in which the one-pass engine makes a phrase's draws and
// reseeds. Both give the draws of the plain reading, value for value and in
// its order; they differ in how fast.
#pragma once

#include <cstdint>

#include "RandomSource.h"
#include "Rhythm.h"

// Draws and reseeds through the source, one call each: the library's rand.
struct SourceDraws {
    RandomSource& random;
    int next() { return random.next(); }
    uint64_t made() const { return random.draws(); }
    void skip(int n) {
        for (int k = 0; k < n; ++k) random.next();
    }
    // The source has no words to hand out: every draw is a call.
    const uint32_t* take(int) { return nullptr; }
    void reseed() { random.seedFromClock(); }
    // Every draw is the library's next one: no run of draws is known to
    // repeat an earlier one.
    int run() const { return 0; }
    void finish() {}
};

// Draws straight on the generator that the source runs on (its own, or the
// copy that a Hold made), counted in one go at the end.
//
// A reseed with a seed that the phrase has seeded with before puts the
// generator back where that seed put it, so the draws after it repeat the
// ones after the earlier reseed, value for value. So the draws after the
// latest seeding are made on a plain array of the generator's words (see
// GlibcRandom::copyOldestFirst), a block at a time, and a later reseed with
// the same seed reads the same words again from the start; the generator
// itself is brought to where the plain reading leaves it when the phrase
// ends. Past the array's end the draws go on on the generator. Any other
// reseed goes through the source, which seeds that same generator in place.
//
// Kept true between calls:
// - words[0 .. kLag + filled) are the generator's words from the latest
//   seeding on (from the phrase's start before any), so draw k after it is
//   words[kLag + k] >> 1 for k below `filled`; `filled` is a whole number of
//   blocks, at most `kept`;
// - `position` draws have been made since the latest reseed; past the
//   array's end (position > filled, filled == kept) the draws are the
//   generator's own, and the generator stands `generatorAt` draws past the
//   seeding's start, which is `position` itself once the latest reseed has
//   made a draw there;
// - `seeded`: the words are those that seeding with `keptSeed` gives, so a
//   reseed with that seed needs nothing but `position` back at 0;
// - run() changes exactly when the words do.
class GeneratorDraws {
public:
    static constexpr int kBlock = 15;  // a multiple of three (see extend)
    static constexpr int kMostBlocks = Rhythm::kKeptBlocks;

    // Keeps `blocks` blocks (1 to kMostBlocks) of draws after each reseed;
    // fewer make more draws run past the array's end.
    GeneratorDraws(RandomSource& source, GlibcRandom& g, int blocks = kMostBlocks)
        : random(source),
          generator(g),
          kept(kBlock * (blocks < 1 ? 1 : (blocks > kMostBlocks ? kMostBlocks : blocks))) {
        generator.copyOldestFirst(words);
    }
    int next() {
        if (position >= filled && !extend()) return drawPast();
        return static_cast<int>(words[kLag + position++] >> 1);
    }
    void skip(int n) {
        if (take(n) != nullptr) return;
        for (int k = 0; k < n; ++k) next();
    }
    // The words of the next n draws, each draw being its word shifted right
    // by one, where the array holds them; otherwise nullptr, and no draw made.
    const uint32_t* take(int n) {
        while (position + n > filled && filled < kept) extend();
        if (position + n > filled) return nullptr;
        const uint32_t* w = words + kLag + position;
        position += n;
        return w;
    }
    uint64_t made() const { return before + static_cast<uint64_t>(position); }
    // The draws since the latest reseed are those since every reseed of the
    // same run, value for value, from the first on: 1 and up once a reseed
    // has been made, 0 before.
    int run() const { return seedings; }
    void reseed() {
        const unsigned int seed = random.clockSeed();
        before += static_cast<uint64_t>(position);
        position = 0;
        if (seeded && seed == keptSeed) {
            random.countDirectReseed();
            return;
        }
        random.seed(seed);
        generator.copyOldestFirst(words);
        filled = 0;
        generatorAt = 0;
        ++seedings;
        seeded = true;
        keptSeed = seed;
    }
    void finish() {
        // Past the array's end the generator stands at `position` already.
        if (position <= filled) generator.setOldestFirst(words + position);
        random.countDirectDraws(made());
    }

private:
    static constexpr int kLag = GlibcRandom::kDegree;

    // The next block of words, as far as the array reaches; false when it
    // is full. Each word takes the one three before it, so three run side by
    // side in registers and no load waits on a store just made.
    bool extend() {
        if (filled == kept) return false;
        uint32_t* w = words + kLag;
        uint32_t a = w[filled - 3];
        uint32_t b = w[filled - 2];
        uint32_t c = w[filled - 1];
        const int end = filled + kBlock;
        for (int k = filled; k < end; k += 3) {
            a += words[k];
            w[k] = a;
            b += words[k + 1];
            w[k + 1] = b;
            c += words[k + 2];
            w[k + 2] = c;
        }
        filled = end;
        return true;
    }
    // A draw past the array's end. Draws get there one by one, so the first
    // of a run is the array's last word's next, and the generator then
    // follows `position` until the next reseed.
    int drawPast() {
        if (generatorAt != position) generator.setOldestFirst(words + kept);
        ++position;
        generatorAt = position;
        return generator.next();
    }

    RandomSource& random;
    GlibcRandom& generator;
    const int kept;        // draws the array holds at the most
    uint64_t before = 0;   // draws made before the latest reseed
    bool seeded = false;   // whether the words are those of a seeding of this phrase, with `keptSeed`
    unsigned int keptSeed = 0;
    int position = 0;      // draws made since the latest reseed
    int filled = 0;        // draws whose words are in `words`
    int generatorAt = 0;   // draws past the words' start where `generator` stands, past their end
    int seedings = 0;      // seedings of this phrase so far, the current one's number
    uint32_t words[kLag + kMostBlocks * kBlock];
};

// n draws, handed to f one by one: straight from the words where the draws
// have them.
template <typename Draws, typename F>
void eachDraw(Draws& draws, int n, F f) {
    if (const uint32_t* w = draws.take(n)) {
        for (int k = 0; k < n; ++k) f(static_cast<int>(w[k] >> 1));
    } else {
        for (int k = 0; k < n; ++k) f(draws.next());
    }
}
