// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ScopeBus.h"

#include "core/Protocol.h"

#include <algorithm>

namespace {
bool ValidAddress(int address) { return address >= 0 && address < kAddressCount; }
} // namespace

// Only the scope is replaced; the slot's faults and framesSent stay as they were.
bool ScopeBus::AddScope(int address, const SimScope& scope) {
    if (!ValidAddress(address))
        return false;
    m_slots[static_cast<std::size_t>(address)].scope = scope;
    return true;
}

void ScopeBus::RemoveScope(int address) {
    if (ValidAddress(address))
        m_slots[static_cast<std::size_t>(address)].scope.reset();
    // Command bytes then find no scope to route to until another request is answered.
    if (m_lastAnswered == address)
        m_lastAnswered = kNone;
}

SimScope* ScopeBus::Scope(int address) {
    if (!ValidAddress(address))
        return nullptr;
    auto& slot = m_slots[static_cast<std::size_t>(address)];
    // The pointer refers into the slot, so RemoveScope ends the object it points at.
    return slot.scope ? &*slot.scope : nullptr;
}

const SimScope* ScopeBus::Scope(int address) const {
    if (!ValidAddress(address))
        return nullptr;
    const auto& slot = m_slots[static_cast<std::size_t>(address)];
    return slot.scope ? &*slot.scope : nullptr;
}

void ScopeBus::SetFaults(int address, const ScopeFaults& faults) {
    if (ValidAddress(address))
        m_slots[static_cast<std::size_t>(address)].faults = faults;
}

ScopeFaults ScopeBus::Faults(int address) const {
    return ValidAddress(address) ? m_slots[static_cast<std::size_t>(address)].faults : ScopeFaults{};
}

int ScopeBus::FramesSent(int address) const {
    return ValidAddress(address) ? m_slots[static_cast<std::size_t>(address)].framesSent : 0;
}

bool ScopeBus::Answers(int address) const {
    if (!ValidAddress(address))
        return false;
    const auto& slot = m_slots[static_cast<std::size_t>(address)];
    if (!slot.scope || slot.faults.silent)
        return false;
    // With stopAfterFrames 3 the scope answers while framesSent is 0, 1 and 2 and is silent from
    // the fourth request on; 0 silences it from the start.
    return slot.faults.stopAfterFrames < 0 || slot.framesSent < slot.faults.stopAfterFrames;
}

void ScopeBus::Receive(std::uint8_t byte, double now) {
    // A new byte ends whatever answer was still under way.
    m_line.Clear();

    if (IsRequest(byte)) {
        const int address = RequestAddress(byte);
        if (Answers(address))
            SendFrame(address, now);
        return;
    }
    // A byte that is not a request goes only to the scope that answered last, and only while it
    // still answers.
    if (m_lastAnswered == kNone || !Answers(m_lastAnswered))
        return;
    auto& slot = m_slots[static_cast<std::size_t>(m_lastAnswered)];
    bool known = false;
    // Under ignoreTriggerCommands a sync-mode command counts as known and gets an answer, but
    // HandleCommand is skipped, so the mode stays unchanged.
    if (IsSyncModeCommand(byte) && slot.faults.ignoreTriggerCommands)
        known = true;
    else
        known = slot.scope->HandleCommand(byte);
    // A byte the scope does not know gets no answer.
    if (known)
        SendFrame(m_lastAnswered, now);
}

void ScopeBus::SendFrame(int address, double now) {
    auto& slot = m_slots[static_cast<std::size_t>(address)];
    const DeviceFrame frame = slot.scope->Frame(now);
    // A negative frameLength sends nothing; 543 sends the frame cut by one byte, and 545 sends all
    // 544 bytes plus one zero byte.
    const auto length = static_cast<std::size_t>(std::max(slot.faults.frameLength, 0));
    std::vector<std::uint8_t> bytes(frame.bytes.begin(), frame.bytes.begin() + std::min(length, kFrameSize));
    while (bytes.size() < length)
        bytes.push_back(0);
    // Counted even when the length is 0, so stopAfterFrames also counts empty answers.
    ++slot.framesSent;
    m_lastAnswered = address;
    // A negative delay is treated as none.
    m_line.Queue(bytes, now + std::max(slot.faults.answerDelaySeconds, 0.0));
}

void ScopeBus::InjectGarbage(std::size_t count, double now) {
    std::vector<std::uint8_t> bytes(count);
    // Three shift-xor steps on m_noise give a sequence fixed by its starting value, so the same
    // noise comes out on every run.
    for (auto& byte : bytes) {
        m_noise ^= m_noise << 13;
        m_noise ^= m_noise >> 17;
        m_noise ^= m_noise << 5;
        byte = static_cast<std::uint8_t>(m_noise & 0xFF);
    }
    // Queued behind any answer still being sent; the next Receive clears both.
    m_line.Queue(bytes, now);
}
