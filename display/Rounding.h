#pragma once

#include <cmath>

// Nearest integer with exact halves going to the even neighbour, whatever the FPU rounding mode.
inline int RoundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double diff = value - lower;
    double result = lower;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0))
        result = lower + 1.0;
    return static_cast<int>(result);
}
