// Preloaded into pd by the host tests that play on the C library's own
// generator: time() reads a scripted clock, and rand, srand and setstate stay
// the library's, so the engine runs as in a user's Pd.
//
// LOOMWORK_CLOCK="START[,N...]": time() returns START, and one second more
// after each read number N, so "100,57" gives 100 to reads 1 to 57 and 101
// from read 58 on.
//
// LOOMWORK_CLOCK_REPORT=FILE: written when the process exits, two lines:
//   reads R                the reads of the clock
//   library draws D        the reads at which the library's generator was
//                          found reseeded with the second of the read before
//                          and drawn from since
// Every reseed from the clock reads it first, so a reseed made by srand and
// followed by rand() calls shows at the next read. An engine that reseeds
// from snapshots and draws on a copy of the generator for a whole phrase
// leaves the library's generator untouched meanwhile: D stays 0.
//
// Built with LOOMWORK_CLOCK_OWN_RAND, the library also defines rand and
// srand, passing them on to the C library's: the draws are the same, but
// the program's rand is no longer the library's, which a program may take
// as the sign to call it plainly.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Clock {
    bool loaded = false;
    time_t start = 0;
    std::vector<long> moves;  // read numbers after which the clock moves on
    long reads = 0;
    long libraryDraws = 0;
    bool havePrevious = false;
    unsigned int previousSeed = 0;
    const char* report = nullptr;
};

Clock& scripted() {
    static Clock c;
    return c;
}

void load(Clock& c) {
    if (c.loaded) return;
    c.loaded = true;
    const char* text = std::getenv("LOOMWORK_CLOCK");
    const std::string s = text ? text : "0";
    size_t start = 0;
    bool first = true;
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(start, end - start);
        if (first)
            c.start = static_cast<time_t>(std::atoll(item.c_str()));
        else if (!item.empty())
            c.moves.push_back(std::atol(item.c_str()));
        first = false;
        start = end + 1;
    }
    c.report = std::getenv("LOOMWORK_CLOCK_REPORT");
}

// glibc keeps the generator of rand() in an array of int32: a word holding
// 5 * read position + type, then the state words. setstate hands back the
// array it leaves, with the position recorded, and resumes it when given it
// again; parking the generator on an array of our own reads it unchanged.
constexpr int kDegree = 31;  // the default type 3
constexpr int kTypes = 5;
constexpr int kType3 = 3;
int32_t parking[1 + kDegree];

struct LibraryState {
    bool ok = false;
    int readPosition = 0;
    int32_t words[kDegree];
};

LibraryState libraryState() {
    static bool parkingReady = false;
    LibraryState out;
    if (!parkingReady) {
        char* previous = initstate(1, reinterpret_cast<char*>(parking), sizeof parking);
        if (previous == nullptr) return out;
        setstate(previous);
        parkingReady = true;
    }
    int32_t* array = reinterpret_cast<int32_t*>(setstate(reinterpret_cast<char*>(parking)));
    if (array == nullptr) return out;
    if (array[0] % kTypes == kType3) {
        out.ok = true;
        out.readPosition = array[0] / kTypes;
        std::memcpy(out.words, array + 1, sizeof out.words);
    }
    setstate(reinterpret_cast<char*>(array));
    return out;
}

// Whether `now` is the state srand(seed) leaves followed by 1 to kMostDraws
// rand() calls, computed on a generator of the library's own kind that only
// this function uses.
constexpr int kMostDraws = 20000;

bool reseededAndDrawn(unsigned int seed, const LibraryState& now) {
    alignas(int32_t) static char buffer[4 * (1 + kDegree)];
    random_data data;
    std::memset(&data, 0, sizeof data);
    if (initstate_r(seed, buffer, sizeof buffer, &data) != 0) return false;
    if (srandom_r(seed, &data) != 0) return false;
    for (int d = 1; d <= kMostDraws; ++d) {
        int32_t value;
        random_r(&data, &value);
        if (data.rptr - data.state != now.readPosition) continue;
        if (std::memcmp(data.state, now.words, sizeof now.words) == 0) return true;
    }
    return false;
}

void writeReport() {
    const Clock& c = scripted();
    if (c.report == nullptr) return;
    FILE* f = std::fopen(c.report, "w");
    if (f == nullptr) return;
    std::fprintf(f, "reads %ld\nlibrary draws %ld\n", c.reads, c.libraryDraws);
    std::fclose(f);
}

__attribute__((destructor)) void atUnload() { writeReport(); }

}  // namespace

extern "C" {

time_t time(time_t* out) {
    Clock& c = scripted();
    load(c);
    if (c.havePrevious) {
        const LibraryState now = libraryState();
        if (now.ok && reseededAndDrawn(c.previousSeed, now)) ++c.libraryDraws;
    }
    ++c.reads;
    time_t value = c.start;
    for (long move : c.moves)
        if (move < c.reads) ++value;
    c.havePrevious = true;
    c.previousSeed = static_cast<unsigned int>(value);
    if (out) *out = value;
    return value;
}

#ifdef LOOMWORK_CLOCK_OWN_RAND
int rand(void) {
    static auto next = reinterpret_cast<int (*)(void)>(dlsym(RTLD_NEXT, "rand"));
    return next();
}

void srand(unsigned int seed) {
    static auto next = reinterpret_cast<void (*)(unsigned int)>(dlsym(RTLD_NEXT, "srand"));
    next(seed);
}
#endif

}  // extern "C"
