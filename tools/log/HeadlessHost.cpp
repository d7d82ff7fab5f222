// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/log/HeadlessHost.h"

#include "device/Poller.h"

namespace {
// Only addresses 0 to 3 index the two four-element flag arrays; the setters ignore any other
// address, and AddressEnabled reads it as disabled.
bool IsAddress(int address) { return address >= 0 && address < 4; }
} // namespace

// The tick runs on every timeout of the precise timer. The first interval is kFirstTickMs until
// SetTimerInterval changes it, and nothing fires before SetTimerEnabled(true).
HeadlessHost::HeadlessHost(std::function<void()> tick) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kFirstTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
}

void HeadlessHost::SetTimerEnabled(bool enabled) {
    // Returning when the timer is already in the wanted state keeps start() from restarting a
    // running timer, which would push its next tick back by a full interval.
    if (enabled == m_timer.isActive())
        return;
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

void HeadlessHost::SetAddressButtonEnabled(int address, bool enabled) {
    if (IsAddress(address))
        m_enabled[static_cast<std::size_t>(address)] = enabled;
}

void HeadlessHost::SetAddressButtonDown(int address, bool down) {
    if (IsAddress(address))
        m_down[static_cast<std::size_t>(address)] = down;
}

bool HeadlessHost::AddressEnabled(int address) const {
    return IsAddress(address) && m_enabled[static_cast<std::size_t>(address)];
}

void HeadlessHost::ReportPortFailure(const QString& text) {
    if (onPortFailure)
        onPortFailure(text);
}

void HeadlessHost::FrameStored(int slot) {
    if (onFrameStored)
        onFrameStored(slot);
}
