#include "StoreFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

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

const TypeLayout& layoutOf(DataType type) {
    static const TypeLayout unknown{DataType::rhythm, "", 0, ""};
    for (const TypeLayout& layout : kTypeLayouts)
        if (layout.type == type) return layout;
    return unknown;
}

size_t notesPerValue(DataType type) { return layoutOf(type).notes; }

const char* valueLayout(DataType type) { return layoutOf(type).layout; }

bool parseDataType(const std::string& word, DataType& type) {
    for (const TypeLayout& layout : kTypeLayouts) {
        if (word == layout.name) {
            type = layout.type;
            return true;
        }
    }
    return false;
}

// std::to_chars gives the shortest text that reads back as the same double
// (inf, -inf, nan and -nan for the specials; a NaN keeps its sign only), and
// does not depend on the C locale, which the host may have changed.
void appendNumber(std::string& line, double value) {
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

// The whole word as one number (a double, or an int), or false.
template <typename Number>
bool parseExactly(const std::string& word, Number& value) {
    const char* last = word.data() + word.size();
    const std::from_chars_result result = std::from_chars(word.data(), last, value);
    return result.ec == std::errc() && result.ptr == last;
}

// A word of the file as an error message shows it: cut short, and with
// anything but printable ASCII shown as '?', so that a binary file cannot
// flood or garble the console.
std::string quoted(const std::string& word) {
    const size_t kShown = 40;
    std::string shown;
    for (size_t i = 0; i < word.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (word.size() > kShown) shown += "...";
    return "\"" + shown + "\"";
}

// The words of one line, and its number in the text.
struct Line {
    int number = 0;
    std::vector<std::string> words;
};

// Hands out the non-blank lines of a text, split into words at spaces and
// tabs; a carriage return before the line end is dropped.
class LineReader {
public:
    explicit LineReader(const std::string& source) : text(source) {}

    bool next(Line& line) {
        while (position < text.size()) {
            size_t end = text.find('\n', position);
            if (end == std::string::npos) end = text.size();
            ++lineNumber;
            line.number = lineNumber;
            line.words.clear();
            split(position, end, line.words);
            position = end + 1;
            if (!line.words.empty()) return true;
        }
        return false;
    }

    // The line just after the last one, where a cut text would go on.
    int endLine() const { return lineNumber + 1; }

private:
    void split(size_t first, size_t last, std::vector<std::string>& words) const {
        if (last > first && text[last - 1] == '\r') --last;
        size_t i = first;
        while (i < last) {
            while (i < last && (text[i] == ' ' || text[i] == '\t')) ++i;
            const size_t start = i;
            while (i < last && text[i] != ' ' && text[i] != '\t') ++i;
            if (i > start) words.emplace_back(text, start, i - start);
        }
    }

    const std::string& text;
    size_t position = 0;
    int lineNumber = 0;
};

class StoreParser {
public:
    StoreParser(const std::string& text, DataType type, StoreFileError& fault)
        : reader(text), expected(type), error(fault) {}

    bool parse(StoreContents& contents) {
        contents.type = expected;
        return parseHeader() && parseSections(contents) && parseEnd();
    }

private:
    bool fail(int line, std::string message) {
        error.line = line;
        error.message = std::move(message);
        return false;
    }

    bool parseHeader() {
        Line line;
        if (!reader.next(line)) return fail(0, "the file is empty");
        if (line.words[0] != "formloom")
            return fail(line.number, "not a formloom file: the first line is \"formloom\" and the data type");
        if (line.words.size() != 2)
            return fail(line.number, "expected \"formloom\" and one data type (melody, harmony or rhythm)");
        DataType type;
        if (!parseDataType(line.words[1], type))
            return fail(line.number, "unknown data type " + quoted(line.words[1]) + " (melody, harmony or rhythm)");
        if (type != expected)
            return fail(line.number, std::string("the file holds ") + dataTypeName(type) + ", this object records " +
                                         dataTypeName(expected));
        return true;
    }

    bool parseSections(StoreContents& contents) {
        int lastNumber = 0;
        for (;;) {
            Line line;
            if (!reader.next(line)) return fail(reader.endLine(), "the file ends before \"uncommitted\"");
            const std::string& word = line.words[0];
            if (word == "phrase") {
                int number = 0, length = 0;
                if (line.words.size() != 3) return fail(line.number, "expected \"phrase\", a number and a length");
                if (!parseExactly(line.words[1], number) || number < 1)
                    return fail(line.number,
                                "the phrase number " + quoted(line.words[1]) + " is not a whole number from 1");
                if (number <= lastNumber)
                    return fail(line.number, "phrase numbers must rise: " + std::to_string(number) + " follows " +
                                                 std::to_string(lastNumber));
                if (!parseExactly(line.words[2], length) || length < 1)
                    return fail(line.number,
                                "the phrase length " + quoted(line.words[2]) + " is not a whole number from 1");
                const std::string what = "phrase " + std::to_string(number);
                if (!parseValues(what, length, contents.values)) return false;
                Phrase phrase;
                phrase.number = number;
                phrase.length = length;
                contents.phrases.push_back(phrase);
                lastNumber = number;
            } else if (word == "uncommitted") {
                int count = 0;
                if (line.words.size() != 2 || !parseExactly(line.words[1], count) || count < 0)
                    return fail(line.number, "expected \"uncommitted\" and a count of values from 0");
                return parseValues("the uncommitted values", count, contents.values);
            } else {
                return fail(line.number, "expected \"phrase\" or \"uncommitted\", found " + quoted(word));
            }
        }
    }

    // Reads `count` value lines for `what` (a phrase or the uncommitted
    // values).
    bool parseValues(const std::string& what, int count, std::vector<StoredValue>& values) {
        const size_t notes = notesPerValue(expected);
        for (int i = 0; i < count; ++i) {
            Line line;
            const bool more = reader.next(line);
            if (!more || isSectionWord(line.words[0]))
                return fail(more ? line.number : reader.endLine(),
                            what + " runs past its values: " + std::to_string(count) + " declared, " +
                                std::to_string(i) + " found");
            if (values.size() >= static_cast<size_t>(INT_MAX)) return fail(line.number, "too many values");
            StoredValue value;
            value.notes.resize(notes);
            bool numbers = line.words.size() == notes + 1;
            for (size_t k = 0; numbers && k < notes; ++k) numbers = parseExactly(line.words[k], value.notes[k]);
            if (numbers) numbers = parseExactly(line.words[notes], value.duration);
            if (!numbers)
                return fail(line.number, "expected " + std::string(valueLayout(expected)) + " for " + what);
            values.push_back(std::move(value));
        }
        return true;
    }

    bool parseEnd() {
        Line line;
        if (!reader.next(line)) return fail(reader.endLine(), "the file ends before \"end\"");
        if (line.words.size() != 1 || line.words[0] != "end")
            return fail(line.number, "expected \"end\" after the uncommitted values");
        if (reader.next(line)) return fail(line.number, "text after \"end\"");
        return true;
    }

    static bool isSectionWord(const std::string& word) {
        return word == "phrase" || word == "uncommitted" || word == "end";
    }

    LineReader reader;
    DataType expected;
    StoreFileError& error;
};

std::string systemError(int code) { return std::strerror(code); }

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

std::vector<std::string> formatStore(const StoreContents& contents) {
    std::vector<std::string> lines;
    lines.reserve(contents.values.size() + contents.phrases.size() + 3);
    lines.push_back(std::string("formloom ") + dataTypeName(contents.type));
    const size_t notes = notesPerValue(contents.type);
    auto valueLine = [&](const StoredValue& value) {
        std::string line;
        for (size_t k = 0; k < notes; ++k) {
            appendNumber(line, k < value.notes.size() ? value.notes[k] : 0.0);
            line += ' ';
        }
        appendNumber(line, value.duration);
        lines.push_back(std::move(line));
    };
    size_t next = 0;
    for (const Phrase& phrase : contents.phrases) {
        lines.push_back("phrase " + std::to_string(phrase.number) + " " + std::to_string(phrase.length));
        for (int i = 0; i < phrase.length && next < contents.values.size(); ++i) valueLine(contents.values[next++]);
    }
    lines.push_back("uncommitted " + std::to_string(contents.values.size() - next));
    while (next < contents.values.size()) valueLine(contents.values[next++]);
    lines.push_back("end");
    return lines;
}

bool parseStore(const std::string& text, DataType expected, StoreContents& contents, StoreFileError& error) {
    StoreContents parsed;
    if (!StoreParser(text, expected, error).parse(parsed)) return false;
    contents = std::move(parsed);
    return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    FILE* file = openFile(path, "rb");
    if (!file) {
        error = openError(path, errno);
        return false;
    }
    std::string content;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    const bool failed = std::ferror(file);
    const int code = errno;
    std::fclose(file);
    if (failed) {
        error = systemError(code);
        return false;
    }
    text = std::move(content);
    return true;
}

bool writeTextFile(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
    const std::string partial = path + ".part";
    FILE* file = openFile(partial, "wb");
    if (!file) {
        error = openError(partial, errno);
        return false;
    }
    bool failed = false;
    for (const std::string& line : lines) {
        if (std::fputs(line.c_str(), file) == EOF || std::fputc('\n', file) == EOF) {
            failed = true;
            break;
        }
    }
    int code = errno;
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        code = errno;
    }
    if (failed)
        error = systemError(code);
    else if (replaceFile(partial, path, error))
        return true;
    removeFile(partial);
    return false;
}
