// The engine's Windows-only code, run under wine: the home folder is the
// account's profile folder, the default output directory its Desktop, and
// the output file opens in a folder whose name is outside any ANSI code
// page. Prints what it checks; exits non-zero on the first failure.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Rhythm.h"
#include "homeDirectory.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

std::string utf8(const std::wstring& wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &s[0], size, nullptr, nullptr);
    return s;
}

std::wstring environment(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
    return (n > 0 && n < MAX_PATH * 2) ? std::wstring(buffer, n) : std::wstring();
}

}  // namespace

int main() {
    const std::wstring profile = environment(L"USERPROFILE");
    check(!profile.empty(), "the test runs with a USERPROFILE");
    check(homeDirectory() == utf8(profile),
          "homeDirectory() '" + homeDirectory() + "' is the profile folder '" + utf8(profile) + "'");
    {
        Rhythm r;
        check(r.getOutputDirectory() == utf8(profile) + "/Desktop",
              "default output directory '" + r.getOutputDirectory() + "'");
    }

    // Greek and Polish letters: no single ANSI code page has both.
    const std::wstring folder = environment(L"TEMP") + L"\\loomwork-\x03bb\x0142-" +
                                std::to_wstring(GetCurrentProcessId());
    const std::wstring file = folder + L"\\loomworkOutput.txt";
    check(CreateDirectoryW(folder.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS,
          "made " + utf8(folder));
    {
        Rhythm r;
        r.setOutputDirectory(utf8(folder));
        r.writeToFile();
        check(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES,
              "writeToFile() created " + utf8(file));
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    return failures == 0 ? 0 : 1;
}
