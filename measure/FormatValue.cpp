// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/FormatValue.h"

#include "core/ExactArithmetic.h"
#include "measure/ExtendedScale.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {
struct Row {
    double above; // the largest double not above the row's decimal threshold
    ExtendedScaling scaling;
    int decimals;
    std::string_view prefix;
};

// A magnitude goes to the first row whose threshold it exceeds. Thresholds that are not doubles
// are stored as the largest double below them, so m > above holds exactly when m exceeds the
// decimal value.
constexpr std::array<Row, 15> kRows = {{
    {99999999.0, ExtendedScaling::DivideByMillion, 0, "M"},
    {9990000.0, ExtendedScaling::DivideByMillion, 1, "M"},
    {999000.0, ExtendedScaling::DivideByMillion, 2, "M"},
    {99900.0, ExtendedScaling::DivideByThousand, 0, "k"},
    {9990.0, ExtendedScaling::DivideByThousand, 1, "k"},
    {999.0, ExtendedScaling::DivideByThousand, 2, "k"},
    {0x1.8f99999999999p+6, ExtendedScaling::None, 0, ""},               // 99.9
    {0x1.3fae147ae147ap+3, ExtendedScaling::None, 1, ""},               // 9.99
    {0x1.ff7ced916872bp-1, ExtendedScaling::None, 2, ""},               // 0.999
    {0x1.9930be0ded288p-4, ExtendedScaling::MultiplyByThousand, 0, "m"}, // 0.0999
    {0x1.475a31a4bdba0p-7, ExtendedScaling::MultiplyByThousand, 1, "m"}, // 0.00999
    {0x1.05e1c15097c80p-10, ExtendedScaling::MultiplyByThousand, 2, "m"}, // 0.000999
    {0x1.a302cee759400p-14, ExtendedScaling::MultiplyByMillion, 0, "u"}, // 0.0000999
    {0x1.4f357252adccdp-17, ExtendedScaling::MultiplyByMillion, 1, "u"}, // 0.00000999
    {0x1.0c2ac1dbbe3d7p-20, ExtendedScaling::MultiplyByMillion, 2, "u"}, // 0.000000999
}};

constexpr std::array<std::uint64_t, 20> kPow10 = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// The significant digits kept before the cut; a magnitude below 1 keeps 17 decimals instead.
constexpr int kSignificantDigits = 18;

// Room for the integer digits of the largest double, a point and two decimals.
constexpr std::size_t kBufferSize = 352;

int DecimalDigits(std::uint64_t n) {
    int digits = 1;
    while (digits < 20 && n >= kPow10[static_cast<std::size_t>(digits)])
        ++digits;
    return digits;
}

// Writes q as a number with the given count of implied decimals; returns the end.
char* WriteFixed(UInt128 q, int decimals, char* out) {
    std::array<char, 48> reversed{};
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + static_cast<int>(q % 10));
        q /= 10;
    } while (q != 0);
    while (count < static_cast<std::size_t>(decimals) + 1)
        reversed[count++] = '0';
    while (count > 0) {
        if (count == static_cast<std::size_t>(decimals))
            *out++ = '.';
        *out++ = reversed[--count];
    }
    return out;
}

// Magnitudes below 10^18: the 18-digit value fits 128-bit arithmetic. Returns nullptr when the
// magnitude is too large for this path.
char* WriteSmall(const ExtendedValue& x, int decimals, char* out) {
    if (x.exponent >= 0 || x.exponent < -127)
        return nullptr;
    const int shift = -x.exponent;
    const std::uint64_t integerPart = shift >= 64 ? 0 : x.mantissa >> shift;
    if (integerPart >= kPow10[kSignificantDigits])
        return nullptr;
    // x × 10^k carries the kept digits in its integer part.
    const int k = integerPart == 0 ? kSignificantDigits - 1 : kSignificantDigits - DecimalDigits(integerPart);
    const UInt128 scaled = UInt128{x.mantissa} * kPow10[static_cast<std::size_t>(k)];
    const UInt128 rounded = ShiftRightRoundingEven(scaled, shift);
    // The cut: keep `decimals` decimals, half up on the first dropped digit.
    const int drop = k - decimals;
    UInt128 kept = rounded;
    if (drop > 0) {
        const UInt128 unit = kPow10[static_cast<std::size_t>(drop)];
        kept = rounded / unit;
        if (rounded % unit >= 5 * (unit / 10))
            ++kept;
    } else {
        for (int i = 0; i < -drop; ++i)
            kept *= 10;
    }
    return WriteFixed(kept, decimals, out);
}

// Magnitudes of 10^18 and more: an integer of up to 1088 bits, written through base 10^9.
char* WriteLarge(const ExtendedValue& x, int decimals, char* out) {
    constexpr std::size_t kLimbs = 36;
    std::array<std::uint32_t, kLimbs> limbs{};
    bool sticky = false;
    std::uint64_t low = x.mantissa;
    int shift = x.exponent;
    if (shift < 0) {
        sticky = (low & ((std::uint64_t{1} << -shift) - 1)) != 0;
        low >>= -shift;
        shift = 0;
    }
    const auto limbShift = static_cast<std::size_t>(shift / 32);
    const int bitShift = shift % 32;
    const UInt128 wide = UInt128{low} << bitShift;
    for (std::size_t i = 0; i < 3 && limbShift + i < kLimbs; ++i)
        limbs[limbShift + i] = static_cast<std::uint32_t>(wide >> (32 * i));

    // Base-10^9 chunks, least significant first.
    std::array<std::uint32_t, 40> chunks{};
    std::size_t chunkCount = 0;
    std::size_t used = kLimbs;
    while (used > 0 && limbs[used - 1] == 0)
        --used;
    while (used > 0) {
        std::uint64_t remainder = 0;
        for (std::size_t i = used; i-- > 0;) {
            const std::uint64_t current = (remainder << 32) | limbs[i];
            limbs[i] = static_cast<std::uint32_t>(current / 1000000000u);
            remainder = current % 1000000000u;
        }
        chunks[chunkCount++] = static_cast<std::uint32_t>(remainder);
        while (used > 0 && limbs[used - 1] == 0)
            --used;
    }

    std::array<char, kBufferSize> digits{};
    std::size_t count = 1; // digits[0] is room for a carry out of the top digit
    for (std::size_t c = chunkCount; c-- > 0;) {
        std::uint32_t chunk = chunks[c];
        std::array<char, 9> nine{};
        for (std::size_t i = 9; i-- > 0;) {
            nine[i] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
        for (char digit : nine) {
            if (count == 1 && digit == '0')
                continue;
            digits[count++] = digit;
        }
    }
    std::size_t first = 1;
    const std::size_t last = first + kSignificantDigits; // index of the first dropped digit
    if (count > last) {
        bool beyond = sticky;
        for (std::size_t i = last + 1; i < count && !beyond; ++i)
            beyond = digits[i] != '0';
        const char dropped = digits[last];
        const bool odd = ((digits[last - 1] - '0') & 1) != 0;
        const bool up = dropped > '5' || (dropped == '5' && (beyond || odd));
        for (std::size_t i = last; i < count; ++i)
            digits[i] = '0';
        if (up) {
            std::size_t i = last;
            while (true) {
                --i;
                if (digits[i] == '9') {
                    digits[i] = '0';
                    continue;
                }
                digits[i] = i == 0 ? '1' : static_cast<char>(digits[i] + 1);
                if (i == 0)
                    first = 0;
                break;
            }
        }
    }
    for (std::size_t i = first; i < count; ++i)
        *out++ = digits[i];
    if (decimals > 0) {
        *out++ = '.';
        for (int i = 0; i < decimals; ++i)
            *out++ = '0';
    }
    return out;
}
} // namespace

std::string FormatValue(double value, std::string_view unit) {
    if (!std::isfinite(value))
        return "?";
    const double magnitude = std::fabs(value);
    for (const Row& row : kRows) {
        if (!(magnitude > row.above))
            continue;
        const ExtendedValue scaled = ScaleExtended(magnitude, row.scaling);
        std::array<char, kBufferSize> buffer{};
        char* const begin = buffer.data();
        char* end = begin;
        if (std::signbit(value))
            *end++ = '-';
        char* written = WriteSmall(scaled, row.decimals, end);
        end = written != nullptr ? written : WriteLarge(scaled, row.decimals, end);
        std::string result;
        result.reserve(static_cast<std::size_t>(end - begin) + row.prefix.size() + unit.size());
        result.append(begin, end);
        result.append(row.prefix);
        result.append(unit);
        return result;
    }
    std::string result;
    result.reserve(1 + unit.size());
    result.push_back('0');
    result.append(unit);
    return result;
}
