// Phrase store of one formloom object: every recorded value in order, the
// committed phrases that cut that stream into numbered runs, and the
// playback lists that the object's clock reads.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "myHistory.h"

// One committed phrase. Its values are the `length` values that follow the
// values of all phrases committed before it.
struct Phrase {
    char letter = 0;
    int number = 0;
    int length = 0;
};

// The data types a store can be read out in.
enum class DataType { melody, harmony, rhythm };

// One recorded value: the pitch (melody), the chord's notes (harmony) or
// nothing (rhythm), and its duration.
struct StoredValue {
    std::vector<double> notes;
    double duration = 0.0;
};

class Structure {
public:
    // A loader: fills one playback list with the phrase of the given number.
    using Loader = void (Structure::*)(int);
    using IntMember = int (Structure::*)(int);

    Structure();
    explicit Structure(unsigned int historySize);
    ~Structure();

    void storeHarmony(std::vector<double> chord, double duration);
    void storeMelody(double pitch, double duration);
    void storeRhythm(double duration);

    void storeStructure(Phrase phrase);

    int getSize();
    int getCurrentPhraseNumber();
    char getCurrentPhraseLetter();
    void setCurrentPhraseNumber(int number);
    void setCurrentPhraseLetter(char letter);

    void erase();

    // Copies of the committed phrases, and of every value of one data type
    // in recorded order: the committed ones, then those recorded since.
    std::vector<Phrase> getPhrases() const;
    std::vector<StoredValue> getValues(DataType type) const;
    // How many values of one data type the store holds, committed or not.
    int getValueCount(DataType type) const;
    // Exchanges the phrases and recorded values with `other`; the playback
    // lists of both stay as they are.
    void swapContents(Structure& other) noexcept;
    // Single phrases cannot be removed; both forms leave the store as it is.
    void remove(int number);
    void remove(char letter);

    // (start, length) of the last phrase carrying the number or letter, or
    // (0, 0) when none does.
    std::pair<int, int> recall(int number);
    std::pair<int, int> recall(char letter);

    void getMelody(int number);
    void getHarmony(int number);
    void getRhythm(int number);

    void repeat(Loader loader, Structure& target);
    void transpose(Loader loader, int number, double pitchFactor, double timeFactor,
                   Structure& target);

    int test(IntMember member, Structure& target);
    int func(int x);

    // Read by the object's clock tick; they hold copies of stored values.
    std::vector<std::pair<std::vector<double>, double>> harmonyPhrase;
    std::vector<std::pair<double, double>> melodyPhrase;
    std::vector<double> rhythmPhrase;

private:
    // Positions [begin, end) of a phrase, kept wide so that no sum of
    // lengths, however large or negative, can overflow.
    struct Range {
        long long begin = 0;
        long long end = 0;
    };
    template <typename Key>
    static Range lookUp(const std::unordered_map<Key, Range>& ranges, Key key);
    // The range of phrase `number` cut down to positions 0 .. available - 1.
    Range storedRange(int number, int available) const;
    template <typename List, typename Read>
    static void copyRange(Range range, List& list, Read read);

    void initHistories(unsigned int historySize);

    char currentPhraseLetter = 0;
    int currentPhraseNumber = 0;
    std::vector<Phrase> phrases;
    History harmonyHistory;
    History melodyHistory;
    History rhythmHistory;
    History harmonyRhythmHistory;
    History melodyRhythmHistory;
    // Kept up to date by every commit, so that neither the committed total
    // nor the lookup of a phrase walks the phrase list. Each map holds the
    // range of the last phrase committed with that number or letter.
    long long committedTotal = 0;
    std::unordered_map<int, Range> rangeByNumber;
    std::unordered_map<char, Range> rangeByLetter;
};
