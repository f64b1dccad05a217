// The argument of `speed F`, the same for both objects: one number above 0
// and finite. Anything else is refused with an error of the object that
// names the message, and changes nothing.
#pragma once

#include <cmath>

#include "m_pd.h"

inline bool speedArgument(const void* object, const char* name, int argc, const t_atom* argv, double& speed) {
    if (argc == 0) {
        pd_error(object, "%s: speed: no value given; give a number above 0", name);
        return false;
    }
    if (argc > 1) {
        pd_error(object, "%s: speed: %d values given; give one number above 0", name, argc);
        return false;
    }
    if (argv->a_type != A_FLOAT) {
        char word[MAXPDSTRING];
        atom_string(argv, word, MAXPDSTRING);
        pd_error(object, "%s: speed: '%s' is not a number; give a number above 0", name, word);
        return false;
    }
    const double value = argv->a_w.w_float;
    if (!(value > 0.0) || !std::isfinite(value)) {
        pd_error(object, "%s: speed: %g is not a speed; give a finite number above 0", name, value);
        return false;
    }
    speed = value;
    return true;
}
