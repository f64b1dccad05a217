#include "KeptStore.h"

#include <charconv>
#include <cmath>
#include <new>
#include <utility>

#include "NumberText.h"

namespace {

// A word of a kept line as the store text spells it. A float atom holds a
// number exactly, and its shortest decimal form gives it back.
void appendWord(std::string& line, const KeptWord& word) {
    if (word.isNumber) {
        char buffer[64];
        line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, word.number).ptr);
    } else {
        line += word.text;
    }
}

bool isHeader(const KeptLine& line) { return !line.empty() && !line[0].isNumber && line[0].text == "formloom"; }

bool isEnd(const KeptLine& line) { return line.size() == 1 && !line[0].isNumber && line[0].text == "end"; }

}  // namespace

std::vector<KeptLine> keptLines(const Structure& store, DataType type) {
    std::vector<KeptLine> kept;
    for (const std::string& line : formatStore(getStoreContents(store, type), NumberForm::patch)) {
        KeptLine words;
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            KeptWord word;
            word.text = line.substr(start, end - start);
            double number = 0;
            if (readDecimal(word.text, number) == NumberRead::ok && std::isfinite(number)) {
                word.isNumber = true;
                word.number = number;
                word.text.clear();
            }
            words.push_back(std::move(word));
            start = end + 1;
        }
        kept.push_back(std::move(words));
    }
    return kept;
}

KeptStore::Step KeptStore::add(const KeptLine& line) noexcept {
    const bool end = isEnd(line);
    if (state == State::skipping) {
        if (end) state = State::idle;
        return Step::more;
    }
    if (completed) {
        state = end ? State::idle : State::skipping;
        return Step::another;
    }
    try {
        return gather(line, isHeader(line), end);
    } catch (const std::bad_alloc&) {
        drop();
        if (end) state = State::idle;
        return Step::outOfMemory;
    }
}

// Adds the line to the text; a header line starts it anew. The line is made
// whole before the text grows, so that a failure leaves the text as it was.
KeptStore::Step KeptStore::gather(const KeptLine& line, bool header, bool end) {
    std::string added;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0) added += ' ';
        appendWord(added, line[i]);
    }
    const bool interrupted = header && state == State::gathering;
    if (header) text.clear();
    if (text.size() + added.size() >= static_cast<size_t>(kMaxStoreSize)) {
        drop();
        if (end) state = State::idle;
        return Step::tooLarge;
    }
    added += '\n';
    text += added;
    state = State::gathering;
    if (end) {
        state = State::idle;
        completed = true;
        return Step::complete;
    }
    return interrupted ? Step::cutShort : Step::more;
}

std::string KeptStore::take() noexcept {
    std::string taken = std::move(text);
    text = std::string();
    return taken;
}

void KeptStore::drop() noexcept {
    std::string().swap(text);
    state = State::skipping;
}
