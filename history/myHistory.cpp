#include "myHistory.h"

bool operator==(const Measure& a, const Measure& b) {
    return a.beat == b.beat && a.granularity == b.granularity && a.onsets == b.onsets;
}

History::History() : sizeLimit(10) {}

History::History(unsigned int limit) : sizeLimit(limit) {}

History::~History() { deleteHistory(); }

void History::addElement(std::vector<double>& values, double tag) {
    HistoryElement element;
    element.values = values;
    element.tag = tag;
    elements.push_back(std::move(element));
}

void History::addElement(const std::vector<Measure>& measures) { measureLists.push_back(measures); }

void History::addElement(double melodyValue) { melodyValues.push_back(melodyValue); }

void History::addRhythmElement(double rhythmValue) { rhythmValues.push_back(rhythmValue); }

HistoryElement History::getElement(int position) const { return elements[position]; }

std::vector<Measure> History::getMeasure(int position) const { return measureLists[position]; }

double History::getMelodyElement(int position) const { return melodyValues[position]; }

double History::getRhythmicElement(int position) const { return rhythmValues[position]; }

HistoryElement History::getCurrentElement() const { return elements.back(); }

std::vector<Measure> History::getCurrentMeasure() const { return measureLists.back(); }

double History::getCurrentMelodyElement() const { return melodyValues.back(); }

double History::getCurrentRhythmElement() const { return rhythmValues.back(); }

void History::setSizeOfHistory(unsigned int limit) { sizeLimit = limit; }

int History::getSizeOfHistory() const { return static_cast<int>(elements.size()); }

int History::getSizeOfMeasures() const { return static_cast<int>(measureLists.size()); }

int History::getSizeOfMelodyHistory() const { return static_cast<int>(melodyValues.size()); }

int History::getSizeOfRhythmHistory() const { return static_cast<int>(rhythmValues.size()); }

void History::deleteHistory() {
    elements.clear();
    measureLists.clear();
    melodyValues.clear();
    rhythmValues.clear();
}

bool History::isPopular(double value) const {
    int count = 0;
    for (const HistoryElement& element : elements)
        for (double v : element.values)
            if (v == value) ++count;
    return count > 3;
}
