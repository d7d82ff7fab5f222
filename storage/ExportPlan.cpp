// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ExportPlan.h"

#include "core/Protocol.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

// A record whose samples cannot be given in volts and seconds: the reason, or nothing.
std::optional<QString> Unusable(const ChannelRecord& record) {
    // Checks run in this order and the first failure gives the reason, so an empty record is
    // reported as empty even if its setting bytes are also out of range.
    if (!record.IsPresent())
        return QStringLiteral("is empty: it holds no samples");
    if (record.TimeBase() >= kTimeBaseCount)
        return QStringLiteral("has the time base byte %1, which no time base has").arg(record.TimeBase());
    if (record.InputRange() >= kInputRangeCount)
        return QStringLiteral("has the input range byte %1, which no input range has").arg(record.InputRange());
    return std::nullopt;
}

// The plans of the channels used, one per time base in the order first met.
struct PlanBuilder {
    // The map keeps plans sorted by time base, so this list is what keeps them in the order their
    // first record or frame was met.
    std::vector<int> order;
    std::map<int, ExportPlan> byTimeBase;
    std::map<std::pair<int, std::size_t>, std::size_t> channelIndex; // (time base, channel) -> index in its plan

    // A (time base, channel) pair gets the next index in its plan's channel list when first seen,
    // and later frames of the same pair reuse it; for example, frames of addresses 2, 0, 2 at one
    // time base get channel indices 0, 1, 0.
    void Add(int timeBase, std::size_t channel, const ExportChannel& description, ExportFrame frame) {
        auto [plan, added] = byTimeBase.try_emplace(timeBase);
        if (added) {
            order.push_back(timeBase);
            plan->second.timeBase = timeBase;
        }
        auto [index, first] = channelIndex.try_emplace({timeBase, channel}, plan->second.channels.size());
        if (first)
            plan->second.channels.push_back(description);
        // Whatever channel the caller put into frame is replaced by the index within this plan.
        frame.channel = index->second;
        plan->second.frames.push_back(frame);
    }

    // Plans are moved out of the builder, so it must be called once, after the last Add.
    std::vector<ExportPlan> Take(bool timed) {
        std::vector<ExportPlan> plans;
        for (int timeBase : order) {
            plans.push_back(std::move(byTimeBase[timeBase]));
            plans.back().timed = timed;
        }
        return plans;
    }
};

} // namespace

std::size_t ExportPlan::FramesOf(std::size_t channel) const {
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [&](const ExportFrame& frame) { return frame.channel == channel; }));
}

// Counts each channel's frames and multiplies the largest count by kSampleCount; for example,
// channels of 3 and 1 frames give 3 × kSampleCount samples.
std::size_t ExportPlan::LongestStream() const {
    std::size_t longest = 0;
    for (std::size_t c = 0; c < channels.size(); ++c)
        longest = std::max(longest, FramesOf(c));
    return longest * kSampleCount;
}

ExportPlans PlanRecordExport(const std::vector<ChannelRecord>& records, const std::vector<QString>& names,
                             std::optional<std::size_t> only) {
    ExportPlans result;
    if (only && *only >= records.size()) {
        result.error = records.size() == 1
                           ? QStringLiteral("there is no record %1: a single signal file holds record 0 only").arg(*only)
                           : QStringLiteral("there is no record %1: the file holds records 0..%2")
                                 .arg(*only)
                                 .arg(records.size() - 1);
        return result;
    }
    PlanBuilder builder;
    std::vector<QString> used;
    for (std::size_t n = 0; n < records.size(); ++n) {
        if (only && n != *only)
            continue;
        const ChannelRecord& record = records[n];
        if (const auto reason = Unusable(record)) {
            if (only)
                result.error = QStringLiteral("record %1 %2").arg(n).arg(*reason);
            else if (record.IsPresent())
                result.notes.push_back(QStringLiteral("record %1 %2; it is left out").arg(n).arg(*reason));
            continue;
        }
        ExportChannel channel;
        channel.source = QStringLiteral("record %1").arg(n);
        // A missing or whitespace-only name falls back to "record N".
        channel.name = n < names.size() && !names[n].trimmed().isEmpty() ? names[n] : channel.source;
        // Two records of the same name would be one channel to a reader that goes by name.
        if (std::find(used.begin(), used.end(), channel.name) != used.end())
            channel.name += QStringLiteral(" (%1)").arg(channel.source);
        used.push_back(channel.name);
        // The record number is both the channel and the item, so each record is a channel of
        // exactly one frame.
        builder.Add(record.TimeBase(), n, channel, ExportFrame{0, n, std::nullopt});
    }
    result.plans = builder.Take(false);
    if (result.plans.empty() && result.error.isEmpty())
        result.error = QStringLiteral("no record holds samples to export");
    return result;
}

// The channel key is the address, so all frames of one address at one time base form one channel,
// and an address seen at two time bases appears in two plans.
ExportPlans PlanCaptureExport(const std::vector<CapturedFrame>& frames, const ExportRecordReader& reader,
                              std::optional<int> only) {
    ExportPlans result;
    PlanBuilder builder;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const CapturedFrame& frame = frames[k];
        if (only && frame.address != *only)
            continue;
        QString error;
        const std::optional<ChannelRecord> record = reader(k, error);
        // A failed read ends the whole export with no plans, though notes gathered so far are
        // kept.
        if (!record) {
            result.error = error;
            result.plans.clear();
            return result;
        }
        if (const auto reason = Unusable(*record)) {
            result.notes.push_back(QStringLiteral("frame %1 %2; it is left out").arg(k).arg(*reason));
            continue;
        }
        const QString source = frame.address == kReferenceSlot ? QStringLiteral("reference")
                                                               : QStringLiteral("address %1").arg(frame.address);
        // Name and source are the same text, since a capture carries no signal names.
        builder.Add(record->TimeBase(), static_cast<std::size_t>(frame.address), ExportChannel{source, source},
                    ExportFrame{0, k, frame.timeMs});
    }
    result.plans = builder.Take(true);
    if (result.plans.empty())
        result.error = only ? QStringLiteral("no frame of address %1 holds samples to export").arg(*only)
                            : QStringLiteral("no frame holds samples to export");
    return result;
}

// QFileInfo splits off only the last suffix: "night.sr" with 5 gives "night-tb5.sr",
// "night.tar.gz" gives "night.tar-tb5.gz", and "log" gives "log-tb5".
QString PathForTimeBase(const QString& path, int timeBase) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    const QString name = stem + QStringLiteral("-tb%1").arg(timeBase) + (suffix.isEmpty() ? QString() : "." + suffix);
    const QString folder = QFileInfo(path).path();
    // A bare file name is returned bare, since QFileInfo::path() would put "./" in front of it.
    return path.contains('/') ? folder + '/' + name : name;
}
