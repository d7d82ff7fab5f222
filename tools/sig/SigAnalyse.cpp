// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sig/SigAnalyse.h"

#include "measure/FormatValue.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace {

// to_chars without a format gives the shortest text that reads back to the same value, e.g. 0.1 as
// "0.1" and 1000 as "1000". Failure gives an empty field.
std::string Number(double value) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// format must take exactly one double.
std::string Fixed(double value, const char* format) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, value);
    return buffer.data();
}

// A value as the table shows it: SI prefixes, fractions in per cent, levels in dBV.
std::string ValueText(Quantity quantity, double value) {
    const std::string_view unit = QuantityUnit(quantity);
    if (unit.empty())
        return quantity == Quantity::Crest ? Fixed(value, "%.3f") : Fixed(100.0 * value, "%.2f %%");
    if (unit == "dBV")
        return Fixed(value, "%.2f dBV");
    return FormatValue(value, unit);
}

// R or r stands for the reference. Anything else must be only decimal digits, so "-1", " 1" or
// "1x" is refused.
std::optional<std::size_t> Operand(std::string_view text) {
    if (text == "R" || text == "r")
        return kReferenceOperand;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<MathChoice> ParseMathChoice(std::string_view text, std::string& error) {
    // The search starts at index 1, so the first operator after the first character splits the
    // text: "12+3" gives 12 and 3, "R*1" gives the reference and 1. Empty text finds nothing and
    // is refused.
    const std::size_t at = text.find_first_of("-+*", 1);
    const std::optional<std::size_t> a =
        at == std::string_view::npos ? std::nullopt : Operand(text.substr(0, at));
    const std::optional<std::size_t> b =
        at == std::string_view::npos ? std::nullopt : Operand(text.substr(at + 1));
    if (!a || !b) {
        error = "--math takes A-B, A+B or A*B with record numbers or R, e.g. 0-1, not \"" +
                std::string(text) + "\"";
        return std::nullopt;
    }
    MathChoice choice;
    choice.a = *a;
    choice.b = *b;
    // text[at] is always '-', '+' or '*' here, so the name built is "A-B", "A+B" or "A*B". The
    // record numbers are not checked against any record count at this point.
    choice.operation = *MathOperationFromName(std::string("A") + text[at] + "B");
    choice.text = std::string(text);
    return choice;
}

AnalysedTrace Analyse(std::size_t number, Trace trace, SpectrumWindow window) {
    AnalysedTrace analysed;
    analysed.number = number;
    // Measurement and spectrum must come before the trace is moved into the result.
    analysed.values = MeasureTrace(trace);
    analysed.spectrum = SpectrumOf(trace, window);
    analysed.trace = std::move(trace);
    return analysed;
}

std::string AnalysisTable(const AnalysedTrace& analysed) {
    std::string text = "record " + std::to_string(analysed.number);
    if (!analysed.trace.name.empty())
        text += " \"" + analysed.trace.name + "\"";
    text += ": " + std::to_string(analysed.trace.volts.size()) + " samples, " +
            FormatValue(analysed.trace.sampleInterval, "s") + " apart\n";
    // One row per quantity. Keys are padded to 13 characters so the values line up, and longer
    // keys are not cut.
    for (int q = 0; q < kQuantityCount; ++q) {
        const auto quantity = static_cast<Quantity>(q);
        const AnalysisValue& value = analysed.values[static_cast<std::size_t>(q)];
        std::string key(QuantityKey(quantity));
        key.resize(std::max<std::size_t>(key.size(), 13), ' ');
        text += "  " + key +
                (value.value ? ValueText(quantity, *value.value) : "absent: " + value.absentReason) + "\n";
    }
    const Spectrum& spectrum = analysed.spectrum;
    text += "  spectrum (" + std::string(SpectrumWindowName(spectrum.window)) + "): ";
    // A peak is named only when there are bins and the peak lies above the floor.
    if (spectrum.dbv.empty() || spectrum.peakDbv <= kSpectrumFloorDbv)
        text += "no peak (no AC component)";
    else
        text += "peak " + FormatValue(spectrum.peakHz, "Hz") + " at " + Fixed(spectrum.peakDbv, "%.2f dBV");
    text += spectrum.thd ? ", THD " + Fixed(100.0 * *spectrum.thd, "%.2f %%") : ", THD absent";
    return text + "\n";
}

std::string AnalysisJsonOf(const AnalysedTrace& analysed) {
    // The record number is narrowed to int for the JSON entry.
    return AnalysisJsonEntry(static_cast<int>(analysed.number), analysed.trace, analysed.values,
                             analysed.spectrum);
}

// Row k is bin k at k times binHz: with binHz 10, row 3 is 30 Hz.
std::string SpectrumCsv(const Spectrum& spectrum) {
    std::string text = "frequency_Hz,dBV\n";
    for (std::size_t k = 0; k < spectrum.dbv.size(); ++k)
        text += Number(static_cast<double>(k) * spectrum.binHz) + "," + Number(spectrum.dbv[k]) + "\n";
    return text;
}
