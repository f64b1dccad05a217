// The rhythm engine: seven attributes, the tables a phrase is drawn from,
// the phrase history and the rhythmic-time list of the current phrase.
//
// Words the engine's code uses:
// - plain reading: the engine's steps as they read one by one (setFuture,
//   populateMeasure, calculateTimes, measure by measure), every draw and
//   reseed made where they say. Every faster path gives exactly its draws,
//   reseeds and times; the tests keep a plain copy of it as the oracle.
// - one-pass engine: generatePhraseDirect, for a phrase that starts from
//   empty tables and history (RhythmDirect.cpp, RhythmDirectTimes.cpp).
// - record: one beat of a measure list (a Measure); a list: a measure list
//   handed to the history, within a phrase the records of its first new
//   measures (a prefix); a timing: one time calculation of a list.
// - clock seed: the seed of a reseed from the clock, time(NULL) as an
//   unsigned int, or for an engine with its own generator (`seed N`)
//   N + the seconds since, modulo 2^32.
// - road: how draws and reseeds reach the generator: the library's rand and
//   srand call by call, reseeds from kept snapshots and draws on a held copy
//   (SeedSnapshots), or the engine's own generator (RandomSource).
// - run: the draws since a reseed. Within a phrase two reseeds with one seed
//   start the same run, value for value; the one-pass engine repeats what a
//   run made before instead of drawing it again. Of times, a run is one
//   timing's list in short form: its own first time, then shared times.
// - kept blocks: the draws after a reseed that the one-pass engine makes on
//   a plain array of the generator's words (PhraseDraws.h).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "EngineRules.h"
#include "RandomSource.h"
#include "RhythmTimes.h"
#include "myHistory.h"
#include "myUtilities.h"

struct _attributes {
    int phraseLength = 8;
    int density = 2;
    int groove = 1;
    int meter = 4;
    int consonance = 1;
    int subdivision = 4;
    int tempo = 60;
};

struct PhraseWorkspace;
struct ComposedPhrase;

class Rhythm {
public:
    static constexpr int kMaxPulses = rules::kMaxPulses;
    static constexpr int kGranularityRows = rules::kGranularityRows;

    // Blocks of draws kept after a reseed by the one-pass engine on a
    // generator it can reach (PhraseDraws.h): far more than a measure makes.
    static constexpr int kKeptBlocks = 34;

    Rhythm();
    // `keptBlocks` (1 to kKeptBlocks) other than the default makes more of
    // the draws run past the kept ones, for tests of those draws.
    explicit Rhythm(_attributes a, int keptBlocks = kKeptBlocks);
    int getKeptBlocks() const { return keptBlocks; }
    Rhythm(int phraseLength, int density, int groove, int meter, int consonance, int subdivision,
           int tempo);
    ~Rhythm();
    Rhythm(const Rhythm&) = delete;
    Rhythm& operator=(const Rhythm&) = delete;

    void setAttributes(_attributes a);
    _attributes getAttributes() const;
    void reset();

    // Every draw and reseed of the engine goes through this source.
    RandomSource& randomSource() { return random; }

    // Opens "loomworkOutput.txt" in the output directory; writes nothing.
    void writeToFile();
    void setOutputDirectory(const std::string& directory);
    std::string getOutputDirectory() const;

    std::vector<int> getBeatPack() const;
    std::vector<int> getDensityTable() const;
    int getMaximumGranularity() const;
    std::vector<Measure> getMeasure() const;
    std::vector<int> getFuture() const;
    std::vector<Measure> getHistory() const;
    int getHistorySize() const;

    void setBeatPack();
    void setDensityTable();
    void setMeasure(int beat, int granularity, std::vector<int>& onsets);
    void populateMeasure();

    void generatePhrase();
    void setFuture();
    int lookToFuture(int measureIndex) const;
    void clearTables();

    void calculateTimes(const std::vector<Measure>& measureList);
    void setRhythmicTimes(double time);
    void clearRhythmicTimes();
    std::vector<double> getRhythmicTimes() const;
    // Forgets the last timed onset, as a new engine has none: the next onset
    // is timed as the first ever.
    void restartTiming();
    // The list itself, written out if it is held in short form.
    const std::vector<double>& rhythmicTimesRef();
    // The list's length and one of its times (index below the length), read
    // in place whatever form the list is held in: the object plays from these.
    int getRhythmicTimeCount() const;
    double getRhythmicTime(int index) const;
    // Readies the working buffers that every engine on this thread shares for
    // the heaviest phrases; for load time, outside any clock tick.
    static void prepareSharedBuffers();

private:
    std::ofstream output;
    History history;
    std::vector<int> future;
    std::vector<int> beatPack;
    std::vector<int> densityTable;
    std::vector<Measure> measures;
    _attributes attributes;
    std::vector<double> rhythmicTimes;
    int lastPosition = 100;
    int lastGranularity = 100;
    int lastBeat = 1000;
    int lastTempo = 0;
    double pendingRest = 0.0;

    int maximumGranularity = kMaxPulses;
    // Never changes, so one table serves every engine.
    static constexpr int granularityTable[kGranularityRows][kMaxPulses] = {
        {100, 0, 0, 0, 0, 0},    {70, 100, 0, 0, 0, 0},    {60, 70, 100, 0, 0, 0},
        {60, 63, 93, 100, 0, 0}, {60, 65, 70, 95, 100, 0}, {60, 63, 70, 90, 93, 100},
        {30, 33, 63, 66, 96, 100},
    };
    std::string outputDirectory;
    RandomSource random;

    // A phrase whose timings all cover prefixes keeps its list in short form
    // (shortTimes, timesShort); anything that changes the list or hands out a
    // reference to it writes it out into rhythmicTimes first.
    ShortTimes shortTimes;
    bool timesShort = false;
    void expandTimes();

    TimingState timingState() const;
    void setTimingState(const TimingState& state);
    // Appends the times of `count` records; no reseed.
    void timeRecords(const Measure* first, int count);
    void appendMeasure(int beat, int granularity, const int* onsets, int count);

    // generatePhrase in two passes: every draw and reseed in order, noting
    // which list each timing covers, then the times, into a list grown once.
    void generatePhraseWith(PhraseWorkspace& work);
    void drawPhrase(PhraseWorkspace& work);
    void timePhrase(PhraseWorkspace& work, bool prefixesShared);
    bool tablesEmpty() const;
    void swapTables(PhraseWorkspace& work);

    // A phrase started from empty tables and history, in one pass that keeps
    // only what the times need (RhythmDirect.cpp), then timed
    // (RhythmDirectTimes.cpp).
    void generatePhraseDirect();
    static void prepareDirectTables();
    template <typename Draws>
    void composePhrase(Draws& draws, ComposedPhrase& phrase);
    void timeComposed(const ComposedPhrase& phrase);
    // The blocks of draws that the one-pass engine keeps after each reseed
    // (GeneratorDraws).
    int keptBlocks = kKeptBlocks;
    // The pulse lengths of one tempo, for granularities 1 to kMaxPulses.
    double pulseOfTempo[kMaxPulses + 1] = {};
    int pulseTempo = 0;

    // The bell curve of the beat pack's table, recomputed when the consonance
    // or the subdivision changes.
    double bellCurve[kMaxPulses * Utilities::kSamplesPerColumn];
    int bellCenter = 0;
    int bellSize = -1;

    // Records at the start of `measures` that the history's newest list holds
    // exactly, or -1 when that is not known; lets a new measure's list share
    // the records of the list before it.
    int newestSnapshotRecords = -1;
};
