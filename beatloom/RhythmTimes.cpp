// Turning beat records into inter-onset times in milliseconds.
#include "RhythmTimes.h"

#include "Rhythm.h"
#include "myUtilities.h"

namespace {

double pulse(int tempo, int pulses) { return Utilities::calculateRhythmicTime(tempo, pulses); }

}  // namespace

double timeOnset(int b, int p, int g, int T, TimingState& s) {
    double t;
    if (s.lastBeat == b && p > s.lastPosition) {
        t = static_cast<double>(p - s.lastPosition) * pulse(T, g);
    } else if (s.lastBeat < b && p == s.lastPosition) {
        t = static_cast<double>(s.lastGranularity + p) * pulse(T, s.lastGranularity);
    } else if (s.lastBeat < b) {
        t = static_cast<double>(s.lastGranularity - s.lastPosition) * pulse(T, s.lastGranularity) +
            static_cast<double>(p) * pulse(T, g);
    } else if (s.lastBeat >= 1000) {
        t = 1.0;
    } else {
        t = static_cast<double>(s.lastGranularity - s.lastPosition) *
                pulse(s.lastTempo, s.lastGranularity) +
            static_cast<double>(p) * pulse(T, g);
    }
    t += s.pendingRest;
    s.pendingRest = 0.0;
    s.lastTempo = T;
    s.lastPosition = p;
    s.lastGranularity = g;
    s.lastBeat = b;
    return t;
}

void restBeat(int g, int T, TimingState& s) {
    if (s.pendingRest == 0.0)
        s.pendingRest = pulse(T, g) * g;
    else
        s.pendingRest *= 2.0;
}

int timesOf(const Measure& m) {
    if (m.onsets.empty() || m.onsets[0] < 0) return 0;
    return static_cast<int>(m.onsets.size());
}

void timeRecord(const Measure& m, int T, TimingState& s, std::vector<double>& out) {
    if (m.onsets.empty()) return;
    if (m.onsets[0] < 0) {
        restBeat(m.granularity, T, s);
        return;
    }
    for (int p : m.onsets) out.push_back(timeOnset(m.beat, p, m.granularity, T, s));
}

void PrefixTimes::clear() {
    times.clear();
    prefixes.clear();
    firstOnsetRecord = 0;
}

void PrefixTimes::reserve(int prefixCount, int onsets) {
    prefixes.reserve(prefixCount > 0 ? prefixCount : 0);
    times.reserve(onsets > 0 ? onsets : 0);
}

void PrefixTimes::extend(const Measure* records, int count, int tempo) {
    const int from = prefixes.empty() ? 0 : prefixes.back().records;
    if (prefixes.empty()) state = TimingState{100, 100, 1000, 0, 0.0};
    for (int r = from; r < count; ++r) {
        const bool hadOnset = !times.empty();
        timeRecord(records[r], tempo, state, times);
        if (!hadOnset && !times.empty()) firstOnsetRecord = r;
    }
    prefixes.push_back(Prefix{count, static_cast<int>(times.size()), state});
}

void PrefixTimes::append(int index, const Measure* records, int tempo, TimingState& s,
                         std::vector<double>& out) const {
    const Prefix& prefix = prefixes[index];
    if (prefix.onsets == 0) {
        // Silent records only: what they leave pending depends on `s`.
        for (int r = 0; r < prefix.records; ++r) timeRecord(records[r], tempo, s, out);
        return;
    }
    for (int r = 0; r < firstOnsetRecord; ++r) timeRecord(records[r], tempo, s, out);
    const Measure& opening = records[firstOnsetRecord];
    out.push_back(timeOnset(opening.beat, opening.onsets[0], opening.granularity, tempo, s));
    out.insert(out.end(), times.begin() + 1, times.begin() + prefix.onsets);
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
    timeRecords(measureList.data(), static_cast<int>(measureList.size()));
}

void Rhythm::restartTiming() { setTimingState(TimingState{100, 100, 1000, 0, 0.0}); }

void Rhythm::setRhythmicTimes(double time) { rhythmicTimes.push_back(time); }

void Rhythm::clearRhythmicTimes() { rhythmicTimes.clear(); }

std::vector<double> Rhythm::getRhythmicTimes() const { return rhythmicTimes; }
