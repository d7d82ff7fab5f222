// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "core/UtcTime.h" // the rows' time column
#include "measure/MeasureSignal.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The measurement log: one CSV row per frame taken, the same for zorvel-log and zorvel-panel --log.
inline constexpr std::string_view kMeasurementHeader =
    "time_utc,address,name,time_base,input_range,T_s,f_Hz,Uavg_V,Urms_V,Upp_V";

// A field as CSV needs it: quoted, with quotes doubled, when it holds a comma, a quote or a
// line break; as it stands otherwise.
std::string CsvField(std::string_view text);

// A value with enough digits to read back as the same double ("%.17g", "." whatever the
// locale); an empty field where there is no value.
std::string CsvNumber(const std::optional<double>& value);

// The row of one frame, with its line end: the time it was read, its address, the signal name,
// the labels of its time base and input range, and the five measurements.
std::string MeasurementRow(std::int64_t msSinceEpoch, int address, const QString& name, const ChannelRecord& record);
// The same from measurements already made.
std::string MeasurementRow(std::int64_t msSinceEpoch, int address, const QString& name, const ChannelRecord& record,
                           const MeasureValues& values);

// The row that marks a lost port: only the time and "gap".
std::string GapRow(std::int64_t msSinceEpoch);
