// The one road by which the rhythm engine draws and reseeds. By default it is
// the C library's process-wide generator (rand, srand(time(NULL))); an engine
// can be given a generator of its own instead, with the same algorithm as
// glibc's rand, so that its draws depend on nothing outside it.
#pragma once

#include <cstdint>
#include <cstdlib>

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

private:
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    int32_t state[kDegree];
    int front = kSeparation;
    int rear = 0;
};

class RandomSource {
public:
    // Whole seconds to add to the own generator's base seed at each reseed
    // from the clock; `context` is handed back unchanged.
    using SecondsFunction = int64_t (*)(void* context);

    // The shared source in process-wide mode, for code that has no engine.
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
    // What rand() returns, or the own generator's next number.
    int next() { return own ? generator.next() : processNext(); }

private:
    static int processNext() { return rand(); }
    static void processSeed(unsigned int s);

    bool own = false;
    int base = 0;
    SecondsFunction seconds = nullptr;
    void* secondsContext = nullptr;
    GlibcRandom generator;
};
