// A store kept in a patch by [formloom TYPE -k]: the store text saved after
// the object's box as "#A kept" lines, one per line of the text, and
// gathered back as Pd hands those lines to the object while the patch opens
// or a copy is pasted.
#pragma once

#include <string>
#include <vector>

#include "StoreFile.h"
#include "Structure.h"

// One word of a kept line as a Pd atom holds it: a number (a float atom),
// or the text of any other atom.
struct KeptWord {
    bool isNumber = false;
    double number = 0;
    std::string text;
};
using KeptLine = std::vector<KeptWord>;

// The store's text in the patch form, line by line: a word that is a plain
// decimal goes as a number (the patch form writes only those a Pd float
// carries exactly), every other word as text.
std::vector<KeptLine> keptLines(const Structure& store, DataType type);

// Gathers the kept lines of an object's store until its closing line. The
// first store that comes whole is the object's; a store that a new header
// line cuts short is given up for the one that header starts, and every
// line after a whole store is refused, up to the end of the store it
// belongs to.
class KeptStore {
public:
    enum class Step {
        more,         // gathered; the store goes on
        complete,     // the closing line: take() gives the store's text
        cutShort,     // a header line came before the gathered store's end:
                      // that store is given up, the header starts another
        another,      // the object's store came before: this one is refused
        tooLarge,     // past kMaxStoreSize: the store is given up
        outOfMemory,  // the store is given up
    };

    // Never throws: running out of memory gives up the store being gathered.
    Step add(const KeptLine& line) noexcept;
    // The text of the store just completed; none is kept.
    std::string take() noexcept;
    // Lines gathered that no closing line has ended (yet).
    bool pending() const { return state == State::gathering; }
    // Gives up the store being gathered: the lines up to its end are skipped.
    void drop() noexcept;

private:
    enum class State { idle, gathering, skipping };
    Step gather(const KeptLine& line, bool header, bool end);

    State state = State::idle;
    bool completed = false;
    std::string text;
};
