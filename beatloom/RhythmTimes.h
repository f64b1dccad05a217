// Turning beat records into inter-onset times in milliseconds: the timing
// state carried from onset to onset, and the times shared by the prefixes of
// one phrase's measure list.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "FastArithmetic.h"
#include "myHistory.h"

// The engine's five timing members as one value.
struct TimingState {
    int lastPosition;
    int lastGranularity;
    int lastBeat;
    int lastTempo;
    double pendingRest;
};

// The state of an engine that has timed no onset yet: its next onset is
// timed as the first ever.
constexpr TimingState kFreshTiming{100, 100, 1000, 0, 0.0};

// The time from the last timed onset to onset p of beat b (of g pulses), at
// tempo T; moves `s` on to that onset.
double timeOnset(int b, int p, int g, int T, TimingState& s);

// A silent beat of g pulses: the first sets one beat aside, each further one
// doubles it.
void restBeat(int g, int T, TimingState& s);

// The rules of those two, for any way of getting a pulse's length: now(n) is
// the length of a pulse of an n-pulse beat at this onset's tempo, before(n)
// at the tempo of the onset before.
//
// The time from the onset before to onset p of beat b, of g pulses, without
// the rest pending before it; 1 for the first onset ever.
template <typename Now, typename Before>
LOOMWORK_ALWAYS_INLINE double stepToOnset(const TimingState& s, int b, int p, int g, Now now, Before before) {
    if (s.lastBeat == b && p > s.lastPosition) return static_cast<double>(p - s.lastPosition) * now(g);
    if (s.lastBeat < b) {
        if (p == s.lastPosition) return static_cast<double>(s.lastGranularity + p) * now(s.lastGranularity);
        return static_cast<double>(s.lastGranularity - s.lastPosition) * now(s.lastGranularity) +
               static_cast<double>(p) * now(g);
    }
    if (s.lastBeat >= kFreshTiming.lastBeat) return 1.0;
    return static_cast<double>(s.lastGranularity - s.lastPosition) * before(s.lastGranularity) +
           static_cast<double>(p) * now(g);
}

template <typename Now>
LOOMWORK_ALWAYS_INLINE void addRest(TimingState& s, int g, Now now) {
    if (s.pendingRest == 0.0)
        s.pendingRest = now(g) * g;
    else
        s.pendingRest *= 2.0;
}

// The number of times that timing the record appends.
int timesOf(const Measure& m);

// Times one record, appending one time per onset to `out`. A record without
// any onset value is skipped.
void timeRecord(const Measure& m, int T, TimingState& s, std::vector<double>& out);

// A phrase's rhythmic-time list in short form, for a phrase whose timings all
// cover prefixes of its measure list: each timing is a run, its first time
// followed by the prefix's shared times from the second on. A heavy phrase of
// 150,000 times and more is some 5,000 shared times and 100 runs.
class ShortTimes {
public:
    void clear();
    // The shared times, a copy of which the runs read.
    void setShared(const std::vector<double>& times);
    // Room for `count` shared times, to be written in place of setShared();
    // what it held before is gone.
    double* writeShared(size_t count);
    // Room for `count` more runs, so that appendRun() needs no check.
    void reserveRuns(size_t count);
    // A run of `count` times: `first`, then shared times 1 to count - 1.
    // Room for it must have been reserved.
    void appendRun(double first, int count) {
        if (count <= 0) return;
        // Written field by field: a record assembled elsewhere and copied in
        // whole would be read back before its parts have left the store buffer.
        Run& run = runs[runCount++];
        run.start = total;
        run.first = first;
        run.count = count;
        total += static_cast<size_t>(count);
    }

    size_t size() const { return total; }
    // Time `index` (below size()). Reading the times in order costs a
    // constant time each.
    double at(size_t index) const;
    // Appends every time, in order, to `out`.
    void appendTo(std::vector<double>& out) const;

private:
    struct Run {
        size_t start;  // index of the run's first time in the list
        double first;
        int count;
    };
    // Grown, never shrunk: the longest list of shared times so far.
    std::unique_ptr<double[]> shared;
    size_t sharedCount = 0;
    size_t sharedCapacity = 0;
    // Likewise the most runs so far.
    std::unique_ptr<Run[]> runs;
    size_t runCount = 0;
    size_t runCapacity = 0;
    size_t total = 0;
    mutable size_t lastRun = 0;  // where the previous at() found its time
};

// Within a phrase every new measure's list is a prefix of the engine's measure
// list. From its first onset on, the times of such a prefix depend on its
// records alone, so they are worked out once per record, and each timing of a
// prefix recomputes only its first onset, which depends on the onset before.
class PrefixTimes {
public:
    // Forgets every prefix, keeping the storage.
    void clear();
    // Room for `prefixes` prefixes holding `onsets` onsets in all, so that
    // the storage grows at most once.
    void reserve(int prefixes, int onsets);

    // Notes the prefix of the first `count` records of `records`, continuing
    // the shared times over the records added since the last prefix. Every
    // call must pass the same list, grown or unchanged.
    void extend(const Measure* records, int count, int tempo);

    int size() const { return static_cast<int>(prefixes.size()); }
    // The number of times that appendRun() of prefix `index` adds.
    int timesOf(int index) const { return prefixes[index].onsets; }

    // Appends the times of prefix `index` to `out` as timeRecord would give
    // them, record by record, from state `s`, and moves `s` to the end of the
    // prefix: as a run, so `out` must hold the shared times. `records` is the
    // list that extend() was given.
    void appendRun(int index, const Measure* records, int tempo, TimingState& s,
                   ShortTimes& out) const;
    // The times the runs read.
    const std::vector<double>& sharedTimes() const { return times; }

private:
    struct Prefix {
        int records;      // records in the prefix
        int onsets;       // onsets in the prefix (entries of `times`)
        TimingState end;  // state after the prefix, from its first onset on
    };

    std::vector<double> times;
    std::vector<Prefix> prefixes;
    // Until the first onset the state is arbitrary: the first onset's own
    // time is recomputed for every timing of a prefix.
    TimingState state{};
    int firstOnsetRecord = 0;
};
