// A phrase: which measures are new and which repeat, and its rhythmic times.
#include <cstdlib>

#include "Rhythm.h"

void Rhythm::setFuture() {
    const _attributes a = attributes;
    future.push_back(0);
    if (a.phraseLength <= 1) return;
    for (int i = 1; i < a.phraseLength; ++i) {
        const int r = random.next() % (a.groove + 1);
        future.push_back(r == 0 ? 1 : 0);
    }
}

int Rhythm::lookToFuture(int measureIndex) const {
    if (measureIndex < 0 || measureIndex >= static_cast<int>(future.size())) return 0;
    return future[measureIndex];
}

void Rhythm::clearTables() {
    future.clear();
    beatPack.clear();
    densityTable.clear();
    measures.clear();
    historyMirror = -1;
}

// Every list handed to the history within a phrase is `measures` as it stood
// after a new measure, so the k-th list is the first k measures' records.
// When the phrase starts from empty tables and an empty history, the history's
// lists are exactly the prefixes noted in prefixTimings and are timed from the
// shared prefix times; otherwise each list is timed record by record.
void Rhythm::generatePhrase() {
    const _attributes a = attributes;
    const int P = a.phraseLength;
    setFuture();
    clearRhythmicTimes();

    const bool prefixesShared = measures.empty() && history.getSizeOfMeasures() == 0;
    prefixTimes.clear();
    prefixTimings.clear();
    firstOnsetRecord = 0;

    for (int i = 0; i < P; ++i) {
        if (lookToFuture(i) == 0) {
            populateMeasure();
            if (prefixesShared) {
                extendPrefixTimes();
                timePrefix(static_cast<int>(prefixTimings.size()) - 1);
            } else {
                const MeasureView newest = history.currentMeasureRef();
                timeRecords(newest.begin(), newest.count);
            }
        } else {
            const int r = random.next();
            const int n = history.getSizeOfMeasures();
            if (n == 0) continue;
            if (prefixesShared) {
                timePrefix(r % n);
            } else {
                const MeasureView chosen = history.measureAt(r % n);
                timeRecords(chosen.begin(), chosen.count);
            }
        }
    }

    clearTables();
    history.deleteHistory();
}
