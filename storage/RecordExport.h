// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/ExportPlan.h"
#include "storage/PendingFiles.h"

#include <QString>

#include <optional>
#include <vector>

// The formats records are exported to, for the analysis tools of the field.
enum class ExportFormat {
    Sigrok, // a session of the logic-analyser suite (.sr): the zip of "version", "metadata" and float32 streams
    Wav,    // 32-bit float WAV, one channel per stream
    Csv,    // the settings as comment lines, then sample,time_s and one volts column per stream
    Json,   // the settings and the volts of each frame
};

std::optional<ExportFormat> ExportFormatNamed(const QString& name);

// The whole number of hertz a plan is written at where the format has no other (sr, WAV), and the
// exact rate of its time base; they differ for most slow time bases.
struct ExportRate {
    double exact = 0;
    unsigned long long whole = 0;
};
ExportRate ExportRateOf(int timeBase);

// What the export writes about its source.
struct ExportSource {
    QString name;                // the file exported, as given
    ExportRecordReader reader;   // the records of the plan's frames
};

// Writes plan as format to target through files (nothing appears at target before Commit). A
// capture's frame list (when, which address, which settings) goes to a side CSV "target.frames.csv"
// for sr, WAV and CSV, whose formats have no place for it; JSON carries it inline. Lines for the
// user (a rounded sample rate, padded channels) are added to notes.
FileResult WriteExport(ExportFormat format, const ExportPlan& plan, const ExportSource& source, const QString& target,
                       PendingFiles& files, std::vector<QString>& notes);
