// The engine's contract: on every road its draws and reseeds reach the
// generator by, whatever the clock does, it plays the phrases of the plain
// engine of rhythm_reference.h bit for bit, leaves the library's generator
// where that engine leaves it, and reads the clock as often and at the same
// seconds; where this program supplies rand and srand, it makes the same
// calls in the same order (rhythm_contract_host.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "Rhythm.h"
#include "SeedSnapshots.h"
#include "rhythm_contract_host.h"
#include "rhythm_reference.h"

namespace {

using contract_host::Call;

_attributes make(int phraseLength, int density, int groove, int meter, int consonance, int subdivision,
                 int tempo) {
    return _attributes{phraseLength, density, groove, meter, consonance, subdivision, tempo};
}

reference::Attributes plain(const _attributes& a) {
    return reference::Attributes{a.phraseLength, a.density,     a.groove, a.meter,
                                 a.consonance,   a.subdivision, a.tempo};
}

// The corners of the seven attribute ranges.
std::vector<_attributes> corners() {
    std::vector<_attributes> out;
    for (int corner = 0; corner < 128; ++corner) {
        auto pick = [corner](int bit, int lo, int hi) { return (corner >> bit) & 1 ? hi : lo; };
        out.push_back(make(pick(0, 1, 100), pick(1, 1, 6), pick(2, 1, 6), pick(3, 1, 8), pick(4, 1, 6),
                           pick(5, 1, 6), pick(6, 35, 300)));
    }
    return out;
}

// The same attributes at the other end of the tempo range: a phrase after
// one of them times its first onset at the tempo of the other's last one.
_attributes otherTempo(_attributes a) {
    a.tempo = a.tempo == 35 ? 300 : 35;
    return a;
}

// The roads: every call to the library (the engine's fast paths off), reseeds
// from snapshots and draws on a held copy of the library's generator (on), the
// engine's own generator as `seed N` gives it, and each of the last two
// keeping one block of draws after a reseed instead of dozens, so that the
// draws made past the block are compared too.
enum class Road { Library, FastPaths, FastPathsShortRuns, Own, OwnShortRuns };

const char* nameOf(Road road) {
    switch (road) {
        case Road::Library: return "fast paths off";
        case Road::FastPaths: return "fast paths on";
        case Road::FastPathsShortRuns: return "fast paths on, short runs";
        case Road::Own: return "own generator";
        case Road::OwnShortRuns: return "own generator, short runs";
    }
    return "";
}

bool ownGenerator(Road road) { return road == Road::Own || road == Road::OwnShortRuns; }

// The roads open in this program; with scripted rand and srand, or another
// generator than glibc's, there are no snapshots and no copy, and the plain
// engine draws other numbers than the engine's own generator would.
std::vector<Road> openRoads(bool oneEngine) {
    if (contract_host::scripted()) return {Road::Library};
    if (!oneEngine || !contract_host::glibcGenerator()) return {Road::Library, Road::FastPaths, Road::FastPathsShortRuns};
    return {Road::Library, Road::FastPaths, Road::FastPathsShortRuns, Road::Own, Road::OwnShortRuns};
}

// How the clock moves: from `start`, each reading `reading(k)` seconds on
// (nullptr: it stands). With `perPhrase`, phrase i starts at start + i / 2
// (two phrases a second) and counts its readings from 0, and the clock stands
// between phrases; otherwise the readings count on over the whole play.
struct Clock {
    time_t start;
    int (*reading)(size_t);
    bool perPhrase;
};

int everyReading(size_t k) { return static_cast<int>(k); }
int everySecondReading(size_t k) { return static_cast<int>(k / 2); }
int everyThirdReading(size_t k) { return static_cast<int>(k / 3); }
int everySeventhReading(size_t k) { return static_cast<int>(k / 7); }
int onceAfterFive(size_t k) { return k < 5 ? 0 : 1; }
int onceAfterTwelve(size_t k) { return k < 12 ? 0 : 1; }
int toAndFro(size_t k) { return static_cast<int>((k / 2) % 2); }
int backAfterOne(size_t k) { return k % 4 == 2 ? 1 : 0; }

struct Calls {
    uint64_t draws = 0;
    uint64_t reseeds = 0;
};

// The real engine on a road. After every phrase its tables and history are
// empty, and its list read in place is the list written out.
class EngineSide {
public:
    EngineSide(Road road, time_t clockStart)
        : engine(_attributes{}, road == Road::FastPathsShortRuns || road == Road::OwnShortRuns ? 1
                                                                                                : Rhythm::kKeptBlocks),
          start(clockStart) {
        const bool shortRuns = road == Road::FastPathsShortRuns || road == Road::OwnShortRuns;
        EXPECT_EQ(engine.getKeptBlocks(), shortRuns ? 1 : Rhythm::kKeptBlocks) << nameOf(road);
        if (!ownGenerator(road)) return;
        // As `seed N` at the clock's start: the seed counts the seconds on
        // from there, as the library's reseeds from the clock do.
        engine.randomSource().useOwn(static_cast<int>(start), &EngineSide::secondsSinceStart, this);
        engine.randomSource().seed(static_cast<unsigned int>(start));
    }
    static void prepare() {
        Rhythm::prepareSharedBuffers();
        Rhythm::prepareSharedBuffers();
    }
    void setAttributes(const _attributes& a) {
        attributes = a;
        engine.setAttributes(a);
    }
    std::vector<double> phrase(const std::string& label) {
        engine.generatePhrase();
        EXPECT_EQ(engine.getHistorySize(), 0) << label;
        EXPECT_TRUE(engine.getMeasure().empty() && engine.getFuture().empty() && engine.getBeatPack().empty() &&
                    engine.getDensityTable().empty())
            << label;
        return times(label);
    }
    std::vector<double> times(const std::string& label) {
        std::vector<double> inPlace;
        const int n = engine.getRhythmicTimeCount();
        for (int i = 0; i < n; ++i) inPlace.push_back(engine.getRhythmicTime(i));
        EXPECT_EQ(engine.getRhythmicTimes(), inPlace) << label;
        return inPlace;
    }
    void readBackwards() {
        for (int i = engine.getRhythmicTimeCount() - 1; i >= 0; --i) engine.getRhythmicTime(i);
    }
    void append(double t) { engine.setRhythmicTimes(t); }
    void populate() { engine.populateMeasure(); }
    void clearTables() { engine.clearTables(); }
    void timeMeasures() { engine.calculateTimes(engine.getMeasure()); }
    void future() { engine.setFuture(); }
    void forgetHistory() {
        engine.reset();
        engine.setAttributes(attributes);
    }
    void timeOneRecord(int beat, int granularity, int onset) {
        Measure record;
        record.beat = beat;
        record.granularity = granularity;
        record.onsets = {onset};
        engine.calculateTimes(std::vector<Measure>{record});
    }
    Calls calls() { return {engine.randomSource().draws(), engine.randomSource().reseeds()}; }

private:
    static int64_t secondsSinceStart(void* self) {
        return static_cast<int64_t>(time(nullptr)) - static_cast<EngineSide*>(self)->start;
    }
    Rhythm engine;
    time_t start;
    _attributes attributes;
};

// The plain engine, the same steps as the plain reading takes them.
class PlainSide {
public:
    PlainSide(Road, time_t) {}
    static void prepare() {}
    void setAttributes(const _attributes& a) { ref.attributes = plain(a); }
    std::vector<double> phrase(const std::string&) {
        ref.generatePhrase();
        return ref.times;
    }
    std::vector<double> times(const std::string&) { return ref.times; }
    void readBackwards() {}
    void append(double t) { ref.times.push_back(t); }
    void populate() { ref.populateMeasure(); }
    void clearTables() {
        ref.future.clear();
        ref.beatPack.clear();
        ref.densityTable.clear();
        ref.measures.clear();
    }
    void timeMeasures() { ref.calculateTimes(ref.measures); }
    void future() { ref.setFuture(); }
    void forgetHistory() { ref.history.clear(); }
    void timeOneRecord(int beat, int granularity, int onset) {
        std::vector<reference::Beat> one(1);
        one[0].beat = beat;
        one[0].granularity = granularity;
        one[0].onsets = {onset};
        ref.calculateTimes(one);
    }
    Calls calls() { return {}; }

private:
    reference::Engine ref;
};

struct Played {
    std::vector<std::vector<double>> lists;  // each phrase's list, and each list recorded
    std::vector<int> after;                  // the library's draws by other code after each phrase
    std::vector<uint64_t> calls;             // the engine's draws and reseeds, phrase by phrase
    std::vector<Call> log;                   // the host's log of the whole play
};

// One play of a scenario on engines of one kind on one road. With
// `otherCode`, other code reseeds and draws from the library between phrases.
template <typename Side>
class Player {
public:
    Player(Road playRoad, const Clock& playClock, bool withOtherCode, std::string playLabel)
        : road(playRoad), clock(playClock), otherCode(withOtherCode), label(std::move(playLabel)) {
        contract_host::reset(clock.start, clock.perPhrase ? nullptr : clock.reading);
    }
    Side& add() {
        sides.emplace_back(road, clock.start);
        return sides.back();
    }
    void prepare() { Side::prepare(); }
    const std::vector<double>& phrase(Side& side, const _attributes& a) {
        const int i = phrases++;
        const time_t second = clock.start + static_cast<time_t>(i / 2);
        if (clock.perPhrase) contract_host::setClock(second, clock.reading);
        side.setAttributes(a);
        const Calls before = side.calls();
        played.lists.push_back(side.phrase(label + ", phrase " + std::to_string(i)));
        const Calls after = side.calls();
        played.calls.push_back(after.draws - before.draws);
        played.calls.push_back(after.reseeds - before.reseeds);
        if (clock.perPhrase) contract_host::setClock(second, nullptr);
        if (otherCode) {
            srand(static_cast<unsigned int>(second) + 17u);
            for (int k = 0; k < 3; ++k) played.after.push_back(rand());
        }
        return played.lists.back();
    }
    void record(Side& side) { played.lists.push_back(side.times(label)); }
    Played finish() {
        played.log = contract_host::calls();
        return played;
    }

private:
    Road road;
    Clock clock;
    bool otherCode;
    std::string label;
    std::deque<Side> sides;
    int phrases = 0;
    Played played;
};

template <typename Side, typename Scenario>
Played play(Road road, const Clock& clock, bool otherCode, Scenario& scenario, const std::string& label) {
    SeedSnapshots::setEnabled(road != Road::Library);
    Player<Side> player(road, clock, otherCode, label);
    scenario(player);
    SeedSnapshots::setEnabled(true);
    return player.finish();
}

std::vector<Call> clockReadings(const std::vector<Call>& log) {
    std::vector<Call> out;
    for (const Call& c : log)
        if (c.kind == 't') out.push_back(c);
    return out;
}

// The scenario, a generic callable that plays on a Player, on every open road
// against the plain engine: the same lists; the same library draws between
// phrases; per phrase the draws and reseeds that the road of every call counts
// (each a call, counted as made); the clock read as often and at the same
// seconds, and with scripted rand and srand the very same calls. The engine's
// own generator is reached by nothing outside it, so other code does not run
// beside it.
template <typename Scenario>
void expectEveryRoadAsThePlainReading(Scenario scenario, const Clock& clock, bool otherCode, bool oneEngine,
                                      const std::string& label) {
    if (contract_host::glibcGenerator()) {
        ASSERT_TRUE(SeedSnapshots::active()) << "the C library's own rand and srand, so the fast paths run";
    } else if (!contract_host::scripted()) {
        ASSERT_FALSE(SeedSnapshots::active()) << "another generator: the engine reseeds it with srand alone";
    }
    const Played expected = play<PlainSide>(Road::Library, clock, otherCode, scenario, label);
    const Played counted = play<EngineSide>(Road::Library, clock, otherCode, scenario, label);
    Played expectedAlone = expected;
    Played countedAlone = counted;
    if (otherCode && oneEngine && !contract_host::scripted()) {
        expectedAlone = play<PlainSide>(Road::Library, clock, false, scenario, label);
        countedAlone = play<EngineSide>(Road::Library, clock, false, scenario, label);
    }
    for (Road road : openRoads(oneEngine)) {
        const std::string name = label + ", " + nameOf(road);
        const bool alone = ownGenerator(road);
        const Played got =
            road == Road::Library ? counted : play<EngineSide>(road, clock, otherCode && !alone, scenario, name);
        const Played& want = alone ? expectedAlone : expected;
        ASSERT_EQ(got.lists, want.lists) << name;
        EXPECT_EQ(got.after, want.after) << name;
        EXPECT_EQ(got.calls, (alone ? countedAlone : counted).calls) << name;
        EXPECT_TRUE(clockReadings(got.log) == clockReadings(want.log)) << name;
        if (contract_host::scripted()) {
            EXPECT_TRUE(got.log == want.log) << name;
        }
    }
    if (otherCode) {
        EXPECT_EQ(expected.after.size(), 3 * expected.lists.size()) << label;
    }
}

// Phrases in turn on one engine.
void expectPhrasesAsThePlainReading(const std::vector<_attributes>& phrases, const Clock& clock, bool otherCode,
                                    const std::string& label) {
    auto scenario = [&phrases](auto& player) {
        auto& engine = player.add();
        for (const _attributes& a : phrases) player.phrase(engine, a);
    };
    expectEveryRoadAsThePlainReading(scenario, clock, otherCode, true, label);
}

TEST(GeneratePhrase, SameAsThePlainReadingOverTheAttributeRanges) {
    unsigned pick = 12345;
    auto next = [&pick](int lo, int hi) {
        pick = pick * 1103515245u + 12345u;
        return lo + static_cast<int>((pick >> 8) % static_cast<unsigned>(hi - lo + 1));
    };
    for (int run = 0; run < 60; ++run) {
        std::vector<_attributes> phrases;
        for (int p = 0; p < 3; ++p)
            phrases.push_back(make(next(1, 40), next(1, 6), next(1, 6), next(1, 8), next(1, 6), next(1, 6),
                                   next(35, 300)));
        const Clock clock{1000 + run, run % 2 == 0 ? everyReading : nullptr, false};
        expectPhrasesAsThePlainReading(phrases, clock, false, "run " + std::to_string(run));
        if (HasFatalFailure()) return;
    }
}

TEST(GeneratePhrase, SameAsThePlainReadingAtTheEdges) {
    const std::vector<std::vector<_attributes>> sets = {
        {make(100, 6, 6, 8, 6, 6, 300), make(100, 6, 1, 8, 6, 6, 300)},
        {make(100, 1, 1, 1, 1, 1, 35), make(1, 1, 1, 1, 1, 1, 35)},
        {make(8, 2, 1, 4, 1, 4, 60), make(8, 2, 1, 4, 1, 4, 60), make(8, 2, 1, 4, 1, 4, 120)},
        {make(60, 6, 6, 8, 1, 6, 300), make(60, 1, 6, 8, 6, 3, 35)},
        {make(30, 1, 2, 7, 4, 2, 200), make(50, 6, 3, 2, 5, 6, 47)},
    };
    for (size_t i = 0; i < sets.size(); ++i) {
        expectPhrasesAsThePlainReading(sets[i], Clock{5000, nullptr, false}, false,
                                       "edge set " + std::to_string(i) + ", one second");
        expectPhrasesAsThePlainReading(sets[i], Clock{5000, everyReading, false}, false,
                                       "edge set " + std::to_string(i) + ", ticking clock");
        if (HasFatalFailure()) return;
    }
}

// Every corner of the ranges and a few inner points, each as a phrase, one at
// the other end of the tempo range and the first again, on every clock of
// the table: standing for the whole play, moving on at every reading, and two
// phrases a second with other code drawing in between.
TEST(LibraryGenerator, EveryCornerAsThePlainReadingOnEveryRoad) {
    std::vector<_attributes> sets = corners();
    const _attributes inner[] = {make(8, 2, 1, 4, 1, 4, 60), make(37, 3, 4, 5, 2, 3, 121),
                                 make(64, 5, 2, 7, 5, 5, 250), make(12, 4, 3, 3, 3, 6, 88),
                                 make(100, 6, 6, 8, 6, 6, 300)};
    sets.insert(sets.end(), std::begin(inner), std::end(inner));
    struct ClockCase {
        Clock clock;
        bool otherCode;
    };
    for (size_t c = 0; c < sets.size(); ++c) {
        const time_t second = 7000 + static_cast<time_t>(c);
        const ClockCase clocks[] = {{{second, nullptr, false}, false},
                                    {{second, everyReading, false}, false},
                                    {{1766401000, nullptr, true}, true}};
        const std::vector<_attributes> phrases = {sets[c], otherTempo(sets[c]), sets[c]};
        for (size_t k = 0; k < std::size(clocks); ++k) {
            expectPhrasesAsThePlainReading(phrases, clocks[k].clock, clocks[k].otherCode,
                                           "attribute set " + std::to_string(c) + ", clock " + std::to_string(k));
            if (HasFatalFailure()) return;
        }
    }
}

// The clock moving on within a phrase: each reseed of a phrase may then see
// another second, and one seen before may come back, so the draws after a
// reseed are not always those after the one before.
TEST(LibraryGenerator, AClockThatMovesWithinAPhraseAsThePlainReadingOnEveryRoad) {
    const _attributes sets[] = {make(8, 2, 1, 4, 1, 4, 60),   make(100, 6, 6, 8, 6, 6, 300),
                                make(37, 3, 4, 5, 2, 3, 121), make(64, 5, 2, 7, 5, 5, 250),
                                make(12, 4, 3, 3, 3, 6, 88),  make(100, 1, 1, 1, 1, 1, 35),
                                make(100, 6, 1, 8, 1, 6, 300), make(20, 6, 6, 2, 6, 2, 200)};
    int (*const clocks[])(size_t) = {everyReading,  everySecondReading, everyThirdReading, everySeventhReading,
                                     onceAfterFive, onceAfterTwelve,    toAndFro,          backAfterOne};
    for (size_t c = 0; c < std::size(sets); ++c)
        for (size_t k = 0; k < std::size(clocks); ++k) {
            expectPhrasesAsThePlainReading({sets[c], sets[c], sets[c]}, Clock{1766401000, clocks[k], true}, true,
                                           "attribute set " + std::to_string(c) + ", clock " + std::to_string(k));
            if (HasFatalFailure()) return;
        }
}

// A clock seed that counts through 2^32 - 1 to 0 (`seed -1` and the seconds
// after it, or time(NULL) as an unsigned int there) and past 2^31, where a
// signed sum of the seed and the seconds would overflow: over several seconds,
// with the clock standing and moving within phrases.
TEST(SeededEngine, AcrossTheWrapOfTheClockSeedAsThePlainReading) {
    const time_t starts[] = {-1, -3, 4294967294, 2147483646, 0};
    const _attributes sets[] = {make(8, 2, 1, 4, 1, 4, 60), make(100, 6, 6, 8, 6, 6, 300),
                                make(37, 3, 4, 5, 2, 3, 121), make(100, 1, 1, 1, 1, 1, 35)};
    int (*const clocks[])(size_t) = {nullptr, everyReading, everySecondReading, toAndFro, backAfterOne};
    for (time_t start : starts)
        for (size_t c = 0; c < std::size(sets); ++c)
            for (size_t k = 0; k < std::size(clocks); ++k) {
                const std::vector<_attributes> phrases(6, sets[c]);
                expectPhrasesAsThePlainReading(phrases, Clock{start, clocks[k], true}, true,
                                               "start " + std::to_string(start) + ", attribute set " +
                                                   std::to_string(c) + ", clock " + std::to_string(k));
                if (HasFatalFailure()) return;
            }
}

// Left-over tables from measures made outside a phrase change what the phrase
// times; the engine still follows the plain reading.
TEST(GeneratePhrase, SameAsThePlainReadingAfterStrayMeasures) {
    const _attributes a = make(12, 4, 2, 3, 2, 5, 110);
    auto scenario = [&a](auto& player) {
        auto& engine = player.add();
        engine.setAttributes(a);
        engine.populate();
        engine.populate();
        player.phrase(engine, a);
        engine.populate();
        engine.forgetHistory();
        player.phrase(engine, a);
    };
    expectEveryRoadAsThePlainReading(scenario, Clock{900, everyReading, false}, false, true, "stray measures");
}

// What an earlier call may leave behind when a phrase is drawn: the leftovers,
// then the phrase drawn with them and one drawn after it from empty tables.
TEST(PhraseAfterLeftovers, FollowsThePlainReading) {
    enum class Step { Populate, ClearTables, TimeMeasures, Future, Phrase };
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
    const _attributes phrases[] = {make(8, 2, 1, 4, 1, 4, 60), make(12, 4, 1, 3, 2, 5, 130),
                                   make(40, 6, 2, 8, 6, 6, 300), make(1, 1, 1, 1, 1, 1, 35)};
    for (const Case& c : cases) {
        for (const _attributes& a : phrases) {
            auto scenario = [&c, &a](auto& player) {
                auto& engine = player.add();
                engine.setAttributes(a);
                for (Step step : c.before) {
                    switch (step) {
                        case Step::Populate: engine.populate(); break;
                        case Step::ClearTables: engine.clearTables(); break;
                        case Step::TimeMeasures: engine.timeMeasures(); break;
                        case Step::Future: engine.future(); break;
                        case Step::Phrase: player.phrase(engine, a); break;
                    }
                }
                player.phrase(engine, a);
                player.phrase(engine, a);
            };
            expectEveryRoadAsThePlainReading(scenario, Clock{5200, everyReading, false}, false, true,
                                             std::string(c.label) + ", " + std::to_string(a.phraseLength) +
                                                 " measures");
            if (HasFatalFailure()) return;
        }
    }
}

// Right after a phrase its list is held as the phrase left it; times
// appended then come after the phrase's own, whether or not the list was
// read in place first, and the next phrase starts a list of its own.
TEST(AppendedTimes, FollowThePhraseTheyAreAppendedTo) {
    const _attributes phrases[] = {make(8, 2, 1, 4, 1, 4, 60), make(12, 4, 1, 3, 2, 5, 130),
                                   make(40, 6, 2, 8, 6, 6, 300), make(1, 1, 1, 1, 1, 1, 35)};
    for (bool readFirst : {false, true}) {
        for (const _attributes& a : phrases) {
            auto scenario = [readFirst, &a](auto& player) {
                auto& engine = player.add();
                EXPECT_FALSE(player.phrase(engine, a).empty());
                if (readFirst) engine.readBackwards();
                engine.append(2500.0);
                engine.append(0.5);
                player.record(engine);
                player.phrase(engine, a);
            };
            expectEveryRoadAsThePlainReading(scenario, Clock{5100, everyReading, false}, false, true,
                                             std::to_string(a.phraseLength) + " measures" +
                                                 (readFirst ? ", read in place first" : ""));
            if (HasFatalFailure()) return;
        }
    }
}

// Whatever changes the list after a phrase, or asks for it whole, sees the
// phrase's times first, as the plain reading does.
TEST(RhythmicTimesInPlace, ChangesAfterAPhraseFollowThePlainReading) {
    const _attributes a = make(12, 5, 3, 6, 4, 5, 140);
    auto scenario = [&a](auto& player) {
        auto& engine = player.add();
        player.phrase(engine, a);
        engine.append(42.0);
        player.record(engine);
        player.phrase(engine, a);
        engine.timeOneRecord(0, 2, 1);
        player.record(engine);
    };
    std::vector<std::vector<double>> lists;
    auto recording = [&](auto& player) {
        scenario(player);
        lists = player.finish().lists;
    };
    expectEveryRoadAsThePlainReading(recording, Clock{4500, everyReading, false}, false, true, "changes");
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_GT(lists[3].size(), 1u);

    Rhythm cleared;
    cleared.generatePhrase();
    cleared.clearRhythmicTimes();
    EXPECT_EQ(cleared.getRhythmicTimeCount(), 0);
    EXPECT_TRUE(cleared.getRhythmicTimes().empty());
}

// Two engines take turns, phrase by phrase, with attributes that make the
// second one's phrases much larger and then much smaller than the first's:
// the shared buffers carry nothing from one engine's phrase into the other's.
TEST(SharedWorkspace, EnginesTakingTurnsFollowThePlainReading) {
    const std::vector<_attributes> first = {make(8, 2, 1, 4, 1, 4, 60), make(3, 1, 3, 2, 2, 3, 90),
                                            make(8, 2, 1, 4, 1, 4, 60), make(1, 6, 1, 1, 6, 6, 35)};
    const std::vector<_attributes> second = {make(100, 6, 6, 8, 6, 6, 300), make(2, 1, 1, 1, 1, 1, 35),
                                             make(60, 6, 2, 8, 1, 6, 250), make(5, 4, 4, 6, 3, 5, 100)};
    auto scenario = [&](auto& player) {
        auto& a = player.add();
        auto& b = player.add();
        for (size_t i = 0; i < first.size(); ++i) {
            player.phrase(a, first[i]);
            player.phrase(b, second[i]);
        }
    };
    for (int (*ticking)(size_t) : {static_cast<int (*)(size_t)>(nullptr), everyReading})
        expectEveryRoadAsThePlainReading(scenario, Clock{4000, ticking, false}, false, false,
                                         ticking ? "ticking" : "one second");
}

// An engine whose measures were left over from direct calls works in its own
// tables while another engine's phrases run in the shared ones.
TEST(SharedWorkspace, LeftOverTablesStayWithTheirEngine) {
    const _attributes heavy = make(40, 6, 3, 8, 6, 6, 300);
    const _attributes light = make(6, 3, 2, 3, 2, 5, 110);
    auto scenario = [&](auto& player) {
        auto& stray = player.add();
        auto& other = player.add();
        stray.setAttributes(light);
        other.setAttributes(heavy);
        stray.populate();
        player.phrase(other, heavy);
        player.phrase(stray, light);
    };
    expectEveryRoadAsThePlainReading(scenario, Clock{4100, everyReading, false}, false, false, "left over");
}

// Buffers readied at load time: the phrases are those of the plain reading,
// and preparing (twice) draws, reseeds and reads nothing.
TEST(SharedWorkspace, PreparedBuffersKeepThePhrases) {
    const std::vector<_attributes> phrases = {make(8, 2, 1, 4, 1, 4, 60), make(100, 6, 6, 8, 6, 6, 300),
                                              make(100, 6, 1, 8, 6, 6, 300), make(8, 2, 1, 4, 1, 4, 60)};
    std::vector<std::vector<double>> lists;
    auto scenario = [&](auto& player) {
        player.prepare();
        auto& engine = player.add();
        lists.clear();
        for (const _attributes& a : phrases) lists.push_back(player.phrase(engine, a));
    };
    expectEveryRoadAsThePlainReading(scenario, Clock{4300, everyReading, false}, false, true, "prepared");
    ASSERT_EQ(lists.size(), phrases.size());
    EXPECT_GT(lists[1].size(), lists[0].size());
}

}  // namespace
