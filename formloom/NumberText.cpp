#include "NumberText.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fast_float/fast_float.h>

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal significand with a digit other than 0: its value is not 0,
// whatever the exponent.
bool hasNonZeroDigit(std::string_view word) {
    for (char c : word) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

double fromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The digits of a hexadecimal number after its "0x": H+(.H*)?([pP][+-]?D+)?
NumberRead readHexDigits(std::string_view text, double& value) {
    const uint64_t kRoom = uint64_t(1) << 60;  // a mantissa below this takes one more digit
    uint64_t mantissa = 0;
    long long exponent = 0;  // the number is mantissa * 2^exponent, plus what `sticky` holds
    bool sticky = false;     // a nonzero digit fell beyond the mantissa
    size_t i = 0;
    bool point = false;
    size_t digits = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && !point) {
            point = true;
            continue;
        }
        const int digit = hexDigit(text[i]);
        if (digit < 0) break;
        ++digits;
        if (mantissa < kRoom) {
            mantissa = mantissa * 16 + static_cast<uint64_t>(digit);
            if (point) exponent -= 4;
        } else {
            sticky = sticky || digit != 0;
            if (!point) exponent += 4;
        }
    }
    if (digits == 0 || hexDigit(text[0]) < 0) return NumberRead::bad;
    if (i < text.size()) {
        if (text[i] != 'p' && text[i] != 'P') return NumberRead::bad;
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        if (i == text.size()) return NumberRead::bad;
        // Past 10^15 the exponent means 0 or too large, whatever the
        // mantissa a line of text can spell: it stops counting there.
        long long power = 0;
        for (; i < text.size(); ++i) {
            if (!isDigit(text[i])) return NumberRead::bad;
            if (power < 1000000000000000LL) power = power * 10 + (text[i] - '0');
        }
        exponent += negative ? -power : power;
    }
    if (mantissa == 0) {
        value = 0;
        return NumberRead::ok;
    }

    int top = 63;
    while (!(mantissa >> top)) --top;
    const long long lead = top + exponent;  // the power of two of the leading bit
    if (lead > 1023) return NumberRead::outOfRange;
    if (lead < -1076) return NumberRead::outOfRange;  // below half the smallest subnormal
    // The power of two of the result's last bit: 53 bits for a normal
    // number, fewer down to 2^-1074 for a subnormal one.
    const long long last = lead - 52 > -1074 ? lead - 52 : -1074;
    const long long drop = last - exponent;
    uint64_t kept;
    if (drop <= 0) {
        kept = mantissa << -drop;
    } else {
        // Rounded to nearest by the first dropped bit and whether any bit
        // after it is set; a tie goes to the even neighbour.
        kept = drop >= 64 ? 0 : mantissa >> drop;
        const bool half = drop <= 64 && ((mantissa >> (drop - 1)) & 1);
        const bool rest = sticky || (drop > 64 ? mantissa != 0 : (mantissa & ((uint64_t(1) << (drop - 1)) - 1)) != 0);
        if (half && (rest || (kept & 1))) ++kept;
    }
    const uint64_t kHidden = uint64_t(1) << 52;
    long long lastBit = last;
    if (kept == 2 * kHidden) {
        kept >>= 1;
        ++lastBit;
    }
    if (kept == 0) return NumberRead::outOfRange;
    if (kept < kHidden) {  // subnormal: lastBit is -1074
        value = fromBits(kept);
        return NumberRead::ok;
    }
    const long long biased = lastBit + 52 + 1023;
    if (biased >= 2047) return NumberRead::outOfRange;
    value = fromBits(static_cast<uint64_t>(biased) << 52 | (kept - kHidden));
    return NumberRead::ok;
}

}  // namespace

NumberRead readDecimal(std::string_view word, double& value) {
    // fast_float skips white space before a number, which a word must not
    // hold.
    if (word.empty() || isSpace(word[0])) return NumberRead::bad;
    const char* last = word.data() + word.size();
    double read = 0;
    const fast_float::from_chars_result result = fast_float::from_chars(word.data(), last, read);
    if (result.ec != std::errc() || result.ptr != last) return NumberRead::bad;
    // fast_float gives an infinity for a number too large and 0 for one
    // too small.
    const std::string_view body = word.substr(word[0] == '-' ? 1 : 0);
    const bool spelledInfinity = !body.empty() && (body[0] == 'i' || body[0] == 'I');
    if (std::isinf(read) && !spelledInfinity) return NumberRead::outOfRange;
    if (read == 0 && hasNonZeroDigit(body)) return NumberRead::outOfRange;
    value = read;
    return NumberRead::ok;
}

NumberRead readNumber(std::string_view word, double& value) {
    const bool negative = !word.empty() && word[0] == '-';
    const std::string_view body = word.substr(negative ? 1 : 0);
    if (body.size() <= 2 || body[0] != '0' || body[1] != 'x') return readDecimal(word, value);
    double read = 0;
    const NumberRead result = readHexDigits(body.substr(2), read);
    if (result == NumberRead::ok) value = negative ? -read : read;
    return result;
}
