#pragma once

#include "app/ChannelRecord.h"

#include <array>
#include <optional>
#include <string>

// The five measurement texts of one trace, in the order T, f, Uavg, Urms, Upp.
using MeasureTexts = std::array<std::string, 5>;

// One sample step lasts kSampleTimeFactor[TimeBase] / 15000000 seconds.
inline constexpr std::array<double, 24> kSampleTimeFactor = {
    0.375, 0.75,  1.5,   3.0,   3.0,    15.0,   15.0,   25.0,     60.0,     120.0,     512.0,     1024.0,
    1536.0, 2560.0, 6144.0, 11776.0, 23552.0, 131073.0, 131073.0, 262146.0, 655365.0, 1179657.0, 2359314.0,
    5898285.0};
inline constexpr double kSampleTimeDivisor = 15000000.0;

// Volts per sample count by InputRange: volts per division divided by 32.
inline constexpr std::array<double, 10> kVoltsPerCount = {
    4.6875, 1.5625, 0.46875, 0.15625, 0.046875, 0.015625, 0.0046875, 0.0015625, 0.00046875, 0.00015625};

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

// The mean of the 11 samples S[p - 5] .. S[p + 5]; NaN when they do not all lie in the trace.
double MovingAverage(const ChannelRecord& record, int p);

// counts × the volts per count of the record's input range, rounded once from the exact decimal
// product; nothing when InputRange has no table entry.
std::optional<double> VoltsPerCount(const ChannelRecord& record, double counts);
