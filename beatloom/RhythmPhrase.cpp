// A phrase: which measures are new and which repeat, and its rhythmic times.
#include "PhraseWorkspace.h"
#include "Rhythm.h"
#include "myUtilities.h"

PhraseWorkspace& PhraseWorkspace::forThisThread() {
    thread_local PhraseWorkspace workspace;
    return workspace;
}

namespace {

// A phrase of the heaviest attributes: 100 measures of 8 beats of up to 6
// onsets.
constexpr int kMostMeasures = 100;
constexpr int kMostRecords = kMostMeasures * 8;
constexpr int kMostOnsets = kMostRecords * 6;

template <typename T>
void touch(std::vector<T>& buffer, size_t count) {
    buffer.resize(count);
    buffer.clear();
}

}  // namespace

void PhraseWorkspace::prepare() {
    if (inUse) return;
    future.reserve(kMostMeasures);
    touch(beatPack, kMostRecords);
    touch(densityTable, kMostRecords);
    touch(measures, kMostRecords);
    prefixes.reserve(kMostMeasures, kMostOnsets);
    touch(timings, kMostMeasures);
}

void Rhythm::prepareSharedBuffers() {
    PhraseWorkspace::forThisThread().prepare();
    prepareDirectTables();
}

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
    newestSnapshotRecords = -1;
}

void Rhythm::generatePhrase() {
    // A phrase makes thousands of draws and a hundred or more reseeds, and
    // nothing else runs until it is done.
    RandomSource::Hold hold(random);
    if (tablesEmpty()) {
        newestSnapshotRecords = -1;
        generatePhraseDirect();
        return;
    }
    PhraseWorkspace& shared = PhraseWorkspace::forThisThread();
    if (shared.inUse) {
        // Phrases never nest on one thread; should one ever, it works alone.
        PhraseWorkspace own;
        generatePhraseWith(own);
        return;
    }
    shared.inUse = true;
    generatePhraseWith(shared);
    shared.inUse = false;
}

bool Rhythm::tablesEmpty() const {
    return future.empty() && beatPack.empty() && densityTable.empty() && measures.empty() && history.empty();
}

void Rhythm::swapTables(PhraseWorkspace& work) {
    future.swap(work.future);
    beatPack.swap(work.beatPack);
    densityTable.swap(work.densityTable);
    measures.swap(work.measures);
    history.swap(work.history);
}

// Every list handed to the history within a phrase is `measures` as it stood
// after a new measure, so the k-th list is the first k measures' records.
// When the phrase starts from empty measures and an empty history, the
// history's lists are exactly these prefixes and are timed from shared prefix
// times; otherwise each list is timed record by record.
//
// Between phrases the tables and the history are empty, and the phrase works
// in the workspace's, which have grown already; a phrase that starts from
// tables left over by direct calls works in the engine's own.
void Rhythm::generatePhraseWith(PhraseWorkspace& work) {
    const bool prefixesShared = measures.empty() && history.getSizeOfMeasures() == 0;
    const bool borrowed = tablesEmpty();
    if (borrowed) swapTables(work);
    drawPhrase(work);
    timePhrase(work, prefixesShared);
    clearTables();
    history.deleteHistory();
    if (borrowed) swapTables(work);
}

// Every draw and reseed of the phrase, in the order of the plain reading:
// each measure is drawn (or a repetition chosen) and then reseeded by its
// time calculation. The times depend on no draw, so they are left to
// timePhrase; work.timings notes the history list that each one times.
void Rhythm::drawPhrase(PhraseWorkspace& work) {
    const _attributes a = attributes;
    const int P = a.phraseLength;
    const size_t records = static_cast<size_t>(P) * static_cast<size_t>(a.meter);
    future.reserve(future.size() + P);
    beatPack.reserve(beatPack.size() + records);
    densityTable.reserve(densityTable.size() + records);
    measures.reserve(measures.size() + records);
    work.timings.clear();
    work.timings.reserve(P);

    setFuture();
    clearRhythmicTimes();
    for (int i = 0; i < P; ++i) {
        if (lookToFuture(i) == 0) {
            populateMeasure();
            work.timings.push_back(history.getSizeOfMeasures() - 1);
        } else {
            const int r = random.next();
            const int n = history.getSizeOfMeasures();
            if (n == 0) continue;
            work.timings.push_back(r % n);
        }
        Utilities utilities(random);  // reseeds the generator, as every time calculation does
    }
}

// The times of every timing noted by drawPhrase, in order. Timings of shared
// prefixes go into the short form, which writes nothing per time; any other
// phrase is written out, into a list that grows at most once, to its length.
void Rhythm::timePhrase(PhraseWorkspace& work, bool prefixesShared) {
    const int T = attributes.tempo;
    TimingState s = timingState();
    if (prefixesShared) {
        PrefixTimes& prefixes = work.prefixes;
        prefixes.clear();
        const int lists = history.getSizeOfMeasures();
        int onsets = 0;
        for (const Measure& m : measures) onsets += timesOf(m);
        prefixes.reserve(lists, onsets);
        for (int k = 0; k < lists; ++k) prefixes.extend(measures.data(), history.measureAt(k).count, T);
        shortTimes.clear();
        shortTimes.setShared(prefixes.sharedTimes());
        shortTimes.reserveRuns(work.timings.size());
        for (int list : work.timings) prefixes.appendRun(list, measures.data(), T, s, shortTimes);
        timesShort = true;
    } else {
        size_t total = 0;
        for (int list : work.timings)
            for (const Measure& m : history.measureAt(list)) total += static_cast<size_t>(timesOf(m));
        rhythmicTimes.reserve(rhythmicTimes.size() + total);
        for (int list : work.timings)
            for (const Measure& m : history.measureAt(list)) timeRecord(m, T, s, rhythmicTimes);
    }
    setTimingState(s);
}
