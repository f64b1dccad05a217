// Turning beat records into inter-onset times in milliseconds.
#include "Rhythm.h"
#include "myUtilities.h"

namespace {

double pulse(int tempo, int pulses) { return Utilities::calculateRhythmicTime(tempo, pulses); }

// The time from the last timed onset to onset p of beat b (of g pulses), at
// tempo T; moves `s` on to that onset.
template <typename State>
double timeOnset(int b, int p, int g, int T, State& s) {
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

// A silent beat: the first sets one beat aside, each further one doubles it.
template <typename State>
void restBeat(int g, int T, State& s) {
    if (s.pendingRest == 0.0)
        s.pendingRest = pulse(T, g) * g;
    else
        s.pendingRest *= 2.0;
}

// Times one record, appending one time per onset to `out`. A record without
// any onset value is skipped.
template <typename State>
void timeRecord(const Measure& m, int T, State& s, std::vector<double>& out) {
    if (m.onsets.empty()) return;
    if (m.onsets[0] < 0) {
        restBeat(m.granularity, T, s);
        return;
    }
    for (int p : m.onsets) out.push_back(timeOnset(m.beat, p, m.granularity, T, s));
}

}  // namespace

Rhythm::TimingState Rhythm::timingState() const {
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
    Utilities utilities(random);  // reseeds the generator, as every time calculation does
    TimingState s = timingState();
    for (int r = 0; r < count; ++r) timeRecord(first[r], T, s, rhythmicTimes);
    setTimingState(s);
}

void Rhythm::calculateTimes(const std::vector<Measure>& measureList) {
    timeRecords(measureList.data(), static_cast<int>(measureList.size()));
}

// Continues the shared times over the records that the newest measure added
// to `measures`, and notes the prefix that now ends there.
void Rhythm::extendPrefixTimes() {
    const int T = attributes.tempo;
    const int from = prefixTimings.empty() ? 0 : prefixTimings.back().records;
    const int to = static_cast<int>(measures.size());
    // Until the first onset the state is arbitrary: its own time is recomputed
    // for every timing of a prefix.
    if (prefixTimings.empty()) prefixState = timingState();
    for (int r = from; r < to; ++r) {
        const bool hadOnset = !prefixTimes.empty();
        timeRecord(measures[r], T, prefixState, prefixTimes);
        if (!hadOnset && !prefixTimes.empty()) firstOnsetRecord = r;
    }
    prefixTimings.push_back(PrefixTiming{to, static_cast<int>(prefixTimes.size()), prefixState});
}

// The same times as calculateTimes on the first prefixTimings[index].records
// records of `measures`.
void Rhythm::timePrefix(int index) {
    const PrefixTiming& prefix = prefixTimings[index];
    if (prefix.onsets == 0) {
        timeRecords(measures.data(), prefix.records);
        return;
    }
    const int T = attributes.tempo;
    Utilities utilities(random);  // reseeds the generator, as every time calculation does
    TimingState s = timingState();
    for (int r = 0; r < firstOnsetRecord; ++r) timeRecord(measures[r], T, s, rhythmicTimes);
    const Measure& opening = measures[firstOnsetRecord];
    rhythmicTimes.push_back(timeOnset(opening.beat, opening.onsets[0], opening.granularity, T, s));
    rhythmicTimes.insert(rhythmicTimes.end(), prefixTimes.begin() + 1,
                         prefixTimes.begin() + prefix.onsets);
    setTimingState(prefix.end);
}

void Rhythm::restartTiming() { setTimingState(TimingState{100, 100, 1000, 0, 0.0}); }

void Rhythm::setRhythmicTimes(double time) { rhythmicTimes.push_back(time); }

void Rhythm::clearRhythmicTimes() { rhythmicTimes.clear(); }

std::vector<double> Rhythm::getRhythmicTimes() const { return rhythmicTimes; }
