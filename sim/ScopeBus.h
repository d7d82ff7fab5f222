// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/AnswerQueue.h"
#include "sim/SimScope.h"
#include "sim/SimulatedLine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Misbehaviour of one simulated scope, for testing the panel's failure handling.
struct ScopeFaults {
    bool silent = false;                 // present on the bus but never answers
    int frameLength = 544;               // bytes sent per answer: 543 cuts the last, 545 adds one
    int stopAfterFrames = -1;            // answers this many times, then falls silent; -1 never
    double answerDelaySeconds = 0.0;     // quiet time between the byte and the first answer byte
    bool ignoreTriggerCommands = false;  // answers trigger-mode commands without taking the mode
};

// Up to four scopes sharing one line at 57600 baud, 8N1. Bytes from the panel go in with the
// time they arrived; answer bytes come out no earlier than the line could carry them. Pure:
// time is passed in (seconds on any steady clock).
class ScopeBus final : public SimulatedLine {
public:
    static constexpr double kByteSeconds = AnswerQueue::kByteSeconds;
    static constexpr int kNone = -1;

    // Puts a scope at address 0..3, replacing any there; false for another address.
    bool AddScope(int address, const SimScope& scope);
    void RemoveScope(int address);
    SimScope* Scope(int address);
    const SimScope* Scope(int address) const;

    void SetFaults(int address, const ScopeFaults& faults);
    ScopeFaults Faults(int address) const;

    // Takes one byte from the panel. A request (address or address + 16) is answered with that
    // scope's frame; any other byte is a command for the scope that answered last, which
    // answers it with a new frame if it knows the byte. Whatever was still being sent stops.
    void Receive(std::uint8_t byte, double now) override;

    // Appends count bytes of line noise to what is being sent, starting now at the earliest.
    void InjectGarbage(std::size_t count, double now);

    // The answer bytes whose last bit has left the line by now, in order; they leave the queue.
    std::vector<std::uint8_t> TakeDue(double now) override { return m_line.TakeDue(now); }
    // When the next queued byte is due; nothing when the line is idle.
    std::optional<double> NextDueTime() const override { return m_line.NextDueTime(); }
    bool Sending() const { return m_line.Sending(); }

    // The address whose frame went out last, kNone before any answer.
    int LastAnswered() const { return m_lastAnswered; }
    // How many answers a scope has started.
    int FramesSent(int address) const;

private:
    struct Slot {
        std::optional<SimScope> scope;
        ScopeFaults faults;
        int framesSent = 0;
    };

    bool Answers(int address) const;
    void SendFrame(int address, double now);

    std::array<Slot, 4> m_slots{};
    AnswerQueue m_line;
    int m_lastAnswered = kNone;
    std::uint32_t m_noise = 0x2545F491u;
};
