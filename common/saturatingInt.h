// Float-to-int conversion for message arguments. A plain cast is undefined
// for NaN and for values outside the int range; here NaN becomes 0 and
// out-of-range values saturate, everything else truncates toward zero.
#pragma once

#include <climits>
#include <cmath>

inline int saturatingInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}
