// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"

#include <cstddef>
#include <optional>

// A record's samples in volts and seconds, as the measurements and every export compute them.
// Here, below both, so that the files written by storage/ and the values shown agree to the bit.

// counts × the volts per count of the record's input range, rounded once from the exact decimal
// product; nothing when InputRange has no table entry.
std::optional<double> VoltsPerCount(const ChannelRecord& record, double counts);

// Sample index in volts: (S[index] + zero offset) × volts per count; nothing outside the table.
// index lies in 0..511.
std::optional<double> SampleVolts(const ChannelRecord& record, std::size_t index);

// The length of one sample step in seconds; nothing when TimeBase has no table entry.
std::optional<double> SecondsPerSample(int timeBase);
