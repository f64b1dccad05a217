// Drawing one measure: the beat pack, the density table and the onset
// positions of every beat.
#include <cstdlib>

#include "EngineRules.h"
#include "Rhythm.h"
#include "myUtilities.h"

void Rhythm::setBeatPack() {
    const _attributes a = attributes;
    Utilities utilities(random);  // reseeds the generator

    const int center = rules::bellCentre(a.consonance);
    const int size = rules::packTableSize(a.subdivision);

    // The table is drawn into fixed storage: the same draws as
    // Utilities::setProbability, without a heap allocation per measure.
    if (center != bellCenter || size != bellSize) {
        Utilities::probabilityCurve(center, size, bellCurve);
        bellCenter = center;
        bellSize = size;
    }
    double table[kMaxPulses][kMaxPulses];
    double* rows[kMaxPulses];
    for (int j = 0; j < size; ++j) {
        rows[j] = table[j];
        Utilities::drawProbabilityRow(bellCurve, size, table[j], random);
    }

    if (size == 1 || size == 2) {
        beatPack.insert(beatPack.end(), a.meter, size);
        return;
    }
    int state = 0;
    for (int beat = 0; beat < a.meter; ++beat)
        beatPack.push_back(Utilities::markovDraw(rows, size, state, size + 1, random));
}

void Rhythm::setDensityTable() {
    const _attributes a = attributes;
    const int meter = a.meter;
    const int known = static_cast<int>(beatPack.size());
    auto granularityOf = [&](int beat) { return beat < known ? beatPack[beat] : 0; };

    int total = 1;
    for (int beat = 0; beat < meter; ++beat) total += granularityOf(beat);

    int n = rules::densityUnits(a.density, total);
    rules::warnIfDensityOutOfRange(a.density);

    densityTable.insert(densityTable.end(), meter, 0);
    if (meter <= 0) return;
    // A unit that lands on a full beat is consumed all the same.
    int pos = 0;
    while (n > 0) {
        const int add = random.next() % 2;
        n -= add;
        if (densityTable[pos] < granularityOf(pos)) densityTable[pos] += add;
        pos = (pos + 1) % meter;
    }
}

void Rhythm::appendMeasure(int beat, int granularity, const int* onsets, int count) {
    Measure record;
    record.beat = beat;
    record.granularity = granularity;
    record.onsets.assign(onsets, onsets + count);
    measures.push_back(std::move(record));
}

void Rhythm::setMeasure(int beat, int granularity, std::vector<int>& onsets) {
    appendMeasure(beat, granularity, onsets.data(), static_cast<int>(onsets.size()));
}

void Rhythm::populateMeasure() {
    const _attributes a = attributes;
    const int meter = a.meter;
    const int recordsBefore = static_cast<int>(measures.size());

    setBeatPack();
    setDensityTable();
    // Only the first `meter` entries of either table are read; nothing below
    // changes them, so they are read in place.
    const int packSize = static_cast<int>(beatPack.size());
    const int densitySize = static_cast<int>(densityTable.size());

    for (int beat = 0; beat < meter; ++beat) {
        const int g = beat < packSize ? beatPack[beat] : 1;
        int row = g - 1;
        if (g == 6) row += random.next() % 2;
        if (row < 0) row = 0;
        if (row >= kGranularityRows) row = kGranularityRows - 1;

        // The row's positions with their cumulative weights; a drawn position
        // leaves the list and the rest are scaled down.
        rules::OnsetCandidates candidates = rules::OnsetCandidates::ofRow(granularityTable, row, maximumGranularity);

        const int c = beat < densitySize ? densityTable[beat] : 0;
        // Every onset is a distinct pulse of the beat.
        int onsets[kMaxPulses];
        int onsetCount = 0;
        if (c == row + 1) {
            for (int p = 0; p < c && p < kMaxPulses; ++p) onsets[onsetCount++] = p;
        } else {
            for (int draw = 0; draw < c; ++draw) {
                const double x = static_cast<double>(random.next() % candidates.divisor() + 1);
                const int pick = candidates.pickFor(x);
                if (pick < 0) continue;  // a lost draw
                onsets[onsetCount++] = candidates.record[pick].position;
                candidates.remove(pick);
            }
        }

        if (onsetCount == 0) {
            onsets[onsetCount++] = -1;
        } else {
            for (int i = 1; i < onsetCount; ++i)
                for (int j = i; j > 0 && onsets[j - 1] > onsets[j]; --j) {
                    const int swap = onsets[j];
                    onsets[j] = onsets[j - 1];
                    onsets[j - 1] = swap;
                }
        }
        appendMeasure(beat, g, onsets, onsetCount);
    }

    // The newest list is `measures` as it now stands. When the history's
    // newest list already holds every record before this measure, only the
    // new records are added to it.
    const int added = static_cast<int>(measures.size()) - recordsBefore;
    const bool extendsNewest = (history.getSizeOfMeasures() == 0 && recordsBefore == 0) ||
                               (history.getSizeOfMeasures() > 0 && newestSnapshotRecords == recordsBefore);
    if (extendsNewest)
        history.addMeasureExtension(measures.data() + recordsBefore, added);
    else
        history.addElement(measures);
    newestSnapshotRecords = static_cast<int>(measures.size());
}
