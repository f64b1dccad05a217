// The one road by which the rhythm engine draws and reseeds. By default it is
// the C library's process-wide generator (rand, srand(time(NULL))); an engine
// can be given a generator of its own instead, with the same algorithm as
// glibc's rand, so that its draws depend on nothing outside it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Pd built for several instances (PDINSTANCE, which in Pd's own header comes
// with PDTHREADS unless that is switched off) runs them on several threads:
// the process-wide generator is then shared between threads, and every use
// of it here takes its turn (see SeedSnapshots). Without it, all Pd objects
// run on the one scheduler thread and nothing is locked.
#if defined(PDINSTANCE)
#define LOOMWORK_THREADS 1
#else
#define LOOMWORK_THREADS 0
#endif

// glibc's rand()/srand(): the TYPE_3 additive feedback generator of random_r,
// r[i] = r[i-3] + r[i-31], seeded through the 16807 multiplicative generator.
class GlibcRandom {
public:
    GlibcRandom() { seed(1); }
    void seed(unsigned int s);
    int next() {
        const uint32_t value =
            static_cast<uint32_t>(state[front]) + static_cast<uint32_t>(state[rear]);
        state[front] = static_cast<int32_t>(value);
        front = front + 1 == kDegree ? 0 : front + 1;
        rear = rear + 1 == kDegree ? 0 : rear + 1;
        return static_cast<int>(value >> 1);  // the least random bit goes
    }

    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    // The state as glibc keeps it: the words and the read position (the
    // write position runs kSeparation ahead of it).
    void setState(const int32_t* words, int readPosition);
    void getState(int32_t* words, int& readPosition) const;

    // The state as the sequence of its words, oldest first: the next draw's
    // word is words[0] + words[kDegree - kSeparation], and after it the
    // sequence goes on one word later. So a run of draws can be made on a
    // plain array, w[k + kDegree] = w[k] + w[k + kDegree - kSeparation], the
    // draw being that word shifted right by one.
    void copyOldestFirst(uint32_t* words) const {
        std::memcpy(words, state + front, sizeof(int32_t) * static_cast<size_t>(kDegree - front));
        std::memcpy(words + (kDegree - front), state, sizeof(int32_t) * static_cast<size_t>(front));
    }
    void setOldestFirst(const uint32_t* words) {
        std::memcpy(state, words, sizeof state);
        front = 0;
        rear = kDegree - kSeparation;
    }

private:
    int32_t state[kDegree];
    int front = kSeparation;
    int rear = 0;
};

class RandomSource {
public:
    // Whole seconds to add to the own generator's base seed at each reseed
    // from the clock; `context` is handed back unchanged.
    using SecondsFunction = int64_t (*)(void* context);

    // A source in process-wide mode, for code that has no engine: one for
    // each thread, so that its counts and its Hold are that thread's own.
    static RandomSource& processWide();

    // Process-wide mode: rand() and srand(time(NULL)).
    void useProcessWide();
    // Own mode: from now on draws come from this source's own generator, and a
    // reseed from the clock seeds it with base + seconds(context), converted to
    // unsigned int as srand(time(NULL)) converts time_t.
    void useOwn(int base, SecondsFunction seconds, void* context);
    bool ownsGenerator() const { return own; }

    // srand(s), or the own generator seeded with s.
    void seed(unsigned int s);
    // Where the engine used to call srand(time(NULL)).
    void seedFromClock();
    // The seed that seedFromClock() would give seed() now (one reading of
    // the clock), for code that keeps the state a seed gives.
    unsigned int clockSeed() const {
        return own ? ownClockSeed() : static_cast<unsigned int>(time(NULL));
    }
    // What rand() returns, or the own generator's next number.
    int next() {
        ++drawCount;
        if (own) return generator.next();
        return held ? heldCopy.next() : processNext();
    }

    // In process-wide mode, for as long as a Hold lives, the source draws and
    // reseeds on an exact copy of the process-wide generator, which is put
    // back when the Hold ends; a run of many draws and reseeds then costs no
    // library call each. Nothing else may draw or reseed meanwhile (phrases
    // are generated on one thread, with no call out). Where the copy cannot be
    // exact (see SeedSnapshots), the source goes on calling the library.
    // Built for several threads, a Hold keeps the generator to its thread
    // from the copy to its return: another thread's draws and reseeds of the
    // process-wide generator wait for it, and those of the same thread
    // through another source go to the copy.
    class Hold {
    public:
        explicit Hold(RandomSource& source);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        RandomSource& source;
        bool taken = false;
    };

    // For a run of draws made straight on the generator, without the mode
    // check of next(): the generator that next() draws from now, or nullptr
    // when that is the library's rand(). It stays the same through seed() and
    // seedFromClock() until the mode changes or a Hold ends. Draws made on it
    // are counted with countDirectDraws().
    GlibcRandom* directGenerator() { return own ? &generator : (held ? &heldCopy : nullptr); }
    void countDirectDraws(uint64_t count) { drawCount += count; }
    // A reseed made straight on that generator, by copying in the state that
    // seed(s) gave it before, s being the seed now due.
    void countDirectReseed() { ++reseedCount; }

    // Draws and reseeds made through this source so far (the benchmark makes
    // as many plain rand and srand calls to compare with).
    uint64_t draws() const { return drawCount; }
    uint64_t reseeds() const { return reseedCount; }

private:
    // base + seconds(context), as useOwn() describes.
    unsigned int ownClockSeed() const;
#if LOOMWORK_THREADS
    static int processNext();
#else
    static int processNext() { return rand(); }
#endif
    static void processSeed(unsigned int s);

    bool own = false;
    int base = 0;
    SecondsFunction seconds = nullptr;
    void* secondsContext = nullptr;
    GlibcRandom generator;
    bool held = false;
    GlibcRandom heldCopy;
    uint64_t drawCount = 0;
    uint64_t reseedCount = 0;
};
