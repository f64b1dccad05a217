#include "Rhythm.h"

#include <filesystem>

#include "homeDirectory.h"

namespace {

// Each attribute's range, into which setAttributes clamps it.
struct AttributeRange {
    int _attributes::*field;
    int lo;
    int hi;
};
constexpr AttributeRange kAttributeRanges[] = {
    {&_attributes::phraseLength, 1, 100}, {&_attributes::density, 1, 6},     {&_attributes::groove, 1, 6},
    {&_attributes::consonance, 1, 6},     {&_attributes::subdivision, 1, 6}, {&_attributes::meter, 1, 8},
    {&_attributes::tempo, 35, 300},
};

_attributes clamped(_attributes a) {
    for (const AttributeRange& r : kAttributeRanges) a.*r.field = rules::clampTo(a.*r.field, r.lo, r.hi);
    return a;
}

// The user's desktop folder, from the account rather than the environment:
// the object is configured only by its arguments and messages.
std::string desktopDirectory() { return homeDirectory() + "/Desktop"; }

}  // namespace

// The source is still in process-wide mode here, so constructing an engine reseeds the shared
// generator.
Rhythm::Rhythm() : outputDirectory(desktopDirectory()) { random.seedFromClock(); }

Rhythm::Rhythm(_attributes a, int blocks)
    : attributes(clamped(a)), outputDirectory(desktopDirectory()), keptBlocks(blocks) {
    random.seedFromClock();
}

// The braces fill _attributes by position; all seven are ints, so a reordered field would compile
// unnoticed.
Rhythm::Rhythm(int phraseLength, int density, int groove, int meter, int consonance,
               int subdivision, int tempo)
    : Rhythm(_attributes{phraseLength, density, groove, meter, consonance, subdivision, tempo}) {}

Rhythm::~Rhythm() = default;

void Rhythm::setAttributes(_attributes a) { attributes = clamped(a); }

_attributes Rhythm::getAttributes() const { return attributes; }

void Rhythm::reset() {
    attributes = _attributes{};
    history.deleteHistory();
    // With the history gone, there is no newest list whose records a new measure could share.
    newestSnapshotRecords = -1;
}

void Rhythm::writeToFile() {
    if (output.is_open()) {
        // The open file stays untouched, but writes to the stream fail until the flag is cleared.
        output.setstate(std::ios::failbit);
        return;
    }
    // The directory is UTF-8; as a path it also opens on Windows, whose
    // narrow file names are in the ANSI code page instead.
    output.open(std::filesystem::u8path(outputDirectory + "/loomworkOutput.txt"),
                std::ios::out | std::ios::trunc);
}

void Rhythm::setOutputDirectory(const std::string& directory) { outputDirectory = directory; }

std::string Rhythm::getOutputDirectory() const { return outputDirectory; }

std::vector<int> Rhythm::getBeatPack() const { return beatPack; }

std::vector<int> Rhythm::getDensityTable() const { return densityTable; }

int Rhythm::getMaximumGranularity() const { return maximumGranularity; }

std::vector<Measure> Rhythm::getMeasure() const { return measures; }

std::vector<int> Rhythm::getFuture() const { return future; }

std::vector<Measure> Rhythm::getHistory() const {
    // An empty history has no current list to ask for.
    if (history.getSizeOfMeasures() == 0) return {};
    return history.getCurrentMeasure();
}

int Rhythm::getHistorySize() const { return history.getSizeOfMeasures(); }
