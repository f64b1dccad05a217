// What a rewrite of a store file keeps and what it refuses: the twelve
// permission bits, owner and group, chains of symbolic links to the
// system's limit, names as long as a folder takes, read-only files, and
// the process's file size limit, which must not end the process.
#include <gtest/gtest.h>

#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "StoreFile.h"
#include "Structure.h"
#include "store_file_folder.h"

namespace {

const std::string kOld = "formloom melody\nuncommitted 1\n1 1\nend\n";
const std::string kNew = "formloom melody\nphrase 1 2\n60 250.5\n61 251.5\nuncommitted 0\nend\n";
// nobody, and a group nobody is not in.
const uid_t kNobody = 65534;
const gid_t kOtherGroup = 4242;

struct stat statOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

class StoreFileRewrite : public StoreFileSystem {
protected:
    bool write(const std::string& path, std::string& error) {
        Structure store;
        return writeStoreFile(path, fillMelody(store, 2), DataType::melody, error);
    }
    void requireRoot() {
        if (geteuid() != 0) GTEST_SKIP() << "only root may give files to other users and groups";
    }
};

TEST_F(StoreFileRewrite, AllTwelvePermissionBitsAreKept) {
    requireRoot();
    for (mode_t mode : {04755, 02755, 01755, 06755, 07777, 04600, 02070, 01600, 0200, 07622}) {
        SCOPED_TRACE(mode);
        const std::string path = at("store.txt");
        putFile(path, kOld);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(write(path, error)) << error;
        EXPECT_EQ(statOf(path).st_mode & 07777, mode);
        EXPECT_EQ(fileText(path), kNew);
        fs::remove(path);
    }
}

// A user (nobody, in a child) keeps setuid and setgid on a file of their
// own, though writing a file clears both for a user. A group they are not
// in cannot be kept: the file takes theirs, and keeps setgid on it. In a
// setgid folder of that group the file keeps the group, and the system
// drops setgid, which the user may not set on a file of that group.
TEST_F(StoreFileRewrite, AUserKeepsTheBitsTheSystemLetsThemSet) {
    requireRoot();
    struct Case {
        mode_t mode;
        gid_t group;
        bool setgidFolder;
        mode_t kept;
        gid_t groupAfter;
    };
    const Case cases[] = {
        {06755, kNobody, false, 06755, kNobody},
        {04700, kNobody, false, 04700, kNobody},
        {02775, kOtherGroup, false, 02775, kNobody},
        {02775, kOtherGroup, true, 0775, kOtherGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.setgidFolder ? " in a setgid folder" : ""));
        ASSERT_EQ(chown(folder.c_str(), kNobody, c.setgidFolder ? kOtherGroup : kNobody), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.setgidFolder ? 02770 : 0700), 0);
        const std::string path = at("store.txt");
        putFile(path, kOld);
        ASSERT_EQ(chown(path.c_str(), kNobody, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const int status = inChild([&] {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 2;
            std::string error;
            return childCheck(write(path, error), "the write failed: " + error);
        });
        ASSERT_EQ(status, 0);
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_mode & 07777, c.kept);
        EXPECT_EQ(after.st_uid, kNobody);
        EXPECT_EQ(after.st_gid, c.groupAfter);
        EXPECT_EQ(fileText(path), kNew);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.txt"});
        fs::remove(path);
    }
}

TEST_F(StoreFileRewrite, RootKeepsTheOwnerAndTheGroupOfAnotherUsersFile) {
    requireRoot();
    struct Case {
        uid_t owner;
        gid_t group;
    };
    for (const Case& c : {Case{1234, 0}, Case{0, 5678}, Case{1234, 5678}}) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
        const std::string path = at("store.txt");
        putFile(path, kOld);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), 04750), 0);
        std::string error;
        ASSERT_TRUE(write(path, error)) << error;
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, 04750u);
        EXPECT_EQ(fileText(path), kNew);
        fs::remove(path);
    }
}

// Chains of `count` links, each naming the next, relative or absolute,
// the last naming real.txt.
std::string chain(const std::string& folder, const std::string& stem, int count, bool absolute) {
    for (int k = count; k >= 1; --k) {
        const std::string next = k == count ? "real.txt" : stem + std::to_string(k + 1);
        fs::create_symlink(absolute ? folder + "/" + next : next, folder + "/" + stem + std::to_string(k));
    }
    return folder + "/" + stem + "1";
}

TEST_F(StoreFileRewrite, ChainsOfLinksUpToTheSystemsLimitAndNoFurther) {
    putFile(at("real.txt"), kOld);
    for (bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute" : "relative");
        const std::string stem = absolute ? "abs-" : "rel-";
        const std::string longest = chain(folder, stem, 40, absolute);
        const std::string tooLong = chain(folder, stem + "more-", 41, absolute);
        std::string error;
        // The system opens through the longest chain, and refuses one more.
        EXPECT_TRUE(std::ifstream(longest).good());
        EXPECT_FALSE(std::ifstream(tooLong).good());
        putFile(at("real.txt"), kOld);
        ASSERT_TRUE(write(longest, error)) << error;
        EXPECT_EQ(fileText(at("real.txt")), kNew);
        EXPECT_TRUE(fs::is_symlink(longest));
        putFile(at("real.txt"), kOld);
        EXPECT_FALSE(write(tooLong, error));
        EXPECT_EQ(error, std::string(std::strerror(ELOOP)) + " (more than 40 links in a row)");
        EXPECT_EQ(fileText(at("real.txt")), kOld);
    }
    fs::create_symlink("self", at("self"));
    std::string error;
    EXPECT_FALSE(write(at("self"), error));
    EXPECT_EQ(error, std::string(std::strerror(ELOOP)) + " (the links form a loop)");
    EXPECT_TRUE(fs::is_symlink(at("self")));
    // A dangling link: the file it names is made, in a folder that exists.
    fs::create_symlink("made.txt", at("dangling"));
    fs::create_symlink("no-such-folder/made.txt", at("dangling-in-nothing"));
    ASSERT_TRUE(write(at("dangling"), error)) << error;
    EXPECT_EQ(fileText(at("made.txt")), kNew);
    EXPECT_FALSE(write(at("dangling-in-nothing"), error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    EXPECT_FALSE(fs::exists(at("no-such-folder")));
    for (const std::string& name : folderEntries(folder)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(StoreFileRewrite, NamesAsLongAsAFolderTakes) {
    // 255 bytes: plain letters, and two-byte letters with one plain one.
    std::string accented;
    for (int k = 0; k < 127; ++k) accented += "\xC3\xA9";
    for (const std::string& name : {std::string(255, 'n'), accented + "x", std::string(241, 'm'), std::string("s")}) {
        SCOPED_TRACE(name.size());
        std::string error;
        ASSERT_TRUE(write(at(name), error)) << error;
        ASSERT_TRUE(write(at(name), error)) << error;
        EXPECT_EQ(fileText(at(name)), kNew);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{name});
        fs::remove(at(name));
    }
    std::string error;
    EXPECT_FALSE(write(at(std::string(256, 'n')), error));
    EXPECT_EQ(error, std::strerror(ENAMETOOLONG));
    EXPECT_TRUE(folderEntries(folder).empty());
}

// A file that may not be written as it is is not replaced through its
// folder either. Root is refused only a file with no write bit at all.
TEST_F(StoreFileRewrite, AReadOnlyFileIsRefused) {
    requireRoot();
    const std::string path = at("store.txt");
    for (mode_t mode : {0444, 0400, 0000, 04555}) {
        SCOPED_TRACE(mode);
        putFile(path, kOld);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        std::string error;
        EXPECT_FALSE(write(path, error));
        EXPECT_EQ(error, "Permission denied (the file is read-only)");
        EXPECT_EQ(fileText(path), kOld);
        EXPECT_EQ(statOf(path).st_mode & 07777, mode);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.txt"});
    }
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    std::string error;
    EXPECT_TRUE(write(path, error)) << error;
    fs::remove(path);

    // nobody, in a folder of theirs: their own file without the write bit,
    // and root's file that only root may write.
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    struct Case {
        uid_t owner;
        mode_t mode;
        bool written;
    };
    for (const Case& c : {Case{kNobody, 0444, false}, Case{0, 0644, false}, Case{kNobody, 0644, true},
                          Case{0, 0666, true}}) {
        SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.mode));
        putFile(path, kOld);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const int status = inChild([&] {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 2;
            std::string why;
            const bool written = write(path, why);
            return childCheck(written == c.written, "written: " + std::to_string(written) + " " + why) |
                   childCheck(written || why == "Permission denied (the file is read-only)", "message: " + why);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fileText(path), c.written ? kNew : kOld);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.txt"});
        fs::remove(path);
    }
}

// Under a file size limit the write fails as "File too large", and the
// process lives on with SIGXFSZ neither pending nor blocked. When the
// host blocks the signal itself, it stays blocked and the host's.
TEST_F(StoreFileRewrite, AFileSizeLimitFailsTheWriteAndEndsNothing) {
    const std::string path = at("store.txt");
    putFile(path, kOld);
    for (bool hostBlocks : {false, true}) {
        SCOPED_TRACE(hostBlocks ? "blocked by the host" : "default action");
        const int status = inChild([&] {
            std::signal(SIGXFSZ, SIG_DFL);
            sigset_t signal;
            sigemptyset(&signal);
            sigaddset(&signal, SIGXFSZ);
            if (hostBlocks) pthread_sigmask(SIG_BLOCK, &signal, nullptr);
            const rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
            Structure store;
            std::string error;
            const bool written = writeStoreFile(path, fillMelody(store, 2000), DataType::melody, error);
            sigset_t pending, mask;
            sigpending(&pending);
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            return childCheck(!written, "the write succeeded") |
                   childCheck(error == "File too large", "message: " + error) |
                   childCheck(sigismember(&pending, SIGXFSZ) == hostBlocks, "pending") |
                   childCheck(sigismember(&mask, SIGXFSZ) == hostBlocks, "mask");
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fileText(path), kOld);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.txt"});
    }
}

}  // namespace
