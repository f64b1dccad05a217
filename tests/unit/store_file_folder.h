// What the tests of store files on a real file system share: a folder of
// their own, files read and written whole, a store to write, and checks
// made in a child process, whose limits and signals stay its own.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Structure.h"

namespace fs = std::filesystem;

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void putFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A melody store of `count` values in one phrase.
inline Structure& fillMelody(Structure& store, int count) {
    for (int k = 0; k < count; ++k) store.storeMelody(60 + k % 12, 250.5 + k);
    Phrase phrase;
    phrase.number = 1;
    phrase.length = count;
    store.storeStructure(phrase);
    return store;
}

// Runs `body` in a child process, whose limits and signal settings stay
// its own, and returns its exit status (a failed check exits 1 with the
// reason on stderr).
inline int inChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int childCheck(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "child: %s\n", what.c_str());
    return ok ? 0 : 1;
}

class StoreFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/store_file_system_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string at(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

