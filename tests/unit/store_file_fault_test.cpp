// The store file's writer and reader with each system call they make
// failing in turn (tests/host/failcalls.cpp, linked into this test): the
// old file stays byte for byte with its mode and owner, nothing is left
// beside it, the reason is told, and success is never reported. A call
// that a signal interrupts is made again, but close.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../host/failcalls.h"
#include "StoreFile.h"
#include "Structure.h"
#include "store_file_folder.h"

namespace {

const std::string kOld = "formloom melody\nuncommitted 1\n1 1\nend\n";
const std::string kNew = "formloom melody\nphrase 1 2\n60 250.5\n61 251.5\nuncommitted 0\nend\n";

class StoreFileFaults : public StoreFileSystem {
protected:
    void SetUp() override {
        StoreFileSystem::SetUp();
        path = at("store.txt");
        putFile(path, kOld);
        // Another user's file when root may make one, so that the writer
        // gives the new file away too.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        failcalls_watch(folder.c_str());
    }
    void TearDown() override {
        failcalls_plan("");
        failcalls_watch(nullptr);
        StoreFileSystem::TearDown();
    }
    bool write(const std::string& plan, std::string& error) {
        Structure store;
        fillMelody(store, 2);
        EXPECT_EQ(failcalls_plan(plan.c_str()), 0) << plan;
        const bool written = writeStoreFile(path, store, DataType::melody, error);
        EXPECT_EQ(failcalls_unfired(), 0) << "a fault of " << plan << " never fired";
        return written;
    }
    // The file holds `contents`, with the old file's mode and owner, alone
    // in its folder; the old file itself (its inode) when `old`.
    void expectFile(const std::string& contents, bool old) {
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(fileText(path), contents);
        if (old) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.txt"});
    }
    void expectOldFile() { expectFile(kOld, true); }
    void expectNewFile() { expectFile(kNew, false); }
    std::string path;
    struct stat before {};
};

struct Fault {
    const char* plan;
    const char* reason;
    bool rootOnly;  // a call only made when the file is another user's
};

TEST_F(StoreFileFaults, EachFailingCallOfAWriteLeavesTheOldFile) {
    const Fault faults[] = {
        {"lstat=EIO", "Input/output error", false},
        {"lstat=EACCES", "Permission denied", false},
        {"lstat=ENAMETOOLONG", "File name too long", false},
        {"stat=EIO", "Input/output error", false},
        {"stat=ELOOP", "Too many levels of symbolic links", false},
        {"faccessat=EROFS", "Read-only file system", false},
        {"faccessat=EACCES", "Permission denied (the file is read-only)", false},
        {"open=ENOSPC", "No space left on device", false},
        {"open=EDQUOT", "Disk quota exceeded", false},
        {"open=EROFS", "Read-only file system", false},
        {"open=EACCES", "Permission denied", false},
        {"open=EMFILE", "Too many open files", false},
        {"open=ENAMETOOLONG", "File name too long", false},
        {"write=ENOSPC", "No space left on device", false},
        {"write=EDQUOT", "Disk quota exceeded", false},
        {"write=EIO", "Input/output error", false},
        {"write=EFBIG", "File too large", false},
        {"write=short write=ENOSPC", "No space left on device", false},
        {"write=zero", "Input/output error", false},
        {"fchown=EPERM", "Operation not permitted", true},
        {"fchown=EIO", "Input/output error", true},
        {"fchown=EROFS", "Read-only file system", true},
        {"fchown=EDQUOT", "Disk quota exceeded", true},
        {"fchmod=EPERM", "Operation not permitted", false},
        {"fchmod=EIO", "Input/output error", false},
        {"fchmod=EROFS", "Read-only file system", false},
        {"fsync=EIO", "Input/output error", false},
        {"fsync=ENOSPC", "No space left on device", false},
        {"fsync=EDQUOT", "Disk quota exceeded", false},
        {"fsync=EROFS", "Read-only file system", false},
        {"close=EIO", "Input/output error", false},
        {"close=ENOSPC", "No space left on device", false},
        {"close=EDQUOT", "Disk quota exceeded", false},
        {"rename=EIO", "Input/output error", false},
        {"rename=ENOSPC", "No space left on device", false},
        {"rename=EDQUOT", "Disk quota exceeded", false},
        {"rename=EPERM", "Operation not permitted", false},
        {"rename=EROFS", "Read-only file system", false},
        {"rename=EACCES", "Permission denied", false},
        {"rename=EBUSY", "Device or resource busy", false},
    };
    for (const Fault& fault : faults) {
        if (fault.rootOnly && geteuid() != 0) continue;
        SCOPED_TRACE(fault.plan);
        std::string error;
        EXPECT_FALSE(write(fault.plan, error));
        EXPECT_EQ(error, fault.reason);
        expectOldFile();
    }
}

// The new file of a rewrite is the user's alone until it is written: it
// takes the old file's bits just before the flush.
TEST_F(StoreFileFaults, ATemporaryFileThatCannotBeRemovedIsNamed) {
    struct Case {
        const char* plan;
        mode_t mode;
    };
    for (const Case& c : {Case{"write=EIO unlink=EPERM", 0600}, Case{"fsync=EIO unlink=EPERM", 0640}}) {
        SCOPED_TRACE(c.plan);
        std::string error;
        EXPECT_FALSE(write(c.plan, error));
        const std::regex told("Input/output error \\(and the temporary file " + folder +
                              "/(\\.store\\.txt\\.[0-9a-z]{8}\\.tmp) could not be removed: Operation not permitted\\)");
        std::smatch name;
        ASSERT_TRUE(std::regex_match(error, name, told)) << error;
        EXPECT_EQ(fileText(path), kOld);
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{name[1], "store.txt"}));
        struct stat left {};
        ASSERT_EQ(stat(at(name[1]).c_str(), &left), 0);
        EXPECT_EQ(left.st_mode & 07777, c.mode);
        fs::remove(at(name[1]));
    }
}

TEST_F(StoreFileFaults, ALinkThatCannotBeReadIsRefused) {
    fs::create_symlink("store.txt", at("link.txt"));
    path = at("link.txt");
    for (const char* plan : {"readlink=EIO", "readlink=EACCES"}) {
        SCOPED_TRACE(plan);
        std::string error;
        EXPECT_FALSE(write(plan, error));
        EXPECT_EQ(error, std::string(plan) == "readlink=EIO" ? "Input/output error" : "Permission denied");
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fileText(at("store.txt")), kOld);
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"link.txt", "store.txt"}));
    }
}

// The temporary name of a target as long as a folder takes is cut to fit,
// at the start of a character, so that it is UTF-8 still.
TEST_F(StoreFileFaults, TheTemporaryNameOfALongNameFitsAndIsUtf8) {
    std::string accented;
    for (int k = 0; k < 127; ++k) accented += "\xC3\xA9";
    for (const std::string& name : {std::string(255, 'n'), accented + "x", "x" + accented}) {
        SCOPED_TRACE(name.size());
        path = at(name);
        std::string error;
        EXPECT_FALSE(write("write=EIO unlink=EPERM", error));
        std::vector<std::string> names = folderEntries(folder);
        names.erase(std::find(names.begin(), names.end(), "store.txt"));
        ASSERT_EQ(names.size(), 1u);
        const std::string& left = names[0];
        EXPECT_LE(left.size(), 255u);
        EXPECT_GE(left.size(), 250u);
        EXPECT_EQ(left.substr(0, 50), "." + name.substr(0, 49));
        EXPECT_EQ(left.substr(left.size() - 4), ".tmp");
        // Every character whole: a lead byte and as many continuation bytes as it says.
        for (size_t i = 0; i < left.size();) {
            const unsigned char lead = static_cast<unsigned char>(left[i]);
            const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : 0;
            ASSERT_NE(length, 0u) << "byte " << i;
            for (size_t k = 1; k < length; ++k)
                ASSERT_EQ(static_cast<unsigned char>(left[i + k]) & 0xC0, 0x80) << "byte " << i + k;
            i += length;
        }
        fs::remove(at(left));
    }
}

TEST_F(StoreFileFaults, InterruptedAndShortCallsAreMadeAgain) {
    const char* plans[] = {
        "open=EINTR",
        "write=EINTR",
        "write=short write=short write=EINTR write=short",
        "fchown=EINTR",
        "fchmod=EINTR",
        "fsync=EINTR",
        "close=EINTR",
        "open#2=EINTR fsync=EINTR",  // the folder's open and flush
    };
    for (const char* plan : plans) {
        SCOPED_TRACE(plan);
        if (std::string(plan) == "fchown=EINTR" && geteuid() != 0) continue;
        putFile(path, kOld);
        std::string error;
        ASSERT_TRUE(write(plan, error)) << error;
        expectNewFile();
        // The new file's descriptor and the folder's, each closed once.
        EXPECT_EQ(failcalls_count("close"), 2);
    }
}

// The folder is flushed after the rename, so that the new entry reaches
// the disk: a folder this user may not read is not flushed, a file system
// that cannot flush one has nothing to flush, and a failing flush is told,
// though the new contents are in place.
TEST_F(StoreFileFaults, TheFolderIsFlushedAfterTheRename) {
    std::string error;
    ASSERT_TRUE(write("open#2=EACCES", error)) << error;
    expectNewFile();
    EXPECT_EQ(failcalls_count("fsync"), 1);
    putFile(path, kOld);
    ASSERT_TRUE(write("fsync#2=EINVAL", error)) << error;
    expectNewFile();
    putFile(path, kOld);
    EXPECT_FALSE(write("fsync#2=EIO", error));
    EXPECT_EQ(error, "the file is written, but its folder could not be flushed to the disk: Input/output error");
    expectNewFile();
    EXPECT_EQ(failcalls_count("close"), 2);
}

TEST_F(StoreFileFaults, EachFailingCallOfAReadLeavesTheStore) {
    putFile(path, kNew);
    const Fault faults[] = {
        {"stat=EIO", "Input/output error", false},
        {"stat=EACCES", "Permission denied", false},
        {"stat=ENAMETOOLONG", "File name too long", false},
        {"open=EACCES", "Permission denied", false},
        {"open=EMFILE", "Too many open files", false},
        {"open=EIO", "Input/output error", false},
        {"fstat=EIO", "Input/output error", false},
        {"read=EIO", "Input/output error", false},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.plan);
        ASSERT_EQ(failcalls_plan(fault.plan), 0);
        Structure store;
        store.storeMelody(7, 8);
        StoreFileError problem;
        EXPECT_FALSE(readStoreFile(path, DataType::melody, store, problem));
        EXPECT_EQ(failcalls_unfired(), 0);
        EXPECT_EQ(problem.message, fault.reason);
        EXPECT_EQ(store.getValueCount(DataType::melody), 1);
        EXPECT_EQ(store.getValues(DataType::melody)[0].duration, 8);
    }
    for (const char* plan : {"open=EINTR", "read=EINTR", "read=EINTR read=EINTR"}) {
        SCOPED_TRACE(plan);
        ASSERT_EQ(failcalls_plan(plan), 0);
        Structure store;
        StoreFileError problem;
        ASSERT_TRUE(readStoreFile(path, DataType::melody, store, problem)) << problem.message;
        EXPECT_EQ(failcalls_unfired(), 0);
        EXPECT_EQ(store.getValueCount(DataType::melody), 2);
    }
}

// A file that grows past the limit after the reader looked at its size
// (here: the size told is 0) is read up to the limit, and refused at the
// first byte past it.
TEST_F(StoreFileFaults, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
    const std::string head = "formloom rhythm\n", tail = "uncommitted 0\nend\n";
    const std::string blank = std::string(4000, ' ') + "\n";
    std::string block;
    for (int k = 0; k < 256; ++k) block += blank;
    for (const long long size : {kMaxStoreSize, kMaxStoreSize + 1}) {
        SCOPED_TRACE(size);
        {
            // Blank lines between the head and the tail, the last one short.
            std::ofstream out(path, std::ios::binary);
            out << head;
            long long middle = size - static_cast<long long>(head.size() + tail.size());
            for (; middle >= static_cast<long long>(block.size()); middle -= static_cast<long long>(block.size()))
                out << block;
            for (; middle >= static_cast<long long>(blank.size()); middle -= static_cast<long long>(blank.size()))
                out << blank;
            if (middle > 0) out << std::string(static_cast<size_t>(middle) - 1, ' ') << "\n";
            out << tail;
        }
        ASSERT_EQ(fs::file_size(path), static_cast<uintmax_t>(size));
        ASSERT_EQ(failcalls_plan("stat=small fstat=small"), 0);
        Structure store;
        store.storeRhythm(7);
        StoreFileError problem;
        const bool read = readStoreFile(path, DataType::rhythm, store, problem);
        EXPECT_EQ(failcalls_unfired(), 0);
        if (size == kMaxStoreSize) {
            EXPECT_TRUE(read) << problem.message;
            EXPECT_EQ(store.getValueCount(DataType::rhythm), 0);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(problem.message, "File too large: it grew past the limit while read");
            EXPECT_EQ(store.getValueCount(DataType::rhythm), 1);
        }
    }
    fs::remove(path);
}

}  // namespace
