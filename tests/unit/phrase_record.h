// A committed phrase's record, made in one call for the store's tests.
#pragma once

#include "Structure.h"

inline Phrase phraseRecord(int number, int length, char letter = 0) {
    Phrase p;
    p.number = number;
    p.length = length;
    p.letter = letter;
    return p;
}
