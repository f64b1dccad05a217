// The engine's attributes, construction, reset and output file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "Rhythm.h"

// This program supplies srand and time so that seeding can be observed.
namespace {
unsigned lastSeed = 0;
int seedCount = 0;
time_t fakeNow = 1234567;
}  // namespace

// Records the seed and passes nothing on, so the library's generator is not reseeded through this
// definition.
extern "C" void srand(unsigned seed) {
    lastSeed = seed;
    ++seedCount;
}
// The clock stands still until a test assigns fakeNow, which makes the expected seed an exact
// number. A null pointer is accepted, as callers of time may pass one.
extern "C" time_t time(time_t* out) {
    if (out) *out = fakeNow;
    return fakeNow;
}

namespace {

// Flattens the record so that one comparison covers all seven fields. The order is the one the
// seven-argument constructor takes, and kDefaults and the expected lists below rely on it.
std::vector<int> fields(const _attributes& a) {
    return {a.phraseLength, a.density, a.groove, a.meter, a.consonance, a.subdivision, a.tempo};
}

const std::vector<int> kDefaults{8, 2, 1, 4, 1, 4, 60};

TEST(RhythmState, ConstructorsSetAttributesAndSeedFromTheClock) {
    seedCount = 0;
    fakeNow = 777;
    Rhythm plain;
    EXPECT_EQ(seedCount, 1);
    EXPECT_EQ(lastSeed, 777u);
    EXPECT_EQ(fields(plain.getAttributes()), kDefaults);

    Rhythm same(8, 2, 1, 4, 1, 4, 60);
    EXPECT_EQ(fields(same.getAttributes()), kDefaults);
    Rhythm wild(0, 9, 9, 9, 9, 9, 400);
    EXPECT_EQ(fields(wild.getAttributes()), (std::vector<int>{1, 6, 6, 8, 6, 6, 300}));
    _attributes record{0, 9, 9, 9, 9, 9, 400};
    Rhythm fromRecord(record);
    EXPECT_EQ(fields(fromRecord.getAttributes()), (std::vector<int>{1, 6, 6, 8, 6, 6, 300}));
    EXPECT_EQ(seedCount, 4);
}

TEST(RhythmState, FreshEngineHasEmptyTables) {
    Rhythm r;
    EXPECT_TRUE(r.getBeatPack().empty());
    EXPECT_TRUE(r.getDensityTable().empty());
    EXPECT_TRUE(r.getMeasure().empty());
    EXPECT_TRUE(r.getFuture().empty());
    EXPECT_TRUE(r.getRhythmicTimes().empty());
    EXPECT_EQ(r.getHistorySize(), 0);
    EXPECT_EQ(r.getMaximumGranularity(), 6);
}

TEST(RhythmState, SetAttributesClampsEachFieldIntoTheEngineRange) {
    struct Case {
        _attributes in;
        std::vector<int> stored;
    };
    // Stored ranges are 1 to 100 for the phrase length, 1 to 8 for the meter, 35 to 300 for the
    // tempo and 1 to 6 for the rest. The rows hold the limits themselves, values outside them and
    // the extremes of int.
    const Case cases[] = {
        {{8, 2, 1, 12, 1, 4, 20}, {8, 2, 1, 8, 1, 4, 35}},
        {{-3, 2, 1, 0, 1, 4, 0}, {1, 2, 1, 1, 1, 4, 35}},
        {{100, 6, 6, 8, 6, 6, 300}, {100, 6, 6, 8, 6, 6, 300}},
        {{1, 1, 1, 1, 1, 1, 35}, {1, 1, 1, 1, 1, 1, 35}},
        {{101, 7, 7, 9, 7, 7, 301}, {100, 6, 6, 8, 6, 6, 300}},
        {{0, 0, 0, 0, 0, 0, 36}, {1, 1, 1, 1, 1, 1, 36}},
        {{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {1, 1, 1, 1, 1, 1, 35}},
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {100, 6, 6, 8, 6, 6, 300}},
    };
    for (const Case& c : cases) {
        Rhythm r;
        _attributes caller = c.in;
        r.setAttributes(caller);
        EXPECT_EQ(fields(r.getAttributes()), c.stored);
        EXPECT_EQ(fields(caller), fields(c.in)) << "the caller's record is not changed";
    }
}

TEST(RhythmState, ResetRestoresDefaultsAndKeepsTheLastTimes) {
    Rhythm r;
    r.setAttributes({3, 5, 5, 7, 5, 5, 200});
    // Each call appends one time, and reset leaves that list alone while it restores the
    // attributes and empties the history.
    r.setRhythmicTimes(1.0);
    r.setRhythmicTimes(250.0);
    r.reset();
    EXPECT_EQ(fields(r.getAttributes()), kDefaults);
    EXPECT_EQ(r.getHistorySize(), 0);
    EXPECT_EQ(r.getRhythmicTimes(), (std::vector<double>{1.0, 250.0}));
}

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/loomwork-out-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/loomworkOutput.txt";
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the file goes first. A test that made no file
        // just lets remove fail.
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, path;
};

TEST_F(OutputFile, DefaultDirectoryIsTheDesktop) {
    Rhythm r;
    const std::string d = r.getOutputDirectory();
    // Stops the test on a shorter string, where size() - 8 would wrap around and substr would
    // throw.
    ASSERT_GE(d.size(), 8u);
    EXPECT_EQ(d.substr(d.size() - 8), "/Desktop");
}

TEST_F(OutputFile, OpeningCreatesOrTruncatesAndWritesNothing) {
    {
        std::ofstream old(path);
        old << "earlier content";
    }
    {
        // The block ends the engine's life before the next stat, so the size is also checked after
        // the engine is destroyed.
        Rhythm r;
        r.setOutputDirectory(dir);
        r.writeToFile();
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        r.writeToFile();  // already open: stays silent
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // With the file gone, the last block can only pass if writeToFile creates it.
    std::remove(path.c_str());
    {
        Rhythm r;
        r.setOutputDirectory(dir);
        r.writeToFile();
        EXPECT_EQ(stat(path.c_str(), &st), 0) << "the file is created";
    }
}

TEST_F(OutputFile, UnopenableDirectoryIsSilent) {
    Rhythm r;
    r.setOutputDirectory(dir + "/does/not/exist");
    r.writeToFile();
    struct stat st;
    EXPECT_NE(stat((dir + "/does/not/exist/loomworkOutput.txt").c_str(), &st), 0);
}

}  // namespace
