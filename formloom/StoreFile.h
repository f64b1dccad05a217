// The text form of a phrase store, as [formloom] writes, reads and prints
// it. One line for the data type, then each committed phrase as a header
// line followed by its values, one value a line, then the values recorded
// since the last commit, then a closing line:
//
//     formloom melody
//     phrase 1 2
//     60 1
//     62 250
//     uncommitted 1
//     64 1
//     end
//
// A value line holds the pitch (melody), the four chord notes (harmony) or
// nothing (rhythm), then the duration. Numbers are written in the shortest
// form that reads back as the same double; infinities and NaN are written
// inf, -inf, nan and -nan. The closing line tells a complete file from a cut one.
#pragma once

#include <string>
#include <vector>

#include "Structure.h"

struct StoreContents {
    DataType type = DataType::melody;
    std::vector<Phrase> phrases;
    // Every value in recorded order: those of the phrases, end to end, then
    // the uncommitted ones.
    std::vector<StoredValue> values;
};

// Where a text failed to parse: the line (from 1, 0 when the fault is in
// no line) and what was wrong there.
struct StoreFileError {
    int line = 0;
    std::string message;
};

const char* dataTypeName(DataType type);

StoreContents getStoreContents(const Structure& store, DataType type);

// Replaces every phrase and value of the store with the contents. The
// playback lists keep what they hold.
void setStoreContents(Structure& store, const StoreContents& contents);

// The text, line by line, without line ends.
std::vector<std::string> formatStore(const StoreContents& contents);

// Parses a whole text written for the data type `expected`. On success
// fills `contents` and returns true; otherwise fills `error`, leaves
// `contents` alone and returns false.
bool parseStore(const std::string& text, DataType expected, StoreContents& contents, StoreFileError& error);

// Whole-file reading and writing. Writing goes to a temporary file beside
// the target, renamed over it once complete, so that a failed write leaves
// an existing file as it was. On failure both return false and fill
// `error` with the reason.
bool readTextFile(const std::string& path, std::string& text, std::string& error);
bool writeTextFile(const std::string& path, const std::vector<std::string>& lines, std::string& error);
