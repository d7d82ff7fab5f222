// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "storage/SignalFile.h"

#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// What a signal file holds, as the tool reads it.
struct SigContents {
    enum class Kind { Single, AllSignals };
    Kind kind = Kind::Single;
    qint64 size = 0;
    std::vector<ChannelRecord> records; // one for a single file, four for an all-signals file
    SignalNameList names{};             // names 0..3 of an all-signals file
    std::vector<std::size_t> numbers;   // what measure and csv call each record; its index when empty

    std::size_t NumberOf(std::size_t index) const { return index < numbers.size() ? numbers[index] : index; }
};

// Reads path with the panel's loaders. The kind goes by size: 1024 bytes is a single file,
// 4096 or more an all-signals file; any other size is refused unless asSingle, which reads the
// first 1024 bytes of any file that has them, as "Load Signal" does. A file of 4096 bytes or
// more none of whose four records has a known time base or input range is refused too. On failure error holds the
// text to show (the file layer's texts with their full stop).
std::optional<SigContents> ReadSigFile(const QString& path, bool asSingle, QString& error);

// "time base ...; input range ...; trigger ...; coupling ..." of one record.
std::string SettingsText(const ChannelRecord& record);

// One line for the kind, then one line per record: index, present or empty, time base, input
// range, trigger mode, coupling and, for an all-signals file, the name.
std::string InfoText(const SigContents& contents);

// One line "N\tT\tf\tUavg\tUrms\tUpp" per present record, N its index in the file.
std::string MeasureText(const SigContents& contents);
// That line for one record called number.
std::string MeasureLine(std::size_t number, const ChannelRecord& record);

// "record,index,time_s,volts" and one row per sample of each present record; a column whose
// table has no entry for the record's TimeBase or InputRange is left empty.
std::string CsvText(const SigContents& contents);
// The parts of CsvText: the header line, and the rows of one record called number, so that a
// long capture is written a frame at a time.
std::string CsvHeader();
std::string CsvRows(std::size_t number, const ChannelRecord& record);

// The left part of the main window (419 x 294) as the window paints it: a single file as the
// shown reference trace, an all-signals file in slots 0..3 with its names.
QImage ScreenImage(const SigContents& contents, bool showScales, bool showMse, int selected);
