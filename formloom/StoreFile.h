// The text form of a phrase store, as [formloom] writes, reads and prints
// it, and keeps in a patch. One line for the data type, then each
// committed phrase as a header line followed by its values, one value a
// line, then the values recorded since the last commit, then a closing line:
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
// inf, -inf, nan and -nan. The closing line tells a complete file from a cut
// one. A reader also takes numbers in C's hexadecimal form (0x1.8p+6,
// -0x1p-3, 0x7fffffff), which the patch form uses, and ignores a UTF-8
// byte-order mark before the first line.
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
    long long line = 0;
    std::string message;
};

// How numbers are spelled. `exact`: the shortest decimal that reads back as
// the same double. `patch`: the same for a number that a Pd float atom
// carries through a saved patch unchanged (a single-precision value of at
// most six significant digits, which Pd's "%g" writes in full), and C's
// hexadecimal form for every other, which Pd keeps as a symbol.
enum class NumberForm { exact, patch };

// The largest store text read, in bytes: far above any real store (a
// store of 10000 harmony values takes under 1 MB).
const long long kMaxStoreSize = 256LL << 20;

const char* dataTypeName(DataType type);

StoreContents getStoreContents(const Structure& store, DataType type);

// Replaces every phrase and value of the store with the contents. The
// playback lists keep what they hold.
void setStoreContents(Structure& store, const StoreContents& contents);

// The text, line by line, without line ends.
std::vector<std::string> formatStore(const StoreContents& contents, NumberForm form = NumberForm::exact);

// Parses a whole text written for the data type `expected`. On success
// fills `contents` and returns true; otherwise fills `error`, leaves
// `contents` alone and returns false.
bool parseStore(const std::string& text, DataType expected, StoreContents& contents, StoreFileError& error);

// The operations behind write, read and a store kept in a patch. None
// throws: a failure, running out of memory included, returns false with
// the reason in `error`. A failed read or restore leaves `store` as it was;
// a successful one replaces its phrases and values (its playback lists keep
// what they hold). Reading takes a regular file of at most kMaxStoreSize
// bytes and refuses anything else at once.
bool writeStoreFile(const std::string& path, const Structure& store, DataType type, std::string& error) noexcept;
bool readStoreFile(const std::string& path, DataType expected, Structure& store, StoreFileError& error) noexcept;
bool restoreStore(const std::string& text, DataType expected, Structure& store, StoreFileError& error) noexcept;
