// Reading a number from a word of text, the same on every C++ library and
// in every C locale: a double in decimal or in C's hexadecimal form, as a
// store's text spells it.
//
//   decimal      -?(D+ | D+. | D*.D+)([eE][+-]?D+)?   (no leading '+')
//                -?(inf | infinity | nan | nan(W*))   (any letter case)
//   hexadecimal  -?0x H+(.H*)?([pP][+-]?D+)?          (lowercase x)
//
// D is a decimal digit, H a hexadecimal one, W a letter, digit or '_'.
// The whole word must be the number: a space, a second sign or a cut
// exponent anywhere refuses it.
#pragma once

#include <string_view>

enum class NumberRead {
    ok,
    bad,         // not a number of the forms above
    outOfRange,  // a number, but too large for a double, or so small that it reads as 0
};

// The word in either form. `value` is set only when the result is ok;
// the reading is correctly rounded (to nearest, ties to even).
NumberRead readNumber(std::string_view word, double& value);

// The word in the decimal form only.
NumberRead readDecimal(std::string_view word, double& value);
