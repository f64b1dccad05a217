// generatePhrase timed phrase by phrase against the floor of the calls it
// makes and against the limit of the draws and reseeds it makes (vs_limit:
// the median phrase, less the clock's reading, over the median limit), the
// first phrase after the attributes grow, and the memory that a heavy object
// holds.
//
// A phrase is generated inside a clock tick on Pd's scheduler thread, where a
// 64-sample block at 48 kHz lasts 1.333 ms; the median and the 99th
// percentile of single phrases are what matter there, so every phrase is
// timed on its own and both are reported as counters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <random>
#include <vector>

#include "Rhythm.h"

namespace {
std::atomic<long> allocations{0};
}

// Every heap allocation of the process goes through these. GCC cannot see
// that the replaced operator new hands out malloc'ed memory.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

// Phrases generated before timing starts, so that the engine's buffers have
// grown to their working size, and for at least this long, so that a core
// that was idle has come up to speed (the first second after an idle spell
// read up to twice as slow here).
constexpr int kWarmUpPhrases = 200;
constexpr double kWarmUpSeconds = 1.0;

// Phrases whose floor and limit are always made, and the share of the
// engine's time that making them may take after those.
constexpr size_t kEveryPhraseFirst = 200;
constexpr double kComparisonShare = 4.0;

// Field order: phrase length, density, groove, meter, consonance, subdivision, tempo.
const _attributes kDefault{8, 2, 1, 4, 1, 4, 60};
const _attributes kHeaviest{100, 6, 6, 8, 6, 6, 300};

double seconds(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    size_t index = static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// A uniform sample of at most `capacity` of all the values offered (Vitter's
// algorithm R), so that a run's medians stand for all of its phrases and not
// only its first seconds: the phrases of one second are all the same phrase.
// It picks with a generator of its own; the engine's is the C library's.
class Reservoir {
public:
    explicit Reservoir(size_t most) : capacity(most) { values.reserve(most); }
    void offer(double value) {
        ++offered;
        if (values.size() < capacity) {
            values.push_back(value);
            return;
        }
        const uint64_t slot = std::uniform_int_distribution<uint64_t>(0, offered - 1)(picker);
        if (slot < capacity) values[slot] = value;
    }
    uint64_t count() const { return offered; }
    const std::vector<double>& sample() const { return values; }

private:
    size_t capacity;
    uint64_t offered = 0;
    std::vector<double> values;
    std::mt19937_64 picker{20261225};
};

// What one phrase asked of the C library and of memory.
struct PhraseCalls {
    uint64_t reseeds;
    uint64_t draws;
    size_t writes;
};

// The floor: a program that makes only the phrase's calls, as many srand and
// rand calls, each srand followed by its share of the draws, and writes as
// many doubles into a list that has its size already.
double floorSeconds(const PhraseCalls& calls, unsigned int seed, std::vector<double>& out) {
    if (out.size() < calls.writes) out.resize(calls.writes);
    const uint64_t rounds = calls.reseeds > 0 ? calls.reseeds : 1;
    const auto start = Clock::now();
    int last = 0;
    for (uint64_t k = 0; k < rounds; ++k) {
        if (calls.reseeds > 0) srand(seed);
        const uint64_t share = calls.draws * (k + 1) / rounds - calls.draws * k / rounds;
        for (uint64_t d = 0; d < share; ++d) last = rand();
    }
    double* p = out.data();
    for (size_t i = 0; i < calls.writes; ++i) p[i] = static_cast<double>(last) + static_cast<double>(i);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    return seconds(start, Clock::now());
}

// The limit: exactly the draws and reseeds the phrase made, made as cheaply as
// the generator allows: its state in cache and each reseed a copy of a state
// kept from an earlier seeding, each reseed followed by its share of the
// draws. Timed over enough repeats to take a few microseconds, so that the
// clock's own cost is not in the figure.
double limitSeconds(const PhraseCalls& calls, const GlibcRandom& kept, GlibcRandom& generator) {
    const uint64_t rounds = calls.reseeds > 0 ? calls.reseeds : 1;
    const uint64_t work = calls.draws + 16 * calls.reseeds;
    const int repeats = static_cast<int>(std::max<uint64_t>(1, 8192 / (work + 1)));
    uint32_t sum = 0;
    const auto start = Clock::now();
    for (int rep = 0; rep < repeats; ++rep)
        for (uint64_t k = 0; k < rounds; ++k) {
            if (calls.reseeds > 0) generator = kept;
            benchmark::DoNotOptimize(generator);
            const uint64_t share = calls.draws * (k + 1) / rounds - calls.draws * k / rounds;
            for (uint64_t d = 0; d < share; ++d) sum += static_cast<uint32_t>(generator.next());
        }
    benchmark::DoNotOptimize(sum);
    return seconds(start, Clock::now()) / repeats;
}

// What reading the clock twice costs, as every timed phrase does.
double clockSeconds() {
    std::vector<double> samples;
    for (int i = 0; i < 1001; ++i) {
        const auto start = Clock::now();
        samples.push_back(seconds(start, Clock::now()));
    }
    return quantile(samples, 0.5);
}

// Each phrase is timed, then the floor and the limit of the same calls, in
// turn, so that all see the same machine.
void BM_GeneratePhrase(benchmark::State& state, _attributes attributes) {
    Rhythm engine;
    engine.setAttributes(attributes);
    const auto warmUpStart = Clock::now();
    for (int i = 0; i < kWarmUpPhrases || seconds(warmUpStart, Clock::now()) < kWarmUpSeconds; ++i)
        engine.generatePhrase();

    const unsigned int seed = static_cast<unsigned int>(time(NULL));
    std::vector<double> floorList;
    Reservoir samples(1 << 20);
    Reservoir floors(1 << 20);
    Reservoir limits(1 << 20);
    GlibcRandom kept;
    kept.seed(seed);
    GlibcRandom limitGenerator = kept;
    double engineTotal = 0.0;
    double comparisonTotal = 0.0;
    long allocated = 0;
    double times = 0.0;
    double reseeds = 0.0;
    double draws = 0.0;
    RandomSource& random = engine.randomSource();
    for (auto _ : state) {
        const uint64_t reseedsBefore = random.reseeds();
        const uint64_t drawsBefore = random.draws();
        const long before = allocations.load(std::memory_order_relaxed);
        const auto start = Clock::now();
        engine.generatePhrase();
        const auto stop = Clock::now();
        allocated += allocations.load(std::memory_order_relaxed) - before;
        const double engineSeconds = seconds(start, stop);
        state.SetIterationTime(engineSeconds);

        const PhraseCalls calls{random.reseeds() - reseedsBefore, random.draws() - drawsBefore,
                                static_cast<size_t>(engine.getRhythmicTimeCount())};
        samples.offer(engineSeconds);
        engineTotal += engineSeconds;
        // The floor and the limit of a phrase take far longer than the
        // phrase: they are made for the first phrases, then for as many as
        // keep their time within a few times the engine's, so that the run
        // stays short. The phrases of one second are all the same phrase.
        if (floors.count() < kEveryPhraseFirst || comparisonTotal < kComparisonShare * engineTotal) {
            const auto comparisonStart = Clock::now();
            const double floorTime = floorSeconds(calls, seed, floorList);
            const double limitTime = limitSeconds(calls, kept, limitGenerator);
            comparisonTotal += seconds(comparisonStart, Clock::now());
            floors.offer(floorTime);
            limits.offer(limitTime);
        }
        times += static_cast<double>(calls.writes);
        reseeds += static_cast<double>(calls.reseeds);
        draws += static_cast<double>(calls.draws);
    }

    const double phrases = static_cast<double>(state.iterations());
    const double median = quantile(samples.sample(), 0.5);
    const double floorMedian = quantile(floors.sample(), 0.5);
    state.counters["median_us"] = median * 1e6;
    state.counters["p99_us"] = quantile(samples.sample(), 0.99) * 1e6;
    state.counters["floor_us"] = floorMedian * 1e6;
    state.counters["vs_floor"] = floorMedian > 0 ? median / floorMedian : 0.0;
    // Each phrase's time holds one reading of the clock, which the limit's
    // repeats leave out: the engine's side of the ratio leaves it out too.
    const double clock = clockSeconds();
    const double limitMedian = quantile(limits.sample(), 0.5);
    state.counters["limit_us"] = limitMedian * 1e6;
    state.counters["clock_us"] = clock * 1e6;
    const double engineMedian = std::max(0.0, median - clock);
    state.counters["engine_us"] = engineMedian * 1e6;
    state.counters["vs_limit"] = limitMedian > 0 ? engineMedian / limitMedian : 0.0;
    state.counters["p99_vs_limit"] =
        limitMedian > 0 ? std::max(0.0, quantile(samples.sample(), 0.99) - clock) / limitMedian : 0.0;
    state.counters["times_per_phrase"] = phrases > 0 ? times / phrases : 0.0;
    state.counters["srand_per_phrase"] = phrases > 0 ? reseeds / phrases : 0.0;
    state.counters["rand_per_phrase"] = phrases > 0 ? draws / phrases : 0.0;
    state.counters["allocs_per_phrase"] = phrases > 0 ? static_cast<double>(allocated) / phrases : 0.0;
}

// A playing default object is switched to the heaviest attributes: the first
// heavy phrase against the warm ones after it. Every iteration is a new
// object; the very first one also grows the buffers that all objects share.
void BM_SwitchToHeaviest(benchmark::State& state) {
    std::vector<double> first;
    std::vector<double> warm;
    for (auto _ : state) {
        Rhythm engine;
        engine.setAttributes(kDefault);
        for (int i = 0; i < 20; ++i) engine.generatePhrase();
        engine.setAttributes(kHeaviest);
        auto start = Clock::now();
        engine.generatePhrase();
        first.push_back(seconds(start, Clock::now()));
        state.SetIterationTime(first.back());
        for (int i = 0; i < 10; ++i) {
            start = Clock::now();
            engine.generatePhrase();
            warm.push_back(seconds(start, Clock::now()));
        }
    }
    const double warmMedian = quantile(warm, 0.5);
    state.counters["first_ever_us"] = first.empty() ? 0.0 : first.front() * 1e6;
    state.counters["first_median_us"] = quantile(first, 0.5) * 1e6;
    state.counters["first_max_us"] = quantile(first, 1.0) * 1e6;
    state.counters["warm_median_us"] = warmMedian * 1e6;
    state.counters["first_vs_warm"] = warmMedian > 0 ? quantile(first, 0.5) / warmMedian : 0.0;
}

// Heap in use, including blocks that malloc maps on their own.
double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// The heap that one heavy object holds once it has played a while: its
// engine, with the list of times it plays. The buffers shared by all objects
// are grown first, so that they are not counted.
void BM_HeavyObjectMemory(benchmark::State& state) {
    constexpr int kObjects = 8;
    constexpr int kPhrases = 100;
    for (auto _ : state) {
        {
            Rhythm grower;
            grower.setAttributes(kHeaviest);
            for (int i = 0; i < kPhrases; ++i) grower.generatePhrase();
        }
        const double shared = heapBytes();
        std::vector<Rhythm*> engines;
        for (int k = 0; k < kObjects; ++k) {
            engines.push_back(new Rhythm());
            engines.back()->setAttributes(kHeaviest);
        }
        double longest = 0.0;
        for (int i = 0; i < kPhrases; ++i)
            for (int k = 0; k < kObjects; ++k) {
                engines[k]->generatePhrase();
                longest = std::max(longest, static_cast<double>(engines[k]->getRhythmicTimeCount()));
            }
        const double held = heapBytes();
        state.counters["object_MB"] = (held - shared) / kObjects / 1e6;
        state.counters["longest_phrase_times"] = longest;
        for (Rhythm* e : engines) delete e;
    }
}

BENCHMARK_CAPTURE(BM_GeneratePhrase, default_attributes, kDefault)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GeneratePhrase, heaviest_groove6, kHeaviest)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GeneratePhrase, heaviest_groove1, _attributes{100, 6, 1, 8, 6, 6, 300})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwitchToHeaviest)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeavyObjectMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
