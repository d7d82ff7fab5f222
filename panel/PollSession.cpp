// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/PollSession.h"

#include "device/Poller.h"
#include "device/SerialPort.h"
#include "panel/Commands.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace {
bool IsAddress(int address) { return address >= 0 && address < kAddressCount; }
std::size_t Index(int address) { return static_cast<std::size_t>(address); }
bool IsSearchStep(PollStep step) { return step >= PollStep::SearchAnswer0 && step <= PollStep::SearchAnswer3; }
} // namespace

SessionSubscriber::~SessionSubscriber() {
    const std::vector<PollSession*> sessions = m_sessions;
    for (PollSession* session : sessions)
        session->Unsubscribe(*this);
}

PollSession::PollSession(SerialPort& port, Clock clock) : m_port(port), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kFirstTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

PollSession::~PollSession() {
    const std::vector<Subscription> subscriptions = std::exchange(m_subscribers, {});
    for (const Subscription& entry : subscriptions) {
        entry.alive->store(false);
        std::erase(entry.subscriber->m_sessions, this);
        if (entry.context == nullptr)
            entry.subscriber->SessionGone();
    }
}

void PollSession::Subscribe(SessionSubscriber& subscriber, QObject* context) {
    const auto same = [&](const Subscription& entry) { return entry.subscriber == &subscriber; };
    if (std::find_if(m_subscribers.begin(), m_subscribers.end(), same) != m_subscribers.end())
        return;
    m_subscribers.push_back({&subscriber, context, std::make_shared<std::atomic<bool>>(true)});
    subscriber.m_sessions.push_back(this);
}

void PollSession::Unsubscribe(SessionSubscriber& subscriber) {
    std::erase(subscriber.m_sessions, this);
    std::erase_if(m_subscribers, [&](const Subscription& entry) {
        if (entry.subscriber != &subscriber)
            return false;
        entry.alive->store(false);
        return true;
    });
}

// A copy of the list is walked, so a subscriber may unsubscribe while it is told. A queued event
// is dropped when its subscriber has gone meanwhile.
template <typename Event> void PollSession::Tell(Event event, bool withState) {
    std::shared_ptr<const PanelState> copy;
    const std::vector<Subscription> subscriptions = m_subscribers;
    for (const Subscription& entry : subscriptions) {
        if (!entry.alive->load())
            continue;
        if (entry.context == nullptr) {
            event(*entry.subscriber);
            continue;
        }
        if (withState && !copy)
            copy = std::make_shared<const PanelState>(m_state);
        QMetaObject::invokeMethod(
            entry.context,
            [event, copy, subscriber = entry.subscriber, alive = entry.alive] {
                if (!alive->load())
                    return;
                if (copy)
                    subscriber->StateCopied(*copy);
                event(*subscriber);
            },
            Qt::QueuedConnection);
    }
}

void PollSession::Start() {
    m_timer.setInterval(kFirstTickMs);
    SetTimerEnabled(true);
}

void PollSession::Tick() {
    // A network link still making its connection holds the steps back, so the search's first
    // requests are not thrown away with its handshake; asking what waits moves the connection on
    // and lets a failed one fail the step as any lost port does.
    if (m_port.IsOpen() && !m_port.IsReady() && m_port.BytesWaiting())
        return;
    const PollStep before = m_tag;
    const bool searchingAgain = SearchingAgain(m_state);
    ::TimerTimer(m_state, m_port, *this);
    if (!IsSearchStep(before) && IsSearchStep(m_tag))
        Tell([](SessionSubscriber& s) { s.SearchStarted(); });
    const bool searchAgainEnded = searchingAgain && !SearchingAgain(m_state);
    if ((IsSearchStep(before) || searchAgainEnded) && !IsSearchStep(m_tag) && m_tag != PollStep::SearchStart) {
        const int found = static_cast<int>(std::count(m_found.begin(), m_found.end(), true));
        Tell([found](SessionSubscriber& s) { s.SearchEnded(found); });
    }
}

void PollSession::SetStopped(bool stopped) {
    SetStopButtonDown(stopped);
    m_resuming = !stopped;
    ::SetPollingStopped(m_state, m_port, *this, stopped);
    m_resuming = false;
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

// With a scope selected, each address the last search did not find is asked once, one after
// each cycle, while the scopes found are polled on. Without one, the next tick ends the pause of
// a silent search at once, so the search that follows keeps the slots. A search already running
// asks every address anyway. A stopped or closed port keeps the search waiting.
void PollSession::SearchAgain() {
    if (IsSearchStep(m_tag) || m_tag == PollStep::SearchStart)
        return;
    if (IsAddress(m_state.SelectedChannel) && m_tag != PollStep::NoScopeWait) {
        ::SearchAgainBesidePolling(m_state, m_found);
        Tell([](SessionSubscriber& s) { s.SearchStarted(); });
        if (!SearchingAgain(m_state)) {
            const int found = static_cast<int>(std::count(m_found.begin(), m_found.end(), true));
            Tell([found](SessionSubscriber& s) { s.SearchEnded(found); });
        }
    } else {
        m_tag = PollStep::NoScopeWait;
        m_state.ElapsedMs = kNoScopeSearchPauseMs;
    }
    if (!m_stopped && m_port.IsOpen()) {
        m_timer.setInterval(kPollIntervalMs);
        SetTimerEnabled(true);
    }
}

void PollSession::Reopen() {
    SetTimerEnabled(false);
    m_port.ClosePort();
    m_tag = PollStep::SearchStart;
    m_timer.setInterval(kFirstTickMs);
    m_stopped = true; // so that SetStopped(false) below is a release of the stop button
    SetStopped(false);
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
    m_openFailed = m_resuming && !m_port.IsOpen();
    Tell([text](SessionSubscriber& s) { s.PortFailed(text); });
}

void PollSession::FrameStored(int address) {
    if (!IsAddress(address))
        return;
    const std::int64_t now = m_clock();
    const ChannelRecord record = m_state.Slots[Index(address)];
    Tell([address, record, now](SessionSubscriber& s) { s.FrameStored(address, record, now); });
}
