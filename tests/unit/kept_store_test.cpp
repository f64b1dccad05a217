// The store kept in a patch: the words of its kept lines, and the gathering
// of those lines as Pd hands them back, whole, cut short, doubled, at the
// size limit and one past it.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KeptStore.h"
#include "StoreFile.h"
#include "Structure.h"
#include "phrase_record.h"

namespace {

using Step = KeptStore::Step;

// The value is kept as the double it is given; a caller that wants what a Pd float atom holds
// casts to float first, as line() does.
KeptWord number(double value) {
    KeptWord word;
    word.isNumber = true;
    word.number = value;
    return word;
}

KeptWord text(const std::string& value) {
    KeptWord word;
    // Only the text is set, so this relies on a new KeptWord starting out with isNumber false.
    word.text = value;
    return word;
}

// A kept line as Pd hands it back: words that read as numbers become float
// atoms, every other word a symbol.
KeptLine line(const std::string& words) {
    KeptLine kept;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(start, end - start);
        char* rest = nullptr;
        const double value = std::strtod(word.c_str(), &rest);
        // strtod also accepts hexadecimal, "inf" and "nan"; the letters x and n keep those as
        // text. "0x1p-3" stays a symbol although strtod reads all of it, while "end" fails
        // earlier, since strtod stops at its first letter.
        const bool plainNumber = *rest == '\0' && word.find_first_of("xXnN") == std::string::npos;
        kept.push_back(plainNumber ? number(static_cast<float>(value)) : text(word));
        // This steps over exactly one space, so words must be parted by single ones: two in a row
        // would give an empty word, which passes the test above as the number 0.
        start = end + 1;
    }
    return kept;
}

// Spells the words of kept lines as a test reads them: numbers as "%g"
// writes them into a patch, text in quotes.
std::vector<std::string> spelled(const std::vector<KeptLine>& lines) {
    std::vector<std::string> out;
    for (const KeptLine& words : lines) {
        std::string shown;
        for (const KeptWord& word : words) {
            if (!shown.empty()) shown += ' ';
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%g", word.number);
            // The quotes let a test tell a word sent as text from a number with the same spelling.
            shown += word.isNumber ? std::string(buffer) : "\"" + word.text + "\"";
        }
        out.push_back(shown);
    }
    return out;
}


TEST(KeptStoreLines, NumbersAPdFloatCarriesGoAsNumbersEveryOtherWordAsText) {
    Structure store;
    // 60 and 250 survive both a float and the six digits of "%g". 261.6256 and 1e-3 are not exact
    // as floats, so they must go as hexadecimal text, and negative zero goes as text to keep its
    // sign.
    store.storeHarmony({60, 261.6256, -0.0, 1e-3}, 250);
    store.storeHarmony({INFINITY, -INFINITY, NAN, 0.5}, 1e38);
    // Being exact as a float is not enough: 1234567 is, but "%g" would write 1.23457e+06, so it
    // goes as text. The float nearest 261.6256 would likewise shrink to 261.626, while 261.625 and
    // 123456 fit in six digits.
    store.storeHarmony({261.625, 123456, 1234567, FLT_MAX}, static_cast<double>(261.6256f));
    // The records claim stored values in order, one each here, so the third value is left over and
    // comes out under "uncommitted". INT_MAX, 2147483647, has no exact float, hence its
    // hexadecimal spelling in the phrase line.
    store.storeStructure(phraseRecord(1, 1));
    store.storeStructure(phraseRecord(INT_MAX, 1));
    EXPECT_EQ(spelled(keptLines(store, DataType::harmony)),
              (std::vector<std::string>{
                  "\"formloom\" \"harmony\"",
                  "\"phrase\" 1 1",
                  "60 \"0x1.05a027525460bp+8\" \"-0x0p+0\" \"0x1.0624dd2f1a9fcp-10\" 250",
                  "\"phrase\" \"0x7fffffff\" 1",
                  "\"inf\" \"-inf\" \"nan\" 0.5 \"0x1.2ced32a16a1b1p+126\"",
                  "\"uncommitted\" 1",
                  "261.625 123456 \"0x1.2d687p+20\" \"0x1.fffffep+127\" \"0x1.05a028p+8\"",
                  "\"end\"",
              }));
}

TEST(KeptStoreLines, AStoreComesBackThroughItsKeptLinesExactly) {
    Structure store;
    const double hard[] = {261.6256, 0.1, 1e-300, -0.0, 1.0 / 3, 1e38, -1e38, 60, 250, 5e-324};
    // Neighbours are paired as note and duration, so the ten numbers give nine values, and all but
    // the first and last number are tried in both places.
    for (size_t k = 0; k + 1 < sizeof hard / sizeof hard[0]; ++k) store.storeMelody(hard[k], hard[k + 1]);
    // Four values go to phrase 3 and two to phrase 1000000, which leaves three of the nine
    // uncommitted; all three kinds of section content must survive the trip.
    store.storeStructure(phraseRecord(3, 4));
    store.storeStructure(phraseRecord(1000000, 2));
    KeptStore kept;
    std::vector<Step> steps;
    for (const KeptLine& words : keptLines(store, DataType::melody)) {
        // Pd hands a float atom back as a float.
        KeptLine back = words;
        // The narrowing makes the test strict: a number that keptLines() wrongly sent as a float
        // atom would change here and fail the comparisons below.
        for (KeptWord& word : back)
            if (word.isNumber) word.number = static_cast<float>(word.number);
        steps.push_back(kept.add(back));
    }
    ASSERT_EQ(steps.back(), Step::complete);
    // The last step is taken off so that the loop can demand that no line before "end" completed
    // or broke the store.
    steps.pop_back();
    for (Step step : steps) EXPECT_EQ(step, Step::more);
    const std::string gathered = kept.take();
    std::string expected;
    for (const std::string& l : formatStore(getStoreContents(store, DataType::melody), NumberForm::patch))
        expected += l + "\n";
    // The gathered text must match the patch form of the store byte for byte, line ends included,
    // before it is parsed again.
    EXPECT_EQ(gathered, expected);
    Structure restored;
    StoreFileError fault;
    ASSERT_TRUE(restoreStore(gathered, DataType::melody, restored, fault)) << fault.message;
    const std::vector<StoredValue> a = getStoreContents(store, DataType::melody).values;
    const std::vector<StoredValue> b = getStoreContents(restored, DataType::melody).values;
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Negative zero compares equal to zero, so a lost sign would slip past EXPECT_EQ on the
        // notes alone.
        EXPECT_EQ(std::signbit(a[i].notes[0]), std::signbit(b[i].notes[0]));
        EXPECT_EQ(a[i].notes[0], b[i].notes[0]);
        EXPECT_EQ(a[i].duration, b[i].duration);
    }
    EXPECT_EQ(restored.getCurrentPhraseNumber(), 1000000);
}

struct Gathering {
    const char* name;
    std::vector<std::string> lines;
    // One step for each line, in the same order.
    std::vector<Step> steps;
    std::string text;  // what take() gives after the last complete step
    bool pending;      // lines waiting for their end after the last line
};

TEST(KeptStoreGather, WholeCutShortDoubledAndStrayStores) {
    const std::string store = "formloom rhythm\nuncommitted 1\n250\nend\n";
    // A header met while lines are pending gives cutShort and starts afresh: in the third case the
    // three melody lines vanish and only the rhythm store is taken. Once a store is complete, the
    // first line of whatever follows gives another, and the rest up to its "end" gives more. A
    // stray "end" is such a thing in itself, so the header after it is reported as another again.
    const Gathering cases[] = {
        {"a whole store", {"formloom rhythm", "uncommitted 1", "250", "end"},
         {Step::more, Step::more, Step::more, Step::complete}, store, false},
        {"a store cut short", {"formloom rhythm", "uncommitted 1"}, {Step::more, Step::more}, "", true},
        {"a cut store followed by a whole one",
         {"formloom melody", "phrase 1 2", "60 1", "formloom rhythm", "uncommitted 1", "250", "end"},
         {Step::more, Step::more, Step::more, Step::cutShort, Step::more, Step::more, Step::complete}, store,
         false},
        {"a doubled store: the first is the object's",
         {"formloom rhythm", "uncommitted 1", "250", "end", "formloom rhythm", "uncommitted 0", "end"},
         {Step::more, Step::more, Step::more, Step::complete, Step::another, Step::more, Step::more}, store, false},
        {"a third store is refused too",
         {"formloom rhythm", "uncommitted 1", "250", "end", "formloom rhythm", "end", "formloom rhythm", "end"},
         {Step::more, Step::more, Step::more, Step::complete, Step::another, Step::more, Step::another, Step::more},
         store, false},
        {"a stray line after the store", {"formloom rhythm", "uncommitted 1", "250", "end", "61"},
         {Step::more, Step::more, Step::more, Step::complete, Step::another}, store, false},
        {"a stray end after the store", {"formloom rhythm", "uncommitted 1", "250", "end", "end", "formloom rhythm"},
         {Step::more, Step::more, Step::more, Step::complete, Step::another, Step::another}, store, false},
        {"lines without a header are gathered for the reader to refuse", {"uncommitted 0", "end"},
         {Step::more, Step::complete}, "uncommitted 0\nend\n", false},
        {"a header without a store before it starts one", {"formloom rhythm", "formloom rhythm", "end"},
         {Step::more, Step::cutShort, Step::complete}, "formloom rhythm\nend\n", false},
        {"a line that begins with end is a line of the store", {"formloom rhythm", "end now", "end 1", "end"},
         {Step::more, Step::more, Step::more, Step::complete}, "formloom rhythm\nend now\nend 1\nend\n", false},
    };
    for (const Gathering& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh KeptStore, because one that has completed a store refuses those
        // that follow.
        KeptStore kept;
        std::string taken;
        ASSERT_EQ(c.lines.size(), c.steps.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const Step step = kept.add(line(c.lines[i]));
            EXPECT_EQ(step, c.steps[i]) << "line " << i << ": " << c.lines[i];
            // Taken at once, so the check after the loop also shows that refused lines later in
            // the case add nothing to the store.
            if (step == Step::complete) taken = kept.take();
        }
        EXPECT_EQ(taken, c.text);
        EXPECT_EQ(kept.pending(), c.pending);
        // The text of a whole store is handed over, not kept.
        if (!c.pending) {
            EXPECT_EQ(kept.take(), "");
        }
    }
}

TEST(KeptStoreGather, WordsAreSpelledAsTheStoreTextSpellsThem) {
    KeptStore kept;
    // Numbers are written with the digits that identify them: the float nearest 261.6256 is
    // 261.6256103515625. Text passes through as it stands, so "0x1p-3" is not turned into 0.125
    // and "$1" is not expanded.
    KeptLine value = {number(static_cast<float>(261.6256)), number(-0.0), number(1e-45), text("0x1p-3"), text("$1")};
    EXPECT_EQ(kept.add(line("formloom rhythm")), Step::more);
    EXPECT_EQ(kept.add(value), Step::more);
    EXPECT_EQ(kept.add(line("end")), Step::complete);
    EXPECT_EQ(kept.take(), "formloom rhythm\n261.6256103515625 -0 1e-45 0x1p-3 $1\nend\n");
}

TEST(KeptStoreGather, AStoreOfExactlyTheLimitIsTakenOneByteMoreIsDropped) {
    // The header, one long word and "end", each with its line end.
    const long long header = 16, end = 4;
    for (long long extra : {0, 1}) {
        SCOPED_TRACE(extra);
        KeptStore kept;
        ASSERT_EQ(kept.add(line("formloom rhythm")), Step::more);
        // The 1 is the word's own line end, so the whole store measures kMaxStoreSize + extra
        // bytes. Even with the extra byte, the text before "end" is three bytes under the limit,
        // so this line is still accepted and the last line decides.
        const long long word = kMaxStoreSize - header - end - 1 + extra;
        ASSERT_EQ(kept.add({text(std::string(static_cast<size_t>(word), '1'))}), Step::more);
        if (extra == 0) {
            ASSERT_EQ(kept.add(line("end")), Step::complete);
            EXPECT_EQ(static_cast<long long>(kept.take().size()), kMaxStoreSize);
        } else {
            EXPECT_EQ(kept.add(line("end")), Step::tooLarge);
            EXPECT_FALSE(kept.pending());
            EXPECT_EQ(kept.take(), "");
            // The store dropped ended there: the next one is gathered.
            EXPECT_EQ(kept.add(line("formloom rhythm")), Step::more);
            EXPECT_EQ(kept.add(line("end")), Step::complete);
            EXPECT_EQ(kept.take(), "formloom rhythm\nend\n");
        }
    }
}

TEST(KeptStoreGather, AStoreDroppedForItsSizeIsSkippedToItsEnd) {
    KeptStore kept;
    ASSERT_EQ(kept.add(line("formloom rhythm")), Step::more);
    // The word alone fills the limit, so header and line ends push it over in the middle of the
    // store, unlike the test above, where the closing line does.
    EXPECT_EQ(kept.add({text(std::string(static_cast<size_t>(kMaxStoreSize), '1'))}), Step::tooLarge);
    // The rest of that store is nobody's: no second report, no store, and
    // a header inside it starts none.
    EXPECT_EQ(kept.add(line("1")), Step::more);
    EXPECT_EQ(kept.add(line("formloom rhythm")), Step::more);
    EXPECT_EQ(kept.add(line("uncommitted 0")), Step::more);
    // The step is more, not complete: this "end" only finishes the skipping.
    EXPECT_EQ(kept.add(line("end")), Step::more);
    EXPECT_FALSE(kept.pending());
    // A store after it is gathered as the object's.
    for (const char* l : {"formloom rhythm", "uncommitted 0"}) EXPECT_EQ(kept.add(line(l)), Step::more);
    // A dropped store does not count as the object's, so this one completes instead of being
    // reported as another.
    EXPECT_EQ(kept.add(line("end")), Step::complete);
    EXPECT_EQ(kept.take(), "formloom rhythm\nuncommitted 0\nend\n");
}

TEST(KeptStoreGather, DropGivesUpTheStoreAndSkipsToItsEnd) {
    KeptStore kept;
    ASSERT_EQ(kept.add(line("formloom rhythm")), Step::more);
    ASSERT_TRUE(kept.pending());
    kept.drop();
    EXPECT_FALSE(kept.pending());
    EXPECT_EQ(kept.add(line("uncommitted 0")), Step::more);
    // Without drop(), "uncommitted 0" and "end" would complete a store even with no header before
    // them; here more and the empty text show that they were skipped.
    EXPECT_EQ(kept.add(line("end")), Step::more);
    EXPECT_EQ(kept.take(), "");
}

}  // namespace
