#pragma once

#include "core/ChannelRecord.h"
#include "core/Protocol.h"

#include <array>
#include <optional>
#include <string>

// The five measurement texts of one trace, in the order T, f, Uavg, Urms, Upp.
using MeasureTexts = std::array<std::string, 5>;

// Period, frequency, mean, RMS and peak-to-peak voltage of a record, formatted for display;
// "?" where a quantity cannot be determined. Reads the record only.
MeasureTexts MeasureSignal(const ChannelRecord& record);

// The mean of the 11 samples S[p - 5] .. S[p + 5]; NaN when they do not all lie in the trace.
double MovingAverage(const ChannelRecord& record, int p);

// counts × the volts per count of the record's input range, rounded once from the exact decimal
// product; nothing when InputRange has no table entry.
std::optional<double> VoltsPerCount(const ChannelRecord& record, double counts);
