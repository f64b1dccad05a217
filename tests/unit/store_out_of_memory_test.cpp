// Running out of memory in the phrase store: each operation that allocates
// is run with its first, second, ... allocation failing, until it runs
// through, and must either complete or leave everything a user can see as
// it was, so that running it again gives what running it once gives.
#include "failing_new.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "KeptStore.h"
#include "StoreFile.h"
#include "Structure.h"
#include "phrase_record.h"

namespace {

// Everything a user can see of a store: the contents of each data type, the
// lookup of each phrase number, the counts and the three playback lists,
// once one more value of each kind is recorded, which shows a history
// left a value ahead of its partner.
std::vector<double> observe(Structure s) {
    s.storeMelody(99, 9);
    s.storeHarmony({9, 9, 9, 9}, 9);
    s.storeRhythm(9);
    std::vector<double> seen;
    for (DataType type : {DataType::melody, DataType::harmony, DataType::rhythm}) {
        const StoreContents contents = getStoreContents(s, type);
        for (const Phrase& p : contents.phrases) seen.insert(seen.end(), {1.0 * p.number, 1.0 * p.length});
        for (const StoredValue& v : contents.values) {
            seen.insert(seen.end(), v.notes.begin(), v.notes.end());
            seen.push_back(v.duration);
        }
        seen.push_back(-1);
    }
    for (int number = 0; number <= 4; ++number) {
        const std::pair<int, int> range = s.recall(number);
        seen.insert(seen.end(), {1.0 * range.first, 1.0 * range.second});
    }
    seen.insert(seen.end(), {1.0 * s.getSize(), 1.0 * s.getCurrentPhraseNumber()});
    for (const auto& [pitch, duration] : s.melodyPhrase) seen.insert(seen.end(), {pitch, duration});
    for (const auto& [chord, duration] : s.harmonyPhrase) {
        seen.insert(seen.end(), chord.begin(), chord.end());
        seen.push_back(duration);
    }
    seen.insert(seen.end(), s.rhythmPhrase.begin(), s.rhythmPhrase.end());
    return seen;
}


// Eight values of each kind, so that every history is full to its capacity
// and the next value makes it grow; phrase 1 of two values and phrase 2 of
// four, two values uncommitted, and phrase 1 loaded for playback.
void fill(Structure& s) {
    for (int k = 0; k < 8; ++k) {
        s.storeMelody(60 + k, 100 + k);
        s.storeHarmony({1.0 * k, 2.0 * k, 3.0 * k, 4.0 * k}, 200 + k);
        s.storeRhythm(300 + k);
    }
    s.storeStructure(phraseRecord(1, 2));
    s.storeStructure(phraseRecord(2, 4));
    s.getMelody(1);
    s.getHarmony(1);
    s.getRhythm(1);
}

// An operation on a filled store; false when it reports a failure itself.
struct Operation {
    const char* name;
    std::function<bool(Structure&)> run;
};

// Runs `op` with the k-th allocation failing, for k = 0, 1, ... until it
// runs through.
void expectAllOrNothing(const Operation& op) {
    SCOPED_TRACE(op.name);
    Structure once;
    fill(once);
    ASSERT_TRUE(op.run(once));
    const std::vector<double> after = observe(once);
    Structure untouched;
    fill(untouched);
    const std::vector<double> before = observe(untouched);
    ASSERT_NE(before, after);
    int failures = 0;
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 10000);
        Structure s;
        fill(s);
        failing_new::failAfter(k);
        bool done = false;
        try {
            done = op.run(s);
        } catch (const std::bad_alloc&) {
        }
        failing_new::succeedAgain();
        if (done) {
            EXPECT_EQ(observe(s), after) << "allocations before the failure: " << k;
            break;
        }
        ++failures;
        EXPECT_EQ(observe(s), before) << "allocations before the failure: " << k;
        ASSERT_TRUE(op.run(s));
        EXPECT_EQ(observe(s), after) << "run again after a failure at allocation " << k;
    }
    // The operation allocates, so that some run did fail.
    EXPECT_GT(failures, 0);
}

TEST(StoreOutOfMemory, EveryOperationCompletesOrChangesNothing) {
    const std::string text = "formloom melody\nphrase 1 3\n1 2\n3 4\n5 6\nuncommitted 1\n7 8\nend\n";
    char path[] = "/tmp/store_out_of_memory_test.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << text;
    const Operation operations[] = {
        {"record a melody value", [](Structure& s) { return s.storeMelody(70, 5), true; }},
        {"record a chord", [](Structure& s) { return s.storeHarmony({5, 6, 7, 8}, 5), true; }},
        {"record a rhythm value", [](Structure& s) { return s.storeRhythm(5), true; }},
        {"commit", [](Structure& s) { return s.storeStructure(phraseRecord(3, 2)), true; }},
        {"recall a melody", [](Structure& s) { return s.getMelody(2), true; }},
        {"recall a harmony", [](Structure& s) { return s.getHarmony(2), true; }},
        {"recall a rhythm", [](Structure& s) { return s.getRhythm(2), true; }},
        {"repeat", [](Structure& s) { return s.repeat(&Structure::getHarmony, s), true; }},
        {"transpose", [](Structure& s) { return s.transpose(&Structure::getHarmony, 2, 2, 0.5, s), true; }},
        {"restore a kept store",
         [&](Structure& s) {
             StoreFileError fault;
             return restoreStore(text, DataType::melody, s, fault);
         }},
        {"read a file",
         [&](Structure& s) {
             StoreFileError fault;
             return readStoreFile(path, DataType::melody, s, fault);
         }},
    };
    for (const Operation& op : operations) expectAllOrNothing(op);
    std::remove(path);
}

TEST(StoreOutOfMemory, AFailedReadOrRestoreSaysSo) {
    Structure store;
    fill(store);
    const std::vector<double> before = observe(store);
    StoreFileError fault;
    const std::string text = "formloom rhythm\nuncommitted 1\n1\nend\n";
    failing_new::failAfter(0);
    const bool restored = restoreStore(text, DataType::rhythm, store, fault);
    failing_new::succeedAgain();
    EXPECT_FALSE(restored);
    EXPECT_EQ(fault.line, 0);
    EXPECT_EQ(fault.message, "out of memory");
    EXPECT_EQ(observe(store), before);
}

TEST(StoreOutOfMemory, AKeptStoreIsGivenUpAndTheRestOfItSkipped) {
    auto word = [](const std::string& w) {
        KeptWord kept;
        kept.text = w;
        return KeptLine{kept};
    };
    // The header, a value line long enough to allocate, and the end.
    const KeptLine header = {word("formloom")[0], word("rhythm")[0]};
    const KeptLine count = {word("uncommitted")[0], word("1")[0]};
    const KeptLine value = word(std::string(100, '1'));
    const KeptLine end = word("end");
    int failures = 0;
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 1000);
        KeptStore kept;
        std::vector<KeptStore::Step> steps;
        steps.reserve(4);
        failing_new::failAfter(k);
        for (const KeptLine* l : {&header, &count, &value, &end}) steps.push_back(kept.add(*l));
        failing_new::succeedAgain();
        if (steps.back() == KeptStore::Step::complete) {
            EXPECT_EQ(kept.take(), "formloom rhythm\nuncommitted 1\n" + std::string(100, '1') + "\nend\n");
            break;
        }
        ++failures;
        SCOPED_TRACE(k);
        // One line says so, the ones after it are skipped, and nothing waits.
        size_t at = 0;
        while (at < steps.size() && steps[at] == KeptStore::Step::more) ++at;
        ASSERT_LT(at, steps.size());
        EXPECT_EQ(steps[at], KeptStore::Step::outOfMemory);
        for (size_t i = at + 1; i < steps.size(); ++i) EXPECT_EQ(steps[i], KeptStore::Step::more);
        EXPECT_FALSE(kept.pending());
        EXPECT_EQ(kept.take(), "");
        // The object may still take a whole store after it.
        for (const KeptLine* l : {&header, &count, &value}) EXPECT_EQ(kept.add(*l), KeptStore::Step::more);
        EXPECT_EQ(kept.add(end), KeptStore::Step::complete);
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
