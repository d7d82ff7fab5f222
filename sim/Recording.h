// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "storage/FrameCapture.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A frame capture file opened for replaying: the frames of each bus address in the order they
// were taken, with their times from the first frame of the file. The file stays mapped and a
// frame is read only when it is served, so a long recording costs 16 bytes of memory a frame.
class Recording {
public:
    struct Entry {
        double seconds = 0.0;  // from the first replayed frame of the file, never going back
        std::size_t index = 0; // into the capture's frames
    };

    // Opens path; false with a reason when the file cannot be read, is not a capture file or
    // holds no frame of a scope at addresses 0..3.
    [[nodiscard]] bool Open(const std::string& path, std::string& error);

    // The frames of one address in order; empty for an address the capture does not hold.
    const std::vector<Entry>& Track(int address) const;
    // The 544 bytes the scope sent for entry; nothing when the file no longer holds them (it
    // shrank or changed while replayed), and ReadFault() then says why.
    std::optional<DeviceFrame> Frame(const Entry& entry) const;
    const std::string& ReadFault() const { return m_fault; }

    std::size_t FrameCount() const;
    // The time of the last frame from the first.
    double LastSeconds() const { return m_lastSeconds; }
    // What was found but will not be replayed, one line each: damaged stretches of the file,
    // reference records (they were never on the bus), time stamps that go back.
    const std::vector<std::string>& Notes() const { return m_notes; }
    // For example "1200 frames of addresses 0, 1 and 3 over 60.2 s".
    std::string Summary() const;

private:
    CaptureReader m_reader;
    std::array<std::vector<Entry>, kAddressCount> m_tracks{};
    double m_lastSeconds = 0.0;
    std::vector<std::string> m_notes;
    mutable std::string m_fault;
};
