// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SampleVolts.h"

#include "core/ExactArithmetic.h"
#include "core/Protocol.h"

#include <cmath>
#include <cstdint>

namespace {

// counts × numerator / denominator, rounded once to the nearest double (ties to even).
double ExactScaled(double counts, ExactFactor factor) {
    // Zero, infinity and NaN skip the exact path, because plain arithmetic already gives the right
    // signed zero, infinity or NaN.
    if (counts == 0.0 || !std::isfinite(counts))
        return counts * factor.numerator / factor.denominator;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(counts), &exponent);
    // frexp yields a fraction in [0.5, 1), so mantissa is a 53-bit integer with its top bit set
    // and |counts| = mantissa × 2^(exponent − 53).
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    // mantissa × numerator stays below 2^60 (numerator ≤ 75), so the product fits 64 bits and the
    // dividend stays below 2^124.
    const UInt128 dividend = UInt128{mantissa * factor.numerator} << 64;
    const UInt128 quotient = dividend / factor.denominator;
    // A sticky bit below the quotient keeps an inexact tail from looking like a tie.
    const UInt128 wide = (quotient << 1) | ((dividend % factor.denominator) != 0 ? 1 : 0);
    // The dividend is at least 2^120 and the denominator lies in 16..160000, so shift falls in
    // 51..68, inside the 1..127 ShiftRightRoundingEven accepts.
    const int shift = BitLength(wide) - 53;
    const UInt128 kept = ShiftRightRoundingEven(wide, shift);
    // The exponent undoes each scaling: 2^-65 for the sticky bit and the 64-bit shift, 2^shift for
    // the dropped bits, and 2^(exponent − 53) for the mantissa.
    const double magnitude = std::ldexp(static_cast<double>(kept), exponent - 53 - 65 + shift);
    return std::copysign(magnitude, counts);
}

} // namespace

std::optional<double> VoltsPerCount(const ChannelRecord& record, double counts) {
    const std::size_t range = record.InputRange();
    if (range >= kVoltsPerCountExact.size())
        return std::nullopt;
    // Example: range 0 with counts 2 gives 2 × 75 / 16 = 9.375 V.
    return ExactScaled(counts, kVoltsPerCountExact[range]);
}

std::optional<double> SampleVolts(const ChannelRecord& record, std::size_t index) {
    // Example: ZeroPosition 31 gives offset 128 − 256 = −128, so a sample of 200 measures 72
    // counts.
    return VoltsPerCount(record, record.Samples()[index] + ZeroOffset(record.ZeroPosition()));
}

std::optional<double> SecondsPerSample(int timeBase) {
    // Example: TimeBase 0 gives 0.375 / 15000000 = 25 ns per sample.
    if (timeBase < 0 || timeBase >= kTimeBaseCount)
        return std::nullopt;
    return kSampleTimeFactor[static_cast<std::size_t>(timeBase)] / kSampleTimeDivisor;
}
