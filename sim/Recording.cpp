// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/Recording.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace {
// Returned by Track for an address outside the table, so a caller always gets a reference to a
// live, empty vector.
const std::vector<Recording::Entry> kNoFrames;

// Count(1, "frame") gives "1 frame" and Count(3, "frame") gives "3 frames".
std::string Count(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// One decimal and a unit, as in "60.2 s".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}
} // namespace

bool Recording::Open(const std::string& path, std::string& error) {
    if (const FileResult opened = m_reader.Open(QString::fromStdString(path)); !opened.Ok()) {
        error = opened.error.toStdString();
        return false;
    }
    // Each stretch the reader passed over becomes one note.
    for (const QString& skipped : m_reader.Skipped())
        m_notes.push_back(skipped.toStdString());

    const auto& frames = m_reader.Frames();
    std::size_t referenceRecords = 0;
    std::size_t backwards = 0;
    std::size_t firstBackwardsOffset = 0;
    bool started = false;
    std::int64_t firstMs = 0;
    std::int64_t latestMs = 0;
    // Entry.index is i, the position among all of the capture's frames including reference
    // records, so Frame later reads back the very record listed here.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const CapturedFrame& frame = frames[i];
        // Records outside addresses 0..kAddressCount-1 are the reference trace: they join no track
        // and do not start the clock.
        if (frame.address < 0 || frame.address >= kAddressCount) {
            ++referenceRecords;
            continue;
        }
        // The first bus frame is time zero for every track.
        if (!started) {
            started = true;
            firstMs = latestMs = frame.timeMs;
        }
        // Times of 1000, 1500, 1200 and 1600 ms give 0, 0.5, 0.5 and 0.6 s, with one backwards
        // record at the third frame's offset.
        if (frame.timeMs < latestMs) {
            if (backwards++ == 0)
                firstBackwardsOffset = frame.offset;
        }
        // A clock set back must not send the replay back in time: such a frame follows the one before.
        latestMs = std::max(latestMs, frame.timeMs);
        const double seconds = static_cast<double>(latestMs - firstMs) / 1000.0;
        m_tracks[static_cast<std::size_t>(frame.address)].push_back({seconds, i});
        // Because latestMs never falls, the last value written is also the largest time.
        m_lastSeconds = seconds;
    }
    if (referenceRecords > 0)
        m_notes.push_back(Count(referenceRecords, "record") + " of the reference trace left out: " +
                          (referenceRecords == 1 ? "it was" : "they were") + " never sent on the bus");
    if (backwards > 0)
        m_notes.push_back(Count(backwards, "record") + (backwards == 1 ? " has" : " have") +
                          " an earlier time than the record before (the first at offset " +
                          std::to_string(firstBackwardsOffset) + "): served right after the one before");
    // Checked after the notes are built, so a capture of only reference records still keeps its
    // note while Open fails.
    if (FrameCount() == 0) {
        error = "the capture file holds no frames of a scope at addresses 0..3; there is nothing to replay";
        return false;
    }
    return true;
}

const std::vector<Recording::Entry>& Recording::Track(int address) const {
    if (address < 0 || address >= kAddressCount)
        return kNoFrames;
    return m_tracks[static_cast<std::size_t>(address)];
}

std::optional<DeviceFrame> Recording::Frame(const Entry& entry) const {
    // The record is read from the mapped file only now, when it is served.
    const ChannelRecord record = m_reader.Record(entry.index);
    // Any reader error means the bytes are gone; m_fault is mutable so this const call can keep
    // the reason for ReadFault.
    if (!m_reader.Error().isEmpty()) {
        m_fault = m_reader.Error().toStdString();
        return std::nullopt;
    }
    DeviceFrame frame;
    std::copy_n(record.bytes.begin(), kFrameSize, frame.bytes.begin());
    return frame;
}

std::size_t Recording::FrameCount() const {
    std::size_t count = 0;
    for (const auto& track : m_tracks)
        count += track.size();
    return count;
}

std::string Recording::Summary() const {
    std::vector<int> addresses;
    for (int address = 0; address < kAddressCount; ++address)
        if (!Track(address).empty())
            addresses.push_back(address);
    std::string list;
    // Addresses 0, 1 and 3 join as "0, 1 and 3", two addresses as "0 and 3", and one stands alone.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0)
            list += i + 1 == addresses.size() ? " and " : ", ";
        list += std::to_string(addresses[i]);
    }
    const std::size_t count = FrameCount();
    return Count(count, "frame") + " of address" +
           (addresses.size() == 1 ? "" : "es") + " " + list + " over " + Seconds(m_lastSeconds);
}
