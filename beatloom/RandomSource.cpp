#include "RandomSource.h"

#include "SeedSnapshots.h"

#include <cstdlib>
#include <ctime>

void GlibcRandom::seed(unsigned int s) {
    if (s == 0) s = 1;
    // The 16807 generator modulo 2^31 - 1 (Schrage's method), on the signed
    // 32-bit view of the seed exactly as glibc computes it.
    int32_t word = static_cast<int32_t>(s);
    state[0] = word;
    for (int i = 1; i < kDegree; ++i) {
        const long hi = word / 127773;
        const long lo = word % 127773;
        long next = 16807 * lo - 2836 * hi;
        if (next < 0) next += 2147483647;
        word = static_cast<int32_t>(next);
        state[i] = word;
    }
    front = kSeparation;
    rear = 0;
    for (int i = 0; i < 10 * kDegree; ++i) next();
}

void GlibcRandom::setState(const int32_t* words, int readPosition) {
    for (int i = 0; i < kDegree; ++i) state[i] = words[i];
    rear = readPosition % kDegree;
    front = (rear + kSeparation) % kDegree;
}

void GlibcRandom::getState(int32_t* words, int& readPosition) const {
    for (int i = 0; i < kDegree; ++i) words[i] = state[i];
    readPosition = rear;
}

RandomSource& RandomSource::processWide() {
    thread_local RandomSource shared;
    return shared;
}

void RandomSource::useProcessWide() {
    own = false;
    seconds = nullptr;
    secondsContext = nullptr;
}

void RandomSource::useOwn(int baseSeed, SecondsFunction secondsFunction, void* context) {
    own = true;
    base = baseSeed;
    seconds = secondsFunction;
    secondsContext = context;
}

void RandomSource::seed(unsigned int s) {
    ++reseedCount;
    if (own)
        generator.seed(s);
    else if (held)
        SeedSnapshots::seedCopy(heldCopy, s);
    else
        processSeed(s);
}

void RandomSource::seedFromClock() { seed(clockSeed()); }

unsigned int RandomSource::ownClockSeed() const {
    const int64_t elapsed = seconds ? seconds(secondsContext) : 0;
    // Unsigned arithmetic wraps where a signed sum could overflow; the result
    // is the sum modulo 2^32, as time_t converts to unsigned int.
    return static_cast<unsigned int>(static_cast<uint64_t>(static_cast<int64_t>(base)) +
                                     static_cast<uint64_t>(elapsed));
}

// The state srand(s) leaves, restored from a snapshot where that is exact.
void RandomSource::processSeed(unsigned int s) { SeedSnapshots::seed(s); }

#if LOOMWORK_THREADS
int RandomSource::processNext() { return SeedSnapshots::draw(); }
#endif

RandomSource::Hold::Hold(RandomSource& owner) : source(owner) {
    if (source.own || source.held) return;
    taken = SeedSnapshots::take(source.heldCopy);
    source.held = taken;
}

RandomSource::Hold::~Hold() {
    if (!taken) return;
    source.held = false;
    SeedSnapshots::give(source.heldCopy);
}
