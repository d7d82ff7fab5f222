// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis beside the screen: more measurements, the spectrum, math between two traces and
// XY. It reads records only and never changes the five values of MeasureSignal.

#include "core/ChannelRecord.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One record as volts against time: the samples measured from the zero line, in volts, one
// sample interval apart.
struct Trace {
    std::string name;
    double sampleInterval = 0.0; // seconds
    std::vector<double> volts;
    // Volts of one count of the 8-bit scale, and whether a sample sits on its top or bottom row.
    double voltsPerCount = 0.0;
    bool clipped = false;
};

// A trace made from a present record whose time base and input range have table entries; else
// nothing, with the reason in reason (when given).
std::optional<Trace> TraceOfRecord(const ChannelRecord& record, std::string name, std::string* reason = nullptr);

// The extra measurements, in the order of the JSON keys.
enum class Quantity {
    Min, Max, Top, Base, Amplitude, WidthPositive, WidthNegative, Duty, Rise, Fall,
    Overshoot, Preshoot, AcRms, Crest, LevelDbv,
};
inline constexpr int kQuantityCount = 15;

// "min_V", "max_V", ... "level_dBV": the names of the JSON and of the table.
std::string_view QuantityKey(Quantity quantity);
// The unit the window formats the value with: "V", "s", "" (a fraction, shown in per cent), "dBV".
std::string_view QuantityUnit(Quantity quantity);

// A value the trace gives, or the reason it cannot ("no edge", "no whole period", "clipped").
struct AnalysisValue {
    std::optional<double> value;
    std::string absentReason;
};

// The extra measurements of a trace, indexed by Quantity, in SI units; duty, overshoot and
// preshoot as fractions.
using AnalysisValues = std::array<AnalysisValue, kQuantityCount>;
AnalysisValues MeasureTrace(const Trace& trace);

enum class SpectrumWindow { Rectangular, Hann, FlatTop };
// "rect", "hann", "flattop", and back; nothing for another name.
std::string_view SpectrumWindowName(SpectrumWindow window);
std::optional<SpectrumWindow> SpectrumWindowFromName(std::string_view name);

// The one-sided magnitude spectrum in dBV (RMS of each sine), bin k at k × binHz.
struct Spectrum {
    SpectrumWindow window = SpectrumWindow::Hann;
    double binHz = 0.0;
    std::vector<double> dbv;
    double peakHz = 0.0;
    double peakDbv = 0.0;
    // Total harmonic distortion as a fraction, over the harmonics below the Nyquist frequency;
    // nothing where the fundamental has no harmonic below it.
    std::optional<double> thd;
};
Spectrum SpectrumOf(const Trace& trace, SpectrumWindow window);

enum class MathOperation { Subtract, Add, Multiply };
// "A-B", "A+B", "A*B" (also "A×B"), and back.
std::string_view MathOperationName(MathOperation operation);
std::optional<MathOperation> MathOperationFromName(std::string_view name);

// a (op) b sample by sample, in volts (V² for a product); refused with the reason where the
// sample intervals or lengths differ.
struct MathResult {
    std::optional<Trace> trace;
    std::string refusal;
};
MathResult ApplyMath(const Trace& a, MathOperation operation, const Trace& b);

// The points (a[k], b[k]) of an XY view; empty where the traces differ in length.
std::vector<std::pair<double, double>> XyPoints(const Trace& a, const Trace& b);

// The analysis of one record as the JSON object of one entry of "records":
// {"record", "name", "sample_interval_s", "values", "absent", "spectrum"}.
std::string AnalysisJsonEntry(int record, const Trace& trace, const AnalysisValues& values, const Spectrum& spectrum);
