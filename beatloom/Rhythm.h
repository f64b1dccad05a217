// The rhythm engine: seven attributes, the tables a phrase is drawn from,
// the phrase history and the rhythmic-time list of the current phrase.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "RandomSource.h"
#include "myHistory.h"

struct _attributes {
    int phraseLength = 8;
    int density = 2;
    int groove = 1;
    int meter = 4;
    int consonance = 1;
    int subdivision = 4;
    int tempo = 60;
};

struct _beatProbabilities {
    int position;
    double threshold;
};

class Rhythm {
public:
    Rhythm();
    explicit Rhythm(_attributes a);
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
    const std::vector<double>& rhythmicTimesRef() const { return rhythmicTimes; }
    // Exchanges the rhythmic-time list with `other`, storage and all.
    void swapRhythmicTimes(std::vector<double>& other) { rhythmicTimes.swap(other); }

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
    int maximumGranularity = 6;
    int granularityTable[7][6] = {
        {100, 0, 0, 0, 0, 0},    {70, 100, 0, 0, 0, 0},    {60, 70, 100, 0, 0, 0},
        {60, 63, 93, 100, 0, 0}, {60, 65, 70, 95, 100, 0}, {60, 63, 70, 90, 93, 100},
        {30, 33, 63, 66, 96, 100},
    };
    std::string outputDirectory;
    RandomSource random;

    // Working state of the phrase generator. Kept between phrases so that,
    // once the buffers have grown, a phrase allocates nothing.

    // The five timing members as one value, so that a second copy can run
    // ahead of the engine's own.
    struct TimingState {
        int lastPosition;
        int lastGranularity;
        int lastBeat;
        int lastTempo;
        double pendingRest;
    };
    // Within a phrase every new measure's list is a prefix of `measures`.
    // From its first onset on, the times of such a prefix depend on its
    // records alone, so they are worked out once per record (`prefixTimes`)
    // and each timing of a prefix recomputes only its first onset.
    struct PrefixTiming {
        int records;       // records in the prefix
        int onsets;        // onsets in the prefix (entries of prefixTimes)
        TimingState end;   // timing state after the prefix, from its first onset on
    };

    TimingState timingState() const;
    void setTimingState(const TimingState& state);
    void timeRecords(const Measure* first, int count);
    void extendPrefixTimes();
    void timePrefix(int index);
    void appendMeasure(int beat, int granularity, const int* onsets, int count);

    // The bell curve of the beat pack's table, recomputed when the consonance
    // or the subdivision changes.
    double bellCurve[6 * 20];
    int bellCenter = 0;
    int bellSize = -1;

    // Records at the start of `measures` that the history's newest list holds
    // exactly, or -1 when that is not known; lets a new measure's list share
    // the records of the list before it.
    int historyMirror = -1;

    std::vector<double> prefixTimes;
    std::vector<PrefixTiming> prefixTimings;
    TimingState prefixState{};
    int firstOnsetRecord = 0;
};
