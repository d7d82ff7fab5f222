// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// A positive number as mantissa × 2^exponent with a 64-bit mantissa whose top bit is set:
// the value set of the x87 80-bit extended format.
struct ExtendedValue {
    std::uint64_t mantissa = 0;
    int exponent = 0;
};

// How FormatValue scales a magnitude before writing it.
enum class ExtendedScaling { DivideByMillion, DivideByThousand, None, MultiplyByThousand, MultiplyByMillion };

// The positive normal double m scaled as the x87 unit does it in extended precision:
// one rounding to a 64-bit mantissa, to nearest with ties to even.
ExtendedValue ScaleExtended(double m, ExtendedScaling scaling);

// The same result computed with integer arithmetic only, for platforms whose long double is
// not the 80-bit format; ScaleExtended uses it there.
ExtendedValue ScaleExtendedPortable(double m, ExtendedScaling scaling);
