// The engine's own interface used in orders the object never takes, against
// the plain engine of rhythm_reference.h: times appended to a phrase's list
// right after the phrase, and phrases drawn while an earlier call has left
// measures in the tables or the history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Rhythm.h"
#include "rhythm_fakerand.h"
#include "rhythm_reference.h"

namespace {

reference::Attributes plain(const _attributes& a) {
    return reference::Attributes{a.phraseLength, a.density,     a.groove, a.meter,
                                 a.consonance,   a.subdivision, a.tempo};
}

// The list read in place, time by time, and as a whole: the two must agree.
std::vector<double> timesOf(Rhythm& r, const std::string& label) {
    std::vector<double> inPlace;
    const int n = r.getRhythmicTimeCount();
    for (int i = 0; i < n; ++i) inPlace.push_back(r.getRhythmicTime(i));
    EXPECT_EQ(r.getRhythmicTimes(), inPlace) << label;
    return inPlace;
}

const _attributes kPhrases[] = {
    {8, 2, 1, 4, 1, 4, 60}, {12, 4, 1, 3, 2, 5, 130}, {40, 6, 2, 8, 6, 6, 300}, {1, 1, 1, 1, 1, 1, 35}};

// Right after a phrase its list is held as the phrase left it; times
// appended then come after the phrase's own, whether or not the list was
// read in place first, and the next phrase starts a list of its own.
TEST(AppendedTimes, FollowThePhraseTheyAreAppendedTo) {
    for (bool readFirst : {false, true}) {
        for (const _attributes& a : kPhrases) {
            const std::string label = std::to_string(a.phraseLength) + " measures" +
                                      (readFirst ? ", read in place first" : "");
            fakerand::reset(5100, true);
            Rhythm r;
            r.setAttributes(a);
            r.generatePhrase();
            if (readFirst) {
                const int n = r.getRhythmicTimeCount();
                for (int i = n - 1; i >= 0; --i) r.getRhythmicTime(i);
            }
            r.setRhythmicTimes(2500.0);
            r.setRhythmicTimes(0.5);
            const std::vector<double> appended = timesOf(r, label);
            r.generatePhrase();
            const std::vector<double> next = timesOf(r, label + ", next phrase");

            fakerand::reset(5100, true);
            reference::Engine ref;
            ref.attributes = plain(a);
            ref.generatePhrase();
            std::vector<double> expected = ref.times;
            ASSERT_FALSE(expected.empty()) << label;
            expected.push_back(2500.0);
            expected.push_back(0.5);
            EXPECT_EQ(appended, expected) << label;
            ref.generatePhrase();
            EXPECT_EQ(next, ref.times) << label << ", next phrase";
        }
    }
}

// What an earlier call may leave behind when a phrase is drawn.
enum class Step { Populate, ClearTables, TimeMeasures, Future, Phrase };

void take(Step step, Rhythm& r) {
    switch (step) {
        case Step::Populate: r.populateMeasure(); break;
        case Step::ClearTables: r.clearTables(); break;
        case Step::TimeMeasures: r.calculateTimes(r.getMeasure()); break;
        case Step::Future: r.setFuture(); break;
        case Step::Phrase: r.generatePhrase(); break;
    }
}

void take(Step step, reference::Engine& ref) {
    switch (step) {
        case Step::Populate: ref.populateMeasure(); break;
        case Step::ClearTables:
            ref.future.clear();
            ref.beatPack.clear();
            ref.densityTable.clear();
            ref.measures.clear();
            break;
        case Step::TimeMeasures: ref.calculateTimes(ref.measures); break;
        case Step::Future: ref.setFuture(); break;
        case Step::Phrase: ref.generatePhrase(); break;
    }
}

// The leftovers, then the phrase drawn with them and one drawn after it from
// empty tables; the times of both and every draw, reseed and clock read.
TEST(PhraseAfterLeftovers, FollowsThePlainReading) {
    struct Case {
        const char* label;
        std::vector<Step> before;
    };
    const Case cases[] = {
        {"a measure left in the tables and the history", {Step::Populate}},
        {"a measure left in the history only", {Step::Populate, Step::ClearTables}},
        {"two measures left in the history only", {Step::Populate, Step::Populate, Step::ClearTables}},
        {"a measure left in the history after a phrase", {Step::Phrase, Step::Populate, Step::ClearTables}},
        {"a measure left and timed", {Step::Populate, Step::TimeMeasures}},
        {"a look-ahead table left", {Step::Future}},
    };
    for (const Case& c : cases) {
        for (const _attributes& a : kPhrases) {
            const std::string label = std::string(c.label) + ", " + std::to_string(a.phraseLength) + " measures";
            fakerand::reset(5200, true);
            Rhythm r;
            r.setAttributes(a);
            for (Step step : c.before) take(step, r);
            std::vector<std::vector<double>> played;
            for (int phrase = 0; phrase < 2; ++phrase) {
                r.generatePhrase();
                played.push_back(timesOf(r, label));
                EXPECT_EQ(r.getHistorySize(), 0) << label;
                EXPECT_TRUE(r.getMeasure().empty() && r.getFuture().empty()) << label;
            }
            const std::vector<fakerand::Call> engineCalls = fakerand::calls;

            fakerand::reset(5200, true);
            reference::Engine ref;
            ref.attributes = plain(a);
            for (Step step : c.before) take(step, ref);
            for (int phrase = 0; phrase < 2; ++phrase) {
                ref.generatePhrase();
                EXPECT_EQ(played[phrase], ref.times) << label << (phrase == 0 ? "" : ", next phrase");
            }
            EXPECT_TRUE(engineCalls == fakerand::calls) << label;
        }
    }
}

}  // namespace
