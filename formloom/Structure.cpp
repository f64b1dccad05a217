/*
 * Stores musical values as they are recorded and marks off runs of them as phrases. A melody or
 * harmony value is split over two histories, pitch or chord in one and duration in the other,
 * joined only by their shared position. Values are stored first; storeStructure then commits a
 * phrase by giving it the next stretch of positions, counted by a running total that both lookups
 * depend on. The get methods turn a phrase number back into positions and copy the values there
 * into a playback list, which repeat and transpose work through.
 */
#include "Structure.h"

#include <algorithm>
#include <climits>
#include <new>
#include <type_traits>

namespace {

const unsigned int kDefaultHistorySize = 10000;

// Totals are kept in long long but handed out as int, so a plain cast could wrap to a wrong sign.
// With a 32-bit int, 3000000000 comes out as 2147483647.
int clampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

Structure::Structure() { initHistories(kDefaultHistorySize); }

Structure::Structure(unsigned int historySize) { initHistories(historySize); }

Structure::~Structure() = default;

void Structure::initHistories(unsigned int historySize) {
    harmonyHistory.setSizeOfHistory(historySize);
    melodyHistory.setSizeOfHistory(historySize);
    rhythmHistory.setSizeOfHistory(historySize);
    harmonyRhythmHistory.setSizeOfHistory(historySize);
    melodyRhythmHistory.setSizeOfHistory(historySize);
}

// A value and its duration go into two histories, which must stay in step:
// when the second cannot take its half, the first gives its half back.
void Structure::storeHarmony(std::vector<double> chord, double duration) {
    harmonyHistory.addElement(chord, 1.0);
    try {
        harmonyRhythmHistory.addRhythmElement(duration);
    } catch (const std::bad_alloc&) {
        harmonyHistory.removeCurrentElement();
        throw;
    }
}

void Structure::storeMelody(double pitch, double duration) {
    melodyHistory.addElement(pitch);
    try {
        melodyRhythmHistory.addRhythmElement(duration);
    } catch (const std::bad_alloc&) {
        melodyHistory.removeCurrentMelodyElement();
        throw;
    }
}

void Structure::storeRhythm(double duration) { rhythmHistory.addRhythmElement(duration); }

// The phrase list and both lookups change together or not at all: the
// entries are made first, and a failure takes back those already made.
void Structure::storeStructure(Phrase phrase) {
    // The range is half-open, and each phrase starts where the previous one ended: lengths 2 and
    // then 3 give 0 to 2 and 2 to 5.
    const Range range{committedTotal, committedTotal + phrase.length};
    phrases.push_back(phrase);
    std::pair<std::unordered_map<int, Range>::iterator, bool> byNumber{rangeByNumber.end(), false};
    try {
        // For a number already in use, try_emplace keeps the old entry and reports false, so the
        // earlier range survives until nothing can fail any more.
        byNumber = rangeByNumber.try_emplace(phrase.number);
        rangeByLetter[phrase.letter] = range;
    } catch (const std::bad_alloc&) {
        // Erase only an entry made by this call; an older phrase with the same number must keep
        // its range.
        if (byNumber.second) rangeByNumber.erase(byNumber.first);
        phrases.pop_back();
        throw;
    }
    // Nothing from here on allocates, so the commit can no longer fail halfway. A reused number
    // now leads to the newest range, though both phrases stay in the list.
    byNumber.first->second = range;
    committedTotal = range.end;
}

// Counts committed positions only; values stored since the last commit are not included.
int Structure::getSize() { return clampToInt(committedTotal); }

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

// Positions start again at 0, so the total, the lookups and the histories have to be emptied
// together. The playback lists are not touched.
void Structure::erase() {
    phrases.clear();
    committedTotal = 0;
    rangeByNumber.clear();
    rangeByLetter.clear();
    harmonyHistory.deleteHistory();
    melodyHistory.deleteHistory();
    rhythmHistory.deleteHistory();
    harmonyRhythmHistory.deleteHistory();
    melodyRhythmHistory.deleteHistory();
}

void Structure::remove(int) {}

void Structure::remove(char) {}

std::vector<Phrase> Structure::getPhrases() const { return phrases; }

// For paired histories the smaller size counts, since a position is usable only when both halves
// exist.
int Structure::getValueCount(DataType type) const {
    switch (type) {
        case DataType::melody:
            return std::min(melodyHistory.getSizeOfMelodyHistory(), melodyRhythmHistory.getSizeOfRhythmHistory());
        case DataType::harmony:
            return std::min(harmonyHistory.getSizeOfHistory(), harmonyRhythmHistory.getSizeOfRhythmHistory());
        case DataType::rhythm: return rhythmHistory.getSizeOfRhythmHistory();
    }
    return 0;
}

// The total and the lookups must travel with the histories, because their ranges are positions in
// those histories. The playback lists stay with their own object.
void Structure::swapContents(Structure& other) noexcept {
    std::swap(currentPhraseLetter, other.currentPhraseLetter);
    std::swap(currentPhraseNumber, other.currentPhraseNumber);
    phrases.swap(other.phrases);
    harmonyHistory.swap(other.harmonyHistory);
    melodyHistory.swap(other.melodyHistory);
    rhythmHistory.swap(other.rhythmHistory);
    harmonyRhythmHistory.swap(other.harmonyRhythmHistory);
    melodyRhythmHistory.swap(other.melodyRhythmHistory);
    std::swap(committedTotal, other.committedTotal);
    rangeByNumber.swap(other.rangeByNumber);
    rangeByLetter.swap(other.rangeByLetter);
}

// Returns uncommitted values too, as it goes by history size and not by phrases. A rhythm value
// has an empty list of notes and only a duration.
std::vector<StoredValue> Structure::getValues(DataType type) const {
    std::vector<StoredValue> values;
    if (type == DataType::melody) {
        const int count =
            std::min(melodyHistory.getSizeOfMelodyHistory(), melodyRhythmHistory.getSizeOfRhythmHistory());
        values.reserve(static_cast<size_t>(count));
        for (int p = 0; p < count; ++p)
            values.push_back({{melodyHistory.getMelodyElement(p)}, melodyRhythmHistory.getRhythmicElement(p)});
    } else if (type == DataType::harmony) {
        const int count =
            std::min(harmonyHistory.getSizeOfHistory(), harmonyRhythmHistory.getSizeOfRhythmHistory());
        values.reserve(static_cast<size_t>(count));
        for (int p = 0; p < count; ++p)
            values.push_back({harmonyHistory.getElement(p).values, harmonyRhythmHistory.getRhythmicElement(p)});
    } else {
        const int count = rhythmHistory.getSizeOfRhythmHistory();
        values.reserve(static_cast<size_t>(count));
        for (int p = 0; p < count; ++p) values.push_back({{}, rhythmHistory.getRhythmicElement(p)});
    }
    return values;
}

template <typename Key>
Structure::Range Structure::lookUp(const std::unordered_map<Key, Range>& ranges, Key key) {
    // Uses find because operator[] would add an entry for an unknown key; such a key gives a
    // default Range.
    const auto found = ranges.find(key);
    return found == ranges.end() ? Range{} : found->second;
}

// Returns the start position and the length, not the end: a range of 2 to 5 gives 2 and 3. The
// range is not cut to what is stored.
std::pair<int, int> Structure::recall(int number) {
    const Range range = lookUp(rangeByNumber, number);
    return {clampToInt(range.begin), clampToInt(range.end - range.begin)};
}

std::pair<int, int> Structure::recall(char letter) {
    const Range range = lookUp(rangeByLetter, letter);
    return {clampToInt(range.begin), clampToInt(range.end - range.begin)};
}

// Phrase lengths are taken on trust at commit, so a range may reach before
// position 0 or past the stored values; only stored positions are read.
Structure::Range Structure::storedRange(int number, int available) const {
    // With 10 values available, -2 to 3 becomes 0 to 3, and 8 to 12 becomes 8 to 10.
    Range range = lookUp(rangeByNumber, number);
    range.begin = std::max(range.begin, 0LL);
    range.end = std::min<long long>(range.end, available);
    // A range wholly past the end, such as 12 to 15 with 10 available, is now 12 to 10. It is made
    // empty here, as copyRange would turn a negative length into a huge size_t.
    if (range.end < range.begin) range.end = range.begin;
    return range;
}

// Fills `list` with read(p) for every position p of the range, in order,
// or, when memory runs out, leaves it as it was: values that copy without
// allocating go into the list once it has room for all of them, the others
// (chords) into a copy made aside.
template <typename List, typename Read>
void Structure::copyRange(Range range, List& list, Read read) {
    const size_t count = static_cast<size_t>(range.end - range.begin);
    if constexpr (std::is_nothrow_copy_constructible_v<typename List::value_type>) {
        if (list.capacity() < count) {
            // The reserve may throw, so it is done on a separate list while the old one is still
            // whole.
            List room;
            room.reserve(count);
            list.swap(room);
        }
        // Clearing keeps the capacity, so the push_backs below never allocate.
        list.clear();
        for (long long p = range.begin; p < range.end; ++p) list.push_back(read(static_cast<int>(p)));
    } else {
        List copy;
        copy.reserve(count);
        for (long long p = range.begin; p < range.end; ++p) copy.push_back(read(static_cast<int>(p)));
        // The swap cannot fail, and the old contents are freed with the copy.
        list.swap(copy);
    }
}

void Structure::getMelody(int number) {
    const int available =
        std::min(melodyHistory.getSizeOfMelodyHistory(), melodyRhythmHistory.getSizeOfRhythmHistory());
    copyRange(storedRange(number, available), melodyPhrase, [this](int p) {
        return std::make_pair(melodyHistory.getMelodyElement(p), melodyRhythmHistory.getRhythmicElement(p));
    });
}

void Structure::getHarmony(int number) {
    const int available =
        std::min(harmonyHistory.getSizeOfHistory(), harmonyRhythmHistory.getSizeOfRhythmHistory());
    copyRange(storedRange(number, available), harmonyPhrase, [this](int p) {
        return std::make_pair(harmonyHistory.getElement(p).values, harmonyRhythmHistory.getRhythmicElement(p));
    });
}

void Structure::getRhythm(int number) {
    copyRange(storedRange(number, rhythmHistory.getSizeOfRhythmHistory()), rhythmPhrase,
              [this](int p) { return rhythmHistory.getRhythmicElement(p); });
}

void Structure::repeat(Loader loader, Structure& target) {
    if (loader == nullptr) return;
    (target.*loader)(getCurrentPhraseNumber());
}

// The phrase is reloaded from storage before it is scaled, so successive
// transpositions never accumulate. The loaded copy is scaled in place.
void Structure::transpose(Loader loader, int number, double pitchFactor, double timeFactor,
                          Structure& target) {
    if (loader == nullptr) return;
    (target.*loader)(number);
    // The loader pointer also selects which list to scale; a loader that matches none of the three
    // scales nothing. With factors 1.5 and 2, pitch 60 and duration 250 become 90 and 500.
    if (loader == &Structure::getMelody)
        for (auto& [pitch, duration] : melodyPhrase) {
            pitch *= pitchFactor;
            duration *= timeFactor;
        }
    if (loader == &Structure::getHarmony)
        for (auto& [chord, duration] : harmonyPhrase) {
            for (double& note : chord) note *= pitchFactor;
            duration *= timeFactor;
        }
    // A rhythm has no pitch, so pitchFactor is ignored here.
    if (loader == &Structure::getRhythm)
        for (double& duration : rhythmPhrase) duration *= timeFactor;
}

// Calls the member with the fixed argument 10, so passing func gives 12; a null member gives 0.
int Structure::test(IntMember member, Structure& target) {
    if (member == nullptr) return 0;
    return (target.*member)(10);
}

// Widening before the addition avoids signed overflow: INT_MAX gives INT_MAX.
int Structure::func(int x) { return clampToInt(static_cast<long long>(x) + 2); }
