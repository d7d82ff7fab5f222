// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/ExtendedScale.h"

#include "core/ExactArithmetic.h"

#include <bit>
#include <cfloat>
#include <cmath>

namespace {
// n × 2^exponent (n > 0) rounded to a 64-bit mantissa, ties to even; the lowest bit of n may
// carry a sticky flag for bits already dropped below it.
ExtendedValue RoundTo64Bits(UInt128 n, int exponent) {
    const int bits = BitLength(n);
    if (bits <= 64) {
        const int shift = 64 - bits;
        return {static_cast<std::uint64_t>(n) << shift, exponent - shift};
    }
    const int shift = bits - 64;
    UInt128 kept = ShiftRightRoundingEven(n, shift);
    int newExponent = exponent + shift;
    if (kept >> 64 != 0) {
        kept >>= 1;
        ++newExponent;
    }
    return {static_cast<std::uint64_t>(kept), newExponent};
}
} // namespace

ExtendedValue ScaleExtendedPortable(double m, ExtendedScaling scaling) {
    const auto bits = std::bit_cast<std::uint64_t>(m);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : (fraction | (std::uint64_t{1} << 52));
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    switch (scaling) {
    case ExtendedScaling::None:
        return RoundTo64Bits(mantissa, exponent);
    case ExtendedScaling::MultiplyByThousand:
        return RoundTo64Bits(UInt128{mantissa} * 1000u, exponent);
    case ExtendedScaling::MultiplyByMillion:
        return RoundTo64Bits(UInt128{mantissa} * 1000000u, exponent);
    case ExtendedScaling::DivideByThousand:
    case ExtendedScaling::DivideByMillion: {
        // 70 extra quotient bits leave well over 64 significant bits; a non-zero remainder
        // becomes a sticky bit below them.
        const UInt128 divisor = scaling == ExtendedScaling::DivideByThousand ? 1000u : 1000000u;
        const UInt128 dividend = UInt128{mantissa} << 70;
        const UInt128 quotient = dividend / divisor;
        const UInt128 sticky = (dividend % divisor) != 0 ? 1 : 0;
        return RoundTo64Bits((quotient << 1) | sticky, exponent - 71);
    }
    }
    return RoundTo64Bits(mantissa, exponent);
}

ExtendedValue ScaleExtended(double m, ExtendedScaling scaling) {
#if LDBL_MANT_DIG == 64
    long double x = m;
    switch (scaling) {
    case ExtendedScaling::DivideByMillion: x /= 1000000.0L; break;
    case ExtendedScaling::DivideByThousand: x /= 1000.0L; break;
    case ExtendedScaling::None: break;
    case ExtendedScaling::MultiplyByThousand: x *= 1000.0L; break;
    case ExtendedScaling::MultiplyByMillion: x *= 1000000.0L; break;
    }
    int exponent = 0;
    const long double fraction = std::frexp(x, &exponent);
    return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64};
#else
    // long double is not the x87 format here: the integer path gives the same rounding.
    return ScaleExtendedPortable(m, scaling);
#endif
}
