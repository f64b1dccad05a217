#include "fileAccess.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(fs::u8path(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Windows reports a folder opened as a file as "Permission denied" and a
// path through a file as "No such file or directory".
std::string openError(const std::string& path, int code) {
    std::error_code ignored;
    const fs::path target = fs::u8path(path);
    if (fs::is_directory(target, ignored)) return std::strerror(EISDIR);
    for (fs::path up = target.parent_path(); !up.empty(); up = up.parent_path()) {
        if (fs::exists(up, ignored)) {
            if (!fs::is_directory(up, ignored)) return std::strerror(ENOTDIR);
            break;
        }
        if (up == up.parent_path()) break;
    }
    return std::strerror(code);
}

// The C library's rename refuses to replace a file on Windows.
bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
    std::error_code status;
    fs::rename(fs::u8path(from), fs::u8path(to), status);
    if (!status) return true;
    error = status.message();
    return false;
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    fs::remove(fs::u8path(path), ignored);
}
