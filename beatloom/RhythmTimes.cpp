// Turning beat records into inter-onset times in milliseconds.
#include "RhythmTimes.h"

#include <algorithm>

#include "Rhythm.h"
#include "myUtilities.h"

namespace {

double pulse(int tempo, int pulses) { return Utilities::calculateRhythmicTime(tempo, pulses); }

}  // namespace

// Measures the step from the state as the onset before left it, so the five fields are overwritten
// only afterwards. For example, from position 2 of a 4-pulse beat 0 to position 1 of a 2-pulse
// beat 1 takes two 4-pulse lengths plus one 2-pulse length.
double timeOnset(int b, int p, int g, int T, TimingState& s) {
    const int before = s.lastTempo;
    double t = stepToOnset(
        s, b, p, g, [T](int n) { return pulse(T, n); }, [before](int n) { return pulse(before, n); });
    // A rest is spent on the first onset after it; zeroing it keeps the next onset from counting
    // it again.
    t += s.pendingRest;
    s.pendingRest = 0.0;
    s.lastTempo = T;
    s.lastPosition = p;
    s.lastGranularity = g;
    s.lastBeat = b;
    return t;
}

void restBeat(int g, int T, TimingState& s) {
    addRest(s, g, [T](int n) { return pulse(T, n); });
}

// Must agree with what timeRecord appends, since callers size their buffers by it. A negative
// first onset marks a silent beat, which gives no time.
int timesOf(const Measure& m) {
    if (m.onsets.empty() || m.onsets[0] < 0) return 0;
    return static_cast<int>(m.onsets.size());
}

void timeRecord(const Measure& m, int T, TimingState& s, std::vector<double>& out) {
    // Unlike a silent beat, an empty record leaves the pending rest alone.
    if (m.onsets.empty()) return;
    if (m.onsets[0] < 0) {
        restBeat(m.granularity, T, s);
        return;
    }
    for (int p : m.onsets) out.push_back(timeOnset(m.beat, p, m.granularity, T, s));
}

void ShortTimes::clear() {
    sharedCount = 0;
    runCount = 0;
    total = 0;
    lastRun = 0;
}

double* ShortTimes::writeShared(size_t count) {
    if (count > sharedCapacity) {
        // The old values are dropped, not copied over, so the caller has to fill all `count`
        // entries.
        shared.reset(new double[count]);
        sharedCapacity = count;
    }
    sharedCount = count;
    return shared.get();
}

void ShortTimes::reserveRuns(size_t count) {
    if (runCount + count <= runCapacity) return;
    // At least doubling keeps repeated small requests cheap: with 100 runs in a full capacity of
    // 100, asking for one more gives max(101, 200) = 200.
    const size_t capacity = std::max(runCount + count, 2 * runCapacity);
    std::unique_ptr<Run[]> grown(new Run[capacity]);
    std::copy(runs.get(), runs.get() + runCount, grown.get());
    runs = std::move(grown);
    runCapacity = capacity;
}

void ShortTimes::setShared(const std::vector<double>& times) {
    double* out = writeShared(times.size());
    std::copy(times.begin(), times.end(), out);
}


// Expects at least one run and an index below the total. With runs of 3 and 5 times, starting at 0
// and 3, index 3 gives the second run's own first time and index 4 gives shared[1].
double ShortTimes::at(size_t index) const {
    size_t r = lastRun < runCount ? lastRun : 0;
    if (index < runs[r].start) r = 0;
    if (index >= runs[r].start + runs[r].count) {
        // The next run, as in playback; otherwise a search.
        if (r + 1 < runCount && index < runs[r + 1].start + runs[r + 1].count) {
            ++r;
        } else {
            size_t lo = 0;
            size_t hi = runCount - 1;
            while (lo < hi) {
                // Rounds up so that `lo = mid` always advances; with lo 2 and hi 3, rounding down
                // would stay at 2 forever.
                const size_t mid = (lo + hi + 1) / 2;
                if (runs[mid].start <= index)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            r = lo;
        }
    }
    lastRun = r;
    const size_t offset = index - runs[r].start;
    return offset == 0 ? runs[r].first : shared[offset];
}

void ShortTimes::appendTo(std::vector<double>& out) const {
    out.reserve(out.size() + total);
    for (size_t r = 0; r < runCount; ++r) {
        const Run& run = runs[r];
        out.push_back(run.first);
        // appendRun drops empty runs, so count is at least 1 and this range is never reversed; a
        // run of one time inserts nothing here.
        out.insert(out.end(), shared.get() + 1, shared.get() + run.count);
    }
}

void PrefixTimes::clear() {
    times.clear();
    prefixes.clear();
    firstOnsetRecord = 0;
}

void PrefixTimes::reserve(int prefixCount, int onsets) {
    // A negative count would turn into a huge unsigned size, so it is taken as zero.
    prefixes.reserve(prefixCount > 0 ? prefixCount : 0);
    times.reserve(onsets > 0 ? onsets : 0);
}

void PrefixTimes::extend(const Measure* records, int count, int tempo) {
    // Only the added records are timed: after a prefix of 4 records, a call with 8 times records 4
    // to 7 from the state kept in `state`.
    const int from = prefixes.empty() ? 0 : prefixes.back().records;
    if (prefixes.empty()) state = kFreshTiming;
    for (int r = from; r < count; ++r) {
        const bool hadOnset = !times.empty();
        timeRecord(records[r], tempo, state, times);
        if (!hadOnset && !times.empty()) firstOnsetRecord = r;
    }
    prefixes.push_back(Prefix{count, static_cast<int>(times.size()), state});
}

void PrefixTimes::appendRun(int index, const Measure* records, int tempo, TimingState& s,
                            ShortTimes& out) const {
    const Prefix& prefix = prefixes[index];
    // The records before the first onset are silent: they time nothing.
    const int silent = prefix.onsets == 0 ? prefix.records : firstOnsetRecord;
    for (int r = 0; r < silent; ++r)
        if (!records[r].onsets.empty()) restBeat(records[r].granularity, tempo, s);
    // No run is added, but the rests gathered above stay pending in `s` for the next timing.
    if (prefix.onsets == 0) return;
    const Measure& opening = records[firstOnsetRecord];
    out.appendRun(timeOnset(opening.beat, opening.onsets[0], opening.granularity, tempo, s),
                  prefix.onsets);
    // Valid whatever state came in, because the first onset overwrites all five fields and later
    // records build on those alone.
    s = prefix.end;
}

TimingState Rhythm::timingState() const {
    return TimingState{lastPosition, lastGranularity, lastBeat, lastTempo, pendingRest};
}

void Rhythm::setTimingState(const TimingState& state) {
    lastPosition = state.lastPosition;
    lastGranularity = state.lastGranularity;
    lastBeat = state.lastBeat;
    lastTempo = state.lastTempo;
    pendingRest = state.pendingRest;
}

// The times go straight onto the end of the list: nothing can observe the list
// between the records of one call.
void Rhythm::timeRecords(const Measure* first, int count) {
    const int T = attributes.tempo;
    TimingState s = timingState();
    for (int r = 0; r < count; ++r) timeRecord(first[r], T, s, rhythmicTimes);
    setTimingState(s);
}

void Rhythm::calculateTimes(const std::vector<Measure>& measureList) {
    Utilities utilities(random);  // reseeds the generator, as every time calculation does
    // timeRecords appends to rhythmicTimes, so times still in short form must be written out first
    // to keep their place ahead of the new ones.
    expandTimes();
    timeRecords(measureList.data(), static_cast<int>(measureList.size()));
}

void Rhythm::expandTimes() {
    if (!timesShort) return;
    rhythmicTimes.clear();
    shortTimes.appendTo(rhythmicTimes);
    shortTimes.clear();
    timesShort = false;
}

int Rhythm::getRhythmicTimeCount() const {
    return static_cast<int>(timesShort ? shortTimes.size() : rhythmicTimes.size());
}

// The index is not checked; it must lie from 0 to getRhythmicTimeCount() - 1.
double Rhythm::getRhythmicTime(int index) const {
    const size_t i = static_cast<size_t>(index);
    return timesShort ? shortTimes.at(i) : rhythmicTimes[i];
}

const std::vector<double>& Rhythm::rhythmicTimesRef() {
    expandTimes();
    return rhythmicTimes;
}

// Resets only the timing state; times already listed stay.
void Rhythm::restartTiming() { setTimingState(kFreshTiming); }

// Appends one time as given, without moving the timing state.
void Rhythm::setRhythmicTimes(double time) {
    expandTimes();
    rhythmicTimes.push_back(time);
}

// The timing state is kept, so the next onset is still timed from the last one before the
// clearing.
void Rhythm::clearRhythmicTimes() {
    rhythmicTimes.clear();
    shortTimes.clear();
    timesShort = false;
}

// Being const, it leaves the short form in place and writes the times into a separate list.
std::vector<double> Rhythm::getRhythmicTimes() const {
    if (!timesShort) return rhythmicTimes;
    std::vector<double> times;
    shortTimes.appendTo(times);
    return times;
}
