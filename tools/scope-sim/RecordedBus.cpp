// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/scope-sim/RecordedBus.h"

#include "core/Protocol.h"

#include <algorithm>
#include <cstdio>

namespace {
std::string Hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}
} // namespace

RecordedBus::RecordedBus(std::shared_ptr<const Recording> recording, ReplayPace pace)
    : m_recording(std::move(recording)), m_pace(pace) {
    // The negated test also catches NaN, since every comparison with NaN is false, so a negative
    // or NaN speed becomes 0, the unpaced mode in which Paced() is false.
    if (!(m_pace.speed >= 0.0))
        m_pace.speed = 0.0;
}

void RecordedBus::Note(double now, const std::string& text) const {
    if (m_notes)
        m_notes(now, text);
}

void RecordedBus::Receive(std::uint8_t byte, double now) {
    // A new byte ends whatever answer was still under way, as on the live line.
    m_line.Clear();
    // Clearing comes first, so an ended recording also drops anything still queued, and every
    // later byte goes unanswered.
    if (m_ended)
        return;
    // m_allServedAt is set once the last frame of the last address has been queued. Any byte after
    // that means the panel moved on. Finish either ends the recording or, with loop, resets it so
    // that this same byte is served as the first request of the new round.
    if (m_allServedAt) {
        // The panel has moved on past the last frame.
        Finish(now);
        if (m_ended)
            return;
    }
    if (IsRequest(byte)) {
        const int address = RequestAddress(byte);
        // Only the unpaced mode needs this test; paced playback ends through EndTime instead.
        // Example: the last frame went out at 10.0 s and the panel asks the same exhausted address
        // again at 12.1 s, so 2.1 ≥ 2.0 and the recording finishes.
        if (!Paced() && Exhausted(address) && !m_recording->Track(address).empty() &&
            now - m_lastServeTime >= kStallSeconds) {
            // Only what is no longer there has been asked for a while.
            Finish(now);
            if (m_ended)
                return;
        }
        Serve(address, now, false);
        return;
    }
    if (!IsKnownCommand(byte)) {
        Note(now, "byte " + Hex(byte) + " is no command of the scopes: not answered");
        return;
    }
    // With no scope answered yet there is no address to attribute the command to.
    if (m_lastAnswered < 0) {
        Note(now, "command " + Hex(byte) + " heard before any scope answered: not answered");
        return;
    }
    Note(now, "command " + Hex(byte) + " for address " + std::to_string(m_lastAnswered) +
                  " heard, not obeyed: a recording cannot change");
    // onlyNew makes a command yield a frame only when it differs from the one this address showed
    // last.
    Serve(m_lastAnswered, now, true);
}

// Paced: the clock starts at the first request of any address, and recorded time is elapsed
// seconds times speed. The index only moves forward, to the newest entry whose time has come, so
// repeated requests resend the same entry until the next is due. Example: speed 2, a request 3 s
// after the first gives 6 s; with entries at 0, 2.5, 5 and 7.5 s the index stops at 2, the 5 s
// frame.
void RecordedBus::Serve(int address, double now, bool onlyNew) {
    const auto& track = m_recording->Track(address);
    if (track.empty())
        return;
    const auto slot = static_cast<std::size_t>(address);
    std::size_t index = m_next[slot];
    if (Paced()) {
        if (!m_clockStart)
            m_clockStart = now;
        const double recorded = (now - *m_clockStart) * m_pace.speed;
        while (index + 1 < track.size() && track[index + 1].seconds <= recorded)
            ++index;
        m_next[slot] = index;
    } else {
        // Unpaced: once the index has passed the end, the address stays silent for the rest of the
        // round.
        if (index >= track.size())
            return; // all of this address's frames are served
        m_next[slot] = index + 1;
    }
    // A command that would only repeat the shown entry gets nothing, and the panel runs into its
    // timeout.
    if (onlyNew && m_shown[slot] == index)
        return;
    m_shown[slot] = index;
    // A paced address counts as exhausted as soon as its last entry is served, even if it is asked
    // again later.
    if (index + 1 == track.size())
        m_lastServed[slot] = true;
    const DeviceFrame frame = m_recording->Frame(track[index]);
    m_line.Queue(frame.bytes, now);
    m_lastAnswered = address;
    m_lastServeTime = now;
    ++m_framesServed;
    // The end is reckoned from the time one whole frame takes on the line, counted from now, as
    // the moment its last byte leaves.
    if (AllServed())
        m_allServedAt = now + static_cast<double>(kFrameSize) * AnswerQueue::kByteSeconds;
}

bool RecordedBus::Exhausted(int address) const {
    const auto slot = static_cast<std::size_t>(address);
    // An address with no frames counts as exhausted, so AllServed waits only for the addresses the
    // recording holds.
    return m_recording->Track(address).empty() || m_lastServed[slot];
}

bool RecordedBus::AllServed() const {
    for (int address = 0; address < kAddressCount; ++address)
        if (!Exhausted(address))
            return false;
    return true;
}

// When the recording ends unless the panel acts first.
std::optional<double> RecordedBus::EndTime() const {
    if (m_ended)
        return std::nullopt;
    if (m_allServedAt)
        return *m_allServedAt + kEndGraceSeconds;
    // Speed is above 0 here, so the division is defined. Example: clock start 1.0 s, last recorded
    // time 60 s, speed 2 gives 1 + 30 + 2 = 33 s.
    if (Paced() && m_clockStart)
        return *m_clockStart + m_recording->LastSeconds() / m_pace.speed + kStallSeconds;
    return std::nullopt;
}

std::vector<std::uint8_t> RecordedBus::TakeDue(double now) {
    std::vector<std::uint8_t> out = m_line.TakeDue(now);
    // Finish waits until the queue stops sending, so the last frame is not cut short. After the
    // end, EndTime is empty and this test does not fire again.
    if (const auto end = EndTime(); end && now >= *end && !m_line.Sending())
        Finish(now);
    return out;
}

std::optional<double> RecordedBus::NextDueTime() const {
    const auto due = m_line.NextDueTime();
    const auto end = EndTime();
    // Merging in the end time lets the server wake for the end even when no byte is pending.
    if (due && end)
        return std::min(*due, *end);
    return due ? due : end;
}

void RecordedBus::Finish(double now) {
    // Without loop the recording ends for good and queued bytes are dropped.
    if (!m_pace.loop) {
        m_ended = true;
        m_line.Clear();
        Note(now, "the recording ended after " + std::to_string(m_framesServed) + " frames served");
        return;
    }
    // Loop resets per-address progress and the paced clock, so the next request starts a fresh
    // clock. Resetting m_lastServeTime restarts the stall timer, while m_framesServed keeps
    // counting across rounds.
    m_next = {};
    m_lastServed = {};
    m_shown = {};
    m_clockStart.reset();
    m_allServedAt.reset();
    m_lastServeTime = now;
    ++m_rounds;
    Note(now, "the recording starts again (round " + std::to_string(m_rounds + 1) + ")");
}
