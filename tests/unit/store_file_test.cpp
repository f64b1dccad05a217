// The text form of a phrase store: its exact layout, exact numbers through
// a round trip, every kind of bad text, and whole-file reading and writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "StoreFile.h"
#include "Structure.h"
#include "phrase_record.h"
#include "store_file_folder.h"

namespace {

// Tests the text form in layers: formatStore and parseStore between StoreContents and text,
// getStoreContents and setStoreContents between StoreContents and a Structure, and then
// writeStoreFile and readStoreFile on real files. The round trips take their data from
// hardContents, whose numbers are easily damaged by printing, and compare with expectSameContents,
// which tells apart the signs of zeros and NaNs. The tests of refusals check the line and the
// message, and several also check that the contents or the store passed in stay as they were.
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// formatStore returns lines without line ends. With one added after each, the last included, the
// result is also the exact text that writeStoreFile puts in a file.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Equal numbers, counting NaNs of one sign equal, and telling -0 from 0.
bool same(double a, double b) {
    // The sign has to be compared by itself, because -0.0 == 0.0 holds.
    if (std::signbit(a) != std::signbit(b)) return false;
    // From here on the signs agree. NaN is unequal even to itself, so two NaNs have to be
    // recognised before the plain comparison: same(kNan, kNan) is true, while same(kNan, 1) is
    // false.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}

// Of a phrase, the number and the length are compared and nothing else. The sizes are checked with
// ASSERT so that the loops cannot index past the shorter list; a failure there leaves this helper,
// but not the test that called it.
void expectSameContents(const StoreContents& a, const StoreContents& b) {
    EXPECT_EQ(a.type, b.type);
    ASSERT_EQ(a.phrases.size(), b.phrases.size());
    for (size_t i = 0; i < a.phrases.size(); ++i) {
        EXPECT_EQ(a.phrases[i].number, b.phrases[i].number) << "phrase " << i;
        EXPECT_EQ(a.phrases[i].length, b.phrases[i].length) << "phrase " << i;
    }
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i) {
        ASSERT_EQ(a.values[i].notes.size(), b.values[i].notes.size()) << "value " << i;
        for (size_t k = 0; k < a.values[i].notes.size(); ++k)
            EXPECT_TRUE(same(a.values[i].notes[k], b.values[i].notes[k]))
                << "value " << i << " note " << k << ": " << a.values[i].notes[k] << " vs " << b.values[i].notes[k];
        EXPECT_TRUE(same(a.values[i].duration, b.values[i].duration))
            << "value " << i << ": " << a.values[i].duration << " vs " << b.values[i].duration;
    }
}


// Numbers that a short decimal form would not give back exactly.
const std::vector<double> kHardNumbers = {
    261.6256, 0.1, -1e-7, 3.4e38, static_cast<double>(261.6256f), static_cast<double>(0.1f),
    5e-324, -0.0, 1.7976931348623157e308, kInf, -kInf, kNan, -kNan, 1.0 / 3.0, 2.0 / 3.0 * 1e-300,
};

// Gives one value for each of the 15 hard numbers. The phrases take 5 and 15 - 8 = 7 of them, so 3
// values stay uncommitted whatever the data type.
StoreContents hardContents(DataType type) {
    StoreContents c;
    c.type = type;
    // A melody value has one note, a harmony value four and a rhythm value none, just its
    // duration.
    const size_t notes = type == DataType::melody ? 1 : type == DataType::harmony ? 4 : 0;
    for (size_t i = 0; i < kHardNumbers.size(); ++i) {
        StoredValue v;
        // The notes are the numbers that follow the duration's in the list, wrapping round at its
        // end. Value 0 of a harmony has numbers 1 to 4 as notes and number 0 as duration; value 14
        // has 0 to 3 and 14. Each number is thus tried in each place.
        for (size_t k = 0; k < notes; ++k) v.notes.push_back(kHardNumbers[(i + k + 1) % kHardNumbers.size()]);
        v.duration = kHardNumbers[i];
        c.values.push_back(v);
    }
    // Two phrases, and three values recorded after the last commit.
    c.phrases = {phraseRecord(1, 5), phraseRecord(2, static_cast<int>(kHardNumbers.size()) - 8)};
    return c;
}

TEST(StoreFileFormat, LayoutOfEachDataType) {
    StoreContents melody;
    melody.type = DataType::melody;
    melody.values = {{{60}, 1}, {{62.5}, 250}, {{64}, kInf}, {{65}, kNan}, {{-0.0}, -kNan}};
    melody.phrases = {phraseRecord(1, 2), phraseRecord(2, 1)};
    // The phrases take their values from the front of the list: the first two go to phrase 1, the
    // next to phrase 2, and the two left over are the uncommitted ones. The signs of -0 and of the
    // NaN are written out.
    EXPECT_EQ(joined(formatStore(melody)),
              "formloom melody\nphrase 1 2\n60 1\n62.5 250\nphrase 2 1\n64 inf\nuncommitted 2\n65 nan\n-0 -nan\nend\n");

    StoreContents harmony;
    harmony.type = DataType::harmony;
    harmony.values = {{{60, 64, 67, -72}, 1}};
    // Without any phrases the text goes straight from the header to the uncommitted values.
    EXPECT_EQ(joined(formatStore(harmony)), "formloom harmony\nuncommitted 1\n60 64 67 -72 1\nend\n");

    StoreContents rhythm;
    rhythm.type = DataType::rhythm;
    rhythm.values = {{{}, 1}, {{}, -kInf}};
    rhythm.phrases = {phraseRecord(1, 2)};
    // The uncommitted line is written even when its count is 0. The parser relies on it: a text
    // that ends without this line is refused as cut short.
    EXPECT_EQ(joined(formatStore(rhythm)), "formloom rhythm\nphrase 1 2\n1\n-inf\nuncommitted 0\nend\n");
}

TEST(StoreFileFormat, EveryNumberComesBackExactly) {
    for (DataType type : {DataType::melody, DataType::harmony, DataType::rhythm}) {
        SCOPED_TRACE(dataTypeName(type));
        const StoreContents original = hardContents(type);
        const std::string text = joined(formatStore(original));
        StoreContents parsed;
        StoreFileError error;
        ASSERT_TRUE(parseStore(text, type, parsed, error)) << error.line << ": " << error.message << "\n" << text;
        expectSameContents(parsed, original);
        // Formatting the parsed contents again has to give the same text, which also catches a
        // difference in spelling that a comparison of numbers would miss.
        EXPECT_EQ(joined(formatStore(parsed)), text);
    }
}

TEST(StoreFileParse, AcceptsWhatAPersonMightWrite) {
    // Blank lines, tabs, runs of spaces, carriage returns, other spellings of
    // the specials, and no line end after "end".
    const std::string text =
        "\nformloom  melody\r\n\nphrase 1\t2\n60   1\n61 INF\nphrase 3 1\n-62 -nan\r\nuncommitted 0\n\nend";
    StoreContents parsed;
    StoreFileError error;
    ASSERT_TRUE(parseStore(text, DataType::melody, parsed, error)) << error.line << ": " << error.message;
    // Phrase 3 directly follows phrase 1: a gap in the numbers is accepted, and the number is kept
    // instead of being replaced by the position.
    ASSERT_EQ(parsed.phrases.size(), 2u);
    EXPECT_EQ(parsed.phrases[1].number, 3);
    // The values of both phrases lie in one list, two from phrase 1 and one from phrase 3, so
    // index 2 is the line "-62 -nan".
    ASSERT_EQ(parsed.values.size(), 3u);
    EXPECT_EQ(parsed.values[1].duration, kInf);
    EXPECT_EQ(parsed.values[2].notes[0], -62);
    EXPECT_TRUE(std::isnan(parsed.values[2].duration));
}

struct BadText {
    const char* name;
    // The data type the reader asks for, which need not be the one that the text declares.
    DataType type;
    std::string text;
    // Lines count from 1 and blank lines count too. 0 stands for a text in which there is nothing
    // to point at.
    int line;
    std::string message;  // a part of the message
};

TEST(StoreFileParse, BadTextsAreRefusedWithTheirLine) {
    const std::string head = "formloom melody\n";
    const BadText cases[] = {
        {"empty", DataType::melody, "", 0, "empty"},
        {"only blank lines", DataType::melody, "\n \n\t\n", 0, "empty"},
        {"another program's file", DataType::melody, "[text] 1 2 3;\n", 1, "not a formloom file"},
        {"no data type", DataType::melody, "formloom\n", 1, "one data type"},
        {"number for the data type", DataType::melody, "formloom 12\n", 1, "unknown data type \"12\""},
        {"capitalised data type", DataType::melody, "formloom Melody\n", 1, "unknown data type"},
        {"another data type", DataType::melody, "formloom rhythm\nuncommitted 0\nend\n", 1,
         "holds rhythm, this object records melody"},
        {"harmony file for rhythm", DataType::rhythm, "formloom harmony\nuncommitted 0\nend\n", 1, "holds harmony"},
        {"number where a section belongs", DataType::melody, head + "60 1\nuncommitted 0\nend\n", 2,
         "expected \"phrase\" or \"uncommitted\", found \"60\""},
        {"cut before the uncommitted values", DataType::melody, head + "phrase 1 1\n60 1\n", 4,
         "ends before \"uncommitted\""},
        {"cut before end", DataType::melody, head + "uncommitted 1\n60 1\n", 4, "ends before \"end\""},
        {"cut inside end", DataType::melody, head + "uncommitted 0\nen", 3, "expected \"end\""},
        {"cut inside a value", DataType::melody, head + "phrase 1 2\n60 1\n62", 4, "a pitch and a duration"},
        {"cut inside the phrase values", DataType::melody, head + "phrase 1 3\n60 1\n62 1\n", 5,
         "phrase 1 runs past its values: 3 declared, 2 found"},
        {"length past the values", DataType::melody, head + "phrase 1 3\n60 1\n62 1\nuncommitted 0\nend\n", 5,
         "phrase 1 runs past its values"},
        {"uncommitted count past the values", DataType::melody, head + "uncommitted 2\n60 1\nend\n", 4,
         "the uncommitted values runs past its values"},
        {"values left over", DataType::melody, head + "phrase 1 1\n60 1\n62 1\nuncommitted 0\nend\n", 4,
         "found \"62\""},
        {"word for a pitch", DataType::melody, head + "phrase 1 1\nC4 1\nuncommitted 0\nend\n", 3,
         "a pitch and a duration for phrase 1"},
        {"word for a duration", DataType::rhythm, "formloom rhythm\nuncommitted 1\nlong\nend\n", 3, "a duration"},
        {"number with trailing text", DataType::rhythm, "formloom rhythm\nuncommitted 1\n12ms\nend\n", 3,
         "a duration"},
        {"plus sign", DataType::rhythm, "formloom rhythm\nuncommitted 1\n+12\nend\n", 3, "a duration"},
        {"number out of range", DataType::rhythm, "formloom rhythm\nuncommitted 1\n1e400\nend\n", 3,
         "the number \"1e400\" is out of a double's range, in the uncommitted values"},
        {"number just past the largest double", DataType::melody, head + "phrase 1 1\n60 1e309\n", 3,
         "the number \"1e309\" is out of a double's range, in phrase 1"},
        {"negative number past the range", DataType::melody, head + "uncommitted 1\n-1e309 1\n", 3,
         "\"-1e309\" is out of a double's range"},
        {"header with a word more", DataType::melody, "formloom melody extra\nuncommitted 0\nend\n", 1,
         "expected \"formloom\" and one data type"},
        {"header with many words more", DataType::melody, "\n\nformloom melody 1 2 3 4 5 6 7 8 9\n", 3,
         "expected \"formloom\" and one data type"},
        {"value line with many numbers", DataType::harmony,
         "formloom harmony\nuncommitted 1\n" + std::string(2000, '1') + " 1 1 1 1 1 1 1 1 1 1\nend\n", 3,
         "four chord notes and a duration"},
        {"line too long", DataType::rhythm, "formloom rhythm\nuncommitted 1\n" + std::string(5000, '1') + "\nend\n",
         3, "the line is longer than 4096 characters"},
        {"line of blanks too long", DataType::rhythm, "formloom rhythm\n" + std::string(5000, ' ') + "\n", 2,
         "longer than 4096"},
        {"hexadecimal with a second sign", DataType::rhythm, "formloom rhythm\nuncommitted 1\n0x-1p+0\nend\n", 3,
         "a duration"},
        {"hexadecimal prefix alone", DataType::rhythm, "formloom rhythm\nuncommitted 1\n0x\nend\n", 3, "a duration"},
        {"hexadecimal with a bare point", DataType::rhythm, "formloom rhythm\nuncommitted 1\n0x.8p1\nend\n", 3,
         "a duration"},
        {"hexadecimal exponent with two signs", DataType::rhythm, "formloom rhythm\nuncommitted 1\n0x1p+-3\nend\n", 3,
         "a duration"},
        {"hexadecimal phrase number past int", DataType::melody, head + "phrase 0x80000000 1\n", 2,
         "phrase number \"0x80000000\""},
        {"byte-order mark inside the text", DataType::melody, head + "\xEF\xBB\xBFuncommitted 0\nend\n", 2,
         "expected \"phrase\" or \"uncommitted\""},
        {"three chord notes", DataType::harmony, "formloom harmony\nuncommitted 1\n60 64 67 1\nend\n", 3,
         "four chord notes and a duration"},
        {"melody value with three numbers", DataType::melody, head + "uncommitted 1\n60 1 2\nend\n", 3,
         "a pitch and a duration"},
        {"phrase number 0", DataType::melody, head + "phrase 0 1\n60 1\nuncommitted 0\nend\n", 2,
         "phrase number \"0\" is not a whole number from 1"},
        {"phrase number repeated", DataType::melody, head + "phrase 1 1\n60 1\nphrase 1 1\n60 1\n", 4,
         "phrase numbers must rise: 1 follows 1"},
        {"phrase numbers falling", DataType::melody, head + "phrase 2 1\n60 1\nphrase 1 1\n60 1\n", 4,
         "phrase numbers must rise: 1 follows 2"},
        {"phrase number beyond int", DataType::melody, head + "phrase 99999999999 1\n", 2, "phrase number"},
        {"phrase number with a fraction", DataType::melody, head + "phrase 1.5 1\n", 2, "phrase number"},
        {"phrase length 0", DataType::melody, head + "phrase 1 0\nuncommitted 0\nend\n", 2, "phrase length \"0\""},
        {"negative phrase length", DataType::melody, head + "phrase 1 -2\n", 2, "phrase length"},
        {"phrase length a word", DataType::melody, head + "phrase 1 three\n", 2, "phrase length \"three\""},
        {"phrase line without length", DataType::melody, head + "phrase 1\n", 2, "a number and a length"},
        {"negative uncommitted count", DataType::melody, head + "uncommitted -1\nend\n", 2, "count of values"},
        {"end with more words", DataType::melody, head + "uncommitted 0\nend now\n", 3, "expected \"end\""},
        {"text after end", DataType::melody, head + "uncommitted 0\nend\nphrase 2 1\n", 4, "text after \"end\""},
        {"binary word, shown cut and printable", DataType::melody,
         head + std::string("\x01\xff\0x", 4) + std::string(60, 'a') + " 1\n", 2,
         "found \"???x" + std::string(36, 'a') + "...\""},
    };
    for (const BadText& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts out filled, so that a parser which cleared or partly overwrote it
        // before failing would be noticed.
        StoreContents untouched = hardContents(c.type);
        const StoreContents before = untouched;
        StoreFileError error;
        EXPECT_FALSE(parseStore(c.text, c.type, untouched, error));
        EXPECT_EQ(error.line, c.line);
        // The table holds just the telling part of each message, so it is searched for and not
        // compared whole.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        expectSameContents(untouched, before);
    }
}

TEST(StoreFileContents, OutOfAStoreAndIntoAnother) {
    Structure source;
    source.storeMelody(60, 1);
    source.storeMelody(62, 250);
    source.storeMelody(64, kInf);
    // The phrase covers the first two values, 60 and 62. The 64 was stored before this commit, but
    // lies outside the length of 2 and stays uncommitted, as does the 65 stored afterwards.
    source.storeStructure(phraseRecord(1, 2));
    source.storeMelody(65, 1);
    const StoreContents contents = getStoreContents(source, DataType::melody);
    ASSERT_EQ(contents.values.size(), 4u);
    EXPECT_EQ(contents.values[3].notes, std::vector<double>{65});

    // The target holds other phrases and a loaded phrase; the phrases and
    // values are replaced, the playback list is not.
    Structure target;
    // Five values, which the phrases of 3 and 2 use up completely. The target thus has more
    // phrases and more values than the contents that replace them, and anything left behind would
    // show.
    for (int k = 0; k < 5; ++k) target.storeMelody(k, k);
    target.storeStructure(phraseRecord(1, 3));
    target.storeStructure(phraseRecord(2, 2));
    target.getMelody(2);
    // A copy of the playback list as getMelody(2) filled it, to compare with after the contents
    // have been replaced.
    const auto loaded = target.melodyPhrase;
    setStoreContents(target, contents);
    EXPECT_EQ(target.melodyPhrase, loaded);
    // The target's last phrase had number 2; now the last one is phrase 1 with a length of 2.
    EXPECT_EQ(target.getSize(), 2);
    EXPECT_EQ(target.getCurrentPhraseNumber(), 1);
    target.getMelody(1);
    EXPECT_EQ(target.melodyPhrase, (std::vector<std::pair<double, double>>{{60, 1}, {62, 250}}));
    target.getMelody(2);
    // Phrase 2 no longer exists in the target, and asking for it empties the playback list instead
    // of leaving phrase 1 loaded.
    EXPECT_TRUE(target.melodyPhrase.empty());
    expectSameContents(getStoreContents(target, DataType::melody), contents);
}

TEST(StoreFileContents, EachDataTypeReadsItsOwnHistories) {
    Structure s;
    // The numbers of values and the durations differ between the types, so a history read in place
    // of another would show up in the checks below.
    s.storeMelody(60, 10);
    s.storeHarmony({1, 2, 3, 4}, 20);
    s.storeHarmony({5, 6, 7, 8}, 30);
    s.storeRhythm(40);
    EXPECT_EQ(getStoreContents(s, DataType::melody).values.size(), 1u);
    const StoreContents harmony = getStoreContents(s, DataType::harmony);
    ASSERT_EQ(harmony.values.size(), 2u);
    EXPECT_EQ(harmony.values[1].notes, (std::vector<double>{5, 6, 7, 8}));
    EXPECT_EQ(harmony.values[1].duration, 30);
    const StoreContents rhythm = getStoreContents(s, DataType::rhythm);
    ASSERT_EQ(rhythm.values.size(), 1u);
    // A rhythm value has an empty list of notes, not a note of 0.
    EXPECT_TRUE(rhythm.values[0].notes.empty());
    EXPECT_EQ(rhythm.values[0].duration, 40);
}

// A fresh folder for one test, removed with everything in it at the end.
using TempFolder = StoreFileSystem;

TEST_F(TempFolder, WrittenFileReadsBack) {
    const std::string path = folder + "/store.txt";
    // The rounds share one path, so from the second one on the write replaces a store file of
    // another data type. The type found in the old file does not stop it.
    for (DataType type : {DataType::melody, DataType::harmony, DataType::rhythm}) {
        SCOPED_TRACE(dataTypeName(type));
        Structure source, target;
        setStoreContents(source, hardContents(type));
        std::string error;
        ASSERT_TRUE(writeStoreFile(path, source, type, error)) << error;
        // The file holds the formatted lines byte for byte. Comparing the text separately keeps a
        // mistake shared by writer and reader from cancelling itself out in the read that follows.
        EXPECT_EQ(fileText(path), joined(formatStore(hardContents(type))));
        StoreFileError fault;
        ASSERT_TRUE(readStoreFile(path, type, target, fault)) << fault.line << ": " << fault.message;
        expectSameContents(getStoreContents(target, type), hardContents(type));
        // Nothing but the file itself is left in the folder.
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.txt"});
    }
}

TEST_F(TempFolder, FailuresNameTheReasonAndLeaveFilesAlone) {
    const std::string existing = folder + "/kept.txt";
    // The stream is a temporary that is destroyed at the end of the statement, so the text is
    // written out and the file closed before the calls below.
    std::ofstream(existing) << "old\n";
    Structure store;
    store.storeRhythm(5);
    std::string error;
    // A missing folder is an error and is not created; the listing at the end confirms it.
    EXPECT_FALSE(writeStoreFile(folder + "/missing/store.txt", store, DataType::rhythm, error));
    EXPECT_EQ(error, "No such file or directory");
    // Here a regular file stands where the path needs a folder, which the system reports
    // differently from a missing one.
    EXPECT_FALSE(writeStoreFile(existing + "/store.txt", store, DataType::rhythm, error));
    EXPECT_EQ(error, "Not a directory");
    EXPECT_FALSE(writeStoreFile(folder, store, DataType::rhythm, error));
    EXPECT_EQ(error, "Is a directory");
    StoreFileError fault;
    EXPECT_FALSE(readStoreFile(folder + "/absent.txt", DataType::rhythm, store, fault));
    EXPECT_EQ(fault.message, "No such file or directory");
    EXPECT_FALSE(readStoreFile(folder, DataType::rhythm, store, fault));
    EXPECT_EQ(fault.message, "Is a directory");
    EXPECT_EQ(fault.line, 0);
    // The value stored at the start is still the only one, after failed writes and failed reads
    // alike.
    EXPECT_EQ(store.getValueCount(DataType::rhythm), 1);
    EXPECT_EQ(fileText(existing), "old\n");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"kept.txt"});
}

// The integers a store text holds (phrase numbers, phrase lengths, the count
// of uncommitted values), at the limits of an int and one past them, in
// decimal and in hexadecimal, positive and negative. `value` is what an
// int-taking word means; the reader then refuses what is out of each one's
// own range, and says what it was.
TEST(StoreFileParse, IntegersAtTheLimitsOfAnIntAndOnePast) {
    // `value` counts only where `isInt` is true; for the other words it is a mere filler.
    struct Word {
        std::string word;
        bool isInt;
        long long value;
    };
    // The sign is applied before the range is checked: 0x80000000 is 2147483648 and one too many,
    // while -0x80000000 is exactly INT_MIN and fits. A leading zero does not mean octal, so
    // "02147483647" is INT_MAX. The prefix has to be a lower-case "0x" with digits after it, and a
    // plus sign or an exponent makes the word no integer.
    const Word words[] = {
        {"2147483647", true, INT_MAX},      {"2147483648", false, 0},
        {"-2147483648", true, INT_MIN},     {"-2147483649", false, 0},
        {"0x7fffffff", true, INT_MAX},      {"0x80000000", false, 0},
        {"-0x80000000", true, INT_MIN},     {"-0x80000001", false, 0},
        {"0x7FFFFFFF", true, INT_MAX},      {"02147483647", true, INT_MAX},
        {"0x1", true, 1},                   {"-0x1", true, -1},
        {"0x0", true, 0},                   {"-0x0", true, 0},
        {"-0", true, 0},                    {"0xffffffffffffffff", false, 0},
        {"-0x8000000000000000", false, 0},  {"99999999999999999999", false, 0},
        {"0x", false, 0},                   {"-0x", false, 0},
        {"--1", false, 0},                  {"-0x-1", false, 0},
        {"+1", false, 0},                   {"0X1", false, 0},
        {"1e3", false, 0},                  {"0x1p3", false, 0},
    };
    const std::string head = "formloom melody\n";
    for (const Word& w : words) {
        SCOPED_TRACE(w.word);
        // The messages that refuse a number or a length quote the word as it was written: "0x0"
        // appears as "0x0" and not as 0.
        const std::string shown = "\"" + w.word + "\"";
        StoreContents parsed;
        StoreFileError error;

        // A phrase number: from 1.
        const bool number = parseStore(head + "phrase " + w.word + " 1\n60 1\nuncommitted 0\nend\n", DataType::melody,
                                       parsed, error);
        // Being an int is not enough here: "0", "-1" and INT_MIN are ints, but lie below the first
        // phrase number.
        EXPECT_EQ(number, w.isInt && w.value >= 1);
        if (number) {
            ASSERT_EQ(parsed.phrases.size(), 1u);
            EXPECT_EQ(parsed.phrases[0].number, w.value);
        } else {
            EXPECT_EQ(error.line, 2);
            EXPECT_EQ(error.message, "the phrase number " + shown + " is not a whole number from 1");
        }

        // A phrase length: from 1; one that is taken then wants its values.
        EXPECT_FALSE(parseStore(head + "phrase 1 " + w.word + "\n", DataType::melody, parsed, error));
        // The text ends right after the phrase line. A length that is accepted therefore fails one
        // line later for want of values, and the message gives it in decimal: "0x7fffffff" becomes
        // "2147483647 declared, 0 found".
        if (w.isInt && w.value >= 1) {
            EXPECT_EQ(error.line, 3);
            EXPECT_EQ(error.message, "phrase 1 runs past its values: " + std::to_string(w.value) + " declared, 0 found");
        } else {
            EXPECT_EQ(error.line, 2);
            EXPECT_EQ(error.message, "the phrase length " + shown + " is not a whole number from 1");
        }

        // The count of uncommitted values: from 0.
        const bool count = parseStore(head + "uncommitted " + w.word + "\nend\n", DataType::melody, parsed, error);
        // 0 is the one count that can succeed, because "end" follows at once. "0x0", "-0" and
        // "-0x0" all mean 0 and pass too.
        EXPECT_EQ(count, w.isInt && w.value == 0);
        if (w.isInt && w.value > 0) {
            EXPECT_EQ(error.line, 3);
            EXPECT_EQ(error.message,
                      "the uncommitted values runs past its values: " + std::to_string(w.value) + " declared, 0 found");
        } else if (!count) {
            // Negative ints end up here together with the words that are no int at all, and both
            // get the same message.
            EXPECT_EQ(error.line, 2);
            EXPECT_EQ(error.message, "expected \"uncommitted\" and a count of values from 0");
        }
    }
}

// A line of exactly the longest length a line may have is read, one
// character more is refused at once: in a text in memory, and in a file,
// where the line lies across two of the blocks the reader takes in.
TEST_F(TempFolder, LinesAtTheLengthLimitAndOnePast) {
    struct Case {
        const char* name;
        std::string line;
        bool taken;
    };
    // The line end itself is not counted, but a carriage return before it is: 4095 spaces, "1" and
    // "\r" are 4097 characters and are refused, although the same line without "\r" is accepted.
    // Blank lines are held to the limit as well.
    const Case cases[] = {
        {"a value line of 4096 characters", std::string(4095, ' ') + "1", true},
        {"a value line of 4097 characters", std::string(4096, ' ') + "1", false},
        {"a value of 4096 characters", "1." + std::string(4094, '0'), true},
        {"a blank line of 4096 characters", std::string(4096, '\t'), true},
        {"a blank line of 4097 characters", std::string(4097, '\t'), false},
        {"a line of 4096 characters and a carriage return", std::string(4095, ' ') + "1\r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A line of spaces or tabs holds no value. The text then has to declare 0 uncommitted
        // values, or the accepted blank line would fail for a missing value.
        const bool value = c.line.find_first_not_of(" \t") != std::string::npos;
        // Padding puts the long line across the first block's end in a file.
        const std::string padding = std::string(65536 - 2000, '\n');
        const std::string text =
            "formloom rhythm\n" + padding + "uncommitted " + (value ? "1" : "0") + "\n" + c.line + "\nend\n";
        const long long lineNumber = 2 + static_cast<long long>(padding.size()) + 1;
        StoreContents parsed;
        StoreFileError error;
        EXPECT_EQ(parseStore(text, DataType::rhythm, parsed, error), c.taken);
        const std::string path = folder + "/long.txt";
        std::ofstream(path, std::ios::binary) << text;
        Structure store;
        StoreFileError fileError;
        EXPECT_EQ(readStoreFile(path, DataType::rhythm, store, fileError), c.taken);
        // The text in memory and the file have to be refused with the same line and the same
        // message.
        for (const StoreFileError& e : {error, fileError}) {
            if (c.taken) continue;
            EXPECT_EQ(e.line, lineNumber);
            EXPECT_EQ(e.message, "the line is longer than 4096 characters");
        }
        if (c.taken && value) {
            ASSERT_EQ(store.getValueCount(DataType::rhythm), 1);
            // std::stod skips the leading spaces, so it can take the whole padded line; both
            // accepted value lines come to 1.
            EXPECT_EQ(store.getValues(DataType::rhythm)[0].duration, std::stod(c.line));
        }
    }
}

// A store file of exactly the largest size read is read; one byte more is
// refused before a line of it is read.
TEST_F(TempFolder, AFileOfExactlyTheLimitIsReadOneByteMoreIsRefused) {
    const std::string path = folder + "/big.txt";
    const std::string head = "formloom rhythm\nuncommitted 1\n250\n", tail = "end\n";
    {
        // The stream lives in a block of its own, so it is flushed and closed before the size of
        // the file is checked.
        std::ofstream out(path, std::ios::binary);
        out << head;
        // Blank lines fill the file up to the limit.
        const std::string blank = std::string(4095, ' ') + "\n";
        // Head and tail take 34 + 4 = 38 bytes, which leaves 268435418. Blank lines of 4096 bytes,
        // line end included, fit in 65535 times, and the 4058 bytes that remain become empty
        // lines. With 4095 spaces, a blank line stays within the longest length of a line.
        long long left = kMaxStoreSize - static_cast<long long>(head.size() + tail.size());
        for (; left >= static_cast<long long>(blank.size()); left -= static_cast<long long>(blank.size())) out << blank;
        out << std::string(static_cast<size_t>(left), '\n') << tail;
    }
    // Confirms that the sum came out at exactly the limit; a smaller file would leave the limit
    // itself untested.
    ASSERT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(kMaxStoreSize));
    Structure store;
    StoreFileError fault;
    ASSERT_TRUE(readStoreFile(path, DataType::rhythm, store, fault)) << fault.line << ": " << fault.message;
    EXPECT_EQ(store.getValues(DataType::rhythm)[0].duration, 250);
    // Appends a single line end, which makes the file one byte too large without adding any text
    // after "end".
    std::ofstream(path, std::ios::binary | std::ios::app) << "\n";
    // The store now holds the 250 that was read and this 7. The count of 2 at the end shows that
    // the refused read kept both.
    store.storeRhythm(7);
    EXPECT_FALSE(readStoreFile(path, DataType::rhythm, store, fault));
    // No line is named, as the refusal comes from the size of the file and not from its text.
    EXPECT_EQ(fault.line, 0);
    EXPECT_EQ(fault.message, "File too large: 268435457 bytes, more than the 256 MB a store file may hold");
    EXPECT_EQ(store.getValueCount(DataType::rhythm), 2);
}

}  // namespace
