#include "homeDirectory.h"

#ifdef _WIN32

#include <windows.h>
#include <shlobj.h>

std::string homeDirectory() {
    PWSTR wide = nullptr;
    std::string home;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &wide))) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (size > 1) {
            home.resize(size - 1);
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, &home[0], size, nullptr, nullptr);
        }
    }
    CoTaskMemFree(wide);  // the shell allocates the path even when it fails
    return home;
}

#else

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// getpwuid_r into a buffer of our own: getpwuid's record is one buffer for
// the whole process, which engines created on several threads at once (Pd
// built for several instances) would write together.
std::string homeDirectory() {
    constexpr size_t kLargestBuffer = 1 << 20;
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    passwd entry;
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < kLargestBuffer)
        buffer.resize(buffer.size() * 2);
    return (found && found->pw_dir) ? found->pw_dir : "";
}

#endif
