// Store files against what a file system can hold in place of a file:
// FIFOs, devices, links, huge files, full disks, too little memory, files
// of the user's that look like temporary ones. Each writing failure leaves
// the old file byte for byte and nothing beside it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "StoreFile.h"
#include "Structure.h"
#include "store_file_folder.h"

namespace {

// Sets up awkward things in a temporary folder, such as FIFOs, sparse files, link loops and
// devices, then runs readStoreFile and writeStoreFile against them and checks the exact message,
// the target and the folder's listing. Tests that lower a process limit do it inside inChild,
// since a lowered limit would hold for the tests that follow, and hand their result back as an
// exit status where 0 is success. The last test touches no files: it formats contents in the patch
// form, sends each word through a small model of Pd's float atoms, and restores a store from the
// same text.
TEST_F(StoreFileSystem, ReadRefusesWhatIsNoRegularFileAtOnce) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        // No writer ever opens the FIFO: a reader that waited for one would
        // never return, and the alarm would end the test.
        {at("fifo"), "Not a regular file (a FIFO)"},
        {"/dev/zero", "Not a regular file (a device)"},
        {"/dev/null", "Not a regular file (a device)"},
        {folder, "Is a directory"},
    };
    alarm(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Structure store;
        // One value is stored beforehand, so that the count of 1 after the refusal shows that the
        // failed read neither cleared nor filled the store.
        store.storeMelody(1, 2);
        StoreFileError fault;
        EXPECT_FALSE(readStoreFile(c.path, DataType::melody, store, fault));
        EXPECT_EQ(fault.line, 0);
        EXPECT_EQ(fault.message, c.message);
        EXPECT_EQ(store.getValueCount(DataType::melody), 1);
    }
    // Cancels the pending alarm, which would otherwise go off in whatever test this process runs
    // next.
    alarm(0);
}

TEST_F(StoreFileSystem, ReadRefusesAFileOverTheLimitAndStopsAtALongLine) {
    // Sparse files: they take no room on the disk.
    const std::string over = at("over.txt"), limit = at("limit.txt");
    // truncate needs an existing file, so the comma expression first makes an empty one with
    // putFile and then yields its path. Growing it leaves a hole that reads as zero bytes.
    ASSERT_EQ(truncate((putFile(over, ""), over).c_str(), kMaxStoreSize + 1), 0);
    ASSERT_EQ(truncate((putFile(limit, ""), limit).c_str(), kMaxStoreSize), 0);
    Structure store;
    StoreFileError fault;
    EXPECT_FALSE(readStoreFile(over, DataType::rhythm, store, fault));
    // 256 MB is counted as 256 * 1024 * 1024 = 268435456 bytes, and the file is one byte larger.
    EXPECT_EQ(fault.message, "File too large: 268435457 bytes, more than the 256 MB a store file may hold");
    // At the limit the file is read, and its first line of zero bytes
    // refused as soon as it is longer than any line may be.
    EXPECT_FALSE(readStoreFile(limit, DataType::rhythm, store, fault));
    EXPECT_EQ(fault.line, 1);
    EXPECT_EQ(fault.message, "the line is longer than 4096 characters");
}

TEST_F(StoreFileSystem, AFileOfManyLinesWithALineAcrossTheBlocks) {
    // Lines of several lengths, so that line ends fall everywhere in the
    // blocks the reader takes in; a byte-order mark and CRLF line ends.
    std::string text = "\xEF\xBB\xBF" "formloom rhythm\r\nphrase 1 3\r\n1\r\n2\r\n3\r\nuncommitted 40000\r\n";
    // Each line ends in k % 7 spaces before its CRLF. For k = 13 that is "13", six spaces and two
    // line end bytes, ten bytes in all, while k = 14 gives four. The reader has to drop both the
    // spaces and the carriage return.
    for (int k = 0; k < 40000; ++k) text += std::to_string(k) + std::string(static_cast<size_t>(k % 7), ' ') + "\r\n";
    text += "end\r\n";
    putFile(at("long.txt"), text);
    Structure store;
    StoreFileError fault;
    ASSERT_TRUE(readStoreFile(at("long.txt"), DataType::rhythm, store, fault)) << fault.line << ": " << fault.message;
    // The three values of phrase 1 and the 40000 uncommitted ones share one list, so the
    // uncommitted value k stands at index 3 + k.
    ASSERT_EQ(store.getValueCount(DataType::rhythm), 40003);
    const std::vector<StoredValue> values = store.getValues(DataType::rhythm);
    for (int k = 0; k < 40000; ++k) ASSERT_EQ(values[3 + static_cast<size_t>(k)].duration, k);
    // The size is that of the committed phrase; the uncommitted values do not count towards it.
    EXPECT_EQ(store.getSize(), 3);
}

TEST_F(StoreFileSystem, RunningOutOfMemoryWhileReadingIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit here leaves";
#else
    // 24 million values: far more memory than the limit leaves.
    std::string text = "formloom rhythm\nuncommitted 24000000\n";
    {
        std::ofstream out(at("big.txt"), std::ios::binary);
        out << text;
        std::string block;
        // A million lines of two bytes, written 24 times, make about 48 MB of text. That is well
        // below the 256 MB limit, so the read gets past the size check and has to fail on memory
        // instead.
        for (int i = 0; i < 1000000; ++i) block += "1\n";
        for (int i = 0; i < 24; ++i) out << block;
        out << "end\n";
    }
    const int status = inChild([&] {
        long pages = 0;
        // The first field of statm is the size of the process's address space in pages; multiplied
        // by the page size it gives the bytes in use now.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        // The limit is set relative to what the process already uses, leaving 48 MB more. The
        // durations alone, 24 million doubles of eight bytes, would take 192 MB.
        const rlimit limit{now + (48u << 20), now + (48u << 20)};
        // If the limit cannot be set, status 2 makes the test fail instead of letting it pass
        // without having run short of memory.
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        Structure store;
        store.storeRhythm(7);
        StoreFileError fault;
        const bool read = readStoreFile(at("big.txt"), DataType::rhythm, store, fault);
        // The checks are joined with | and not ||, so that a failed one does not keep the others
        // from running.
        return childCheck(!read, "the read succeeded") |
               childCheck(fault.message == "out of memory", "message: " + fault.message) |
               childCheck(store.getValueCount(DataType::rhythm) == 1 && store.getValues(DataType::rhythm)[0].duration == 7,
                          "the store changed");
    });
    EXPECT_EQ(status, 0);
#endif
}

TEST_F(StoreFileSystem, PhraseNumbersWithGapsAndAtTheIntLimitComeBack) {
    // Phrase numbers have to rise but may leave gaps, and the last one here is the largest int.
    const std::string text =
        "formloom melody\nphrase 1 1\n60 1\nphrase 3 1\n62 1\nphrase 2147483647 1\n64 1\nuncommitted 1\n65 1\nend\n";
    putFile(at("gaps.txt"), text);
    Structure store;
    StoreFileError fault;
    ASSERT_TRUE(readStoreFile(at("gaps.txt"), DataType::melody, store, fault)) << fault.message;
    EXPECT_EQ(store.getCurrentPhraseNumber(), INT_MAX);
    // Phrases are looked up by number and not by position: 3 is the second phrase in the text, the
    // one holding 62.
    store.getMelody(3);
    EXPECT_EQ(store.melodyPhrase, (std::vector<std::pair<double, double>>{{62, 1}}));
    std::string error;
    ASSERT_TRUE(writeStoreFile(at("again.txt"), store, DataType::melody, error)) << error;
    // Writing the store gives the same bytes again, so the gaps are kept and the phrases are not
    // renumbered.
    EXPECT_EQ(fileText(at("again.txt")), text);
}

TEST_F(StoreFileSystem, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    const std::string path = at("store.txt");
    const std::string old = "formloom melody\nuncommitted 1\n1 1\nend\n";
    putFile(path, old);
    // A file size limit takes the place of a full disk, as both can stop a write after part of the
    // text has gone out.
    const int status = inChild([&] {
        // Past the size limit a write fails with EFBIG instead of a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        Structure store;
        std::string error;
        // 2000 melody lines of at least four bytes each (pitch, space, duration, line end) come to
        // 8000 bytes or more, past the limit of 4096.
        const bool written = writeStoreFile(path, fillMelody(store, 2000), DataType::melody, error);
        return childCheck(!written, "the write succeeded") |
               childCheck(error == "File too large", "message: " + error);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fileText(path), old);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.txt"});
}

TEST_F(StoreFileSystem, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
    fs::create_directory(at("real"));
    putFile(at("real/store.txt"), "old\n");
    // A relative link target is resolved from the folder that holds the link, not from the working
    // directory. Here link-to-link.txt leads through link.txt to real/store.txt, and dangling.txt
    // names a file that does not exist until it is written.
    fs::create_symlink("real/store.txt", at("link.txt"));
    fs::create_symlink("link.txt", at("link-to-link.txt"));
    fs::create_symlink("real/new.txt", at("dangling.txt"));
    Structure store;
    fillMelody(store, 2);
    const std::string expected = "formloom melody\nphrase 1 2\n60 250.5\n61 251.5\nuncommitted 0\nend\n";
    for (const char* name : {"link.txt", "link-to-link.txt", "dangling.txt"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(writeStoreFile(at(name), store, DataType::melody, error)) << error;
        EXPECT_TRUE(fs::is_symlink(at(name)));
        EXPECT_EQ(fileText(at(name)), expected);
    }
    EXPECT_EQ(fileText(at("real/store.txt")), expected);
    EXPECT_EQ(fileText(at("real/new.txt")), expected);
    // The listing of the target's folder is checked as well as that of the links, since a leftover
    // temporary file could lie in either.
    EXPECT_EQ(folderEntries(at("real")), (std::vector<std::string>{"new.txt", "store.txt"}));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"dangling.txt", "link-to-link.txt", "link.txt", "real"}));

    // Each link names the other, so following them never reaches a file. Making a link does not
    // require its target to exist, which lets the first one be made.
    fs::create_symlink("loop-b.txt", at("loop-a.txt"));
    fs::create_symlink("loop-a.txt", at("loop-b.txt"));
    std::string error;
    EXPECT_FALSE(writeStoreFile(at("loop-a.txt"), store, DataType::melody, error));
    EXPECT_EQ(error, std::string(std::strerror(ELOOP)) + " (the links form a loop)");
}

TEST_F(StoreFileSystem, ATargetThatIsNoRegularFileIsRefused) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_directory(at("folder"));
    fs::create_symlink("fifo", at("link-to-fifo"));
    // A device of the test's own where it may make one (as root, who could
    // replace the system's), the system's /dev/full otherwise.
    const std::string device = geteuid() == 0 ? at("full") : "/dev/full";
    if (geteuid() == 0) {
        // On Linux the character device with major number 1 and minor number 7 is /dev/full, so
        // both branches test the same kind of device.
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
    Structure store;
    fillMelody(store, 3);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {at("fifo"), "Not a regular file (a FIFO)"},
        {at("link-to-fifo"), "Not a regular file (a FIFO)"},
        {at("folder"), "Is a directory"},
        {device, "Not a regular file (a device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(writeStoreFile(c.path, store, DataType::melody, error));
        EXPECT_EQ(error, c.message);
    }
    // lstat looks at the entry itself. It shows that the refused writes did not put a regular file
    // in the place of the FIFO or the device.
    struct stat status;
    ASSERT_EQ(lstat(at("fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(lstat(device.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    std::vector<std::string> entries = {"fifo", "folder", "link-to-fifo"};
    // The listing is compared in sorted order, where "full" comes after "folder" and before
    // "link-to-fifo", hence the insertion at index 2.
    if (geteuid() == 0) entries.insert(entries.begin() + 2, "full");
    EXPECT_EQ(folderEntries(folder), entries);
}

TEST_F(StoreFileSystem, PermissionBitsAreKept) {
    Structure store;
    fillMelody(store, 1);
    // A read-only file (0444) is refused: store_file_rewrite_test.cpp.
    for (mode_t mode : {0600, 0640, 0755, 0604}) {
        SCOPED_TRACE(mode);
        const std::string path = at("store.txt");
        putFile(path, "old\n");
        // chmod sets exactly these bits, whereas the mode given when a file is created is cut down
        // by the umask.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(writeStoreFile(path, store, DataType::melody, error)) << error;
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        fs::remove(path);
    }
    // A new file gets what the umask leaves, as any new file does.
    const mode_t mask = umask(027);
    std::string error;
    ASSERT_TRUE(writeStoreFile(at("new.txt"), store, DataType::melody, error)) << error;
    umask(mask);
    struct stat status;
    ASSERT_EQ(stat(at("new.txt").c_str(), &status), 0);
    // The usual 0666 for a new file without the bits of 027 leaves 0640: the group loses writing,
    // others lose everything.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(StoreFileSystem, FilesNamedLikeTemporaryFilesAreNotTouched) {
    const std::vector<std::string> stale = {".store.txt.00000000.tmp", ".store.txt.tmp", "store.txt.part",
                                            "store.txt~", ".store.txt.zzzzzzzz.tmp"};
    for (const std::string& name : stale) putFile(at(name), "a user's own " + name + "\n");
    Structure store;
    fillMelody(store, 4);
    std::string error;
    ASSERT_TRUE(writeStoreFile(at("store.txt"), store, DataType::melody, error)) << error;
    // The first write creates store.txt and the second replaces it, so both ways are tried beside
    // the look-alikes.
    ASSERT_TRUE(writeStoreFile(at("store.txt"), store, DataType::melody, error)) << error;
    for (const std::string& name : stale) EXPECT_EQ(fileText(at(name)), "a user's own " + name + "\n") << name;
    std::vector<std::string> expected = stale;
    expected.push_back("store.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(folder), expected);
}

// Pd 0.53 writes a float atom with "%g" and reads back a word as a float
// when it has the form of a decimal number; any other word is a symbol.
bool pdReadsAsNumber(const std::string& word) {
    // "-3", ".5" and "1e+38" match. "inf", "nan", a hexadecimal "0x1p-3" and a number with a
    // leading plus do not, and so count as symbols.
    static const std::regex number(R"(-?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    return std::regex_match(word, number);
}

// Gives the value that is left after a float atom is saved and loaded. 62.5 comes back as it was,
// but 1234567 is written with six significant digits as "1.23457e+06" and comes back as 1234570.
double throughPdFloat(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(value)));
    return static_cast<double>(static_cast<float>(std::atof(text)));
}

TEST(StoreFilePatchForm, EveryWordComesThroughAPdPatchExactly) {
    StoreContents contents;
    contents.type = DataType::harmony;
    const std::vector<double> numbers = {60, 250, 1, 62.5, 0.5, -3, 1e-3, 1e38, static_cast<double>(1e38f),
                                         261.6256, static_cast<double>(261.6256f), 1.0 / 3, -0.0, 1e6, 123456,
                                         1234567, 16777217, FLT_MAX, DBL_MAX, 5e-324, HUGE_VAL, -HUGE_VAL, NAN};
    // A window of five slides over the 23 numbers: four become the notes and the fifth the
    // duration, which makes 19 values. Most numbers thus pass through each of the five places. The
    // phrases take 2 + 3 + 4 = 9 values and leave 10 uncommitted.
    for (size_t i = 0; i + 4 < numbers.size(); ++i)
        contents.values.push_back({{numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]}, numbers[i + 4]});
    // Phrase numbers a Pd float carries, and two that it would round.
    contents.phrases = {Phrase{0, 1, 2}, Phrase{0, 1234567, 3}, Phrase{0, INT_MAX, 4}};
    const std::vector<std::string> lines = formatStore(contents, NumberForm::patch);
    std::string text;
    int numberWords = 0, symbolWords = 0;
    for (const std::string& line : lines) {
        text += line + "\n";
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // These characters have a meaning of their own in a Pd patch: separators, the start of
            // an argument, and the escape sign.
            ASSERT_EQ(word.find_first_of(";,$\\"), std::string::npos) << word;
            // A symbol keeps its spelling, so the loss of digits concerns just the words that Pd
            // would take for numbers.
            if (!pdReadsAsNumber(word)) {
                ++symbolWords;
                continue;
            }
            ++numberWords;
            const double value = std::strtod(word.c_str(), nullptr);
            EXPECT_EQ(throughPdFloat(value), value) << word;
        }
    }
    // Both kinds of word have to turn up, or the loop above could pass without having tested one
    // of them.
    EXPECT_GT(numberWords, 10);
    EXPECT_GT(symbolWords, 10);
    Structure store;
    StoreFileError fault;
    ASSERT_TRUE(restoreStore(text, DataType::harmony, store, fault)) << fault.line << ": " << fault.message << "\n"
                                                                     << text;
    const StoreContents back = getStoreContents(store, DataType::harmony);
    ASSERT_EQ(back.values.size(), contents.values.size());
    // The doubles are compared byte by byte, as == would find NaN unequal to itself and -0 equal
    // to 0.
    for (size_t i = 0; i < back.values.size(); ++i) {
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(std::memcmp(&back.values[i].notes[k], &contents.values[i].notes[k], sizeof(double)), 0)
                << "value " << i << " note " << k;
        EXPECT_EQ(std::memcmp(&back.values[i].duration, &contents.values[i].duration, sizeof(double)), 0);
    }
    ASSERT_EQ(back.phrases.size(), 3u);
    EXPECT_EQ(back.phrases[1].number, 1234567);
    EXPECT_EQ(back.phrases[2].number, INT_MAX);
    EXPECT_EQ(back.phrases[2].length, 4);
}

}  // namespace
