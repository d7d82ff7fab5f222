// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "measure/MeasureSignal.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The measurement message of one frame: the fields of its CSV row as one JSON object,
// {"time_utc", "address", "name", "time_base", "input_range", "T_s", "f_Hz", "Uavg_V", "Urms_V",
// "Upp_V"}, the numbers the same doubles as the row's (written shortest, read back exactly), null
// where the row's field is empty.
QByteArray MeasurementMessage(std::int64_t msSinceEpoch, int address, const QString& name,
                              const ChannelRecord& record);
QByteArray MeasurementMessage(std::int64_t msSinceEpoch, int address, const QString& name,
                              const ChannelRecord& record, const MeasureValues& values);

// The message that marks a lost port: {"time_utc": ...}.
QByteArray GapMessage(std::int64_t msSinceEpoch);
