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
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <ctime>
#include <utility>
#include <vector>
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
int removePath(const std::string& path) { return _wunlink(fs::u8path(path).c_str()); }
const int kReadFlags = _O_RDONLY;
const int kCreateFlags = _O_WRONLY | _O_CREAT | _O_EXCL;
const int kCreateMode = _S_IREAD | _S_IWRITE;
const int kReplaceMode = kCreateMode;
bool isRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
bool isFolder(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFDIR; }
const char* kindOf(const FileStatus&) { return "a device"; }
#else
using FileStatus = struct stat;
// A call that a signal interrupts before it did anything is made again.
template <typename Call>
auto retried(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}
int statPath(const std::string& path, FileStatus& status) { return ::stat(path.c_str(), &status); }
int statOpen(int fd, FileStatus& status) { return ::fstat(fd, &status); }
// O_NONBLOCK: opening a FIFO that no one writes to returns at once instead
// of waiting for a writer. Only regular files get past the checks, and for
// them the flag changes nothing.
int openPath(const std::string& path, int flags, int mode) {
    return retried([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}
long long readSome(int fd, char* buffer, size_t size) {
    return retried([&] { return ::read(fd, buffer, size); });
}
long long writeSome(int fd, const char* data, size_t size) {
    return retried([&] { return ::write(fd, data, size); });
}
// Linux releases the descriptor even when close is interrupted, so it is
// never closed again (that could close one another thread has just
// opened); what was written is on the disk already, by fsync.
int closeFd(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : -1; }
int flushToDisk(int fd) { return retried([&] { return ::fsync(fd); }); }
int removePath(const std::string& path) { return ::unlink(path.c_str()); }
const int kReadFlags = O_RDONLY | O_NONBLOCK;
const int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL;
// As for any new file: the process's umask (and a folder's default ACL)
// takes its share.
const int kCreateMode = 0666;
// The new file of a rewrite gets the old one's bits only once it is
// written; till then no one else may read it.
const int kReplaceMode = 0600;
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
// Linux follows at most this many symbolic links in one path.
const int kMostLinks = 40;

// The file a chain of symbolic links ends at (the path itself when it is
// no link, or names nothing yet: a dangling link's target is made). False
// with the reason in `error` when the chain loops, is longer than the
// system follows, or cannot be read.
bool followLinks(std::string& path, std::string& error) {
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (int hops = 0;; ++hops) {
        FileStatus status;
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return true;
            error = openError(path, errno);
            return false;
        }
        if (!S_ISLNK(status.st_mode)) return true;
        const std::pair<dev_t, ino_t> link(status.st_dev, status.st_ino);
        if (std::find(seen.begin(), seen.end(), link) != seen.end()) {
            error = std::string(std::strerror(ELOOP)) + " (the links form a loop)";
            return false;
        }
        if (hops == kMostLinks) {
            error = std::string(std::strerror(ELOOP)) + " (more than " + std::to_string(kMostLinks) +
                    " links in a row)";
            return false;
        }
        seen.push_back(link);
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), &target[0], target.size());
        if (length < 0 || static_cast<size_t>(length) == target.size()) {
            error = std::strerror(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        target.resize(static_cast<size_t>(length));
        if (target.empty() || target[0] != '/') {
            const size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = target;
    }
}

// A file whose mode denies this user writing is refused, as writing it in
// place would be: the rename needs only the folder to be writable. Root,
// whom modes do not stop, is refused a file that has no write bit at all.
bool mayReplace(const std::string& file, const FileStatus& status, std::string& error) {
    if ((status.st_mode & 0222) != 0 && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return true;
    const int code = (status.st_mode & 0222) == 0 ? EACCES : errno;
    error = std::strerror(code);
    if (code == EACCES) error += " (the file is read-only)";
    return false;
}

// The new file takes the old one's owner and group where the system lets
// it (root may give a file away; a user only to a group of theirs), then
// its twelve permission bits, in this order since a change of owner clears
// setuid and setgid. A user who may not give the file away keeps it,
// with the old bits; the system drops setgid then if the user is not in
// the file's group.
bool keepOwnerAndMode(int fd, const FileStatus& old) {
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        retried([&] { return ::fchown(fd, old.st_uid, old.st_gid); }) != 0 && (errno != EPERM || ::geteuid() == 0))
        return false;
    return retried([&] { return ::fchmod(fd, old.st_mode & 07777); }) == 0;
}

// The folder of the file, open for flushing its entries to the disk, or -1
// when it cannot be opened (a folder this user may write but not read);
// then the rename is made all the same, unflushed.
int openFolder(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    return openPath(folder, O_RDONLY | O_DIRECTORY, 0);
}

// Flushes the renamed file's entry in its folder; a file system that
// cannot flush a folder (EINVAL) has nothing to flush. False with errno
// set otherwise.
bool flushFolder(int folder) {
    if (folder < 0) return true;
    const bool flushed = flushToDisk(folder) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(folder);
    errno = code;
    return flushed;
}

// Past the process's file size limit a write raises SIGXFSZ, whose default
// action ends the process (Pd, or an app that embeds it). While it lives
// this thread holds the signal back, and takes back the one a write that
// failed with EFBIG raised, so that the write fails with "File too large"
// and the process goes on. Other threads keep their own masks. When the
// signal was blocked already it stays the host's: nothing is taken back.
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld() {
        sigemptyset(&signal);
        sigaddset(&signal, SIGXFSZ);
        held = pthread_sigmask(SIG_BLOCK, &signal, &before) == 0 && !sigismember(&before, SIGXFSZ);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;
    ~FileSizeSignalHeld() {
        if (!held) return;
        const int code = errno;
        // sigwait takes the pending signal without waiting; macOS has no
        // sigtimedwait. A signal pending for the process rather than this
        // thread would have gone to another thread already.
        sigset_t pending;
        int taken;
        if (raised && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) sigwait(&signal, &taken);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        errno = code;
    }
    // A write just failed with errno `code`.
    void failed(int code) { raised = raised || code == EFBIG; }

private:
    sigset_t signal;
    sigset_t before;
    bool held = false;
    bool raised = false;
};
#endif

// splitmix64: spreads the bits of a counter over a whole word.
unsigned long long mixed(unsigned long long value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// The longest name a folder takes on the usual file systems, in bytes
// (Linux) or UTF-16 units (Windows).
const size_t kLongestName = 255;

// `name` cut to at most `size` bytes, at the start of a UTF-8 character.
std::string cutName(const std::string& name, size_t size) {
    if (name.size() <= size) return name;
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
    return name.substr(0, size);
}

// A name in the folder of `target` that no file has yet, created empty and
// open for writing with the permission bits `mode`: a dot, the target's
// name (cut short where the whole would be longer than a folder takes), a
// part drawn from the clock, the process and the attempt, and ".tmp",
// hidden on systems that hide dot files. O_EXCL makes sure that no file
// already there, whatever its name, is ever opened: the drawn part only
// keeps attempts few. -1 with errno set on failure.
int createUniqueBeside(const std::string& target, int mode, std::string& name) {
    const size_t slash = target.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const size_t kParts = 8;
    const std::string base =
        cutName(slash == std::string::npos ? target : target.substr(slash + 1), kLongestName - kParts - 6);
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
        for (size_t i = 0; i < kParts; ++i, bits /= 36) part += kDigits[bits % 36];
        name = folder + "." + base + "." + part + ".tmp";
        const int fd = openPath(name, kCreateFlags, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const std::string& contents) {
#ifndef _WIN32
    FileSizeSignalHeld signal;
#endif
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const long long put = writeSome(fd, data, left);
        if (put < 0) {
#ifndef _WIN32
            signal.failed(errno);
#endif
            return false;
        }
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
    if (!followLinks(target, error)) return false;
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
#ifndef _WIN32
    if (exists && !mayReplace(target, old, error)) return false;
#endif
    std::string temporary;
    const int fd = createUniqueBeside(target, exists ? kReplaceMode : kCreateMode, temporary);
    if (fd < 0) {
        error = openError(temporary, errno);
        return false;
    }
    bool written = writeAll(fd, contents);
#ifndef _WIN32
    written = written && (!exists || keepOwnerAndMode(fd, old));
#endif
    written = written && flushToDisk(fd) == 0;
    if (!written) error = std::strerror(errno);
    if (closeFd(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
#ifndef _WIN32
    const int folder = written ? openFolder(target) : -1;
#endif
    if (written && renameOver(temporary, target, error)) {
#ifndef _WIN32
        // The new contents are in place: only a crash before the folder
        // reaches the disk could bring the old ones back.
        if (!flushFolder(folder)) {
            error = std::string("the file is written, but its folder could not be flushed to the disk: ") +
                    std::strerror(errno);
            return false;
        }
#endif
        return true;
    }
#ifndef _WIN32
    if (folder >= 0) ::close(folder);
#endif
    if (removePath(temporary) != 0)
        error += " (and the temporary file " + temporary + " could not be removed: " + std::strerror(errno) + ")";
    return false;
}
