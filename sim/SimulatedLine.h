// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// What the pseudo-terminal server serves: the far end of a 57600-baud line. Bytes from the
// panel go in with the time they arrived; answer bytes come out no earlier than the line could
// carry them. Pure: time is passed in (seconds on any steady clock), so tests need no sleeping.
class SimulatedLine {
public:
    virtual ~SimulatedLine() = default;

    // Takes one byte from the panel.
    virtual void Receive(std::uint8_t byte, double now) = 0;
    // The answer bytes whose last bit has left the line by now, in order; they leave the queue.
    virtual std::vector<std::uint8_t> TakeDue(double now) = 0;
    // When the line next wants TakeDue called: a queued byte falls due, or the line changes
    // by itself then; nothing while it only waits for the panel.
    virtual std::optional<double> NextDueTime() const = 0;
    // True once the line has nothing more to say, ever: the server then stops serving it.
    virtual bool Ended() const { return false; }

protected:
    SimulatedLine() = default;
    SimulatedLine(const SimulatedLine&) = default;
    SimulatedLine& operator=(const SimulatedLine&) = default;
    SimulatedLine(SimulatedLine&&) = default;
    SimulatedLine& operator=(SimulatedLine&&) = default;
};
