#include "fileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
using FileStatus = struct _stat64;
int statPath(const std::string& path, FileStatus& status) {
    return _wstat64(fs::u8path(path).c_str(), &status);
}
int statOpen(int fd, FileStatus& status) { return _fstat64(fd, &status); }
int openPath(const std::string& path, int flags, int mode) {
    return _wopen(fs::u8path(path).c_str(), flags | _O_BINARY, mode);
}
long long readSome(int fd, char* buffer, size_t size) {
    return _read(fd, buffer, static_cast<unsigned int>(size > 1u << 30 ? 1u << 30 : size));
}
long long writeSome(int fd, const char* data, size_t size) {
    return _write(fd, data, static_cast<unsigned int>(size > 1u << 30 ? 1u << 30 : size));
}
int closeFd(int fd) { return _close(fd); }
int flushToDisk(int fd) { return _commit(fd); }
void removePath(const std::string& path) { _wunlink(fs::u8path(path).c_str()); }
const int kReadFlags = _O_RDONLY;
const int kCreateFlags = _O_WRONLY | _O_CREAT | _O_EXCL;
const int kCreateMode = _S_IREAD | _S_IWRITE;
bool isRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
bool isFolder(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFDIR; }
const char* kindOf(const FileStatus&) { return "a device"; }
#else
using FileStatus = struct stat;
int statPath(const std::string& path, FileStatus& status) { return ::stat(path.c_str(), &status); }
int statOpen(int fd, FileStatus& status) { return ::fstat(fd, &status); }
// O_NONBLOCK: opening a FIFO that no one writes to returns at once instead
// of waiting for a writer. Only regular files get past the checks, and for
// them the flag changes nothing.
int openPath(const std::string& path, int flags, int mode) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}
long long readSome(int fd, char* buffer, size_t size) {
    ssize_t got;
    do got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}
long long writeSome(int fd, const char* data, size_t size) {
    ssize_t put;
    do put = ::write(fd, data, size);
    while (put < 0 && errno == EINTR);
    return put;
}
int closeFd(int fd) { return ::close(fd); }
int flushToDisk(int fd) { return ::fsync(fd); }
void removePath(const std::string& path) { ::unlink(path.c_str()); }
const int kReadFlags = O_RDONLY | O_NONBLOCK;
const int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL;
// As for any new file: the process's umask (and a folder's default ACL)
// takes its share.
const int kCreateMode = 0666;
bool isRegular(const FileStatus& status) { return S_ISREG(status.st_mode); }
bool isFolder(const FileStatus& status) { return S_ISDIR(status.st_mode); }
const char* kindOf(const FileStatus& status) {
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    return "not a plain file";
}
#endif

// Why an existing file that is not a regular file is refused.
std::string notRegular(const FileStatus& status) {
    if (isFolder(status)) return std::strerror(EISDIR);
    return std::string("Not a regular file (") + kindOf(status) + ")";
}

std::string tooLarge(long long size, long long maxSize) {
    return "File too large: " + std::to_string(size) + " bytes, more than the " +
           std::to_string(maxSize / (1 << 20)) + " MB a store file may hold";
}

#ifndef _WIN32
// The file a chain of symbolic links ends at (the path itself when it is
// no link, or names nothing yet). False with errno set when the chain
// loops or cannot be read.
bool followLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        FileStatus status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), &target[0], target.size());
        if (length < 0) return false;
        target.resize(static_cast<size_t>(length));
        if (target.empty() || target[0] != '/') {
            const size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = target;
    }
    errno = ELOOP;
    return false;
}

// Makes the renamed file's entry in its folder durable too; a folder that
// cannot be flushed (some file systems refuse) changes nothing.
void flushFolder(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int fd = openPath(folder, O_RDONLY, 0);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
#endif

// splitmix64: spreads the bits of a counter over a whole word.
unsigned long long mixed(unsigned long long value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// A name in the folder of `target` that no file has yet, created empty and
// open for writing: the target's name, a part drawn from the clock, the
// process and the attempt, and ".tmp", hidden on systems that hide dot
// files. O_EXCL makes sure that no file already there, whatever its name,
// is ever opened: the drawn part only keeps attempts few. -1 with errno
// set on failure.
int createUniqueBeside(const std::string& target, std::string& name) {
    const size_t slash = target.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
#ifdef _WIN32
    const unsigned long long process = static_cast<unsigned long long>(GetCurrentProcessId());
#else
    const unsigned long long process = static_cast<unsigned long long>(::getpid());
#endif
    const unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (process << 40) ^ reinterpret_cast<std::uintptr_t>(&name);
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (unsigned long long attempt = 0; attempt < 100; ++attempt) {
        unsigned long long bits = mixed(seed + attempt);
        std::string part;
        for (int i = 0; i < 8; ++i, bits /= 36) part += kDigits[bits % 36];
        name = folder + "." + base + "." + part + ".tmp";
        const int fd = openPath(name, kCreateFlags, kCreateMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const std::string& contents) {
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const long long put = writeSome(fd, data, left);
        if (put < 0) return false;
        if (put == 0) {
            errno = EIO;
            return false;
        }
        data += put;
        left -= static_cast<size_t>(put);
    }
    return true;
}

bool renameOver(const std::string& from, const std::string& to, std::string& error) {
#ifdef _WIN32
    // The C library's rename refuses to replace a file on Windows.
    std::error_code status;
    fs::rename(fs::u8path(from), fs::u8path(to), status);
    if (!status) return true;
    error = status.message();
    return false;
#else
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
#endif
}

}  // namespace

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

InputFile::~InputFile() {
    if (fd >= 0) closeFd(fd);
}

// The path is looked at before it is opened, so that a device is never
// opened at all; the open file is looked at again, in case the path was
// replaced in between.
bool InputFile::open(const std::string& path, long long maxSize, std::string& error) {
    FileStatus status;
    if (statPath(path, status) != 0) {
        error = openError(path, errno);
        return false;
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (!isRegular(status)) {
            error = notRegular(status);
            return false;
        }
        if (static_cast<long long>(status.st_size) > maxSize) {
            error = tooLarge(static_cast<long long>(status.st_size), maxSize);
            return false;
        }
        if (pass == 1) break;
        fd = openPath(path, kReadFlags, 0);
        if (fd < 0) {
            error = openError(path, errno);
            return false;
        }
        if (statOpen(fd, status) != 0) {
            error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

long long InputFile::read(char* buffer, size_t size, std::string& error) {
    const long long got = readSome(fd, buffer, size);
    if (got < 0) error = std::strerror(errno);
    return got;
}

bool replaceFileContents(const std::string& path, const std::string& contents, std::string& error) {
    std::string target = path;
#ifndef _WIN32
    if (!followLinks(target)) {
        error = std::strerror(errno);
        return false;
    }
#endif
    FileStatus old;
    const bool exists = statPath(target, old) == 0;
    if (!exists && errno != ENOENT) {
        error = openError(target, errno);
        return false;
    }
    if (exists && !isRegular(old)) {
        error = notRegular(old);
        return false;
    }
    std::string temporary;
    const int fd = createUniqueBeside(target, temporary);
    if (fd < 0) {
        error = openError(temporary, errno);
        return false;
    }
    bool written = true;
#ifndef _WIN32
    if (exists) {
        // Owner and group carry over where the system allows it (for
        // root); a user who may not give a file away keeps the new one,
        // with the old permission bits all the same.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0)
            errno = 0;
        written = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
#endif
    written = written && writeAll(fd, contents) && flushToDisk(fd) == 0;
    if (!written) error = std::strerror(errno);
    if (closeFd(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
    if (written && renameOver(temporary, target, error)) {
#ifndef _WIN32
        flushFolder(target);
#endif
        return true;
    }
    removePath(temporary);
    return false;
}
