// Files named by UTF-8 paths, the way Pd hands file names over, opened,
// replaced and removed the same on every system.
#pragma once

#include <cstdio>
#include <string>

// fopen for a UTF-8 path; on Windows through the file's wide name, since the
// narrow one would be read in the ANSI code page.
FILE* openFile(const std::string& path, const char* mode);

// The reason opening `path` failed with errno `code`, as strerror tells it.
// A path that names a folder, or passes through a file as if it were a
// folder, is told as such on every system.
std::string openError(const std::string& path, int code);

// Renames `from` to `to`, replacing a file already there; false with the
// reason in `error` when that fails.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);

// Removes `path` if it is there; failures are ignored.
void removeFile(const std::string& path);
