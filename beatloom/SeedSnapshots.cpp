#include "SeedSnapshots.h"

#include "RandomSource.h"

#include <cstdlib>

#if LOOMWORK_THREADS
#include <mutex>
#endif

namespace {

#if LOOMWORK_THREADS
std::mutex generatorLock;
// The copy this thread has taken; it holds generatorLock until given back.
thread_local GlibcRandom* heldHere = nullptr;
GlibcRandom* heldOnThisThread() { return heldHere; }
#else
GlibcRandom* heldOnThisThread() { return nullptr; }
#endif

// This thread's turn at the process-wide generator, for as long as it lives:
// at once where the thread holds a copy (the lock is already its own),
// otherwise once no other thread is using the generator. A single-threaded
// build has nothing to wait for.
class Turn {
public:
#if LOOMWORK_THREADS
    Turn() : locked(heldHere == nullptr) {
        if (locked) generatorLock.lock();
    }
    ~Turn() {
        if (locked) generatorLock.unlock();
    }
#else
    Turn() {}
#endif
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
#if LOOMWORK_THREADS
    bool locked;
#endif
};

}  // namespace

int SeedSnapshots::draw() {
    if (GlibcRandom* held = heldOnThisThread()) return held->next();
    Turn turn;
    return rand();
}

// Snapshots need glibc's generator, whose state they copy. Elsewhere
// (Windows, macOS), and in a test build that asks for it on Linux
// (LOOMWORK_WITHOUT_SNAPSHOTS), every reseed is srand.
#if defined(__GLIBC__) && !defined(LOOMWORK_WITHOUT_SNAPSHOTS)

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace {

// A copy is taken with the lock and given back with it.
bool lockForCopy() {
#if LOOMWORK_THREADS
    if (heldHere != nullptr) return false;  // this thread draws from its copy already
    generatorLock.lock();
#endif
    return true;
}

void keepOrUnlock(GlibcRandom& copy, bool taken) {
#if LOOMWORK_THREADS
    if (taken)
        heldHere = &copy;
    else
        generatorLock.unlock();
#else
    (void)copy;
    (void)taken;
#endif
}

void unlockCopy() {
#if LOOMWORK_THREADS
    heldHere = nullptr;
    generatorLock.unlock();
#endif
}

// glibc keeps the generator in an array of int32: one word that encodes the
// type (0 to 4) and the read position as 5 * position + type, then `degree`
// words of state. setstate records the position of the array it leaves in
// that word and returns the array; handed back, the array resumes from there.
constexpr int kTypes = 5;
constexpr int kDegrees[kTypes] = {0, 7, 15, 31, 63};
constexpr int kMaxWords = 1 + 63;
// Reseeds alternate between very few seconds; a few slots are plenty.
constexpr int kSlots = 4;

struct Snapshot {
    bool filled = false;
    unsigned int seed = 0;
    int32_t words[kMaxWords];
};

// The generator type of glibc's default 128-byte state, the one that
// GlibcRandom computes.
constexpr int kDefaultType = 3;

struct SeededCopy {
    bool filled = false;
    unsigned int seed = 0;
    GlibcRandom generator;
};

struct Snapshots {
    bool checked = false;
    bool usable = false;  // the check at first use passed
    bool enabled = true;
    int nextSlot = 0;
    Snapshot slots[kSlots];
    SeededCopy copies[kSlots];
    int nextCopy = 0;
    // A generator state of our own to park the generator on for the moment
    // it takes to read or write the array it really runs on.
    int32_t parking[1 + 31] = {};
    // The generator's own array while a taken copy stands in for it.
    int32_t* taken = nullptr;
};

Snapshots& snapshots() {
    static Snapshots s;
    return s;
}

int wordsOf(int32_t typeWord) { return 1 + kDegrees[typeWord % kTypes]; }

// The array the generator runs on, its position recorded in word 0. No draw
// may happen before unpark() hands it back.
int32_t* park(Snapshots& s) {
    return reinterpret_cast<int32_t*>(setstate(reinterpret_cast<char*>(s.parking)));
}

void unpark(int32_t* array) { setstate(reinterpret_cast<char*>(array)); }

// Right after srand(seed): keeps the state it left. Type 0 (a plain linear
// congruential generator) has no array to copy and is never kept.
void capture(Snapshots& s, Snapshot& slot, unsigned int seed) {
    int32_t* array = park(s);
    slot.filled = array != nullptr && array[0] % kTypes != 0;
    if (slot.filled) {
        slot.seed = seed;
        std::memcpy(slot.words, array, sizeof(int32_t) * wordsOf(array[0]));
    }
    if (array != nullptr) unpark(array);
}

// Copies the kept state into the generator's array; false, with nothing
// changed, when the generator has meanwhile been given another type.
bool restore(Snapshots& s, const Snapshot& slot) {
    int32_t* array = park(s);
    if (array == nullptr) return false;
    const bool sameType = array[0] % kTypes == slot.words[0] % kTypes;
    if (sameType) std::memcpy(array, slot.words, sizeof(int32_t) * wordsOf(slot.words[0]));
    unpark(array);
    return sameType;
}

// A taken copy stands in for the generator until it is given back, and
// nothing draws from the library meanwhile: the generator stays parked from
// the take to the give, which writes the copy into its array and hands it
// back with one setstate each way. One copy at a time.
bool takeCopy(Snapshots& s, GlibcRandom& copy) {
    if (s.taken != nullptr) return false;
    int32_t* array = park(s);
    if (array == nullptr) return false;
    if (array[0] % kTypes != kDefaultType) {
        unpark(array);
        return false;
    }
    copy.setState(array + 1, array[0] / kTypes);
    s.taken = array;
    return true;
}

void giveCopy(Snapshots& s, const GlibcRandom& copy) {
    int32_t* array = s.taken;
    if (array == nullptr) return;
    s.taken = nullptr;
    int readPosition = 0;
    copy.getState(array + 1, readPosition);
    array[0] = kTypes * readPosition + kDefaultType;
    unpark(array);
}

// Whether the rand, srand and setstate that this code calls are the C
// library's own; a program or a preloaded library may supply its own rand.
bool callsTheLibrary() {
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (libc == nullptr) return false;
    const bool own = dlsym(libc, "rand") == reinterpret_cast<void*>(&rand) &&
                     dlsym(libc, "srand") == reinterpret_cast<void*>(&srand) &&
                     dlsym(libc, "setstate") == reinterpret_cast<void*>(&setstate) &&
                     dlsym(libc, "initstate") == reinterpret_cast<void*>(&initstate);
    dlclose(libc);
    return own;
}

// Restoring snapshots must give, draw for draw, what srand gives, also after
// other seeds and draws in between. The generator is left as it was found.
bool reproducesSrand(Snapshots& s) {
    // A valid state to park on; initstate switches to it, so switch back.
    char* previous = initstate(1, reinterpret_cast<char*>(s.parking), sizeof s.parking);
    if (previous == nullptr) return false;
    setstate(previous);

    int32_t* array = park(s);
    if (array == nullptr) return false;
    int32_t saved[kMaxWords];
    const int savedWords = wordsOf(array[0]);
    const bool lcg = array[0] % kTypes == 0;
    std::memcpy(saved, array, sizeof(int32_t) * savedWords);
    unpark(array);
    if (lcg) return false;

    constexpr int kDraws = 64;
    const unsigned int seeds[] = {0u, 1u, 2u, 12345u, 1766400000u, 0x7fffffffu, 0x80000000u,
                                  0xffffffffu};
    bool same = true;
    for (unsigned int seed : seeds) {
        Snapshot slot;
        srand(seed);
        capture(s, slot, seed);
        int expected[kDraws];
        for (int& v : expected) v = rand();
        srand(seed ^ 0x9e3779b9u);
        for (int i = 0; i < 5; ++i) rand();
        if (!slot.filled || !restore(s, slot)) {
            same = false;
            break;
        }
        for (int v : expected) same = same && rand() == v;
    }
    // A copy taken from the generator draws what the generator would, and
    // the generator goes on from where the copy stopped.
    for (unsigned int seed : seeds) {
        if (!same) break;
        srand(seed);
        int expected[2 * kDraws];
        for (int& v : expected) v = rand();
        srand(seed);
        GlibcRandom copy;
        if (!takeCopy(s, copy)) {
            same = false;
            break;
        }
        for (int i = 0; i < kDraws; ++i) same = same && copy.next() == expected[i];
        giveCopy(s, copy);
        for (int i = kDraws; i < 2 * kDraws; ++i) same = same && rand() == expected[i];
        GlibcRandom seeded;
        seeded.seed(seed);
        srand(seed);
        for (int i = 0; i < kDraws; ++i) same = same && seeded.next() == rand();
    }

    array = park(s);
    std::memcpy(array, saved, sizeof(int32_t) * savedWords);
    unpark(array);
    return same;
}

void checkOnce(Snapshots& s) {
    if (s.checked) return;
    s.checked = true;
    s.usable = callsTheLibrary() && reproducesSrand(s);
}

}  // namespace

void SeedSnapshots::seed(unsigned int seed) {
    if (GlibcRandom* held = heldOnThisThread()) {
        seedCopy(*held, seed);
        return;
    }
    Turn turn;
    Snapshots& s = snapshots();
    checkOnce(s);
    if (!s.usable || !s.enabled) {
        srand(seed);
        return;
    }
    Snapshot* slot = nullptr;
    for (Snapshot& candidate : s.slots)
        if (candidate.filled && candidate.seed == seed) slot = &candidate;
    if (slot != nullptr && restore(s, *slot)) return;
    if (slot == nullptr) {
        slot = &s.slots[s.nextSlot];
        s.nextSlot = (s.nextSlot + 1) % kSlots;
    }
    srand(seed);
    capture(s, *slot, seed);
}

bool SeedSnapshots::take(GlibcRandom& copy) {
    if (!lockForCopy()) return false;
    Snapshots& s = snapshots();
    checkOnce(s);
    const bool taken = s.usable && s.enabled && takeCopy(s, copy);
    keepOrUnlock(copy, taken);
    return taken;
}

void SeedSnapshots::give(const GlibcRandom& copy) {
    giveCopy(snapshots(), copy);
    unlockCopy();
}

void SeedSnapshots::seedCopy(GlibcRandom& copy, unsigned int seed) {
    Snapshots& s = snapshots();
    for (SeededCopy& candidate : s.copies)
        if (candidate.filled && candidate.seed == seed) {
            copy = candidate.generator;
            return;
        }
    SeededCopy& slot = s.copies[s.nextCopy];
    s.nextCopy = (s.nextCopy + 1) % kSlots;
    slot.generator.seed(seed);
    slot.seed = seed;
    slot.filled = true;
    copy = slot.generator;
}

bool SeedSnapshots::active() {
    Turn turn;
    Snapshots& s = snapshots();
    checkOnce(s);
    return s.usable && s.enabled;
}

void SeedSnapshots::setEnabled(bool enabled) {
    Turn turn;
    snapshots().enabled = enabled;
}

#else  // not glibc: every reseed is srand

void SeedSnapshots::seed(unsigned int seed) {
    Turn turn;
    srand(seed);
}

bool SeedSnapshots::take(GlibcRandom&) { return false; }

void SeedSnapshots::give(const GlibcRandom&) {}

void SeedSnapshots::seedCopy(GlibcRandom& copy, unsigned int seed) { copy.seed(seed); }

bool SeedSnapshots::active() { return false; }

void SeedSnapshots::setEnabled(bool) {}

#endif
