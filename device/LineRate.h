// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// Watches how fast a port delivers bytes. A scope line carries at most 5760 bytes a second
// (57600 baud, ten bits a byte); a peer that delivers more, over a window of at least a second
// with a frame or two of slack for bytes a server held back, is no scope line and is named once.
class LineRate {
public:
    static constexpr double kLineBytesPerSecond = 5760.0;
    static constexpr std::int64_t kWindowMs = 1000;
    static constexpr std::size_t kSlackBytes = 1088;

    // Starts afresh, as after an open: nothing counted, nothing reported yet.
    void Reset();

    // Counts bytes delivered at nowMs (a steady clock). Returns the rate in bytes a second the
    // first time a window shows more than a scope line can carry; nothing afterwards.
    std::optional<double> Add(std::size_t bytes, std::int64_t nowMs);

    bool Reported() const { return m_reported; }

    // "the port delivers N kB/s, more than a scope line can"
    static QString Notice(double bytesPerSecond);

private:
    std::optional<std::int64_t> m_windowStart;
    std::size_t m_windowBytes = 0;
    bool m_reported = false;
};
