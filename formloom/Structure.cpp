#include "Structure.h"

#include <algorithm>
#include <climits>

namespace {

const unsigned int kDefaultHistorySize = 10000;

int clampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

Structure::Structure() { initHistories(kDefaultHistorySize); }

Structure::Structure(unsigned int historySize) { initHistories(historySize); }

Structure::~Structure() {
    phrases.clear();
    harmonyHistory.deleteHistory();
    melodyHistory.deleteHistory();
    rhythmHistory.deleteHistory();
    harmonyRhythmHistory.deleteHistory();
    melodyRhythmHistory.deleteHistory();
}

void Structure::initHistories(unsigned int historySize) {
    harmonyHistory.setSizeOfHistory(historySize);
    melodyHistory.setSizeOfHistory(historySize);
    rhythmHistory.setSizeOfHistory(historySize);
    harmonyRhythmHistory.setSizeOfHistory(historySize);
    melodyRhythmHistory.setSizeOfHistory(historySize);
}

void Structure::storeHarmony(std::vector<double> chord, double duration) {
    harmonyHistory.addElement(chord, 1.0);
    harmonyRhythmHistory.addRhythmElement(duration);
}

void Structure::storeMelody(double pitch, double duration) {
    melodyHistory.addElement(pitch);
    melodyRhythmHistory.addRhythmElement(duration);
}

void Structure::storeRhythm(double duration) { rhythmHistory.addRhythmElement(duration); }

void Structure::storeStructure(Phrase phrase) { phrases.push_back(phrase); }

int Structure::getSize() {
    long long total = 0;
    for (const Phrase& phrase : phrases) total += phrase.length;
    return clampToInt(total);
}

int Structure::getCurrentPhraseNumber() {
    currentPhraseNumber = phrases.empty() ? 0 : phrases.back().number;
    return currentPhraseNumber;
}

char Structure::getCurrentPhraseLetter() {
    currentPhraseLetter = phrases.empty() ? 0 : phrases.back().letter;
    return currentPhraseLetter;
}

void Structure::setCurrentPhraseNumber(int number) { currentPhraseNumber = number; }

void Structure::setCurrentPhraseLetter(char letter) { currentPhraseLetter = letter; }

void Structure::erase() {
    phrases.clear();
    harmonyHistory.deleteHistory();
    melodyHistory.deleteHistory();
    rhythmHistory.deleteHistory();
    harmonyRhythmHistory.deleteHistory();
    melodyRhythmHistory.deleteHistory();
}

void Structure::remove(int) {}

void Structure::remove(char) {}

// Every phrase is visited, so the last match wins.
template <typename Matches>
Structure::Range Structure::locate(Matches matches) const {
    Range range;
    long long position = 0;
    for (const Phrase& phrase : phrases) {
        if (matches(phrase)) {
            range.begin = position;
            range.end = position + phrase.length;
        }
        position += phrase.length;
    }
    return range;
}

std::pair<int, int> Structure::recall(int number) {
    Range range = locate([number](const Phrase& p) { return p.number == number; });
    return {clampToInt(range.begin), clampToInt(range.end - range.begin)};
}

std::pair<int, int> Structure::recall(char letter) {
    Range range = locate([letter](const Phrase& p) { return p.letter == letter; });
    return {clampToInt(range.begin), clampToInt(range.end - range.begin)};
}

// Phrase lengths are taken on trust at commit, so a range may reach before
// position 0 or past the stored values; only stored positions are read.
Structure::Range Structure::storedRange(int number, int available) const {
    Range range = locate([number](const Phrase& p) { return p.number == number; });
    range.begin = std::max(range.begin, 0LL);
    range.end = std::min<long long>(range.end, available);
    if (range.end < range.begin) range.end = range.begin;
    return range;
}

void Structure::getMelody(int number) {
    melodyPhrase.clear();
    const int available =
        std::min(melodyHistory.getSizeOfMelodyHistory(), melodyRhythmHistory.getSizeOfRhythmHistory());
    const Range range = storedRange(number, available);
    melodyPhrase.reserve(static_cast<size_t>(range.end - range.begin));
    for (long long p = range.begin; p < range.end; ++p) {
        const int position = static_cast<int>(p);
        melodyPhrase.emplace_back(melodyHistory.getMelodyElement(position),
                                  melodyRhythmHistory.getRhythmicElement(position));
    }
}

void Structure::getHarmony(int number) {
    harmonyPhrase.clear();
    const int available =
        std::min(harmonyHistory.getSizeOfHistory(), harmonyRhythmHistory.getSizeOfRhythmHistory());
    const Range range = storedRange(number, available);
    harmonyPhrase.reserve(static_cast<size_t>(range.end - range.begin));
    for (long long p = range.begin; p < range.end; ++p) {
        const int position = static_cast<int>(p);
        harmonyPhrase.emplace_back(harmonyHistory.getElement(position).values,
                                   harmonyRhythmHistory.getRhythmicElement(position));
    }
}

void Structure::getRhythm(int number) {
    rhythmPhrase.clear();
    const Range range = storedRange(number, rhythmHistory.getSizeOfRhythmHistory());
    rhythmPhrase.reserve(static_cast<size_t>(range.end - range.begin));
    for (long long p = range.begin; p < range.end; ++p)
        rhythmPhrase.push_back(rhythmHistory.getRhythmicElement(static_cast<int>(p)));
}

void Structure::repeat(Loader loader, Structure& target) {
    if (loader == nullptr) return;
    (target.*loader)(getCurrentPhraseNumber());
}

// The phrase is reloaded from storage before it is scaled, so successive
// transpositions never accumulate.
void Structure::transpose(Loader loader, int number, double pitchFactor, double timeFactor,
                          Structure& target) {
    if (loader == nullptr) return;
    (target.*loader)(number);
    if (loader == &Structure::getMelody) {
        std::vector<std::pair<double, double>> scaled;
        scaled.reserve(melodyPhrase.size());
        for (const auto& [pitch, duration] : melodyPhrase)
            scaled.emplace_back(pitch * pitchFactor, duration * timeFactor);
        melodyPhrase = std::move(scaled);
    }
    if (loader == &Structure::getHarmony) {
        std::vector<std::pair<std::vector<double>, double>> scaled;
        scaled.reserve(harmonyPhrase.size());
        for (const auto& [chord, duration] : harmonyPhrase) {
            std::vector<double> notes;
            notes.reserve(chord.size());
            for (double note : chord) notes.push_back(note * pitchFactor);
            scaled.emplace_back(std::move(notes), duration * timeFactor);
        }
        harmonyPhrase = std::move(scaled);
    }
    if (loader == &Structure::getRhythm) {
        std::vector<double> scaled;
        scaled.reserve(rhythmPhrase.size());
        for (double duration : rhythmPhrase) scaled.push_back(duration * timeFactor);
        rhythmPhrase = std::move(scaled);
    }
}

int Structure::test(IntMember member, Structure& target) {
    if (member == nullptr) return 0;
    return (target.*member)(10);
}

int Structure::func(int x) { return clampToInt(static_cast<long long>(x) + 2); }
