// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/PollSession.h"

#include "device/Poller.h"
#include "device/SerialPort.h"
#include "panel/Commands.h"

#include <QDateTime>

#include <algorithm>

namespace {
bool IsAddress(int address) { return address >= 0 && address < kAddressCount; }
std::size_t Index(int address) { return static_cast<std::size_t>(address); }
bool IsSearchStep(PollStep step) { return step >= PollStep::SearchAnswer0 && step <= PollStep::SearchAnswer3; }
} // namespace

PollSession::PollSession(SerialPort& port, Clock clock) : m_port(port), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kFirstTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

PollSession::~PollSession() = default;

void PollSession::Subscribe(SessionSubscriber& subscriber) {
    if (std::find(m_subscribers.begin(), m_subscribers.end(), &subscriber) == m_subscribers.end())
        m_subscribers.push_back(&subscriber);
}

void PollSession::Unsubscribe(SessionSubscriber& subscriber) {
    std::erase(m_subscribers, &subscriber);
}

// A copy of the list is walked, so a subscriber may unsubscribe while it is told.
template <typename Event> void PollSession::Tell(Event event) {
    const std::vector<SessionSubscriber*> subscribers = m_subscribers;
    for (SessionSubscriber* subscriber : subscribers) {
        if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) != m_subscribers.end())
            event(*subscriber);
    }
}

void PollSession::Start() {
    m_timer.setInterval(kFirstTickMs);
    SetTimerEnabled(true);
}

void PollSession::Tick() {
    const PollStep before = m_tag;
    ::TimerTimer(m_state, m_port, *this);
    if (!IsSearchStep(before) && IsSearchStep(m_tag))
        Tell([](SessionSubscriber& s) { s.SearchStarted(); });
    if (IsSearchStep(before) && !IsSearchStep(m_tag) && m_tag != PollStep::SearchStart) {
        const int found = static_cast<int>(std::count(m_found.begin(), m_found.end(), true));
        Tell([found](SessionSubscriber& s) { s.SearchEnded(found); });
    }
}

void PollSession::SetStopped(bool stopped) {
    SetStopButtonDown(stopped);
    ::SetPollingStopped(m_state, m_port, *this, stopped);
    if (m_portFailed && !stopped && m_timer.isActive()) {
        m_portFailed = false;
        Tell([](SessionSubscriber& s) { s.PortRestored(); });
    }
}

bool PollSession::ScopeFound(int address) const { return IsAddress(address) && m_found[Index(address)]; }

bool PollSession::AddressDown(int address) const { return IsAddress(address) && m_down[Index(address)]; }

void PollSession::ChooseScope(int address, bool buttonDown) {
    if (!IsAddress(address))
        return;
    ::ChooseScope(m_state, *this, address);
    SetAddressButtonDown(address, buttonDown);
}

void PollSession::SearchAgain() {
    m_tag = PollStep::SearchStart;
    if (!m_stopped && m_port.IsOpen()) {
        m_timer.setInterval(kPollIntervalMs);
        SetTimerEnabled(true);
    }
}

void PollSession::NotifyScreenChanged() {
    Tell([](SessionSubscriber& s) { s.ScreenChanged(); });
}

void PollSession::SetTimerEnabled(bool enabled) {
    if (enabled == m_timer.isActive())
        return;
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

void PollSession::SetAddressButtonEnabled(int address, bool enabled) {
    if (!IsAddress(address) || m_found[Index(address)] == enabled)
        return;
    m_found[Index(address)] = enabled;
    Tell([](SessionSubscriber& s) { s.SelectionChanged(); });
}

// The address buttons form one group: a button pressed down releases the others.
void PollSession::SetAddressButtonDown(int address, bool down) {
    if (!IsAddress(address))
        return;
    if (down)
        m_down.fill(false);
    m_down[Index(address)] = down;
    Tell([](SessionSubscriber& s) { s.SelectionChanged(); });
}

void PollSession::SetStopButtonDown(bool down) {
    if (m_stopped == down)
        return;
    m_stopped = down;
    Tell([](SessionSubscriber& s) { s.SelectionChanged(); });
}

void PollSession::RefreshControlPanel() {
    const int address = m_state.CurrentChannel;
    Tell([address](SessionSubscriber& s) { s.SettingsChanged(address); });
}

void PollSession::DrawScreen() {
    ++m_cycles;
    Tell([](SessionSubscriber& s) { s.CycleEnded(); });
}

void PollSession::ReportPortFailure(const QString& text) {
    m_portFailed = true;
    Tell([&text](SessionSubscriber& s) { s.PortFailed(text); });
}

void PollSession::FrameStored(int address) {
    if (!IsAddress(address))
        return;
    const std::int64_t now = m_clock();
    const ChannelRecord& record = m_state.Slots[Index(address)];
    Tell([&](SessionSubscriber& s) { s.FrameStored(address, record, now); });
}
