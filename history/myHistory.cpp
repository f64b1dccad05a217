#include "myHistory.h"

#include <algorithm>
#include <utility>

bool operator==(const OnsetList& a, const OnsetList& b) {
    // The sizes are compared first because this form of std::equal reads as many values from b as
    // a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const OnsetList& a, const std::vector<int>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const Measure& a, const Measure& b) {
    return a.beat == b.beat && a.granularity == b.granularity && a.onsets == b.onsets;
}

History::History() : sizeLimit(10) {}

History::History(unsigned int limit) : sizeLimit(limit) {}

History::~History() { deleteHistory(); }

void History::addElement(std::vector<double>& values, double tag) {
    HistoryElement element;
    // Copies the values, so the caller's vector is left as it was.
    element.values = values;
    element.tag = tag;
    elements.push_back(std::move(element));
}

void History::addElement(const std::vector<Measure>& measures) {
    // Taken before the insert, when the pool's size is still the index of the first new record.
    const int start = static_cast<int>(measurePool.size());
    measurePool.insert(measurePool.end(), measures.begin(), measures.end());
    measureLists.push_back(MeasureSpan{start, static_cast<int>(measures.size())});
}

void History::addMeasureExtension(const Measure* records, int count) {
    // A count of zero or less still appends an entry, equal to the current list.
    if (count < 0) count = 0;
    // Every add appends to the pool, so the newest list always ends where
    // the pool ends and the extension can share its records.
    const int poolSize = static_cast<int>(measurePool.size());
    const int start = measureLists.empty() ? poolSize : measureLists.back().start;
    measurePool.insert(measurePool.end(), records, records + count);
    // With 5 records pooled and a last list starting at 3, adding 2 gives start 3 and count 5 - 3
    // + 2 = 4; the older span keeps its count of 2.
    measureLists.push_back(MeasureSpan{start, poolSize - start + count});
}

MeasureView History::measureAt(int position) const {
    // The position is not checked: it must lie from 0 to getSizeOfMeasures() - 1.
    const MeasureSpan span = measureLists[position];
    return MeasureView{measurePool.data() + span.start, span.count};
}

// Needs at least one measure list, since an empty history would give position -1.
MeasureView History::currentMeasureRef() const { return measureAt(static_cast<int>(measureLists.size()) - 1); }

void History::addElement(double melodyValue) { melodyValues.push_back(melodyValue); }

void History::addRhythmElement(double rhythmValue) { rhythmValues.push_back(rhythmValue); }

void History::removeCurrentElement() { elements.pop_back(); }

void History::removeCurrentMelodyElement() { melodyValues.pop_back(); }

HistoryElement History::getElement(int position) const { return elements[position]; }

std::vector<Measure> History::getMeasure(int position) const { return measureAt(position).toVector(); }

double History::getMelodyElement(int position) const { return melodyValues[position]; }

double History::getRhythmicElement(int position) const { return rhythmValues[position]; }

HistoryElement History::getCurrentElement() const { return elements.back(); }

std::vector<Measure> History::getCurrentMeasure() const { return currentMeasureRef().toVector(); }

double History::getCurrentMelodyElement() const { return melodyValues.back(); }

double History::getCurrentRhythmElement() const { return rhythmValues.back(); }

void History::setSizeOfHistory(unsigned int limit) { sizeLimit = limit; }

// Counts the stored elements, whatever the size limit.
int History::getSizeOfHistory() const { return static_cast<int>(elements.size()); }

int History::getSizeOfMeasures() const { return static_cast<int>(measureLists.size()); }

int History::getSizeOfMelodyHistory() const { return static_cast<int>(melodyValues.size()); }

int History::getSizeOfRhythmHistory() const { return static_cast<int>(rhythmValues.size()); }

// The size limit survives.
void History::deleteHistory() {
    elements.clear();
    measurePool.clear();
    measureLists.clear();
    melodyValues.clear();
    rhythmValues.clear();
}

void History::swap(History& other) noexcept {
    std::swap(sizeLimit, other.sizeLimit);
    elements.swap(other.elements);
    measurePool.swap(other.measurePool);
    measureLists.swap(other.measureLists);
    melodyValues.swap(other.melodyValues);
    rhythmValues.swap(other.rhythmValues);
}

// Counts exact matches over all elements, repeats within one element included: two elements
// holding the value twice each give 4, which is enough, while 3 is not.
bool History::isPopular(double value) const {
    int count = 0;
    for (const HistoryElement& element : elements)
        for (double v : element.values)
            if (v == value) ++count;
    return count > 3;
}
