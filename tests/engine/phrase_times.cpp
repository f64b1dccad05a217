// Prints the rhythmic times of a few phrases for a table of attribute sets,
// every time with all 17 significant digits, and compares them with the
// expected file. The generator is scripted, so the output depends only on
// the engine's arithmetic: the same file holds for every architecture the
// externals are built for, and a compiler that fuses or reorders the
// floating-point steps shows up as a difference in the last digits.
//
// Usage: phrase_times EXPECTED        compare, report the first difference
//        phrase_times --print         write the times to standard output
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Rhythm.h"
#include "rhythm_fakerand.h"

namespace {

struct Case {
    _attributes attributes;
    time_t clock;  // where the scripted clock starts; it ticks on every call
};

// phraseLength, density, groove, meter, consonance, subdivision, tempo
const Case kCases[] = {
    {{8, 2, 1, 4, 1, 4, 60}, 1000},
    {{4, 6, 6, 8, 6, 6, 300}, 7},
    {{16, 3, 3, 7, 4, 5, 97}, 123456},
    {{12, 5, 2, 5, 3, 3, 143}, 42},
    {{6, 1, 4, 3, 2, 2, 35}, 99},
    {{10, 4, 5, 6, 5, 6, 211}, 2026},
    {{3, 6, 1, 1, 6, 1, 300}, 5},
    // Sparse measures whose first onset falls after the first pulse: here a
    // fused multiply-add changes the time across the bar line.
    {{6, 1, 3, 7, 3, 4, 93}, 90289},
    {{4, 1, 4, 8, 6, 3, 35}, 55966},
    {{4, 1, 1, 2, 6, 3, 214}, 90134},
    {{4, 1, 2, 8, 4, 4, 279}, 37892},
};
constexpr int kPhrases = 2;

std::string format(double t) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", t);
    return text;
}

std::vector<std::string> lines() {
    std::vector<std::string> out;
    int number = 0;
    for (const Case& c : kCases) {
        ++number;
        fakerand::reset(c.clock, true);
        Rhythm rhythm(c.attributes);
        for (int phrase = 1; phrase <= kPhrases; ++phrase) {
            rhythm.generatePhrase();
            std::ostringstream line;
            line << "case " << number << " phrase " << phrase << ":";
            for (double t : rhythm.getRhythmicTimes()) line << ' ' << format(t);
            out.push_back(line.str());
        }
    }
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    while (out.size() < 4) out.push_back("");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: phrase_times EXPECTED | --print\n";
        return 2;
    }
    const std::vector<std::string> actual = lines();
    if (std::strcmp(argv[1], "--print") == 0) {
        for (const std::string& l : actual) std::cout << l << '\n';
        return 0;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "cannot read " << argv[1] << '\n';
        return 2;
    }
    std::vector<std::string> expected;
    for (std::string l; std::getline(file, l);) expected.push_back(l);
    for (size_t i = 0; i < actual.size() || i < expected.size(); ++i) {
        const std::vector<std::string> a = words(i < actual.size() ? actual[i] : "(nothing)");
        const std::vector<std::string> e = words(i < expected.size() ? expected[i] : "(nothing)");
        for (size_t k = 0; k < a.size() || k < e.size(); ++k) {
            const std::string aw = k < a.size() ? a[k] : "(nothing)";
            const std::string ew = k < e.size() ? e[k] : "(nothing)";
            if (aw != ew) {
                std::cerr << "line " << i + 1 << " (" << e[0] << ' ' << e[1] << ' ' << e[2] << ' '
                          << e[3] << ") word " << k + 1 << ": expected " << ew << ", actual " << aw
                          << '\n';
                return 1;
            }
        }
    }
    std::cout << actual.size() << " phrases as expected\n";
    return 0;
}
