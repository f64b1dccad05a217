// Files named by UTF-8 paths, the way Pd hands file names over, read and
// replaced the same on every system, and never harmed by a failure.
#pragma once

#include <cstddef>
#include <string>

// The reason opening `path` failed with errno `code`, as strerror tells it.
// A path that names a folder, or passes through a file as if it were a
// folder, is told as such on every system.
std::string openError(const std::string& path, int code);

// A regular file open for reading, closed when the object goes.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `path` if it is a regular file of at most `maxSize` bytes.
    // Anything else (a folder, a FIFO, a device) is refused at once, without
    // waiting for a writer or reading a byte. False with the reason in
    // `error` otherwise.
    bool open(const std::string& path, long long maxSize, std::string& error);

    // Reads up to `size` bytes: the count read, 0 at the end of the file,
    // -1 on failure (with the reason in `error`).
    long long read(char* buffer, size_t size, std::string& error);

private:
    int fd = -1;
};

// Replaces the contents of the file `path` with `contents`, or makes it.
// The new contents go to a new file of a name no other file has, in the
// target's folder, written and flushed to the disk, then renamed over the
// target: on any failure the old file is as it was and the new file is
// gone. The replaced file keeps its owner, group and permission bits as
// far as the system lets this user set them; a symbolic link is followed
// (a chain of them too, as far as the system follows one; a loop is
// refused) and stays a link, and a dangling link's target is made. A
// target that exists but is not a regular file, or that this user may not
// write (root: that no one may write), is refused. A write past the
// process's file size limit fails with "File too large", without the
// signal that would end the process. False with the reason in `error` on
// failure; also, after the rename, when the folder could not be flushed.
bool replaceFileContents(const std::string& path, const std::string& contents, std::string& error);
