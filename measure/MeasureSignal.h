// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "core/Protocol.h"
#include "core/SampleVolts.h" // VoltsPerCount, which the measurements share with the exports

#include <array>
#include <optional>
#include <string>

// The five measurement texts of one trace, in the order T, f, Uavg, Urms, Upp.
using MeasureTexts = std::array<std::string, 5>;

// The five measurements of one trace as numbers in seconds, hertz and volts; each is empty where
// the panel shows "?" (no period found, or a setting outside its table).
struct MeasureValues {
    std::optional<double> period;
    std::optional<double> frequency;
    std::optional<double> average;
    std::optional<double> rms;
    std::optional<double> peakToPeak;
};

// The numbers the measurement texts are made from. Reads the record only.
MeasureValues MeasureSignalValues(const ChannelRecord& record);

// The texts of the values: each through FormatValue with "s", "Hz" or "V", "?" where empty.
MeasureTexts FormatMeasureValues(const MeasureValues& values);

// Period, frequency, mean, RMS and peak-to-peak voltage of a record, formatted for display;
// "?" where a quantity cannot be determined. Reads the record only.
MeasureTexts MeasureSignal(const ChannelRecord& record);

// The last sample of the measured window S[0..E]: 249 for the four fastest time bases, else 374.
int MeasuredWindowEnd(const ChannelRecord& record);

// The mean of the 11 samples S[p - 5] .. S[p + 5]; NaN when they do not all lie in the trace.
double MovingAverage(const ChannelRecord& record, int p);
