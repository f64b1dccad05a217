// Phrase history: ordered, append-only lists of what an owner produced or
// recorded, shared by both externals.
#pragma once

#include <vector>

// One beat of a generated measure.
struct Measure {
    int beat = 0;          // index of the beat within its measure, from 0
    int granularity = 0;   // number of equal pulses the beat is divided into
    std::vector<int> onsets;  // ascending pulse positions, or the single -1

    Measure() = default;
    Measure(const Measure&) = default;
    Measure& operator=(const Measure&) = default;
    // Moving takes the onset list and leaves the source's list empty.
    Measure(Measure&& other) noexcept
        : beat(other.beat), granularity(other.granularity), onsets(std::move(other.onsets)) {
        other.onsets.clear();
    }
    Measure& operator=(Measure&& other) noexcept {
        if (this != &other) {
            beat = other.beat;
            granularity = other.granularity;
            onsets = std::move(other.onsets);
            other.onsets.clear();
        }
        return *this;
    }
};

bool operator==(const Measure& a, const Measure& b);
inline bool operator!=(const Measure& a, const Measure& b) { return !(a == b); }

struct HistoryElement {
    std::vector<double> values;
    double tag = 0.0;
};

// Every add appends: an entry, once added, keeps its position until
// deleteHistory(). The size limit is advisory and never drops data, so that
// positions computed by summing phrase lengths stay valid however much is
// recorded.
class History {
public:
    History();
    explicit History(unsigned int limit);
    ~History();

    void addElement(std::vector<double>& values, double tag);
    void addElement(const std::vector<Measure>& measures);
    void addElement(double melodyValue);
    void addRhythmElement(double rhythmValue);

    HistoryElement getElement(int position) const;
    std::vector<Measure> getMeasure(int position) const;
    double getMelodyElement(int position) const;
    double getRhythmicElement(int position) const;

    HistoryElement getCurrentElement() const;
    std::vector<Measure> getCurrentMeasure() const;
    double getCurrentMelodyElement() const;
    double getCurrentRhythmElement() const;

    // Read-only views for owners that must not pay for a copy on a hot path.
    const std::vector<Measure>& measureAt(int position) const { return measureLists[position]; }
    const std::vector<Measure>& currentMeasureRef() const { return measureLists.back(); }

    void setSizeOfHistory(unsigned int limit);
    int getSizeOfHistory() const;
    int getSizeOfMeasures() const;
    int getSizeOfMelodyHistory() const;
    int getSizeOfRhythmHistory() const;

    void deleteHistory();
    bool isPopular(double value) const;

private:
    unsigned int sizeLimit;
    std::vector<HistoryElement> elements;
    std::vector<std::vector<Measure>> measureLists;
    std::vector<double> melodyValues;
    std::vector<double> rhythmValues;
};
