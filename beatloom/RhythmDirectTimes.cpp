// The times of a phrase composed in one pass (RhythmDirect.cpp).
//
// Each timing covers the records of the first new measures up to its own.
// From the first onset of the phrase on, those times are the same for every
// list that holds them, so they are computed once, in one pass over the
// records (the shared times); each timing then recomputes only its first
// onset, which depends on where the timing before it ended, and is kept as a
// run of the short form.
#include "ComposedPhrase.h"
#include "FastArithmetic.h"
#include "OnsetBits.h"
#include "Rhythm.h"

namespace {

constexpr int kMaxPulses = rules::kMaxPulses;
constexpr int kMostMeasures = ComposedPhrase::kMostMeasures;

// The timing rules on a table of this phrase's pulse lengths: every onset
// timed here but the engine's last before the phrase is of this phrase, so of
// its tempo.
struct PhrasePulses {
    const double* pulse;
    double operator()(int g) const { return pulse[g]; }
    void rest(TimingState& s, int g) const { addRest(s, g, *this); }
    double step(const TimingState& s, int b, int p, int g) const { return stepToOnset(s, b, p, g, *this, *this); }
};

class PhraseTimer {
public:
    PhraseTimer(const ComposedPhrase& composed, const double* pulse, int phraseTempo)
        : phrase(composed),
          pulses{pulse},
          tempo(phraseTempo),
          openingBeat(composed.records() > 0 ? composed.firstOnsetRecord % composed.meter : 0) {}

    // The shared times, into `shared` (room for every onset and
    // kMaxPulses - 1 more), and what every list holds of them.
    void shareTimes(double* shared);
    // The runs of the timings in order, from the engine's state `state`,
    // which is left where the last timing ends.
    void appendRuns(TimingState& state, ShortTimes& out) const;

private:
    // The time of the phrase's first onset after state `at` (of this tempo)
    // and after the silent records before it from record `from` on.
    double openingAfter(TimingState at, int from) const {
        for (int q = from; q < phrase.firstOnsetRecord; ++q) pulses.rest(at, phrase.beats[q].granularity);
        const ComposedBeat opening = phrase.beats[phrase.firstOnsetRecord];
        return pulses.step(at, openingBeat, lowestBit(opening.onsets), opening.granularity) + at.pendingRest;
    }
    void timeFirstOnset();
    void timeMeasureAgain(int m);
    void timeBeatsUpTo(int end);
    void noteEnd(int m);
    TimingState endOf(int m) const {
        return TimingState{endPosition[m], endGranularity[m], endBeat[m], tempo, endRest[m]};
    }

    const ComposedPhrase& phrase;
    const PhrasePulses pulses;
    const int tempo;
    const int openingBeat;

    // The shared pass's place: the next record r, its beat b, the state
    // after the record before, and the next shared time.
    int r = 0;
    int b = 0;
    TimingState s = kFreshTiming;
    const double* shared = nullptr;
    double* out = nullptr;

    // Per new measure, what its list holds from the phrase's first onset on:
    // the number of shared times and the state after its last record (field
    // by field, so that each is read back as it was written). For a list with
    // onsets, also the first time of a timing right after it.
    int prefixOnsets[kMostMeasures];
    int endPosition[kMostMeasures];
    int endGranularity[kMostMeasures];
    int endBeat[kMostMeasures];
    double endRest[kMostMeasures];
    double firstAfter[kMostMeasures];
};

void PhraseTimer::shareTimes(double* times) {
    shared = times;
    out = times;
    const int meter = phrase.meter;
    int m = 0;
    // Before the first onset nothing is shared: every timing recomputes it.
    for (; m < phrase.newMeasures && (m + 1) * meter <= phrase.firstOnsetRecord; ++m) prefixOnsets[m] = 0;
    r = phrase.firstOnsetRecord;
    b = openingBeat;
    if (r < phrase.records()) timeFirstOnset();
    for (; m < phrase.newMeasures; ++m) {
        const int before = m >= 2 ? prefixOnsets[m - 2] : 0;
        if (m >= 1 && phrase.sameAsBefore[m] && r == m * meter && prefixOnsets[m - 1] > before)
            timeMeasureAgain(m);
        else
            timeBeatsUpTo((m + 1) * meter);
        noteEnd(m);
    }
}

// The beat of the phrase's first onset. Its first time is never read.
void PhraseTimer::timeFirstOnset() {
    const ComposedBeat beat = phrase.beats[r];
    unsigned bits = beat.onsets;
    int last = lowestBit(bits);
    bits &= bits - 1;
    *out++ = 1.0;
    const double u = pulses(beat.granularity);
    while (bits != 0) {
        const int p = lowestBit(bits);
        bits &= bits - 1;
        *out++ = static_cast<double>(p - last) * u;
        last = p;
    }
    s = TimingState{last, beat.granularity, b, tempo, 0.0};
    ++r;
    b = b + 1 == phrase.meter ? 0 : b + 1;
}

// A measure like the one before it, which has onsets: from its first onset
// on, its state moves as in the one before, so only its first time is its
// own, and it ends as the one before ended (`s` stays).
void PhraseTimer::timeMeasureAgain(int m) {
    TimingState at = s;
    int q = r;
    for (; phrase.beats[q].onsets == 0; ++q) pulses.rest(at, phrase.beats[q].granularity);
    const ComposedBeat first = phrase.beats[q];
    out[0] = pulses.step(at, q - r, kOnsetShape.first[first.onsets], first.granularity) + at.pendingRest;
    const int before = m >= 2 ? prefixOnsets[m - 2] : 0;
    const double* from = shared + before;
    const int count = prefixOnsets[m - 1] - before;
    for (int k = 1; k < count; ++k) out[k] = from[k];
    out += count;
    r += phrase.meter;
}

void PhraseTimer::timeBeatsUpTo(int end) {
    for (; r < end; ++r, b = b + 1 == phrase.meter ? 0 : b + 1) {
        const ComposedBeat beat = phrase.beats[r];
        const int g = beat.granularity;
        if (beat.onsets == 0) {
            pulses.rest(s, g);
            continue;
        }
        // The first onset of the beat, from the onset before it.
        out[0] = pulses.step(s, b, kOnsetShape.first[beat.onsets], g) + s.pendingRest;
        s.pendingRest = 0.0;
        // The later onsets of the beat: as many steps are written as a beat
        // can hold, and the write position moves on past the ones it has
        // (the buffer has room beyond its last time).
        const double u = pulses(g);
        const double* steps = kOnsetShape.steps[beat.onsets];
        for (int k = 0; k < kMaxPulses - 1; ++k) out[1 + k] = steps[k] * u;
        out += kBitCount[beat.onsets];
        s.lastPosition = kOnsetShape.last[beat.onsets];
        s.lastGranularity = g;
        s.lastBeat = b;
    }
}

void PhraseTimer::noteEnd(int m) {
    prefixOnsets[m] = static_cast<int>(out - shared);
    endPosition[m] = s.lastPosition;
    endGranularity[m] = s.lastGranularity;
    endBeat[m] = s.lastBeat;
    endRest[m] = s.pendingRest;
    if (prefixOnsets[m] > 0) firstAfter[m] = openingAfter(s, 0);
}

// A timing after one whose list has onsets starts from that list's end, so
// its first time is firstAfter[] of that list.
void PhraseTimer::appendRuns(TimingState& state, ShortTimes& times) const {
    int previous = -1;  // the list of the timing before, if it has onsets; `state` is then its end
    for (int k = 0; k < phrase.timingCount; ++k) {
        const int list = phrase.timings[k];
        if (previous >= 0) {
            if (prefixOnsets[list] > 0) {
                times.appendRun(firstAfter[previous], prefixOnsets[list]);
                previous = list;
                continue;
            }
            state = endOf(previous);
            previous = -1;
        }
        const int silent = prefixOnsets[list] == 0 ? (list + 1) * phrase.meter : phrase.firstOnsetRecord;
        for (int q = 0; q < silent; ++q) pulses.rest(state, phrase.beats[q].granularity);
        if (prefixOnsets[list] == 0) continue;
        // The engine's state before this phrase may be of another tempo, or
        // of no onset yet.
        double first;
        if (state.lastTempo == tempo && state.lastGranularity >= 1 && state.lastGranularity <= kMaxPulses &&
            state.lastBeat < kFreshTiming.lastBeat) {
            first = openingAfter(state, phrase.firstOnsetRecord);
        } else {
            const ComposedBeat opening = phrase.beats[phrase.firstOnsetRecord];
            first = timeOnset(openingBeat, lowestBit(opening.onsets), opening.granularity, tempo, state);
        }
        times.appendRun(first, prefixOnsets[list]);
        previous = list;
    }
    if (previous >= 0) state = endOf(previous);
}

}  // namespace

void Rhythm::timeComposed(const ComposedPhrase& phrase) {
    const int T = attributes.tempo;
    if (pulseTempo != T) {
        for (int g = 1; g <= kMaxPulses; ++g) pulseOfTempo[g] = Utilities::calculateRhythmicTime(T, g);
        pulseTempo = T;
    }
    PhraseTimer timer(phrase, pulseOfTempo, T);
    timer.shareTimes(shortTimes.writeShared(static_cast<size_t>(phrase.onsetTotal) + kMaxPulses - 1));
    TimingState state = timingState();
    shortTimes.reserveRuns(static_cast<size_t>(phrase.timingCount));
    timer.appendRuns(state, shortTimes);
    timesShort = true;
    setTimingState(state);
}
