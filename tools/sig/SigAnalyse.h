// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "measure/Analysis.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// What R stands for in --math: the reference trace, which is the record of a single signal file
// (the panel loads such a file as its reference, slot 4). No record number is this large.
inline constexpr std::size_t kReferenceOperand = std::numeric_limits<std::size_t>::max();

// --math A-B, A+B or A*B: A and B are record numbers as analyse numbers them, or R
// (kReferenceOperand).
struct MathChoice {
    std::size_t a = 0;
    MathOperation operation = MathOperation::Subtract;
    std::size_t b = 0;
    std::string text; // as given, the name of the math trace
};

// The choice in text, or nothing with the reason in error.
std::optional<MathChoice> ParseMathChoice(std::string_view text, std::string& error);

// One trace with what the analysis found in it.
struct AnalysedTrace {
    std::size_t number = 0;
    Trace trace;
    AnalysisValues values;
    Spectrum spectrum;
};

AnalysedTrace Analyse(std::size_t number, Trace trace, SpectrumWindow window);

// A readable table of one trace: its number and name, each value with its unit (fractions in
// per cent) or "absent: REASON", then the spectrum's peak and THD.
std::string AnalysisTable(const AnalysedTrace& analysed);

// One entry of "records" as AnalysisJsonEntry writes it, and the document around entries.
std::string AnalysisJsonOf(const AnalysedTrace& analysed);
inline constexpr std::string_view kAnalysisJsonStart = "{\"records\": [";
inline constexpr std::string_view kAnalysisJsonSeparator = ", ";
inline constexpr std::string_view kAnalysisJsonEnd = "]}\n";

// "frequency_Hz,dBV" and one row per bin of the spectrum.
std::string SpectrumCsv(const Spectrum& spectrum);
