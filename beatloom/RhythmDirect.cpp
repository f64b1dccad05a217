// A whole phrase in one pass over compact records, for an engine whose tables
// and history are empty when the phrase starts (every phrase the object plays).
//
// Nothing can look at the tables, the measure list or the history while a
// phrase is generated, and all of them are empty again when it ends; what
// remains is the rhythmic-time list, the timing members and the generator.
// So this pass makes every draw and reseed of the plain reading in its order,
// but keeps only what the times need (ComposedPhrase): per beat its
// granularity and its onset positions as a bit set. It never builds a Measure
// or a history list. The times follow in RhythmDirectTimes.cpp.
//
// What the plain reading computes and never reads is not computed:
// - every measure reads the granularities of the phrase's first measure only,
//   so later measures make the draws of their beat pack without building the
//   table or walking the chain;
// - the density total is that of the first granularities, the same for every
//   measure, and the counts carry on from measure to measure in `meter`
//   entries.
#include <cstdint>
#include <cstring>

#include "ComposedPhrase.h"
#include "EngineRules.h"
#include "FastArithmetic.h"
#include "OnsetBits.h"
#include "OnsetTree.h"
#include "PhraseDraws.h"
#include "Rhythm.h"
#include "myUtilities.h"

namespace {

constexpr int kMaxPulses = rules::kMaxPulses;
constexpr int kMostBeats = ComposedPhrase::kMostBeats;

// setFuture's table: repeats[i] for a measure that repeats an earlier one.
template <typename Draws>
void drawLookAhead(Draws& draws, int phraseLength, int groove, bool* repeats) {
    repeats[0] = false;
    const Divisor grooveDivisor(static_cast<uint32_t>(groove + 1));
    bool* repeat = repeats + 1;
    eachDraw(draws, phraseLength - 1,
             [&](int r) { *repeat++ = grooveDivisor.mod(static_cast<uint32_t>(r)) == 0; });
}

// The measures of a phrase after the look-ahead table, each drawn as
// populateMeasure draws it, carrying from one to the next what the plain
// reading carries in its tables.
class MeasureComposer {
public:
    MeasureComposer(const _attributes& a, const OnsetTree& onsetTree)
        : meter(a.meter), density(a.density), size(rules::packTableSize(a.subdivision)), tree(onsetTree) {}

    // setBeatPack's draws after its reseed: the table's and the chain's. The
    // first measure's make the granularities of every measure.
    template <typename Draws>
    void drawPack(Draws& draws, bool first, const double* bellCurve) {
        if (first)
            firstPack(draws, bellCurve);
        else
            draws.skip(size * size + (size >= 3 ? meter : 0));
        rules::warnIfDensityOutOfRange(density);
    }

    // setDensityTable's walk and populateMeasure's onsets, into measure m of
    // the phrase.
    template <typename Draws>
    void drawOnsetsOf(Draws& draws, ComposedPhrase& phrase, int m) {
        const int run = draws.run();
        walkUnits(draws, run);
        growCounts();
        composeOnsets(draws, phrase, m, run);
    }

private:
    template <typename Draws>
    void firstPack(Draws& draws, const double* bellCurve);
    template <typename Draws>
    void walkUnits(Draws& draws, int run);
    void growCounts();
    template <typename Draws>
    void composeOnsets(Draws& draws, ComposedPhrase& phrase, int m, int run);

    const int meter;
    const int density;
    const int size;  // of the beat pack's table
    const OnsetTree& tree;

    int pack[kMostBeats];
    int units = 1;
    // The granularities and the counts, a byte per beat, zero past the
    // meter: no count or sum of them reaches 128 (a walk lands at most 48
    // units), so a beat's byte never carries into the next.
    uint64_t packBytes = 0;
    uint64_t countBytes = 0;

    // The latest walk, made in run `run` (0: none): the units it landed on
    // each beat, and its draws. Every walk in one run starts as many draws
    // past its reseed, with the same units, so it lands the same units.
    struct {
        int run = 0;
        int draws = 0;
        uint8_t landed[kMostBeats];
    } walk;
    // The latest measure whose onsets were drawn rather than copied, made in
    // run `run` (0: none): its index, draws and onsets. A later measure of the
    // same run with the same counts makes the same draws, so the same onsets.
    struct {
        int run = 0;
        int draws = 0;
        int measure = 0;
        int onsets = 0;
    } onsetsOf;
    bool countsGrew = false;  // since onsetsOf's measure
};

template <typename Draws>
void MeasureComposer::firstPack(Draws& draws, const double* bellCurve) {
    // The table's draws are all made; with one or two columns the chain has
    // one state and reads no row, so none is worked out.
    int column[kMaxPulses * kMaxPulses];
    int* picked = column;
    eachDraw(draws, size * size, [&picked](int r) { *picked++ = r % Utilities::kSamplesPerColumn; });
    if (size == 1 || size == 2) {
        for (int beat = 0; beat < meter; ++beat) pack[beat] = size;
    } else {
        // Every row at once, so that the rows do not wait on the chain's
        // steps, nor the steps on the rows.
        double table[kMaxPulses][kMaxPulses];
        for (int j = 0; j < size; ++j) {
            const int* picks = column + j * size;
            for (int k = 0; k < size; ++k) table[j][k] = bellCurve[Utilities::kSamplesPerColumn * k + picks[k]];
            Utilities::cumulativePercentages(table[j], size);
        }
        int state = 0;
        int* packed = pack;
        eachDraw(draws, meter, [&](int r) {
            state = Utilities::markovStep(table[state], size, static_cast<double>(r % 100));
            *packed++ = state + 1;
        });
    }
    // setDensityTable's number of units, the same for every measure.
    int total = 1;
    for (int beat = 0; beat < meter; ++beat) total += pack[beat];
    units = rules::densityUnits(density, total);
    for (int beat = 0; beat < meter; ++beat) packBytes |= static_cast<uint64_t>(pack[beat]) << (8 * beat);
}

// setDensityTable's walk over the counts of the first `meter` beats. A unit
// on a full beat is consumed all the same, so a beat's count grows by the
// units that land on it, up to its granularity (growCounts).
template <typename Draws>
void MeasureComposer::walkUnits(Draws& draws, int run) {
    if (run != 0 && run == walk.run) {
        draws.skip(walk.draws);
        return;
    }
    const uint64_t before = draws.made();
    for (uint8_t& landed : walk.landed) landed = 0;
    int n = units;
    int pos = 0;
    while (n > 0) {
        const int add = draws.next() & 1;
        n -= add;
        walk.landed[pos] += add;
        pos = pos + 1 == meter ? 0 : pos + 1;
    }
    walk.run = run;
    walk.draws = static_cast<int>(draws.made() - before);
}

// The walk's units added to the counts, all beats at once: a beat's sum is
// capped where it reaches the granularity, which (sum | 0x80) - granularity
// shows in the byte's top bit. Once every count is full, which counts keep,
// a walk changes nothing.
void MeasureComposer::growCounts() {
    if (countBytes == packBytes) return;
    constexpr uint64_t kTop = 0x8080808080808080u;
    uint64_t landed;
    std::memcpy(&landed, walk.landed, sizeof landed);
    const uint64_t sum = countBytes + landed;
    const uint64_t full = ((((sum | kTop) - packBytes) & kTop) >> 7) * 0xFFu;
    const uint64_t capped = (packBytes & full) | (sum & ~full);
    countsGrew |= capped != countBytes;
    countBytes = capped;
}

// populateMeasure's onsets. They follow the walk, so within a run a measure
// with the counts of the one before is that measure again: counts only grow,
// so they are those of a measure before exactly when none has grown since.
template <typename Draws>
void MeasureComposer::composeOnsets(Draws& draws, ComposedPhrase& phrase, int m, int run) {
    ComposedBeat* measure = phrase.measure(m);
    const bool again = run != 0 && run == onsetsOf.run && !countsGrew;
    phrase.sameAsBefore[m] = again;
    if (again) {
        // Every measure since that one is the same again.
        const ComposedBeat* same = phrase.measure(onsetsOf.measure);
        for (int beat = 0; beat < meter; ++beat) measure[beat] = same[beat];
        draws.skip(onsetsOf.draws);
        phrase.onsetTotal += onsetsOf.onsets;
        return;
    }
    const uint64_t before = draws.made();
    int onsetCount = 0;
    for (int beat = 0; beat < meter; ++beat) {
        const int g = pack[beat];
        int row = g - 1;
        if (g == 6) row += draws.next() & 1;
        const int count = static_cast<int>((countBytes >> (8 * beat)) & 0xFFu);
        const unsigned onsets = drawOnsets(draws, tree, row, count);
        measure[beat] = ComposedBeat{static_cast<uint8_t>(g), static_cast<uint8_t>(onsets)};
        onsetCount += kBitCount[onsets];
    }
    phrase.onsetTotal += onsetCount;
    onsetsOf.run = run;
    onsetsOf.measure = m;
    onsetsOf.draws = static_cast<int>(draws.made() - before);
    onsetsOf.onsets = onsetCount;
    countsGrew = false;
}

}  // namespace

void Rhythm::prepareDirectTables() { OnsetTree::of(granularityTable); }

void Rhythm::generatePhraseDirect() {
    ComposedPhrase phrase;
    if (GlibcRandom* generator = random.directGenerator()) {
        GeneratorDraws draws{random, *generator, keptBlocks};
        composePhrase(draws, phrase);
        draws.finish();
    } else {
        SourceDraws draws{random};
        composePhrase(draws, phrase);
    }
    timeComposed(phrase);
}

// generatePhrase's draws and reseeds: the look-ahead table, then per measure
// a repetition's draw or a new measure's reseed and draws, and the reseed of
// its time calculation.
template <typename Draws>
void Rhythm::composePhrase(Draws& draws, ComposedPhrase& phrase) {
    const _attributes a = attributes;
    bool repeats[ComposedPhrase::kMostMeasures];
    drawLookAhead(draws, a.phraseLength, a.groove, repeats);
    clearRhythmicTimes();

    phrase.meter = a.meter;
    const int center = rules::bellCentre(a.consonance);
    const int size = rules::packTableSize(a.subdivision);
    MeasureComposer composer(a, OnsetTree::of(granularityTable));
    for (int i = 0; i < a.phraseLength; ++i) {
        if (repeats[i]) {
            const int r = draws.next();
            phrase.timings[phrase.timingCount++] = r % phrase.newMeasures;
        } else {
            draws.reseed();  // setBeatPack's Utilities
            const bool first = phrase.newMeasures == 0;
            if (first && (center != bellCenter || size != bellSize)) {
                Utilities::probabilityCurve(center, size, bellCurve);
                bellCenter = center;
                bellSize = size;
            }
            composer.drawPack(draws, first, bellCurve);
            composer.drawOnsetsOf(draws, phrase, phrase.newMeasures);
            phrase.timings[phrase.timingCount++] = phrase.newMeasures++;
        }
        draws.reseed();  // the time calculation's Utilities
    }
    phrase.findFirstOnset();
}
