/*
 * Checks that History keeps everything it is given and that its value types, Measure, OnsetList
 * and HistoryElement, copy and move without sharing data. A History holds four separate lists:
 * tagged value groups, melody values, rhythm values and measure lists; the argument types pick the
 * addElement overload and so the list that grows. Entries are read by position from 0 or as the
 * newest one. A measure list is added whole or as an extension of the newest list, and the tests
 * compare both forms against plain vectors.
 */
#include "myHistory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Measure makeMeasure(int beat, int granularity, std::vector<int> onsets) {
    Measure m;
    m.beat = beat;
    m.granularity = granularity;
    for (int p : onsets) m.onsets.push_back(p);
    return m;
}

std::vector<int> onsetsOf(const Measure& m) { return std::vector<int>(m.onsets.begin(), m.onsets.end()); }

TEST(History, NewHistoryIsEmptyInEveryList) {
    History h;
    EXPECT_EQ(h.getSizeOfHistory(), 0);
    EXPECT_EQ(h.getSizeOfMeasures(), 0);
    EXPECT_EQ(h.getSizeOfMelodyHistory(), 0);
    EXPECT_EQ(h.getSizeOfRhythmHistory(), 0);
    EXPECT_FALSE(h.isPopular(0.0));
    h.setSizeOfHistory(10000);
    EXPECT_EQ(h.getSizeOfHistory(), 0) << "the element count, not the limit";
}

TEST(History, ListsAreIndependentAndKeepOrder) {
    History h;
    h.addElement(1.0);
    h.addElement(2.0);
    h.addElement(3.0);
    EXPECT_EQ(h.getSizeOfMelodyHistory(), 3);
    EXPECT_EQ(h.getMelodyElement(0), 1.0);
    EXPECT_EQ(h.getCurrentMelodyElement(), 3.0);
    EXPECT_EQ(h.getSizeOfHistory(), 0);
    EXPECT_EQ(h.getSizeOfMeasures(), 0);
    EXPECT_EQ(h.getSizeOfRhythmHistory(), 0);
    h.addRhythmElement(7.5);
    EXPECT_EQ(h.getCurrentRhythmElement(), 7.5);
    EXPECT_EQ(h.getSizeOfMelodyHistory(), 3);
}

// Past the size limit an add still appends, and nothing earlier moves:
// callers locate entries by position.
TEST(History, AddsPastTheLimitKeepEveryEntryInPlace) {
    for (unsigned limit : {0u, 2u, 10u}) {
        History h(limit);
        const int count = 1000;
        std::vector<Measure> snapshot;
        for (int k = 0; k < count; ++k) {
            h.addRhythmElement(k);
            h.addElement(static_cast<double>(-k));
            std::vector<double> chord{double(k), double(k + 1)};
            h.addElement(chord, 1.0);
            // The list gains one measure per round, so entry k must hold k + 1 of them: entry 0
            // has one, entry 999 has a thousand.
            snapshot.push_back(makeMeasure(k % 4, 1, {0}));
            h.addElement(snapshot);
        }
        ASSERT_EQ(h.getSizeOfRhythmHistory(), count);
        ASSERT_EQ(h.getSizeOfMelodyHistory(), count);
        ASSERT_EQ(h.getSizeOfHistory(), count);
        ASSERT_EQ(h.getSizeOfMeasures(), count);
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(h.getRhythmicElement(k), k);
            EXPECT_EQ(h.getMelodyElement(k), -k);
            EXPECT_EQ(h.getElement(k).values, (std::vector<double>{double(k), double(k + 1)}));
            EXPECT_EQ(h.getMeasure(k).size(), static_cast<size_t>(k + 1));
        }
        EXPECT_EQ(h.getCurrentRhythmElement(), count - 1);
        EXPECT_EQ(h.getCurrentMeasure().size(), static_cast<size_t>(count));
    }
}

TEST(History, ElevenAddsWithDefaultLimitGiveElevenValues) {
    History h;
    for (int k = 0; k <= 10; ++k) h.addRhythmElement(k);
    ASSERT_EQ(h.getSizeOfRhythmHistory(), 11);
    for (int k = 0; k <= 10; ++k) EXPECT_EQ(h.getRhythmicElement(k), k);
}

TEST(History, ElementsAreCopiedInAndOut) {
    History h;
    std::vector<double> chord{60, 64, 67, 72};
    h.addElement(chord, 1.0);
    // The caller's vector changes after the add, and further down the returned element changes
    // too; neither change may reach the stored 60, 64, 67, 72.
    chord[0] = 0;
    chord.push_back(99);
    HistoryElement e = h.getElement(0);
    EXPECT_EQ(e.values, (std::vector<double>{60, 64, 67, 72}));
    EXPECT_EQ(e.tag, 1.0);
    e.values[1] = -1;
    EXPECT_EQ(h.getElement(0).values[1], 64);
    EXPECT_EQ(h.getCurrentElement().values, (std::vector<double>{60, 64, 67, 72}));
}

TEST(History, MeasureListsAreCopiedInAndOut) {
    History h;
    std::vector<Measure> list{makeMeasure(0, 1, {0}), makeMeasure(1, 2, {0, 1}),
                              makeMeasure(2, 1, {-1})};
    h.addElement(list);
    EXPECT_EQ(h.getSizeOfMeasures(), 1);
    // Clearing the caller's onsets tests the copy made on the way in; the push into copy[0] below
    // tests the one made on the way out.
    list[1].onsets.clear();
    std::vector<Measure> copy = h.getCurrentMeasure();
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(onsetsOf(copy[1]), (std::vector<int>{0, 1}));
    copy[0].onsets.push_back(5);
    EXPECT_EQ(onsetsOf(h.getMeasure(0)[0]), (std::vector<int>{0}));
}

TEST(History, DeleteHistoryEmptiesAllListsAndKeepsLimit) {
    History h(3);
    for (int k = 0; k < 5; ++k) {
        std::vector<double> v{double(k)};
        h.addElement(v, 1.0);
        h.addElement(std::vector<Measure>{makeMeasure(0, 1, {0})});
        h.addElement(double(k));
        h.addRhythmElement(k);
    }
    h.deleteHistory();
    EXPECT_EQ(h.getSizeOfHistory(), 0);
    EXPECT_EQ(h.getSizeOfMeasures(), 0);
    EXPECT_EQ(h.getSizeOfMelodyHistory(), 0);
    EXPECT_EQ(h.getSizeOfRhythmHistory(), 0);
    h.addRhythmElement(42);
    EXPECT_EQ(h.getRhythmicElement(0), 42);
    // The limit survived: adds past it are still kept.
    for (int k = 0; k < 10; ++k) h.addRhythmElement(k);
    // The 42 and the ten later values make eleven.
    EXPECT_EQ(h.getSizeOfRhythmHistory(), 11);
}

TEST(History, SmallerLimitNeverShortensAList) {
    History h;
    for (int k = 0; k < 5; ++k) h.addElement(double(k));
    // The new limit lies below the five entries already held, and none of them may be dropped.
    h.setSizeOfHistory(2);
    ASSERT_EQ(h.getSizeOfMelodyHistory(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(h.getMelodyElement(k), k);
}

TEST(History, IsPopularCountsOnlyElementValues) {
    struct Case {
        std::vector<std::vector<double>> elements;
        double value;
        bool popular;
    };
    // A value is popular from four occurrences on, repeats inside one element included: the first
    // row has 1 + 2 + 1 = 4, the second 1 + 2 = 3. NaN never equals itself, so four of them count
    // as none.
    const Case cases[] = {
        {{{60, 64, 67}, {60, 60}, {60}}, 60, true},
        {{{60, 64, 67}, {60, 60}}, 60, false},
        {{{1, 1, 1, 1}}, 1, true},
        {{{NAN, NAN, NAN, NAN}}, NAN, false},
        {{}, 60, false},
    };
    for (const Case& c : cases) {
        History h;
        // The tag equals the searched 60, so the second row would reach 3 + 2 = 5 and turn popular
        // if tags counted.
        for (auto v : c.elements) h.addElement(v, 60.0);
        EXPECT_EQ(h.isPopular(c.value), c.popular);
    }
    History tagsOnly;
    for (int k = 0; k < 5; ++k) {
        std::vector<double> v{1.0};
        tagsOnly.addElement(v, 60.0);
        tagsOnly.addElement(60.0);
    }
    EXPECT_FALSE(tagsOnly.isPopular(60.0)) << "tags and melody values do not count";
}

TEST(Measure, CopiesNeverShareAndMovesEmptyTheSource) {
    Measure a = makeMeasure(2, 3, {0, 2});
    Measure b = a;
    b.onsets.push_back(1);
    EXPECT_EQ(onsetsOf(a), (std::vector<int>{0, 2}));
    Measure c;
    c = a;
    EXPECT_EQ(c, a);
    Measure& self = c;
    c = self;
    EXPECT_EQ(onsetsOf(c), (std::vector<int>{0, 2}));
    Measure d = std::move(a);
    EXPECT_EQ(onsetsOf(d), (std::vector<int>{0, 2}));
    // A move has to empty the source's onsets, and the beat and granularity travel with them to
    // the new record.
    EXPECT_TRUE(a.onsets.empty());
    EXPECT_EQ(d.beat, 2);
    EXPECT_EQ(d.granularity, 3);
    Measure e;
    e = std::move(d);
    EXPECT_TRUE(d.onsets.empty());
    EXPECT_EQ(onsetsOf(e), (std::vector<int>{0, 2}));
}

// Lists longer than the inline storage: growing, copying, moving and
// assigning to itself keep every value and never share storage.
TEST(OnsetList, LongListsGrowCopyAndMoveLikeValues) {
    std::vector<int> values;
    OnsetList grown;
    // The count goes past the inline storage, and comparing after each push shows the exact step
    // at which a growth loses a value.
    for (int k = 0; k < 3 * OnsetList::kInline + 1; ++k) {
        grown.push_back(k * 7);
        values.push_back(k * 7);
        ASSERT_EQ(grown, values) << "after " << k + 1 << " values";
    }

    OnsetList copy = grown;
    copy[0] = -5;
    EXPECT_EQ(grown, values) << "a copy never shares storage";
    EXPECT_NE(copy.data(), grown.data());

    OnsetList assigned{1, 2};
    assigned = grown;
    EXPECT_EQ(assigned, values);
    OnsetList& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned, values) << "self-assignment";
    // Moving takes the source's storage and empties the source; when both are the same list that
    // would lose the values, so this case must leave the list unchanged.
    assigned = std::move(self);
    EXPECT_EQ(assigned, values) << "self-move";

    // Noted before the move: the same address afterwards shows that the heap block changed owner
    // and was not copied into a new one.
    const int* heap = grown.data();
    OnsetList moved = std::move(grown);
    EXPECT_EQ(moved, values);
    EXPECT_EQ(moved.data(), heap) << "a move takes the storage";
    EXPECT_TRUE(grown.empty());
    grown.push_back(3);  // the emptied source is usable again
    EXPECT_EQ(grown, (std::vector<int>{3}));

    OnsetList target(values);
    target = std::move(moved);
    EXPECT_EQ(target, values);
    EXPECT_TRUE(moved.empty());

    // Back to a short list: the long storage is kept, the values replaced.
    target = {4, 5};
    EXPECT_EQ(target, (std::vector<int>{4, 5}));
    OnsetList shortOne{9};
    // A short list has its values inside the object, so there is no block to hand over and the
    // values themselves must be copied.
    target = std::move(shortOne);
    EXPECT_EQ(target, (std::vector<int>{9}));
    target.push_back(10);
    EXPECT_EQ(target, (std::vector<int>{9, 10}));

    // Assigning a list its own tail.
    OnsetList tail(values);
    // Source and destination overlap by all but one value: 0, 7, 14 and so on must become 7, 14
    // and so on, so no value may be overwritten, or its storage freed, before it is read.
    tail.assign(tail.begin() + 1, tail.end());
    EXPECT_EQ(tail, std::vector<int>(values.begin() + 1, values.end()));
}

// Extensions share the records of the list before them; every list reads
// back as its own prefix, before and after the pool reallocates.
TEST(History, MeasureExtensionsReadBackAsGrowingPrefixes) {
    History h;
    std::vector<Measure> records;
    // Record 6, for example, has beat 2, granularity 1 and the single onset -1, which
    // populateMeasure stores for a beat without onsets.
    for (int k = 0; k < 40; ++k) records.push_back(makeMeasure(k % 4, 1 + k % 6, {k % 6 == 0 ? -1 : 0}));

    h.addMeasureExtension(records.data(), 3);  // on an empty history: the records alone
    // An extension by zero still adds an entry, equal to the one before it, hence the lengths 3, 3
    // + 0 = 3, 3 + 5 = 8 and 8 + 32 = 40.
    h.addMeasureExtension(records.data() + 3, 0);
    h.addMeasureExtension(records.data() + 3, 5);
    h.addMeasureExtension(records.data() + 8, 32);  // forces the pool to grow
    ASSERT_EQ(h.getSizeOfMeasures(), 4);
    const int lengths[] = {3, 3, 8, 40};
    for (int i = 0; i < 4; ++i) {
        const MeasureView view = h.measureAt(i);
        ASSERT_EQ(view.size(), static_cast<size_t>(lengths[i]));
        EXPECT_EQ(view.empty(), lengths[i] == 0);
        EXPECT_EQ(view.toVector(), std::vector<Measure>(records.begin(), records.begin() + lengths[i]));
        int n = 0;
        for (const Measure& m : view) EXPECT_EQ(m, records[n++]);
        EXPECT_EQ(view[lengths[i] - 1], records[lengths[i] - 1]);
        EXPECT_EQ(h.getMeasure(i), view.toVector());
    }
    EXPECT_EQ(h.currentMeasureRef().toVector(), records);

    // A whole list added after extensions starts a prefix chain of its own.
    const std::vector<Measure> other{makeMeasure(0, 2, {0, 1})};
    h.addElement(other);
    // Extends the newest entry, which is now the one-measure list, so the result has 1 + 2 = 3
    // records and entry 3 keeps its 40.
    h.addMeasureExtension(records.data(), 2);
    EXPECT_EQ(h.measureAt(4).toVector(), other);
    std::vector<Measure> extended = other;
    extended.insert(extended.end(), records.begin(), records.begin() + 2);
    EXPECT_EQ(h.getCurrentMeasure(), extended);
    EXPECT_EQ(h.measureAt(3).toVector(), records) << "earlier lists stay as they were";

    h.addMeasureExtension(records.data(), -3);
    EXPECT_EQ(h.getCurrentMeasure(), extended) << "a negative count adds no records";

    h.deleteHistory();
    // After deleteHistory there is no list to extend, so the new entry is the one record alone.
    h.addMeasureExtension(records.data() + 1, 1);
    EXPECT_EQ(h.getCurrentMeasure(), std::vector<Measure>{records[1]});
}

TEST(HistoryElement, CopiesAndMoves) {
    HistoryElement a;
    a.values = {1, 2};
    a.tag = 3;
    HistoryElement b = a;
    b.values[0] = 9;
    EXPECT_EQ(a.values[0], 1);
    // The move carries the values and the tag over and leaves the source's vector empty.
    HistoryElement c = std::move(a);
    EXPECT_EQ(c.values, (std::vector<double>{1, 2}));
    EXPECT_EQ(c.tag, 3);
    EXPECT_TRUE(a.values.empty());
}

}  // namespace
