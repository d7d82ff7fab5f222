// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/RecordedBus.h"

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
    if (!(m_pace.speed >= 0.0))
        m_pace.speed = 0.0;
}

void RecordedBus::Note(double now, const std::string& text) const {
    if (m_notes)
        m_notes(now, text);
}

void RecordedBus::Receive(std::uint8_t byte, double now) {
    Settle(now);
    // A new byte ends whatever answer was still under way, as on the live line; a frame cut short
    // was not served.
    m_line.Clear();
    m_inFlight.reset();
    if (m_ended)
        return;
    if (m_allServedAt) {
        // The panel has moved on past the last frame.
        Finish(now);
        if (m_ended)
            return;
    }
    if (IsRequest(byte)) {
        const int address = RequestAddress(byte);
        m_asked[static_cast<std::size_t>(address)] = true;
        if (StalledOnlyOnServed() && now - m_lastServeTime >= kStallSeconds) {
            Finish(now);
            if (m_ended)
                return;
        }
        Serve(address, now);
        return;
    }
    if (!IsKnownCommand(byte)) {
        Note(now, "byte " + Hex(byte) + " is no command of the scopes: not answered");
        return;
    }
    if (m_lastAnswered < 0) {
        Note(now, "command " + Hex(byte) + " heard before any scope answered: not answered");
        return;
    }
    Note(now, "command " + Hex(byte) + " for address " + std::to_string(m_lastAnswered) +
                  " heard, not obeyed: a recording cannot change");
    Serve(m_lastAnswered, now);
}

void RecordedBus::Serve(int address, double now) {
    const auto& track = m_recording->Track(address);
    const std::size_t index = m_next[static_cast<std::size_t>(address)];
    if (index >= track.size())
        return; // nothing of this address, or all of it served
    double start = now;
    if (Paced()) {
        if (!m_clockStart)
            m_clockStart = now;
        start = std::max(now, *m_clockStart + track[index].seconds / m_pace.speed);
    }
    const std::optional<DeviceFrame> frame = m_recording->Frame(track[index]);
    if (!frame) {
        // The file shrank or changed under the replay: it ends here, even with loop.
        Note(now, "the recording can no longer be read: " + m_recording->ReadFault());
        m_pace.loop = false;
        Finish(now);
        return;
    }
    m_line.Queue(frame->bytes, start);
    m_inFlight = InFlight{address, index, m_line.LastDueTime().value_or(start)};
    m_lastAnswered = address;
}

void RecordedBus::Settle(double now) {
    if (!m_inFlight || now < m_inFlight->lastByteDue)
        return;
    const InFlight served = *m_inFlight;
    m_inFlight.reset();
    m_next[static_cast<std::size_t>(served.address)] = served.index + 1;
    m_lastServeTime = served.lastByteDue;
    ++m_framesServed;
    if (AllServed())
        m_allServedAt = served.lastByteDue;
}

bool RecordedBus::Exhausted(int address) const {
    return m_next[static_cast<std::size_t>(address)] >= m_recording->Track(address).size();
}

bool RecordedBus::AllServed() const {
    for (int address = 0; address < kAddressCount; ++address)
        if (!Exhausted(address))
            return false;
    return true;
}

// True when something was served and every address the panel asks for has served its last frame:
// an address it never asks for (one its search missed) cannot hold the end back for ever.
bool RecordedBus::StalledOnlyOnServed() const {
    if (m_framesServed == 0 || m_inFlight)
        return false;
    for (int address = 0; address < kAddressCount; ++address)
        if (m_asked[static_cast<std::size_t>(address)] && !Exhausted(address))
            return false;
    return true;
}

// When the recording ends unless the panel acts first.
std::optional<double> RecordedBus::EndTime() const {
    if (m_ended)
        return std::nullopt;
    if (m_allServedAt)
        return *m_allServedAt + kEndGraceSeconds;
    if (StalledOnlyOnServed())
        return m_lastServeTime + kStallSeconds;
    return std::nullopt;
}

std::vector<std::uint8_t> RecordedBus::TakeDue(double now) {
    std::vector<std::uint8_t> out = m_line.TakeDue(now);
    Settle(now);
    if (const auto end = EndTime(); end && now >= *end && !m_line.Sending())
        Finish(now);
    return out;
}

std::optional<double> RecordedBus::NextDueTime() const {
    auto due = m_line.NextDueTime();
    if (!due && m_inFlight)
        due = m_inFlight->lastByteDue;
    const auto end = EndTime();
    if (due && end)
        return std::min(*due, *end);
    return due ? due : end;
}

void RecordedBus::Finish(double now) {
    if (!m_pace.loop) {
        m_ended = true;
        m_line.Clear();
        Note(now, "the recording ended after " + std::to_string(m_framesServed) + " frames served");
        return;
    }
    m_next = {};
    m_asked = {};
    m_inFlight.reset();
    m_clockStart.reset();
    m_allServedAt.reset();
    m_lastServeTime = now;
    ++m_rounds;
    Note(now, "the recording starts again (round " + std::to_string(m_rounds + 1) + ")");
}
