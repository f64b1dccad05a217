// The phrase store: recording, commit, lookup, loading, repeat, transpose.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Structure.h"
#include "phrase_record.h"

namespace {

using MelodyList = std::vector<std::pair<double, double>>;
using HarmonyList = std::vector<std::pair<std::vector<double>, double>>;
using RhythmList = std::vector<double>;


// Value k of each kind is derived from k, so any position mix-up shows.
double pitchAt(int k) { return 60.0 + k; }
// Durations step by 10 and pitches by 1, so k = 3 gives pitch 63, duration 130, rhythm 1003 and
// chord {3, 6, 9, 12}. These are small whole numbers that a double holds exactly, which is why the
// tests can compare with plain equality.
double durationAt(int k) { return 100.0 + 10.0 * k; }
double rhythmAt(int k) { return 1000.0 + k; }
std::vector<double> chordAt(int k) { return {1.0 * k, 2.0 * k, 3.0 * k, 4.0 * k}; }

// Records values first .. first + count - 1 of all three kinds in step.
void recordAll(Structure& s, int first, int count) {
    // A count of 0 records nothing; the bounds tests use that for a store with phrases but no
    // values. Nothing is committed here, so a caller must add the phrase itself with
    // storeStructure.
    for (int k = first; k < first + count; ++k) {
        s.storeMelody(pitchAt(k), durationAt(k));
        s.storeHarmony(chordAt(k), durationAt(k));
        s.storeRhythm(rhythmAt(k));
    }
}

// Builds the expected playback list from the formulas alone, without reading the store. `first` is
// the k passed to recordAll, not a position in the store: after an erase, values recorded from k =
// 20 sit at position 0 but are still expected as melodyValues(20, n).
MelodyList melodyValues(int first, int count) {
    MelodyList list;
    for (int k = first; k < first + count; ++k) list.emplace_back(pitchAt(k), durationAt(k));
    return list;
}

HarmonyList harmonyValues(int first, int count) {
    HarmonyList list;
    for (int k = first; k < first + count; ++k) list.emplace_back(chordAt(k), durationAt(k));
    return list;
}

RhythmList rhythmValues(int first, int count) {
    RhythmList list;
    for (int k = first; k < first + count; ++k) list.push_back(rhythmAt(k));
    return list;
}

// Three phrases over nine recorded values of each kind: 1 = [0, 3),
// 2 = [3, 5), 3 = [5, 9).
class ThreePhrases : public ::testing::Test {
protected:
    // gtest builds a new fixture object for every test and calls this before the body, so a test
    // may overwrite playback lists or commit phrases without affecting the next one.
    void SetUp() override {
        recordAll(s, 0, 9);
        s.storeStructure(phraseRecord(1, 3));
        s.storeStructure(phraseRecord(2, 2));
        s.storeStructure(phraseRecord(3, 4));
    }
    Structure s;
};

TEST(StructureStore, NewStoreIsEmpty) {
    Structure s;
    EXPECT_EQ(s.getSize(), 0);
    // Number 0 and letter 0 are what the getters report while there is no phrase, which is why
    // repeat on an empty store asks for phrase 0.
    EXPECT_EQ(s.getCurrentPhraseNumber(), 0);
    EXPECT_EQ(s.getCurrentPhraseLetter(), 0);
    EXPECT_TRUE(s.melodyPhrase.empty());
    EXPECT_TRUE(s.harmonyPhrase.empty());
    EXPECT_TRUE(s.rhythmPhrase.empty());
}

TEST(StructureStore, SizeCountsCommittedValuesOnly) {
    Structure s;
    recordAll(s, 0, 3);
    EXPECT_EQ(s.getSize(), 0);
    s.storeStructure(phraseRecord(1, 3));
    // These two values stay uncommitted, so the size must remain 3 until the next commit raises it
    // to 3 + 2 = 5.
    recordAll(s, 3, 2);
    EXPECT_EQ(s.getSize(), 3);
    s.storeStructure(phraseRecord(2, 2));
    EXPECT_EQ(s.getSize(), 5);
}

// The size is the sum of the phrase lengths, not of the values stored: no value is recorded here
// at all. Twice INT_MAX does not fit in an int, and signed overflow is undefined, so the sum has
// to stop at INT_MAX.
TEST(StructureStore, SizeOfHugeLengthsSaturates) {
    Structure s;
    s.storeStructure(phraseRecord(1, INT_MAX));
    s.storeStructure(phraseRecord(2, INT_MAX));
    EXPECT_EQ(s.getSize(), INT_MAX);
}

TEST(StructureStore, CurrentNumberAndLetterFollowTheLastPhrase) {
    Structure s;
    s.storeStructure(phraseRecord(1, 1, 'A'));
    s.storeStructure(phraseRecord(2, 1, 'B'));
    // What the two setters write does not last. The getters answer from the last committed phrase,
    // so 7 and 'Z' are gone by the time they are read.
    s.setCurrentPhraseNumber(7);
    s.setCurrentPhraseLetter('Z');
    EXPECT_EQ(s.getCurrentPhraseNumber(), 2);
    EXPECT_EQ(s.getCurrentPhraseLetter(), 'B');
    // Numbers are not checked for being new or ascending.
    s.storeStructure(phraseRecord(1, 1));
    // The newest commit decides, even though number 1 is lower than 2 and already in use. Its
    // letter is 0 because phraseRecord was called without one.
    EXPECT_EQ(s.getCurrentPhraseNumber(), 1);
    EXPECT_EQ(s.getCurrentPhraseLetter(), 0);
}

// The expected range is a pair of first position and count, not first and end: phrase 2 covers
// positions 3 and 4 and is written {3, 2}.
struct NumberCase {
    int number;
    std::pair<int, int> range;
};

TEST_F(ThreePhrases, RecallByNumber) {
    // Numbers that match no phrase, including 0, negative ones and INT_MAX, give {0, 0}. Phrase 1
    // also starts at 0, so it is the count of 0 that marks a miss.
    const NumberCase cases[] = {
        {1, {0, 3}}, {2, {3, 2}}, {3, {5, 4}}, {4, {0, 0}}, {0, {0, 0}}, {-1, {0, 0}},
        {INT_MAX, {0, 0}},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(s.recall(c.number), c.range) << "phrase " << c.number;
}

TEST(StructureRecall, LastMatchWins) {
    struct Case {
        std::vector<Phrase> phrases;
        int number;
        char letter;
        std::pair<int, int> byNumber;
        std::pair<int, int> byLetter;
    };
    // Number and letter are looked up independently. In the second case the phrases start at 0, 2
    // and 4: number 2 gives {2, 2}, while letter 'A' matches the first and third and the later one
    // wins with {4, 2}. The first case shows that letter 0 is matched like any other letter, so it
    // finds phrases stored without one.
    const Case cases[] = {
        {{phraseRecord(1, 3), phraseRecord(1, 2)}, 1, 0, {3, 2}, {3, 2}},
        {{phraseRecord(1, 2, 'A'), phraseRecord(2, 2, 'B'), phraseRecord(3, 2, 'A')}, 2, 'A', {2, 2}, {4, 2}},
        {{phraseRecord(1, 2, 'A'), phraseRecord(2, 2, 'B'), phraseRecord(3, 2, 'A')}, 9, 'C', {0, 0}, {0, 0}},
        {{phraseRecord(5, 4, 'x'), phraseRecord(6, 1, 'y')}, 6, 'x', {4, 1}, {0, 4}},
        {{}, 0, 0, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        Structure s;
        for (const Phrase& p : c.phrases) s.storeStructure(p);
        EXPECT_EQ(s.recall(c.number), c.byNumber) << "number " << c.number;
        // The argument type picks the overload: a char looks up by letter, an int by number.
        // Storing the letter as an int in Case would silently test the number lookup twice.
        EXPECT_EQ(s.recall(c.letter), c.byLetter) << "letter " << static_cast<int>(c.letter);
    }
}

// Sizes and ranges are kept up to date at each commit; an erase must drop
// them with the phrases, or phrases committed afterwards are misplaced.
TEST(StructureRecall, EraseStartsSizesAndRangesAgain) {
    Structure s;
    recordAll(s, 0, 5);
    s.storeStructure(phraseRecord(1, 3, 'A'));
    s.storeStructure(phraseRecord(2, 2, 'B'));
    s.erase();
    EXPECT_EQ(s.getSize(), 0);
    EXPECT_EQ(s.recall(2), std::make_pair(0, 0));
    EXPECT_EQ(s.recall('B'), std::make_pair(0, 0));
    // Recording restarts at k = 10 so that old and new values cannot be confused. If the earlier
    // total of 5 survived the erase, the new phrase 1 would start at position 5 instead of 0.
    recordAll(s, 10, 3);
    s.storeStructure(phraseRecord(1, 1, 'B'));
    s.storeStructure(phraseRecord(2, 2));
    EXPECT_EQ(s.getSize(), 3);
    EXPECT_EQ(s.recall(1), std::make_pair(0, 1));
    EXPECT_EQ(s.recall(2), std::make_pair(1, 2));
    EXPECT_EQ(s.recall('B'), std::make_pair(0, 1));
    s.getRhythm(2);
    // Phrase 2 starts at position 1 of the new recording, which holds value k = 10 + 1 = 11.
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(11, 2));
}

TEST(StructureStore, PhrasesAndValuesComeOutAsCopies) {
    Structure s;
    recordAll(s, 0, 3);
    s.storeStructure(phraseRecord(1, 2, 'A'));
    const std::vector<Phrase> phrases = s.getPhrases();
    ASSERT_EQ(phrases.size(), 1u);
    EXPECT_EQ(phrases[0].number, 1);
    EXPECT_EQ(phrases[0].length, 2);
    EXPECT_EQ(phrases[0].letter, 'A');
    // Committed and uncommitted values alike, in recorded order.
    const std::vector<StoredValue> melody = s.getValues(DataType::melody);
    // Three values come back although the phrase covers two. The assertion also guards the
    // indexing below, since a shorter vector would be read out of bounds.
    ASSERT_EQ(melody.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // A melody value is returned in the same form as a chord, with its pitch as the single
        // entry of `notes`.
        EXPECT_EQ(melody[k].notes, std::vector<double>{pitchAt(k)});
        EXPECT_EQ(melody[k].duration, durationAt(k));
    }
    EXPECT_EQ(s.getValues(DataType::harmony)[2].notes, chordAt(2));
    // A rhythm value has its number in `duration`, not in `notes`.
    EXPECT_EQ(s.getValues(DataType::rhythm)[1].duration, rhythmAt(1));
}

TEST(StructureRecall, PhraseBeyondIntPositionsSaturates) {
    Structure s;
    s.storeStructure(phraseRecord(1, INT_MAX));
    s.storeStructure(phraseRecord(2, INT_MAX));
    s.storeStructure(phraseRecord(3, 5));
    // The true start would be twice INT_MAX, so it is held at INT_MAX while the length stays 5.
    // Adding first and count of such a range in int would overflow.
    EXPECT_EQ(s.recall(3), std::make_pair(INT_MAX, 5));
}

// What each playback list holds after a load, as (melody, harmony, rhythm)
// sizes, so that a loader writing the wrong list or two lists shows.
struct LoaderCase {
    const char* name;
    // A pointer to a member function taking the phrase number, so one table can drive all three
    // loaders through the same call.
    Structure::Loader loader;
    int number;
    size_t melody, harmony, rhythm;
};

TEST_F(ThreePhrases, EachLoaderFillsOnlyItsOwnList) {
    const LoaderCase cases[] = {
        {"melody 2", &Structure::getMelody, 2, 2, 4, 4},
        {"harmony 2", &Structure::getHarmony, 2, 4, 2, 4},
        {"rhythm 2", &Structure::getRhythm, 2, 4, 4, 2},
        {"melody missing", &Structure::getMelody, 9, 0, 4, 4},
        {"harmony missing", &Structure::getHarmony, 0, 4, 0, 4},
        {"rhythm missing", &Structure::getRhythm, -3, 4, 4, 0},
    };
    for (const LoaderCase& c : cases) {
        // Reloading phrase 3 puts four values in every list before each case. A size of 4
        // afterwards means the list was left alone, while 2 or 0 means it was written, since
        // phrase 2 has two values and a missing phrase has none.
        s.getMelody(3);
        s.getHarmony(3);
        s.getRhythm(3);
        (s.*c.loader)(c.number);
        EXPECT_EQ(s.melodyPhrase.size(), c.melody) << c.name;
        EXPECT_EQ(s.harmonyPhrase.size(), c.harmony) << c.name;
        EXPECT_EQ(s.rhythmPhrase.size(), c.rhythm) << c.name;
    }
}

TEST_F(ThreePhrases, LoadersGiveThePhraseInRecordedOrder) {
    // The three ranges adjoin and differ in length, so a start or an end that is off by one gives
    // a different list for at least one phrase.
    const struct {
        int number, first, count;
    } cases[] = {{1, 0, 3}, {2, 3, 2}, {3, 5, 4}};
    for (const auto& c : cases) {
        s.getMelody(c.number);
        s.getHarmony(c.number);
        s.getRhythm(c.number);
        EXPECT_EQ(s.melodyPhrase, melodyValues(c.first, c.count)) << "phrase " << c.number;
        EXPECT_EQ(s.harmonyPhrase, harmonyValues(c.first, c.count)) << "phrase " << c.number;
        EXPECT_EQ(s.rhythmPhrase, rhythmValues(c.first, c.count)) << "phrase " << c.number;
    }
}

TEST(StructureStore, ValuesAreStoredUnchanged) {
    const double inf = std::numeric_limits<double>::infinity();
    // Five notes, where the other tests use four, with a negative, a huge and a zero note among
    // them: the store must not assume a chord size or limit the range of a note.
    const std::vector<double> chord = {60.123456789, -64.5, 1e300, 0.0, 72.25};
    Structure s;
    s.storeMelody(60.123456789, 0.3333333333);
    s.storeMelody(-1e-300, -inf);
    s.storeHarmony(chord, 250.0);
    // The same chord and duration are recorded twice on purpose. Equal neighbours must stay two
    // values, or phrase 1 would come up one short.
    s.storeHarmony(chord, 250.0);
    s.storeRhythm(1e200);
    s.storeRhythm(-7.75);
    s.storeStructure(phraseRecord(1, 2));
    s.getMelody(1);
    s.getHarmony(1);
    s.getRhythm(1);
    EXPECT_EQ(s.melodyPhrase, (MelodyList{{60.123456789, 0.3333333333}, {-1e-300, -inf}}));
    // A chord keeps all its notes, and the 1.0 stored beside it never shows.
    EXPECT_EQ(s.harmonyPhrase, (HarmonyList{{chord, 250.0}, {chord, 250.0}}));
    EXPECT_EQ(s.rhythmPhrase, (RhythmList{1e200, -7.75}));
}

TEST(StructureStore, NanDurationIsStoredAsNan) {
    Structure s;
    s.storeMelody(60.0, std::nan(""));
    s.storeStructure(phraseRecord(1, 1));
    s.getMelody(1);
    // The size is asserted first because the next line indexes element 0. NaN compares unequal to
    // itself, so isnan is needed in place of EXPECT_EQ.
    ASSERT_EQ(s.melodyPhrase.size(), 1u);
    EXPECT_TRUE(std::isnan(s.melodyPhrase[0].second));
}

TEST(StructureStore, EraseEmptiesStoreButKeepsPlaybackLists) {
    Structure s;
    recordAll(s, 0, 5);
    s.storeStructure(phraseRecord(1, 3));
    s.storeStructure(phraseRecord(2, 2));
    // Different phrases are loaded into the lists, so that after the erase each list can be told
    // apart: phrase 2 is values 3 and 4, phrase 1 is values 0 to 2.
    s.getMelody(2);
    s.getHarmony(1);
    s.getRhythm(2);
    s.erase();
    EXPECT_EQ(s.getSize(), 0);
    EXPECT_EQ(s.getCurrentPhraseNumber(), 0);
    EXPECT_EQ(s.recall(1), std::make_pair(0, 0));
    EXPECT_EQ(s.melodyPhrase, melodyValues(3, 2));
    EXPECT_EQ(s.harmonyPhrase, harmonyValues(0, 3));
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(3, 2));

    // Positions start again at 0: the new phrase 1 holds only new values.
    recordAll(s, 20, 2);
    s.storeStructure(phraseRecord(1, 2));
    s.getMelody(1);
    s.getHarmony(1);
    s.getRhythm(1);
    EXPECT_EQ(s.melodyPhrase, melodyValues(20, 2));
    EXPECT_EQ(s.harmonyPhrase, harmonyValues(20, 2));
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(20, 2));
}

TEST(StructureStore, EraseClearsUncommittedValuesToo) {
    Structure s;
    recordAll(s, 0, 3);
    s.erase();
    // A phrase that counts values stored before the erase finds none.
    s.storeStructure(phraseRecord(1, 3));
    s.getMelody(1);
    s.getHarmony(1);
    s.getRhythm(1);
    EXPECT_TRUE(s.melodyPhrase.empty());
    EXPECT_TRUE(s.harmonyPhrase.empty());
    EXPECT_TRUE(s.rhythmPhrase.empty());
}

TEST_F(ThreePhrases, RemoveChangesNothing) {
    s.getMelody(1);
    s.getHarmony(2);
    s.getRhythm(3);
    s.remove(1);
    s.remove('A');
    // The cast selects the overload that takes a letter; a plain 0 is an int and would select the
    // one that takes a number.
    s.remove(static_cast<char>(0));
    EXPECT_EQ(s.getSize(), 9);
    EXPECT_EQ(s.getCurrentPhraseNumber(), 3);
    EXPECT_EQ(s.recall(1), std::make_pair(0, 3));
    EXPECT_EQ(s.melodyPhrase, melodyValues(0, 3));
    EXPECT_EQ(s.harmonyPhrase, harmonyValues(3, 2));
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(5, 4));
    // Loading phrase 1 again shows that it can still be reached after remove(1), beyond the
    // untouched counts and lists.
    s.getRhythm(1);
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(0, 3));
}

TEST(StructureRepeat, LoadsTheLastCommittedPhrase) {
    Structure s;
    recordAll(s, 0, 10);
    // The phrases cover [0, 4), [4, 7) and [7, 10). Choosing the highest number, 5, would load
    // values 4 to 6 instead of 7 to 9.
    s.storeStructure(phraseRecord(1, 4));
    s.storeStructure(phraseRecord(5, 3));
    s.storeStructure(phraseRecord(2, 3));  // last committed, though not the highest
    s.repeat(&Structure::getMelody, s);
    s.repeat(&Structure::getHarmony, s);
    s.repeat(&Structure::getRhythm, s);
    EXPECT_EQ(s.melodyPhrase, melodyValues(7, 3));
    EXPECT_EQ(s.harmonyPhrase, harmonyValues(7, 3));
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(7, 3));
}

TEST(StructureRepeat, OnEmptyStoreEmptiesTheList) {
    // The target's lists are filled first, so that finding them empty afterwards proves the loader
    // ran and replaced them.
    Structure filled;
    recordAll(filled, 0, 2);
    filled.storeStructure(phraseRecord(1, 2));
    filled.getMelody(1);
    filled.getHarmony(1);
    filled.getRhythm(1);
    Structure empty;
    const Structure::Loader loaders[] = {&Structure::getMelody, &Structure::getHarmony,
                                         &Structure::getRhythm};
    // The empty store supplies phrase number 0, which `filled` does not contain, so each loader
    // clears its list in `filled` as it does for any missing phrase.
    for (Structure::Loader loader : loaders) empty.repeat(loader, filled);
    EXPECT_TRUE(filled.melodyPhrase.empty());
    EXPECT_TRUE(filled.harmonyPhrase.empty());
    EXPECT_TRUE(filled.rhythmPhrase.empty());
}

TEST(StructureRepeat, NumberComesFromCallerListFromTarget) {
    Structure numbers;
    numbers.storeStructure(phraseRecord(2, 1));
    Structure target;
    recordAll(target, 0, 5);
    target.storeStructure(phraseRecord(1, 3));
    target.storeStructure(phraseRecord(2, 2));
    // A last phrase of length 0 separates the two stores' numbers: using the target's own current
    // number, 3, would load an empty list, while number 2 from `numbers` loads values 3 and 4.
    target.storeStructure(phraseRecord(3, 0));
    numbers.repeat(&Structure::getRhythm, target);
    EXPECT_EQ(target.rhythmPhrase, rhythmValues(3, 2));
    EXPECT_TRUE(numbers.rhythmPhrase.empty());
}

TEST(StructureRepeat, NullLoaderDoesNothing) {
    Structure s;
    recordAll(s, 0, 2);
    s.storeStructure(phraseRecord(1, 2));
    s.getMelody(1);
    s.repeat(nullptr, s);
    // Calling through a null member pointer is undefined, so both functions have to test for it
    // first. The list loaded before must come through neither emptied nor scaled by 2.
    s.transpose(nullptr, 1, 2.0, 2.0, s);
    EXPECT_EQ(s.melodyPhrase, melodyValues(0, 2));
}

// One phrase of each kind, all with number 1, in three separate stores.
struct Stored {
    // Separate stores let the kinds differ in length, as with two melody values and three rhythm
    // values. In a shared store one phrase length would have to serve them all.
    Structure melody, harmony, rhythm;
    Stored(const MelodyList& m, const HarmonyList& h, const RhythmList& r) {
        for (const auto& [pitch, duration] : m) melody.storeMelody(pitch, duration);
        for (const auto& [chord, duration] : h) harmony.storeHarmony(chord, duration);
        for (double duration : r) rhythm.storeRhythm(duration);
        // The length is taken from the list just recorded, so phrase 1 covers exactly what was
        // stored. An empty list gives a phrase of length 0.
        melody.storeStructure(phraseRecord(1, static_cast<int>(m.size())));
        harmony.storeStructure(phraseRecord(1, static_cast<int>(h.size())));
        rhythm.storeStructure(phraseRecord(1, static_cast<int>(r.size())));
    }
};

TEST(StructureTranspose, ScalesEachDataTypeInThePlaybackListOnly) {
    const MelodyList melody = {{440, 500}, {660, 250}};
    const HarmonyList harmony = {{{60, 64, 67, 72}, 400}, {{1, 2, 3, 4}, 0}};
    const RhythmList rhythm = {100, 200, 300};
    struct Case {
        double pitch, time;
        MelodyList melody;
        HarmonyList harmony;
        RhythmList rhythm;
    };
    // The first factor multiplies notes and the second durations, so rhythm follows the second
    // alone. With factors 0.5 and 2 the chord note 67 becomes 33.5 and its duration 400 becomes
    // 800. Negative factors are applied as given, without clamping. EXPECT_EQ treats -0.0 and 0.0
    // as equal, so the sign of that zero is not checked.
    const Case cases[] = {
        {2, 0.5, {{880, 250}, {1320, 125}}, {{{120, 128, 134, 144}, 200}, {{2, 4, 6, 8}, 0}}, {50, 100, 150}},
        {0.5, 2, {{220, 1000}, {330, 500}}, {{{30, 32, 33.5, 36}, 800}, {{0.5, 1, 1.5, 2}, 0}}, {200, 400, 600}},
        {3, 1.5, {{1320, 750}, {1980, 375}}, {{{180, 192, 201, 216}, 600}, {{3, 6, 9, 12}, 0}}, {150, 300, 450}},
        {1, 1, melody, harmony, rhythm},
        {0, -1, {{0, -500}, {0, -250}}, {{{0, 0, 0, 0}, -400}, {{0, 0, 0, 0}, -0.0}}, {-100, -200, -300}},
    };
    for (const Case& c : cases) {
        Stored s(melody, harmony, rhythm);
        // The store appears twice because the object called and the target are separate
        // parameters; here both are the same store.
        s.melody.transpose(&Structure::getMelody, 1, c.pitch, c.time, s.melody);
        s.harmony.transpose(&Structure::getHarmony, 1, c.pitch, c.time, s.harmony);
        s.rhythm.transpose(&Structure::getRhythm, 1, c.pitch, c.time, s.rhythm);
        EXPECT_EQ(s.melody.melodyPhrase, c.melody) << c.pitch << " " << c.time;
        EXPECT_EQ(s.harmony.harmonyPhrase, c.harmony) << c.pitch << " " << c.time;
        EXPECT_EQ(s.rhythm.rhythmPhrase, c.rhythm) << c.pitch << " " << c.time;
        // Loading again gives the stored, unscaled phrase.
        s.melody.getMelody(1);
        s.harmony.getHarmony(1);
        s.rhythm.getRhythm(1);
        EXPECT_EQ(s.melody.melodyPhrase, melody);
        EXPECT_EQ(s.harmony.harmonyPhrase, harmony);
        EXPECT_EQ(s.rhythm.rhythmPhrase, rhythm);
    }
}

TEST(StructureTranspose, NeverAccumulates) {
    Stored s({{440, 500}, {660, 250}}, {{{60, 64, 67, 72}, 400}}, {100, 200});
    s.melody.transpose(&Structure::getMelody, 1, 2, 2, s.melody);
    // Every transpose loads the stored phrase afresh before scaling. Pitch 440 therefore ends as
    // 440 * 3 = 1320 and duration 500 as 500 * 0.5 = 250; scaling the earlier result would give
    // 2640 and 500.
    s.melody.transpose(&Structure::getMelody, 1, 3, 0.5, s.melody);
    s.harmony.transpose(&Structure::getHarmony, 1, 2, 2, s.harmony);
    s.harmony.transpose(&Structure::getHarmony, 1, 3, 0.5, s.harmony);
    s.rhythm.transpose(&Structure::getRhythm, 1, 2, 2, s.rhythm);
    s.rhythm.transpose(&Structure::getRhythm, 1, 3, 0.5, s.rhythm);
    EXPECT_EQ(s.melody.melodyPhrase, (MelodyList{{1320, 250}, {1980, 125}}));
    EXPECT_EQ(s.harmony.harmonyPhrase, (HarmonyList{{{180, 192, 201, 216}, 200}}));
    EXPECT_EQ(s.rhythm.rhythmPhrase, (RhythmList{50, 100}));
}

TEST(StructureTranspose, ProducesNanFromZeroTimesInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    Stored s({{60, inf}}, {}, {inf, 5});
    // Infinity times 0 is NaN under IEEE arithmetic, and it is passed on rather than replaced. The
    // finite rhythm value beside it becomes 5 * 0 = 0, so one NaN does not spread to its
    // neighbour.
    s.melody.transpose(&Structure::getMelody, 1, 1, 0, s.melody);
    s.rhythm.transpose(&Structure::getRhythm, 1, 1, 0, s.rhythm);
    ASSERT_EQ(s.melody.melodyPhrase.size(), 1u);
    EXPECT_TRUE(std::isnan(s.melody.melodyPhrase[0].second));
    ASSERT_EQ(s.rhythm.rhythmPhrase.size(), 2u);
    EXPECT_TRUE(std::isnan(s.rhythm.rhythmPhrase[0]));
    EXPECT_EQ(s.rhythm.rhythmPhrase[1], 0.0);
}

TEST(StructureTranspose, MissingPhraseEmptiesTheList) {
    Stored s({{440, 500}}, {{{60, 64, 67, 72}, 400}}, {100});
    // Loading phrase 1 first makes the lists non-empty, so the emptiness checked below must come
    // from transpose asking for a number that does not exist.
    s.melody.getMelody(1);
    s.harmony.getHarmony(1);
    s.rhythm.getRhythm(1);
    s.melody.transpose(&Structure::getMelody, 2, 2, 2, s.melody);
    s.harmony.transpose(&Structure::getHarmony, 0, 2, 2, s.harmony);
    s.rhythm.transpose(&Structure::getRhythm, -1, 2, 2, s.rhythm);
    EXPECT_TRUE(s.melody.melodyPhrase.empty());
    EXPECT_TRUE(s.harmony.harmonyPhrase.empty());
    EXPECT_TRUE(s.rhythm.rhythmPhrase.empty());
}

TEST_F(ThreePhrases, TransposeWithAnotherMemberScalesNothing) {
    s.getMelody(1);
    s.getHarmony(1);
    s.getRhythm(1);
    // remove is overloaded for numbers and letters, and the cast to Loader selects the one taking
    // an int. Which list to scale depends on the loader passed, so a member that is none of the
    // three must leave every list as loaded.
    s.transpose(static_cast<Structure::Loader>(&Structure::remove), 1, 2, 2, s);
    EXPECT_EQ(s.melodyPhrase, melodyValues(0, 3));
    EXPECT_EQ(s.harmonyPhrase, harmonyValues(0, 3));
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(0, 3));
    // The member is still called: here it moves the current phrase number,
    // which the getter then overwrites from the phrase list.
    s.transpose(&Structure::setCurrentPhraseNumber, 9, 2, 2, s);
    // The result is 3, the last phrase committed by the fixture, and not the 9 passed above.
    EXPECT_EQ(s.getCurrentPhraseNumber(), 3);
}

TEST(StructureMembers, TestCallsTheMemberWithTenOnTheTarget) {
    Structure s;
    // test passes 10, and func adds 2, hence 12. A null member gives 0 instead of being called.
    EXPECT_EQ(s.test(&Structure::func, s), 12);
    EXPECT_EQ(s.test(nullptr, s), 0);
    const struct {
        int x, result;
    } cases[] = {{0, 2}, {-2, 0}, {40, 42}, {INT_MAX - 2, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN + 2}};
    for (const auto& c : cases) EXPECT_EQ(s.func(c.x), c.result) << c.x;
}

TEST(StructureLarge, EveryPhraseOfALongRecordingRecallsItsOwnValues) {
    // 25 phrases of 1000 to 1480 values: about 31000 values, far past the
    // histories' limit of 10000.
    Structure s;
    std::vector<std::pair<int, int>> ranges;  // (first, count) per phrase
    int next = 0;
    for (int number = 1; number <= 25; ++number) {
        // Each phrase is 20 values longer than the one before, so a range taken from the wrong
        // phrase has the wrong count as well as the wrong start. The lengths add up to 25 * 1000 +
        // 20 * 300 = 31000.
        const int count = 1000 + 20 * (number - 1);
        recordAll(s, next, count);
        s.storeStructure(phraseRecord(number, count));
        ranges.emplace_back(next, count);
        next += count;
    }
    // Keeps the test honest if the counts are changed: with fewer values the recording might no
    // longer pass the limit.
    ASSERT_GT(next, 30000);
    EXPECT_EQ(s.getSize(), next);
    for (int number = 1; number <= 25; ++number) {
        const auto [first, count] = ranges[number - 1];
        EXPECT_EQ(s.recall(number), std::make_pair(first, count));
        s.getMelody(number);
        s.getHarmony(number);
        s.getRhythm(number);
        EXPECT_EQ(s.melodyPhrase, melodyValues(first, count)) << "phrase " << number;
        EXPECT_EQ(s.harmonyPhrase, harmonyValues(first, count)) << "phrase " << number;
        EXPECT_EQ(s.rhythmPhrase, rhythmValues(first, count)) << "phrase " << number;
    }
}

TEST(StructureLarge, SmallHistoryLimitKeepsEveryValue) {
    // The limit of 4 is smaller than either phrase, so even a single load has to gather more
    // values than the limit.
    Structure s(4);
    recordAll(s, 0, 12);
    s.storeStructure(phraseRecord(1, 5));
    s.storeStructure(phraseRecord(2, 7));
    s.getMelody(2);
    s.getHarmony(2);
    s.getRhythm(2);
    EXPECT_EQ(s.melodyPhrase, melodyValues(5, 7));
    EXPECT_EQ(s.harmonyPhrase, harmonyValues(5, 7));
    EXPECT_EQ(s.rhythmPhrase, rhythmValues(5, 7));
}

// Phrase lengths are trusted at commit; loading must still read only
// stored values, which the sanitizer build checks.
TEST(StructureBounds, LoadersStopAtTheLastStoredValue) {
    struct Case {
        const char* name;
        std::vector<Phrase> phrases;
        int stored;
        int number;
        // When count is 0, first has no effect, since the expected list is empty whatever it says;
        // those rows simply use 0.
        int first, count;  // the values expected in the playback list
    };
    // Expected values are the overlap of the phrase's range with the stored positions. "reaches
    // past the end" covers [2, 10) with 5 stored, leaving positions 2, 3 and 4. In "starts before
    // 0" the length of -3 moves phrase 2 to [-3, 2), leaving positions 0 and 1.
    const Case cases[] = {
        {"reaches past the end", {phraseRecord(1, 2), phraseRecord(2, 8)}, 5, 2, 2, 3},
        {"starts past the end", {phraseRecord(1, 5), phraseRecord(2, 3)}, 4, 2, 0, 0},
        {"starts at the end", {phraseRecord(1, 4), phraseRecord(2, 3)}, 4, 2, 0, 0},
        {"nothing stored", {phraseRecord(1, 3)}, 0, 1, 0, 0},
        {"negative length", {phraseRecord(1, -3)}, 4, 1, 0, 0},
        {"starts before 0", {phraseRecord(1, -3), phraseRecord(2, 5)}, 4, 2, 0, 2},
        {"huge length", {phraseRecord(1, INT_MAX)}, 3, 1, 0, 3},
        {"beyond int positions", {phraseRecord(1, INT_MAX), phraseRecord(2, INT_MAX), phraseRecord(3, 1)}, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        Structure s;
        recordAll(s, 0, c.stored);
        // Phrases are committed after the values, but their lengths are taken as given, which is
        // what lets a range run outside the recording.
        for (const Phrase& p : c.phrases) s.storeStructure(p);
        s.getMelody(c.number);
        s.getHarmony(c.number);
        s.getRhythm(c.number);
        EXPECT_EQ(s.melodyPhrase, melodyValues(c.first, c.count)) << c.name;
        EXPECT_EQ(s.harmonyPhrase, harmonyValues(c.first, c.count)) << c.name;
        EXPECT_EQ(s.rhythmPhrase, rhythmValues(c.first, c.count)) << c.name;
    }
}

TEST(StructureBounds, TransposeOfAPhrasePastTheEndScalesWhatIsStored) {
    Structure s;
    s.storeMelody(60, 1);
    s.storeMelody(62, 250);
    // The phrase claims three values and two are stored. Scaling has to run over the loaded list,
    // not over the phrase length, or it would touch a third element that does not exist.
    s.storeStructure(phraseRecord(1, 3));
    s.transpose(&Structure::getMelody, 1, 2, 2, s);
    EXPECT_EQ(s.melodyPhrase, (MelodyList{{120, 2}, {124, 500}}));
}

}  // namespace
