// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>

// 128-bit integer helpers for the exact decimal and binary roundings of the measurements.
__extension__ using UInt128 = unsigned __int128;

// The number of significant bits of n; 0 for 0.
inline int BitLength(UInt128 n) {
    const auto high = static_cast<std::uint64_t>(n >> 64);
    if (high != 0)
        return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<std::uint64_t>(n));
}

// n / 2^shift rounded to nearest, ties to even; shift lies in 1..127. A set lowest bit of n can
// stand for bits already dropped below it, so an inexact tail never looks like a tie.
inline UInt128 ShiftRightRoundingEven(UInt128 n, int shift) {
    UInt128 kept = n >> shift;
    const UInt128 rest = n & ((UInt128{1} << shift) - 1);
    const UInt128 half = UInt128{1} << (shift - 1);
    if (rest > half || (rest == half && (kept & 1) != 0))
        ++kept;
    return kept;
}
