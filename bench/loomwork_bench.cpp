// generatePhrase timed phrase by phrase, with the heap allocations it makes.
//
// A phrase is generated inside a clock tick on Pd's scheduler thread, where a
// 64-sample block at 48 kHz lasts 1.333 ms; the median and the 99th
// percentile of single phrases are what matter there, so every phrase is
// timed on its own and both are reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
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

// Phrases generated before timing starts, so that the engine's buffers have
// grown to their working size.
constexpr int kWarmUpPhrases = 200;

void BM_GeneratePhrase(benchmark::State& state, _attributes attributes) {
    Rhythm engine;
    engine.setAttributes(attributes);
    for (int i = 0; i < kWarmUpPhrases; ++i) engine.generatePhrase();

    std::vector<double> samples;
    samples.reserve(1 << 20);
    long allocated = 0;
    double times = 0.0;
    for (auto _ : state) {
        const long before = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        engine.generatePhrase();
        const auto stop = std::chrono::steady_clock::now();
        allocated += allocations.load(std::memory_order_relaxed) - before;
        const double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        if (samples.size() < samples.capacity()) samples.push_back(seconds);
        times += static_cast<double>(engine.rhythmicTimesRef().size());
    }

    std::sort(samples.begin(), samples.end());
    auto quantile = [&samples](double q) {
        if (samples.empty()) return 0.0;
        size_t index = static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
        return samples[std::min(index, samples.size() - 1)] * 1e6;
    };
    const double phrases = static_cast<double>(state.iterations());
    state.counters["median_us"] = quantile(0.5);
    state.counters["p99_us"] = quantile(0.99);
    state.counters["times_per_phrase"] = phrases > 0 ? times / phrases : 0.0;
    state.counters["allocs_per_phrase"] = phrases > 0 ? static_cast<double>(allocated) / phrases : 0.0;
}

// Field order: phrase length, density, groove, meter, consonance, subdivision, tempo.
BENCHMARK_CAPTURE(BM_GeneratePhrase, default_attributes, _attributes{8, 2, 1, 4, 1, 4, 60})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GeneratePhrase, heaviest_groove6, _attributes{100, 6, 6, 8, 6, 6, 300})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GeneratePhrase, heaviest_groove1, _attributes{100, 6, 1, 8, 6, 6, 300})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
