// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimulatedPort.h"

#include <algorithm>
#include <chrono>

// When no clock is given, the default counts seconds on the steady clock from the moment these
// scopes are built, so Now starts near 0 for each SimulatedScopes.
SimulatedScopes::SimulatedScopes(std::unique_ptr<SimulatedLine> line, Clock clock)
    : m_line(std::move(line)), m_clock(std::move(clock)) {
    if (!m_clock) {
        const auto start = std::chrono::steady_clock::now();
        m_clock = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    }
}

bool SimulatedScopes::CheckEnded() {
    if (!m_line->Ended())
        return false;
    // m_endTold lets the handler run at most once, however many port operations find the line
    // ended; every later call still returns true.
    if (!m_endTold) {
        m_endTold = true;
        if (m_onEnd)
            m_onEnd();
    }
    return true;
}

SimulatedPort::SimulatedPort(std::shared_ptr<SimulatedScopes> scopes) : m_scopes(std::move(scopes)) {}

bool SimulatedPort::OpenPort() {
    // The buffer is emptied even when the open then fails, so bytes pulled before an earlier close
    // never reach a reopened port.
    m_received.clear();
    if (!m_scopes) {
        // A reason set with SetFailure takes the place of the generic text that names the port.
        m_error = m_failure.isEmpty() ? QStringLiteral("no simulated scopes stand behind %1").arg(m_name) : m_failure;
        return false;
    }
    m_error.clear();
    m_open = true;
    return true;
}

bool SimulatedPort::Usable() {
    if (m_open)
        return true;
    m_error = QStringLiteral("The port %1 is not open").arg(m_name);
    return false;
}

void SimulatedPort::Pull() {
    // TakeDue removes what it returns, so each due byte reaches only the port that pulled it. It
    // becomes readable at the first port call after its due time.
    const std::vector<std::uint8_t> due = m_scopes->Line().TakeDue(m_scopes->Now());
    m_received.insert(m_received.end(), due.begin(), due.end());
    // This check runs after every pull, so the end handler fires from inside whichever port
    // operation first sees the line ended.
    m_scopes->CheckEnded();
}

bool SimulatedPort::DiscardBuffers() {
    if (!Usable())
        return false;
    // Pulling first drops the bytes already due as well as those already buffered; bytes not yet
    // due stay queued on the line.
    Pull();
    m_received.clear();
    return true;
}

std::optional<int> SimulatedPort::BytesWaiting() {
    if (!Usable())
        return std::nullopt;
    Pull();
    return static_cast<int>(m_received.size());
}

bool SimulatedPort::SendByte(std::uint8_t value) {
    if (!Usable())
        return false;
    // What was due before this byte arrived is already on its way in.
    Pull();
    m_scopes->Line().Receive(value, m_scopes->Now());
    return true;
}

std::optional<int> SimulatedPort::ReadBytes(std::uint8_t* buffer, int count) {
    if (!Usable())
        return std::nullopt;
    // No pull happens here: only bytes that an earlier BytesWaiting, SendByte or DiscardBuffers
    // moved in can be read. A negative count clamps to 0, and a count of 10 with 4 bytes buffered
    // copies and returns 4.
    const auto taken = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(m_received.size())));
    std::copy_n(m_received.begin(), taken, buffer);
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(taken));
    return static_cast<int>(taken);
}

void SimulatedPort::ClosePort() {
    // The shared scopes are kept, so reopening continues on the same line.
    m_open = false;
    m_received.clear();
}
