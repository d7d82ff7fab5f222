// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The answer bytes under way on a 57600-baud 8N1 line: each byte is due when its last bit has
// left, one byte time after the one before it, so a frame of 544 bytes takes about 94 ms.
class AnswerQueue {
public:
    static constexpr double kByteSeconds = 10.0 / 57600.0; // start bit, 8 data bits, stop bit

    // Queues bytes behind whatever is still being sent, the first leaving no earlier than start.
    void Queue(std::span<const std::uint8_t> bytes, double start);
    // Drops everything not yet sent: a new byte from the panel ends the answer under way.
    void Clear();

    // The bytes due by now, in order; they leave the queue.
    std::vector<std::uint8_t> TakeDue(double now);
    // When the next byte is due; nothing when the line is idle.
    std::optional<double> NextDueTime() const;
    bool Sending() const { return m_sent < m_bytes.size(); }
    // When the last queued byte is due; nothing when the line is idle.
    std::optional<double> LastDueTime() const {
        return Sending() ? std::optional<double>(m_due.back()) : std::nullopt;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<double> m_due;
    std::size_t m_sent = 0;
};
