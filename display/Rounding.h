// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

// Nearest integer with exact halves going to the even neighbour, whatever the FPU rounding mode.
inline int RoundHalfEven(double value) {
    const double lower = std::floor(value);
    const double diff = value - lower;
    auto result = static_cast<long long>(lower);
    if (diff > 0.5 || (diff == 0.5 && (result & 1) != 0))
        ++result;
    return static_cast<int>(result);
}
