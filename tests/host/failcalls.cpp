// Makes the system calls on files fail on demand, for the tests of the
// store file's writer and reader: preloaded into Pd by host tests, and
// linked into the unit test that calls the functions of failcalls.h.
//
// Only calls on files under one folder are touched (a path under it, or a
// descriptor opened on one): LOOMWORK_FAULT_DIR, or failcalls_watch().
// The plan (LOOMWORK_FAULTS, or failcalls_plan()) is a list of faults,
// separated by spaces or commas, each CALL=ERRNO or CALL#N=ERRNO: the N-th
// (default the first) call of that name after the fault before it fired
// fails with that errno, e.g. "write=ENOSPC fsync#2=EIO". ERRNO "short"
// makes a write write half of what it was given (at least one byte)
// instead of failing, "zero" makes it write nothing and return 0; "small"
// makes a stat or fstat tell a size of 0, as of a file that grows after. The calls: open, read, write, fsync, close, rename,
// fchmod, fchown, stat, lstat, fstat, readlink, unlink, faccessat.
//
// At exit it reports on stderr each planned fault that never fired.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failcalls.h"

namespace {

const int kShortWrite = -1;
const int kZeroWrite = -2;
const int kSmall = -3;

struct Fault {
    std::string call;
    int nth = 1;
    int code = 0;
};

struct State {
    bool loaded = false;
    std::string folder;
    std::vector<Fault> plan;
    size_t next = 0;  // the fault that fires next
    int seen = 0;     // calls of its name since the fault before it fired
    bool ours[4096] = {};
    std::vector<std::pair<std::string, int>> counts;
};

// Never destroyed: calls made after the static destructors still find it.
State& state() {
    static State* s = new State;
    return *s;
}

const struct {
    const char* name;
    int code;
} kErrors[] = {
    {"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EPERM", EPERM},         {"EROFS", EROFS},
    {"EINTR", EINTR}, {"EACCES", EACCES}, {"EMFILE", EMFILE}, {"ENAMETOOLONG", ENAMETOOLONG},
    {"EFBIG", EFBIG}, {"ELOOP", ELOOP},   {"EINVAL", EINVAL}, {"ENOENT", ENOENT},       {"EXDEV", EXDEV},
    {"EBUSY", EBUSY}, {"ENOMEM", ENOMEM}, {"short", kShortWrite}, {"zero", kZeroWrite}, {"small", kSmall},
};

bool parsePlan(const char* text, std::vector<Fault>& plan) {
    plan.clear();
    std::string all = text ? text : "";
    for (char& c : all)
        if (c == ',') c = ' ';
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = all.find(' ', at) == std::string::npos ? all.size() : all.find(' ', at);
        const std::string word = all.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        const size_t equals = word.find('=');
        if (equals == std::string::npos) return false;
        Fault fault;
        fault.call = word.substr(0, equals);
        const size_t hash = fault.call.find('#');
        if (hash != std::string::npos) {
            fault.nth = std::atoi(fault.call.c_str() + hash + 1);
            fault.call.resize(hash);
            if (fault.nth < 1) return false;
        }
        const std::string name = word.substr(equals + 1);
        bool known = false;
        for (const auto& e : kErrors) {
            if (name == e.name) {
                fault.code = e.code;
                known = true;
            }
        }
        if (!known) return false;
        plan.push_back(fault);
    }
    return true;
}

State& loaded() {
    State& s = state();
    if (!s.loaded) {
        s.loaded = true;
        if (const char* folder = std::getenv("LOOMWORK_FAULT_DIR")) s.folder = folder;
        if (!parsePlan(std::getenv("LOOMWORK_FAULTS"), s.plan)) {
            std::fprintf(stderr, "failcalls: bad LOOMWORK_FAULTS\n");
            std::abort();
        }
    }
    return s;
}

bool underFolder(const char* path) {
    const std::string& folder = loaded().folder;
    if (folder.empty() || !path) return false;
    const size_t n = folder.size();
    return std::strncmp(path, folder.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}

bool ourFd(int fd) { return fd >= 0 && fd < 4096 && loaded().ours[fd]; }

// The fault for this call of `call`, if one is due: its errno, else 0.
int due(const char* call) {
    State& s = loaded();
    auto count = s.counts.begin();
    while (count != s.counts.end() && count->first != call) ++count;
    if (count == s.counts.end()) s.counts.emplace_back(call, 1);
    else ++count->second;
    if (s.next >= s.plan.size() || s.plan[s.next].call != call) return 0;
    if (++s.seen < s.plan[s.next].nth) return 0;
    s.seen = 0;
    return s.plan[s.next++].code;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int fail(int code) {
    errno = code;
    return -1;
}

// The size a stat tells, made 0 when the plan says "small".
int told(int code, int result, struct stat* status) {
    if (code == kSmall && result == 0) status->st_size = 0;
    return result;
}

struct Report {
    ~Report() {
        State& s = state();
        for (size_t i = s.next; i < s.plan.size(); ++i)
            std::fprintf(stderr, "failcalls: the fault %s#%d never fired\n", s.plan[i].call.c_str(), s.plan[i].nth);
    }
} report;

}  // namespace

extern "C" {

void failcalls_watch(const char* folder) { loaded().folder = folder ? folder : ""; }

int failcalls_plan(const char* plan) {
    State& s = loaded();
    s.next = 0;
    s.seen = 0;
    s.counts.clear();
    return parsePlan(plan, s.plan) ? 0 : -1;
}

int failcalls_unfired(void) {
    const State& s = loaded();
    return static_cast<int>(s.plan.size() - s.next);
}

int failcalls_count(const char* call) {
    for (const auto& c : loaded().counts)
        if (c.first == call) return c.second;
    return 0;
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const bool watched = underFolder(path);
    if (watched)
        if (const int code = due("open")) return fail(code);
    const int fd = real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
    if (watched && fd >= 0 && fd < 4096) loaded().ours[fd] = true;
    return fd;
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (ourFd(fd))
        if (const int code = due("read")) return fail(code);
    return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

ssize_t write(int fd, const void* data, size_t size) {
    if (ourFd(fd)) {
        const int code = due("write");
        if (code == kShortWrite && size > 1) size /= 2;
        else if (code == kZeroWrite) return 0;
        else if (code > 0) return fail(code);
    }
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

int fsync(int fd) {
    if (ourFd(fd))
        if (const int code = due("fsync")) return fail(code);
    return real<int (*)(int)>("fsync")(fd);
}

// A failed close releases the descriptor all the same, as Linux's does.
int close(int fd) {
    const bool watched = ourFd(fd);
    const int code = watched ? due("close") : 0;
    if (watched) loaded().ours[fd] = false;
    const int result = real<int (*)(int)>("close")(fd);
    return code ? fail(code) : result;
}

int rename(const char* from, const char* to) {
    if (underFolder(from) || underFolder(to))
        if (const int code = due("rename")) return fail(code);
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int fchmod(int fd, mode_t mode) {
    if (ourFd(fd))
        if (const int code = due("fchmod")) return fail(code);
    return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (ourFd(fd))
        if (const int code = due("fchown")) return fail(code);
    return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int stat(const char* path, struct stat* status) {
    const int code = underFolder(path) ? due("stat") : 0;
    if (code > 0) return fail(code);
    return told(code, real<int (*)(const char*, struct stat*)>("stat")(path, status), status);
}

int lstat(const char* path, struct stat* status) {
    if (underFolder(path))
        if (const int code = due("lstat")) return fail(code);
    return real<int (*)(const char*, struct stat*)>("lstat")(path, status);
}

int fstat(int fd, struct stat* status) {
    const int code = ourFd(fd) ? due("fstat") : 0;
    if (code > 0) return fail(code);
    return told(code, real<int (*)(int, struct stat*)>("fstat")(fd, status), status);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    if (underFolder(path))
        if (const int code = due("readlink")) return fail(code);
    return real<ssize_t (*)(const char*, char*, size_t)>("readlink")(path, buffer, size);
}

int unlink(const char* path) {
    if (underFolder(path))
        if (const int code = due("unlink")) return fail(code);
    return real<int (*)(const char*)>("unlink")(path);
}

int faccessat(int folder, const char* path, int mode, int flags) {
    if (underFolder(path))
        if (const int code = due("faccessat")) return fail(code);
    return real<int (*)(int, const char*, int, int)>("faccessat")(folder, path, mode, flags);
}

}  // extern "C"
