#include "StoreFile.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "NumberText.h"
#include "fileAccess.h"

namespace {

// How the file spells each data type and lays out its value lines.
struct TypeLayout {
    DataType type;
    const char* name;
    size_t notes;        // numbers on a value line before the duration
    const char* layout;  // for the message about a malformed value line
};
const TypeLayout kTypeLayouts[] = {
    {DataType::melody, "melody", 1, "a pitch and a duration"},
    {DataType::harmony, "harmony", 4, "four chord notes and a duration"},
    {DataType::rhythm, "rhythm", 0, "a duration"},
};
const size_t kMostNotes = 4;

const TypeLayout& layoutOf(DataType type) {
    static const TypeLayout unknown{DataType::rhythm, "", 0, ""};
    for (const TypeLayout& layout : kTypeLayouts)
        if (layout.type == type) return layout;
    return unknown;
}

size_t notesPerValue(DataType type) { return layoutOf(type).notes; }

const char* valueLayout(DataType type) { return layoutOf(type).layout; }

bool parseDataType(std::string_view word, DataType& type) {
    for (const TypeLayout& layout : kTypeLayouts) {
        if (word == layout.name) {
            type = layout.type;
            return true;
        }
    }
    return false;
}

// Pd writes a float atom into a patch with "%g", six significant digits,
// and reads it back as a single-precision float. A number comes through
// that unchanged when it is a float of at most six significant digits:
// "%g" then writes its shortest decimal form, which reads back as itself.
bool survivesPdFloat(double value) {
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX || (value == 0 && std::signbit(value))) return false;
    if (static_cast<double>(static_cast<float>(value)) != value) return false;
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    int digits = 0;
    for (const char* c = buffer; c < result.ptr && *c != 'e'; ++c) digits += *c >= '0' && *c <= '9';
    return digits <= 6;
}

// std::to_chars gives the shortest text that reads back as the same double
// (inf and -inf for the infinities), and
// does not depend on the C locale, which the host may have changed. The
// patch form spells a number that a Pd float would round in hexadecimal,
// with C's 0x prefix: Pd reads that back as a symbol, never as a number.
void appendNumber(std::string& line, double value, NumberForm form) {
    // LLVM's libc++ spells a negative NaN "-nan(ind)": the sign is all a
    // store keeps of a NaN, so it is spelled here.
    if (std::isnan(value)) {
        line += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    char buffer[64];
    if (form == NumberForm::exact || !std::isfinite(value) || survivesPdFloat(value)) {
        line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        return;
    }
    char* end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::hex).ptr;
    line += std::signbit(value) ? "-0x" : "0x";
    line.append(buffer, end);
}

void appendCount(std::string& line, long long value, NumberForm form) {
    char buffer[32];
    if (form == NumberForm::exact || (value > -1000000 && value < 1000000)) {
        line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        return;
    }
    if (value < 0) line += '-';
    line += "0x";
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude, 16).ptr);
}

using Parsed = NumberRead;

// The whole word as one number (a double, or an int), in decimal or in
// C's hexadecimal form with the 0x prefix.
template <typename Number>
Parsed parseNumber(std::string_view word, Number& value) {
    if constexpr (std::is_floating_point_v<Number>) {
        return readNumber(word, value);
    } else {
        const bool negative = !word.empty() && word[0] == '-';
        const std::string_view body = word.substr(negative ? 1 : 0);
        std::from_chars_result result{};
        const char* last = word.data() + word.size();
        if (body.size() > 2 && body[0] == '0' && body[1] == 'x') {
            // The digits after the prefix must start with a hex digit: no
            // second sign.
            if (!std::isxdigit(static_cast<unsigned char>(body[2]))) return Parsed::bad;
            long long wide = 0;
            result = std::from_chars(body.data() + 2, last, wide, 16);
            if (negative) wide = -wide;
            if (result.ec == std::errc() && (wide < INT_MIN || wide > INT_MAX)) return Parsed::outOfRange;
            value = static_cast<Number>(wide);
        } else {
            result = std::from_chars(word.data(), last, value);
        }
        if (result.ptr != last) return Parsed::bad;
        if (result.ec == std::errc::result_out_of_range) return Parsed::outOfRange;
        return result.ec == std::errc() ? Parsed::ok : Parsed::bad;
    }
}

template <typename Number>
bool parseExactly(std::string_view word, Number& value) {
    return parseNumber(word, value) == Parsed::ok;
}

// A word of the file as an error message shows it: cut short, and with
// anything but printable ASCII shown as '?', so that a binary file cannot
// flood or garble the console.
std::string quoted(std::string_view word) {
    const size_t kShown = 40;
    std::string shown;
    for (size_t i = 0; i < word.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (word.size() > kShown) shown += "...";
    return "\"" + shown + "\"";
}

// No line of a store comes near this; a longer one is refused as soon as
// it is seen, so that no step ever holds or splits more of a bad text.
const size_t kMaxLine = 4096;

// The lines of a text in memory or of an open file, one at a time, without
// their line ends; a carriage return before the line end and a UTF-8
// byte-order mark before the first line are dropped. A file is read in
// blocks, and never more than kMaxStoreSize bytes of it.
class LineSource {
public:
    explicit LineSource(std::string_view text) : data(text.data()), size(text.size()), atEnd(true) {}
    explicit LineSource(InputFile& input) : file(&input), block(kBlock) { data = block.data(); }

    // The next line, valid until the next call. False at the end of the
    // text, or when it cannot be read on (then `broken` is set).
    bool next(std::string_view& line) {
        carry.clear();
        for (;;) {
            const char* start = data + position;
            const size_t left = size - position;
            const char* end = static_cast<const char*>(std::memchr(start, '\n', left));
            const size_t take = end ? static_cast<size_t>(end - start) : left;
            if (carry.size() + take > kMaxLine)
                return breaks("the line is longer than " + std::to_string(kMaxLine) + " characters");
            if (end) {
                position += take + 1;
                if (carry.empty()) return finish(std::string_view(start, take), line);
                carry.append(start, take);
                return finish(carry, line);
            }
            carry.append(start, take);
            position = size;
            if (!refill()) return !broken && !carry.empty() && finish(carry, line);
        }
    }

    long long lineNumber() const { return number; }
    bool broken = false;
    std::string problem;

private:
    static const size_t kBlock = 1 << 16;

    bool finish(std::string_view text, std::string_view& line) {
        ++number;
        if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        line = text;
        return true;
    }

    bool breaks(std::string reason) {
        ++number;
        broken = true;
        problem = std::move(reason);
        return false;
    }

    bool refill() {
        if (atEnd) return false;
        const long long got = file->read(block.data(), block.size(), problem);
        if (got < 0) return breaks(problem);
        if (got == 0) {
            atEnd = true;
            return false;
        }
        total += got;
        // The file grew past the limit after it was opened.
        if (total > kMaxStoreSize) return breaks("File too large: it grew past the limit while read");
        size = static_cast<size_t>(got);
        position = 0;
        return true;
    }

    InputFile* file = nullptr;
    std::vector<char> block;
    const char* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    bool atEnd = false;
    long long total = 0;
    std::string carry;  // a line that spans blocks
    long long number = 0;
};

// The words of one line, split at spaces and tabs, and its number in the
// text. Only as many words are kept as any line may have, and one more
// word is noted: a line with more is refused without splitting it further.
struct Line {
    static const size_t kMaxWords = 6;
    long long number = 0;
    std::string_view words[kMaxWords];
    size_t held = 0;
    bool more = false;

    size_t size() const { return more ? kMaxWords + 1 : held; }
    bool empty() const { return held == 0; }
    std::string_view operator[](size_t i) const { return words[i]; }

    void split(std::string_view text) {
        held = 0;
        more = false;
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            const size_t start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
            if (i == start) continue;
            if (held == kMaxWords) {
                more = true;
                return;
            }
            words[held++] = text.substr(start, i - start);
        }
    }
};

// Hands out the non-blank lines of a source.
class LineReader {
public:
    explicit LineReader(LineSource& lines) : source(lines) {}

    bool next(Line& line) {
        std::string_view text;
        while (source.next(text)) {
            line.number = source.lineNumber();
            line.split(text);
            if (!line.empty()) return true;
        }
        return false;
    }

    // Whether the source broke off, the line and the reason.
    bool broken() const { return source.broken; }
    long long brokenLine() const { return source.lineNumber(); }
    const std::string& problem() const { return source.problem; }
    // The line just after the last one, where a cut text would go on.
    long long endLine() const { return source.lineNumber() + 1; }

private:
    LineSource& source;
};

// Where parsed values and phrases go: a StoreContents, or a store.
struct ContentsSink {
    StoreContents& contents;
    void value(const double* notes, size_t count, double duration) {
        contents.values.push_back({std::vector<double>(notes, notes + count), duration});
    }
    void phrase(const Phrase& phrase) { contents.phrases.push_back(phrase); }
};

struct StructureSink {
    Structure& store;
    DataType type;
    void value(const double* notes, size_t count, double duration) {
        switch (type) {
            case DataType::melody: store.storeMelody(notes[0], duration); break;
            case DataType::harmony: store.storeHarmony(std::vector<double>(notes, notes + count), duration); break;
            case DataType::rhythm: store.storeRhythm(duration); break;
        }
    }
    void phrase(const Phrase& phrase) { store.storeStructure(phrase); }
};

template <typename Sink>
class StoreParser {
public:
    StoreParser(LineSource& lines, DataType type, StoreFileError& fault, Sink& target)
        : reader(lines), expected(type), error(fault), sink(target) {}

    bool parse() { return parseHeader() && parseSections() && parseEnd(); }

private:
    bool fail(long long line, std::string message) {
        error.line = line;
        error.message = std::move(message);
        return false;
    }

    // The next line into `line`, `have` telling whether there was one.
    // False when the text broke off, with the fault filled in.
    bool take(Line& line, bool& have) {
        have = reader.next(line);
        if (!have && reader.broken()) return fail(reader.brokenLine(), reader.problem());
        return true;
    }

    bool parseHeader() {
        Line line;
        bool have;
        if (!take(line, have)) return false;
        if (!have) return fail(0, "the file is empty");
        if (line[0] != "formloom")
            return fail(line.number, "not a formloom file: the first line is \"formloom\" and the data type");
        if (line.size() != 2)
            return fail(line.number, "expected \"formloom\" and one data type (melody, harmony or rhythm)");
        DataType type;
        if (!parseDataType(line[1], type))
            return fail(line.number, "unknown data type " + quoted(line[1]) + " (melody, harmony or rhythm)");
        if (type != expected)
            return fail(line.number, std::string("the file holds ") + dataTypeName(type) + ", this object records " +
                                         dataTypeName(expected));
        return true;
    }

    bool parseSections() {
        int lastNumber = 0;
        for (;;) {
            Line line;
            bool have;
            if (!take(line, have)) return false;
            if (!have) return fail(reader.endLine(), "the file ends before \"uncommitted\"");
            const std::string_view word = line[0];
            if (word == "phrase") {
                int number = 0, length = 0;
                if (line.size() != 3) return fail(line.number, "expected \"phrase\", a number and a length");
                if (!parseExactly(line[1], number) || number < 1)
                    return fail(line.number, "the phrase number " + quoted(line[1]) + " is not a whole number from 1");
                if (number <= lastNumber)
                    return fail(line.number, "phrase numbers must rise: " + std::to_string(number) + " follows " +
                                                 std::to_string(lastNumber));
                if (!parseExactly(line[2], length) || length < 1)
                    return fail(line.number, "the phrase length " + quoted(line[2]) + " is not a whole number from 1");
                if (!parseValues("phrase " + std::to_string(number), length)) return false;
                Phrase phrase;
                phrase.number = number;
                phrase.length = length;
                sink.phrase(phrase);
                lastNumber = number;
            } else if (word == "uncommitted") {
                int count = 0;
                if (line.size() != 2 || !parseExactly(line[1], count) || count < 0)
                    return fail(line.number, "expected \"uncommitted\" and a count of values from 0");
                return parseValues("the uncommitted values", count);
            } else {
                return fail(line.number, "expected \"phrase\" or \"uncommitted\", found " + quoted(word));
            }
        }
    }

    // One number of a value line into `value`.
    bool parseValueWord(const Line& line, std::string_view word, double& value, const std::string& what) {
        switch (parseNumber(word, value)) {
            case Parsed::ok: return true;
            case Parsed::outOfRange:
                return fail(line.number, "the number " + quoted(word) + " is out of a double's range, in " + what);
            case Parsed::bad: break;
        }
        return fail(line.number, "expected " + std::string(valueLayout(expected)) + " for " + what);
    }

    // Reads `count` value lines for `what` (a phrase or the uncommitted
    // values).
    bool parseValues(const std::string& what, int count) {
        const size_t notes = notesPerValue(expected);
        for (int i = 0; i < count; ++i) {
            Line line;
            bool have;
            if (!take(line, have)) return false;
            if (!have || isSectionWord(line[0]))
                return fail(have ? line.number : reader.endLine(),
                            what + " runs past its values: " + std::to_string(count) + " declared, " +
                                std::to_string(i) + " found");
            if (valueCount >= INT_MAX) return fail(line.number, "too many values");
            if (line.size() != notes + 1)
                return fail(line.number, "expected " + std::string(valueLayout(expected)) + " for " + what);
            double numbers[kMostNotes + 1];
            for (size_t k = 0; k <= notes; ++k)
                if (!parseValueWord(line, line[k], numbers[k], what)) return false;
            sink.value(numbers, notes, numbers[notes]);
            ++valueCount;
        }
        return true;
    }

    bool parseEnd() {
        Line line;
        bool have;
        if (!take(line, have)) return false;
        if (!have) return fail(reader.endLine(), "the file ends before \"end\"");
        if (line.size() != 1 || line[0] != "end")
            return fail(line.number, "expected \"end\" after the uncommitted values");
        if (!take(line, have)) return false;
        if (have) return fail(line.number, "text after \"end\"");
        return true;
    }

    static bool isSectionWord(std::string_view word) {
        return word == "phrase" || word == "uncommitted" || word == "end";
    }

    LineReader reader;
    DataType expected;
    StoreFileError& error;
    Sink& sink;
    long long valueCount = 0;
};

// Parses into a new store, which takes the place of the old one's phrases
// and values only once the whole text is good.
bool loadStore(LineSource& source, DataType expected, Structure& store, StoreFileError& error) {
    Structure fresh;
    StructureSink sink{fresh, expected};
    if (!StoreParser<StructureSink>(source, expected, error, sink).parse()) return false;
    store.swapContents(fresh);
    return true;
}

// The message fits the string's own buffer: setting it allocates nothing.
const char kOutOfMemory[] = "out of memory";

bool outOfMemory(StoreFileError& error) noexcept {
    error.line = 0;
    error.message = kOutOfMemory;
    return false;
}

}  // namespace

const char* dataTypeName(DataType type) { return layoutOf(type).name; }

StoreContents getStoreContents(const Structure& store, DataType type) {
    StoreContents contents;
    contents.type = type;
    contents.phrases = store.getPhrases();
    contents.values = store.getValues(type);
    return contents;
}

void setStoreContents(Structure& store, const StoreContents& contents) {
    store.erase();
    for (const StoredValue& value : contents.values) {
        switch (contents.type) {
            case DataType::melody:
                store.storeMelody(value.notes.empty() ? 0.0 : value.notes[0], value.duration);
                break;
            case DataType::harmony: store.storeHarmony(value.notes, value.duration); break;
            case DataType::rhythm: store.storeRhythm(value.duration); break;
        }
    }
    for (const Phrase& phrase : contents.phrases) store.storeStructure(phrase);
}

std::vector<std::string> formatStore(const StoreContents& contents, NumberForm form) {
    std::vector<std::string> lines;
    lines.reserve(contents.values.size() + contents.phrases.size() + 3);
    lines.push_back(std::string("formloom ") + dataTypeName(contents.type));
    const size_t notes = notesPerValue(contents.type);
    auto valueLine = [&](const StoredValue& value) {
        std::string line;
        for (size_t k = 0; k < notes; ++k) {
            appendNumber(line, k < value.notes.size() ? value.notes[k] : 0.0, form);
            line += ' ';
        }
        appendNumber(line, value.duration, form);
        lines.push_back(std::move(line));
    };
    size_t next = 0;
    for (const Phrase& phrase : contents.phrases) {
        std::string line = "phrase ";
        appendCount(line, phrase.number, form);
        line += ' ';
        appendCount(line, phrase.length, form);
        lines.push_back(std::move(line));
        for (int i = 0; i < phrase.length && next < contents.values.size(); ++i) valueLine(contents.values[next++]);
    }
    std::string uncommitted = "uncommitted ";
    appendCount(uncommitted, static_cast<long long>(contents.values.size() - next), form);
    lines.push_back(std::move(uncommitted));
    while (next < contents.values.size()) valueLine(contents.values[next++]);
    lines.push_back("end");
    return lines;
}

bool parseStore(const std::string& text, DataType expected, StoreContents& contents, StoreFileError& error) {
    StoreContents parsed;
    parsed.type = expected;
    LineSource source(text);
    ContentsSink sink{parsed};
    if (!StoreParser<ContentsSink>(source, expected, error, sink).parse()) return false;
    contents = std::move(parsed);
    return true;
}

bool writeStoreFile(const std::string& path, const Structure& store, DataType type, std::string& error) noexcept {
    try {
        std::string text;
        for (const std::string& line : formatStore(getStoreContents(store, type))) {
            text += line;
            text += '\n';
        }
        return replaceFileContents(path, text, error);
    } catch (const std::bad_alloc&) {
        error = kOutOfMemory;
        return false;
    }
}

bool readStoreFile(const std::string& path, DataType expected, Structure& store, StoreFileError& error) noexcept {
    try {
        InputFile file;
        std::string problem;
        if (!file.open(path, kMaxStoreSize, problem)) {
            error.line = 0;
            error.message = std::move(problem);
            return false;
        }
        LineSource source(file);
        return loadStore(source, expected, store, error);
    } catch (const std::bad_alloc&) {
        return outOfMemory(error);
    }
}

bool restoreStore(const std::string& text, DataType expected, Structure& store, StoreFileError& error) noexcept {
    try {
        LineSource source(text);
        return loadStore(source, expected, store, error);
    } catch (const std::bad_alloc&) {
        return outOfMemory(error);
    }
}
