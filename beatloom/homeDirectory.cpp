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

std::string homeDirectory() {
    const passwd* entry = getpwuid(getuid());
    return (entry && entry->pw_dir) ? entry->pw_dir : "";
}

#endif
