// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "storage/FrameCapture.h"
#include "storage/SignalFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What an export holds: channels (the records of a signal file, or the addresses of a capture),
// each a stream of frames of 512 samples, all at one time base. A file's records of different
// time bases become one plan each, since one file has one sample rate.

// One channel: a record of a signal file or an address of a capture.
struct ExportChannel {
    QString name;   // the signal name, or "record N" / "address A" where it has none; unique
    QString source; // "record N" or "address A"
};

// One frame of a channel, in the order of the file.
struct ExportFrame {
    std::size_t channel = 0;
    std::size_t item = 0;              // what the record reader is asked for
    std::optional<std::int64_t> timeMs; // when the frame was read (captures only)
};

// Reads item's record; nothing, with error set, when it cannot (a capture that changed).
using ExportRecordReader = std::function<std::optional<ChannelRecord>(std::size_t item, QString& error)>;

struct ExportPlan {
    int timeBase = 0;
    std::vector<ExportChannel> channels;
    std::vector<ExportFrame> frames;
    bool timed = false; // a capture: frames carry their times

    // Frame k of channel c starts at sample k × 512 of the channel's stream.
    std::size_t FramesOf(std::size_t channel) const;
    std::size_t LongestStream() const; // samples of the longest channel
};

// The plans of one export, one per time base, and what was left out on the way.
struct ExportPlans {
    QString error;              // nothing can be exported; the plans are empty
    std::vector<ExportPlan> plans;
    std::vector<QString> notes; // records or frames left out, one line each
};

// The records of a signal file: records[n] is called number n (names[n] where given, empty
// otherwise). only picks one record, which must hold samples with settings in the tables. Empty
// slots are left out silently, records with a time base or input range outside the tables with
// a note.
ExportPlans PlanRecordExport(const std::vector<ChannelRecord>& records, const std::vector<QString>& names,
                             std::optional<std::size_t> only);

// The frames of a capture, address by address in the order read (only picks one address). Reads
// each frame's header through reader; a capture without frames to export is an error.
ExportPlans PlanCaptureExport(const std::vector<CapturedFrame>& frames, const ExportRecordReader& reader,
                              std::optional<int> only);

// path for a plan of time base timeBase when there are several: "night.sr" gives "night-tb5.sr".
QString PathForTimeBase(const QString& path, int timeBase);
