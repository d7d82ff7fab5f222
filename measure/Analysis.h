// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis beside the screen: more measurements, the spectrum, math between two traces and
// XY. It reads records only and never changes the five values of MeasureSignal.
//
// What the functions below take as given:
// - A trace is the samples S[0] .. S[E] of the measuring window of MeasureSignal (E = 249 for the
//   four fastest time bases, else 374), as volts (S[k] + ZeroOffset) x volts per count, one
//   sample interval (kSampleTimeFactor / kSampleTimeDivisor) apart. A sample on row 0 or 255
//   marks the trace clipped.
// - Top and base are the modes of the histogram (bins of one count) above and below the middle
//   of min and max; a half without a clear mode (its fullest bin holds less than three times the
//   mean bin of the half) falls back to max or min, so a triangle still has a top and a base.
// - An edge runs from the 10 % to the 90 % level (rising) or back (falling); the levels between
//   keep noise from making edges, and an amplitude under five counts has no edge at all. Rise
//   and fall are the 10-90 % times interpolated between samples, averaged over the edges of the
//   trace; widths are between the 50 % crossings of successive edges, averaged; duty is the mean
//   positive width over the mean period between successive rising edges. Overshoot is
//   (max - top) / amplitude, preshoot (base - min) / amplitude, both given once there is an edge.
// - AC RMS is over the whole trace, its mean taken away; crest is the largest distance from the
//   mean over the AC RMS; the level in dBV is 20 log10(AC RMS / 1 V).
// - A clipped trace gives none of its values: the true levels lie beyond the rows.
// - The spectrum is taken of the trace without its mean (so an offset does not leak into the
//   low bins); bin 0 holds the mean's level. The peak is the highest bin above 0, and THD is
//   given once that peak lies beyond the window's main lobe from 0 Hz.
// - A math trace is named after its operands ("CH1-CH2"); the volts of a product are V squared.

#include "core/ChannelRecord.h"

#include <QJsonObject>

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
// The quantity of a key of QuantityKey; nothing for another text.
std::optional<Quantity> QuantityFromKey(std::string_view key);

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
// The level a bin of no measurable magnitude is given, so that no bin is minus infinity; a
// spectrum whose peak sits here has no peak (a flat trace).
inline constexpr double kSpectrumFloorDbv = -200.0;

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
// Keys in "absent" are those of "values", plus "peak_Hz", "peak_dBV" and "thd", which are then
// left out of "spectrum". Numbers through JsonNumber.
std::string AnalysisJsonEntry(int record, const Trace& trace, const AnalysisValues& values, const Spectrum& spectrum);
// The same entry as an object, for a document that holds it.
QJsonObject AnalysisJsonObject(int record, const Trace& trace, const AnalysisValues& values, const Spectrum& spectrum);
// The page draws the whole spectrum: entry's "spectrum" gains "bin_Hz" and "dBV", the level of
// every bin from 0 Hz up.
void AddSpectrumBins(QJsonObject& entry, const Spectrum& spectrum);
