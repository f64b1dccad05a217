// Reading numbers from words: a table of forms, each with its exact result,
// then every form checked against a second reader built another way (a
// regular expression of the grammar in NumberText.h for which words are
// numbers, the C library's strtod for decimal values and a bit-by-bit
// rounding for hexadecimal ones) over a sweep of words
// made from a fixed sequence, and the writer's own spellings of doubles
// read back bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "NumberText.h"

namespace {

// The tests compare bits, not doubles: == would take -0 for 0 and would never find a NaN equal to
// itself.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The comparisons wrap one side in std::string, so that EXPECT_EQ compares and prints the text,
// not two pointers.
const char* nameOf(NumberRead result) {
    switch (result) {
        case NumberRead::ok: return "ok";
        case NumberRead::bad: return "bad";
        case NumberRead::outOfRange: return "outOfRange";
    }
    return "?";
}

// A reading starts as refused with bits 0, and the readers fill in bits only when the result is
// ok. The comparison with GNU's reader relies on this: it compares bits even for refused words.
struct Reading {
    NumberRead result = NumberRead::bad;
    uint64_t bits = 0;  // when ok
};

Reading read(std::string_view word) {
    double value = 0;
    Reading reading;
    reading.result = readNumber(word, value);
    if (reading.result == NumberRead::ok) reading.bits = bitsOf(value);
    return reading;
}

// The second reader's hexadecimal numbers: every bit of the digits laid out
// one by one, the kept ones counted from the first 1 and the rest rounded
// by the first dropped bit and any 1 after it. (The C library's strtod is
// not exact on every system: mingw's reads 0x1.000000000000000000001p-1075
// as 0.)
Reading referenceHex(const std::string& word) {
    // The word must already have matched the hexadecimal pattern in reference(): nothing here
    // checks for an empty word, a missing digit or an exponent without digits.
    const bool negative = word[0] == '-';
    std::vector<int> bits;
    long long integerDigits = 0;
    bool point = false;
    size_t i = negative ? 3 : 2;
    for (; i < word.size() && word[i] != 'p' && word[i] != 'P'; ++i) {
        if (word[i] == '.') {
            point = true;
            continue;
        }
        // Each digit gives four bits, highest first, so the index into bits falls in step with the
        // power of two. Only digits before the point count in integerDigits, which places the
        // point.
        const int digit = std::stoi(std::string(1, word[i]), nullptr, 16);
        for (int b = 3; b >= 0; --b) bits.push_back((digit >> b) & 1);
        integerDigits += !point;
    }
    long long power = 0;
    if (i < word.size()) {
        // A long exponent is capped before std::stoll sees it, as stoll throws on one such as
        // 99999999999999999999.
        const std::string exponent = word.substr(i + 1);
        const size_t digitsFrom = exponent[0] == '+' || exponent[0] == '-' ? 1 : 0;
        // Beyond 100000 nothing a line can spell is in range.
        power = exponent.size() - digitsFrom > 6 ? 100000 : std::stoll(exponent.substr(digitsFrom));
        if (exponent[0] == '-') power = -power;
    }
    Reading reading;
    size_t first = 0;
    while (first < bits.size() && bits[first] == 0) ++first;
    // Zero is settled before any range check, so 0x0p99999999999999999999 is 0 and not out of
    // range. The sign is kept: -0x0 gives only the top bit.
    if (first == bits.size()) {
        reading.result = NumberRead::ok;
        reading.bits = negative ? 0x8000000000000000u : 0;
        return reading;
    }
    // Bit k stands for 2^(4 * integerDigits - 1 - k + power).
    auto exponentOf = [&](long long k) { return 4 * integerDigits - 1 - k + power; };
    // The power of two of the first 1. For 0x1.8p+6 the bits are 0001 1000, first is 3 and
    // integerDigits is 1, so lead is 4 - 1 - 3 + 6 = 6, and the value is 1.5 * 64 = 96.
    const long long lead = exponentOf(static_cast<long long>(first));
    // Set ahead of the early returns below; only a value that survives the rounding turns it into
    // ok.
    reading.result = NumberRead::outOfRange;
    // These limits are coarse at the low end: values that lead from -1075 down to -1100 go on to
    // the rounding, which decides between 0 and the smallest subnormal.
    if (lead > 1023 || lead < -1100) return reading;
    // A normal double keeps 53 bits, from lead down to lead - 52. Nothing below 2^-1074 can be
    // stored, so a subnormal keeps fewer: 0x0.8p-1022 leads at -1023 and keeps the 52 bits down to
    // -1074.
    const long long last = std::max(lead - 52, -1074LL);
    const long long lastIndex = 4 * integerDigits - 1 + power - last;  // the bit of 2^last
    // Positions outside the written digits read as 0. This pads short numbers (0x1. has 4 bits,
    // yet the loop runs to index 55) and covers a negative lastIndex, as tiny values have.
    auto bit = [&](long long k) { return k >= 0 && k < static_cast<long long>(bits.size()) ? bits[k] : 0; };
    uint64_t mantissa = 0;
    for (long long k = static_cast<long long>(first); k <= lastIndex; ++k) mantissa = mantissa * 2 + bit(k);
    bool rest = false;
    // Starts at lastIndex + 2 because the bit at lastIndex + 1 is the rounding bit itself, tested
    // on its own below.
    for (long long k = std::max(lastIndex + 2, 0LL); k < static_cast<long long>(bits.size()); ++k)
        rest = rest || bits[k];
    // Half goes to the even mantissa. 0x1.00000000000008p0 is a tie on an even mantissa and stays;
    // 0x1.00000000000018p0 is a tie on an odd one and goes up. For 0x1.8p-1075 no bit is kept, but
    // the dropped 1 has another after it, so the mantissa becomes 1.
    if (bit(lastIndex + 1) && (rest || (mantissa & 1))) ++mantissa;
    // The mantissa is at most 2^53, which a double holds exactly, so ldexp has nothing left to
    // round. A carry needs no special case: 0x1.fffffffffffff8p1023 rounds up to 2^53, and scaling
    // by 2^971 gives infinity, caught on the next line.
    const double value = std::ldexp(static_cast<double>(mantissa), static_cast<int>(last));
    if (mantissa == 0 || std::isinf(value)) return reading;
    reading.result = NumberRead::ok;
    reading.bits = bitsOf(negative ? -value : value);
    return reading;
}

// The second reader.
Reading reference(const std::string& word) {
    // Static, so that the sweeps compile each pattern once and not for each word. A digit is
    // needed on at least one side of the point, and a plus sign is taken only in the exponent.
    static const std::regex decimal("-?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    static const std::regex special("-?(inf|infinity|nan(\\([A-Za-z0-9_]*\\))?)", std::regex::icase);
    // Unlike the pattern above, this one minds case and wants a digit before the point, so 0X1 and
    // 0x.8 are refused.
    static const std::regex hexadecimal("-?0x[0-9a-fA-F]+(\\.[0-9a-fA-F]*)?([pP][+-]?[0-9]+)?");
    Reading reading;
    const bool negative = !word.empty() && word[0] == '-';
    if (std::regex_match(word, special)) {
        reading.result = NumberRead::ok;
        // The bool serves as an index: 1 skips the minus sign, 0 reads the first character. Text
        // in the brackets of a nan does not reach the bits, so nan(abc_1) equals nan.
        const bool nan = word[negative] == 'n' || word[negative] == 'N';
        reading.bits = (negative ? 0x8000000000000000u : 0) | (nan ? 0x7ff8000000000000u : 0x7ff0000000000000u);
        return reading;
    }
    if (std::regex_match(word, hexadecimal)) return referenceHex(word);
    // The pattern has to decide this before strtod runs, since strtod skips leading space, takes a
    // plus sign and reads 12 from 12ms.
    if (!std::regex_match(word, decimal)) return reading;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier word would be mistaken for this one's.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    EXPECT_EQ(end, word.c_str() + word.size()) << word;
    // ERANGE alone is not enough, because a C library may also set it for a subnormal result, and
    // 4e-324 must read as ok. A written zero such as 0e99999 raises no ERANGE and stays ok.
    if (errno == ERANGE && (value == 0 || std::isinf(value))) {
        reading.result = NumberRead::outOfRange;
        return reading;
    }
    reading.result = NumberRead::ok;
    reading.bits = bitsOf(value);
    return reading;
}

void expectSameAsReference(const std::string& word) {
    const Reading expected = reference(word);
    const Reading actual = read(word);
    EXPECT_EQ(nameOf(actual.result), std::string(nameOf(expected.result))) << "\"" << word << "\"";
    // Bits are compared only when both readers accept the word, so a disagreement over the result
    // is reported once.
    if (expected.result == NumberRead::ok && actual.result == NumberRead::ok) {
        EXPECT_EQ(actual.bits, expected.bits) << "\"" << word << "\"";
    }
}

struct Form {
    const char* word;
    NumberRead result;
    uint64_t bits;  // when ok
};

const NumberRead ok = NumberRead::ok;
const NumberRead bad = NumberRead::bad;
const NumberRead outOfRange = NumberRead::outOfRange;

// Bits are written out by hand: 60 is 1.875 * 2^5, so the exponent field is 1023 + 5 = 0x404 and
// the fraction .875 is e. Neighbouring rows pin both sides of a limit: 1.7976931348623158e308 is
// the largest double, while the same number ending in 159 is out of range. A new row also runs
// through the two tests after the first.
const Form kForms[] = {
    {"60", ok, 0x404e000000000000},
    {"-0", ok, 0x8000000000000000},
    {"0.5", ok, 0x3fe0000000000000},
    {".5", ok, 0x3fe0000000000000},
    {"5.", ok, 0x4014000000000000},
    {"-.5", ok, 0xbfe0000000000000},
    {"00012", ok, 0x4028000000000000},
    {"1e-5", ok, 0x3ee4f8b588e368f1},
    {"1E+2", ok, 0x4059000000000000},
    {"0.1", ok, 0x3fb999999999999a},
    {"0e99999", ok, 0},
    {"1.7976931348623158e308", ok, 0x7fefffffffffffff},
    {"4e-324", ok, 1},
    {"2.4703282292062328e-324", ok, 1},
    {"inf", ok, 0x7ff0000000000000},
    {"-INF", ok, 0xfff0000000000000},
    {"Infinity", ok, 0x7ff0000000000000},
    {"nan", ok, 0x7ff8000000000000},
    {"-nan", ok, 0xfff8000000000000},
    {"nan(abc_1)", ok, 0x7ff8000000000000},
    {"1e400", outOfRange, 0},
    {"-1e309", outOfRange, 0},
    {"1.7976931348623159e308", outOfRange, 0},
    {"2e-324", outOfRange, 0},
    {"1e-99999999999999999999", outOfRange, 0},
    {"0x1.8p+6", ok, 0x4058000000000000},
    {"-0x1p-3", ok, 0xbfc0000000000000},
    {"0x7fffffff", ok, 0x41dfffffffc00000},
    {"0x1.05a027525460bp+8", ok, 0x40705a027525460b},
    {"0xA.8P0", ok, 0x4025000000000000},
    {"0x1.", ok, 0x3ff0000000000000},
    {"-0x0", ok, 0x8000000000000000},
    {"0x0p99999999999999999999", ok, 0},
    {"0x1p-1022", ok, 0x0010000000000000},
    {"0x0.8p-1022", ok, 0x0008000000000000},
    {"0x1p-1074", ok, 1},
    {"0x1.8p-1075", ok, 1},
    {"0x1.000000000000000000001p-1075", ok, 1},
    {"0x1.ffffffffffffffp-1023", ok, 0x0010000000000000},
    {"0x1.fffffffffffff7ffp1023", ok, 0x7fefffffffffffff},
    {"0x1.00000000000008p0", ok, 0x3ff0000000000000},          // a tie, to the even mantissa
    {"0x1.00000000000018p0", ok, 0x3ff0000000000002},          // a tie, to the even mantissa
    {"0x1.000000000000080000000001p0", ok, 0x3ff0000000000001},  // past the tie
    {"0x1000000000000008", ok, 0x43b0000000000000},
    {"0x1000000000000080", ok, 0x43b0000000000000},  // a tie, to the even mantissa
    {"0x1000000000000180", ok, 0x43b0000000000002},  // a tie, to the even mantissa
    {"0x1p1024", outOfRange, 0},
    {"0x1.fffffffffffff8p1023", outOfRange, 0},
    {"0x1p-1075", outOfRange, 0},
    {"-0x1p-1076", outOfRange, 0},
    {"0x1p99999999999999999999", outOfRange, 0},
    {"0x1p-99999999999999999999", outOfRange, 0},
    // Refused.
    {"", bad, 0},
    {"-", bad, 0},
    {".", bad, 0},
    {"+1", bad, 0},
    {"--1", bad, 0},
    {"-+1", bad, 0},
    {" 1", bad, 0},
    {"\v1", bad, 0},
    {"\f1", bad, 0},
    {"1 ", bad, 0},
    {"1e", bad, 0},
    {"1e+", bad, 0},
    {"1e+-3", bad, 0},
    {"1e3.5", bad, 0},
    {"1..2", bad, 0},
    {"12ms", bad, 0},
    {"infinit", bad, 0},
    {"nan(", bad, 0},
    {"nan(a b)", bad, 0},
    {"0x", bad, 0},
    {"-0x", bad, 0},
    {"0X1", bad, 0},
    {"0x.8", bad, 0},
    {"0x-1p+0", bad, 0},
    {"0x+1", bad, 0},
    {"0x1p", bad, 0},
    {"0x1p+", bad, 0},
    {"0x1p+-3", bad, 0},
    {"0x1p--3", bad, 0},
    {"0x1p3.5", bad, 0},
    {"0x1.8.0", bad, 0},
    {"0x1g", bad, 0},
    {"0xinf", bad, 0},
    {"0xnan", bad, 0},
    {"-0x-1", bad, 0},
};

TEST(NumberText, EachFormReadsAsWritten) {
    for (const Form& form : kForms) {
        const Reading actual = read(form.word);
        EXPECT_EQ(nameOf(actual.result), std::string(nameOf(form.result))) << "\"" << form.word << "\"";
        if (form.result == NumberRead::ok && actual.result == NumberRead::ok) {
            EXPECT_EQ(actual.bits, form.bits) << "\"" << form.word << "\"";
        }
    }
}

// With the test above, this ties the second reader to the table too, so a mistake in the reference
// shows here on a known word and not only in the sweep.
TEST(NumberText, EachFormAgreesWithTheReference) {
    for (const Form& form : kForms) expectSameAsReference(form.word);
}

TEST(NumberText, RefusedWordsLeaveTheValueAlone) {
    for (const Form& form : kForms) {
        if (form.result == NumberRead::ok) continue;
        // 42 stands for whatever the caller held before. Out of range words must keep it as well,
        // not just malformed ones.
        double value = 42;
        readNumber(form.word, value);
        EXPECT_EQ(value, 42) << "\"" << form.word << "\"";
    }
}

TEST(NumberText, DecimalAloneRefusesHexadecimal) {
    double value = 0;
    EXPECT_EQ(readDecimal("0x1p+0", value), NumberRead::bad);
    EXPECT_EQ(readDecimal("-0x1.8p+6", value), NumberRead::bad);
    EXPECT_EQ(readDecimal("261.6256", value), NumberRead::ok);
    EXPECT_EQ(bitsOf(value), bitsOf(261.6256));
}

// Words of random pieces, most of them not numbers, and numbers of random
// digits, points and exponents around the edges of a double's range.
std::string randomWord(std::mt19937_64& next) {
    // Pieces can join into valid words, such as inf and ity, or 0x, 1, p, - and 9, so the sweep
    // also meets accepted forms and near misses.
    static const char* const kPieces[] = {"-", "+", "0x", "0X", "0", "1", "9", "00", "7f", "a", "F", ".", "e", "E",
                                          "p", "P", "inf", "nan", "(", ")", "_", " ", "x", "ity", "5e-"};
    const size_t kCount = sizeof kPieces / sizeof kPieces[0];
    std::string word;
    const uint64_t length = 1 + next() % 8;
    // A plain remainder is used because the standard fixes the output of mt19937_64 but not that
    // of its distributions; the words are then the same on every library.
    for (uint64_t i = 0; i < length; ++i) word += kPieces[next() % kCount];
    return word;
}

std::string randomDigits(std::mt19937_64& next, const char* digits, uint64_t base, uint64_t most) {
    std::string text;
    // The bound is exclusive and the length may be 0: with 24, a part has 0 to 23 digits. Hence
    // randomNumber can also give an empty word, a lone minus or a bare 0x.
    const uint64_t length = next() % most;
    for (uint64_t i = 0; i < length; ++i) text += digits[next() % base];
    return text;
}

std::string randomNumber(std::mt19937_64& next) {
    const bool hex = next() % 2;
    const char* digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // 22 is the length of the hexadecimal digit string, which lists a to f in both cases.
    const uint64_t base = hex ? 22 : 10;
    std::string word = next() % 3 ? "" : "-";
    if (hex) word += "0x";
    word += randomDigits(next, digits, base, 24);
    if (next() % 2) word += "." + randomDigits(next, digits, base, 24);
    if (next() % 4) {
        word += hex ? (next() % 2 ? "p" : "P") : (next() % 2 ? "e" : "E");
        const uint64_t sign = next() % 3;
        word += sign == 0 ? "" : sign == 1 ? "+" : "-";
        // Exponents run to 1199 or 359 either way, past the double limits of 1023 and -1074 in
        // binary and of 308 and -324 in decimal.
        const uint64_t range = hex ? 1200 : 360;
        word += std::to_string(next() % range);
    }
    return word;
}

TEST(NumberText, SweepAgreesWithTheReference) {
    // Both makers draw from this one generator, so an extra draw in either changes every word
    // after it.
    std::mt19937_64 next(20270103);
    for (int i = 0; i < 300000; ++i) {
        expectSameAsReference(randomWord(next));
        expectSameAsReference(randomNumber(next));
    }
}

#if defined(__GLIBCXX__) && defined(__linux__)
// The reader this one replaced: std::from_chars of GNU's C++ library, with
// the hexadecimal digits after the prefix starting with a digit. It read
// a second sign in a hexadecimal exponent, which the grammar refuses.
Reading libraryReading(const std::string& word) {
    const bool negative = !word.empty() && word[0] == '-';
    const std::string_view body = std::string_view(word).substr(negative ? 1 : 0);
    const char* last = word.data() + word.size();
    double value = 0;
    std::from_chars_result result{};
    // The prefix is stripped by hand since from_chars takes none in hex format. A bare 0x falls to
    // the decimal branch, which reads the 0, stops at the x and is refused below for not reaching
    // the end.
    if (body.size() > 2 && body[0] == '0' && body[1] == 'x') {
        // Without this check from_chars would take its own minus sign or inf after the prefix, and
        // accept 0x-1p+0 and 0xinf.
        if (!std::isxdigit(static_cast<unsigned char>(body[2]))) return Reading{};
        result = std::from_chars(body.data() + 2, last, value, std::chars_format::hex);
        if (negative) value = -value;
    } else {
        result = std::from_chars(word.data(), last, value);
    }
    Reading reading;
    if (result.ptr != last) return reading;
    if (result.ec == std::errc::result_out_of_range) reading.result = NumberRead::outOfRange;
    if (result.ec == std::errc()) reading = Reading{NumberRead::ok, bitsOf(value)};
    return reading;
}

TEST(NumberText, SweepReadsAsGnuFromCharsDid) {
    static const std::regex twoSigns(".*0x.*[pP][+-][+-].*");
    std::mt19937_64 next(20270103);
    for (int i = 0; i < 200000; ++i) {
        const std::string word = i % 2 ? randomWord(next) : randomNumber(next);
        if (std::regex_match(word, twoSigns)) continue;
        const Reading before = libraryReading(word);
        const Reading now = read(word);
        EXPECT_EQ(nameOf(now.result), std::string(nameOf(before.result))) << "\"" << word << "\"";
        EXPECT_EQ(now.bits, before.bits) << "\"" << word << "\"";
    }
}
#endif

// What the store's writer makes of any double, in both its forms, reads
// back as that double.
TEST(NumberText, WrittenDoublesReadBackBitForBit) {
    std::mt19937_64 next(32);
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = next();
        // Clears the exponent field and keeps the sign and fraction. Random bits alone would give
        // a subnormal only about once in 2048 draws.
        if (i % 4 == 0) bits &= 0x800fffffffffffffu;  // subnormal
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaNs are left out: with the prefix added below they would be spelled
        // 0xinf or 0xnan, which the grammar refuses.
        if (!std::isfinite(value)) continue;
        char buffer[64];
        const std::string shortest(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        // to_chars writes no prefix and would put the minus sign before the digits, so the sign is
        // added by hand and the absolute value is written. signbit, unlike a test for less than 0,
        // also catches -0.
        const std::string hex = std::string(std::signbit(value) ? "-0x" : "0x") +
            std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                              std::chars_format::hex).ptr);
        // A refused word leaves bits at 0, so it fails here too, unless the double was +0 itself.
        EXPECT_EQ(read(shortest).bits, bits) << shortest;
        EXPECT_EQ(read(hex).bits, bits) << hex;
    }
}

}  // namespace
