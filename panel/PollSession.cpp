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

SessionSubscriber::SessionSubscriber() : m_receiver(std::make_unique<QObject>()) {}

SessionSubscriber::~SessionSubscriber() {
    const std::vector<Link> links = m_links;
    for (const Link& link : links)
        link.session->Unsubscribe(*this);
}

PollSession::PollSession(SerialPort& port, Clock clock) : m_port(port), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kFirstTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

PollSession::~PollSession() {
    m_timer.stop();
    emit Ending();
}

// Each of the session's signals goes to the view's virtual function of the same name. Told
// directly, the view's own receiver is the context, so the connections end with the view or
// the session, whichever ends first. With a context of its own the events are queued there and
// carry copies; an alive flag drops those already queued when the view leaves.
void PollSession::Subscribe(SessionSubscriber& subscriber, QObject* context) {
    for (const SessionSubscriber::Link& link : subscriber.m_links)
        if (link.session == this)
            return;
    const bool queued = context != nullptr;
    QObject* receiver = queued ? context : subscriber.m_receiver.get();
    const Qt::ConnectionType type = queued ? Qt::QueuedConnection : Qt::DirectConnection;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    SessionSubscriber* s = &subscriber;
    const auto guarded = [alive, s](auto call) {
        return [alive, s, call](auto&&... arguments) {
            if (alive->load())
                call(*s, arguments...);
        };
    };
    std::vector<QMetaObject::Connection> connections;
    if (queued)
        connections.push_back(connect(this, &PollSession::StateCopiedEvent, receiver,
                                      guarded([](SessionSubscriber& v, const std::shared_ptr<const PanelState>& state) {
                                          v.StateCopied(*state);
                                      }),
                                      type));
    connections.push_back(connect(this, &PollSession::FrameStoredEvent, receiver,
                                  guarded([](SessionSubscriber& v, int address, const ChannelRecord& record,
                                             qint64 time) { v.FrameStored(address, record, time); }),
                                  type));
    connections.push_back(connect(this, &PollSession::CycleEndedEvent, receiver,
                                  guarded([](SessionSubscriber& v) { v.CycleEnded(); }), type));
    connections.push_back(connect(this, &PollSession::ScreenChangedEvent, receiver,
                                  guarded([](SessionSubscriber& v) { v.ScreenChanged(); }), type));
    connections.push_back(connect(this, &PollSession::SettingsChangedEvent, receiver,
                                  guarded([](SessionSubscriber& v, int address) { v.SettingsChanged(address); }), type));
    connections.push_back(connect(this, &PollSession::SelectionChangedEvent, receiver,
                                  guarded([](SessionSubscriber& v) { v.SelectionChanged(); }), type));
    connections.push_back(connect(this, &PollSession::PortFailedEvent, receiver,
                                  guarded([](SessionSubscriber& v, const QString& text, qint64 time) {
                                      v.PortFailed(text, time);
                                  }),
                                  type));
    connections.push_back(connect(this, &PollSession::PortRestoredEvent, receiver,
                                  guarded([](SessionSubscriber& v) { v.PortRestored(); }), type));
    connections.push_back(connect(this, &PollSession::SearchStartedEvent, receiver,
                                  guarded([](SessionSubscriber& v) { v.SearchStarted(); }), type));
    connections.push_back(connect(this, &PollSession::SearchEndedEvent, receiver,
                                  guarded([](SessionSubscriber& v, int found) { v.SearchEnded(found); }), type));
    if (!queued) {
        // The view hears of the end, and forgets the session.
        connections.push_back(connect(this, &PollSession::Ending, receiver, [this, alive, s] {
            if (!alive->exchange(false))
                return;
            std::erase_if(s->m_links, [this](const SessionSubscriber::Link& link) { return link.session == this; });
            s->SessionGone();
        }));
    } else {
        ++m_queuedViews;
        connections.push_back(connect(this, &PollSession::Ending, receiver, [this, alive, s] {
            alive->store(false);
            std::erase_if(s->m_links, [this](const SessionSubscriber::Link& link) { return link.session == this; });
        }, Qt::DirectConnection));
    }
    subscriber.m_links.push_back({this, std::move(connections), alive, queued});
}

void PollSession::Unsubscribe(SessionSubscriber& subscriber) {
    std::erase_if(subscriber.m_links, [this](const SessionSubscriber::Link& link) {
        if (link.session != this)
            return false;
        link.alive->store(false);
        for (const QMetaObject::Connection& connection : link.connections)
            disconnect(connection);
        if (link.queued)
            --m_queuedViews;
        return true;
    });
}

void PollSession::CopyStateForQueuedViews() {
    if (m_queuedViews > 0)
        emit StateCopiedEvent(std::make_shared<const PanelState>(m_state));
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
    if (!IsSearchStep(before) && IsSearchStep(m_tag)) {
        CopyStateForQueuedViews();
        emit SearchStartedEvent();
    }
    const bool searchAgainEnded = searchingAgain && !SearchingAgain(m_state);
    if ((IsSearchStep(before) || searchAgainEnded) && !IsSearchStep(m_tag) && m_tag != PollStep::SearchStart) {
        const int found = static_cast<int>(std::count(m_found.begin(), m_found.end(), true));
        CopyStateForQueuedViews();
        emit SearchEndedEvent(found);
    }
}

void PollSession::SetStopped(bool stopped) {
    SetStopButtonDown(stopped);
    m_resuming = !stopped;
    ::SetPollingStopped(m_state, m_port, *this, stopped);
    m_resuming = false;
    if (m_portFailed && !stopped && m_timer.isActive()) {
        m_portFailed = false;
        CopyStateForQueuedViews();
        emit PortRestoredEvent();
    }
}

bool PollSession::PortUp() const { return !m_portFailed && m_port.IsOpen(); }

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
        CopyStateForQueuedViews();
        emit SearchStartedEvent();
        if (!SearchingAgain(m_state)) {
            const int found = static_cast<int>(std::count(m_found.begin(), m_found.end(), true));
            CopyStateForQueuedViews();
            emit SearchEndedEvent(found);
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

void PollSession::ForgetScopes() {
    for (int address = 0; address < kAddressCount; ++address)
        m_state.Slots[Index(address)].MarkEmpty();
    m_found.fill(false);
    m_down.fill(false);
    CopyStateForQueuedViews();
    emit SelectionChangedEvent();
    NotifyScreenChanged();
}

void PollSession::NotifyScreenChanged() {
    CopyStateForQueuedViews();
    emit ScreenChangedEvent();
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
    CopyStateForQueuedViews();
    emit SelectionChangedEvent();
}

// The address buttons form one group: a button pressed down releases the others.
void PollSession::SetAddressButtonDown(int address, bool down) {
    if (!IsAddress(address))
        return;
    if (down)
        m_down.fill(false);
    m_down[Index(address)] = down;
    CopyStateForQueuedViews();
    emit SelectionChangedEvent();
}

void PollSession::SetStopButtonDown(bool down) {
    if (m_stopped == down)
        return;
    m_stopped = down;
    CopyStateForQueuedViews();
    emit SelectionChangedEvent();
}

void PollSession::RefreshControlPanel() {
    const int address = m_state.CurrentChannel;
    CopyStateForQueuedViews();
    emit SettingsChangedEvent(address);
}

void PollSession::DrawScreen() {
    ++m_counts.cycles;
    CopyStateForQueuedViews();
    emit CycleEndedEvent();
}

void PollSession::ReportPortFailure(const QString& text) {
    m_openFailed = m_resuming && !m_port.IsOpen();
    // Only the loss of a working port counts; a port that cannot be opened was not lost here,
    // and the failed openings of a retry are part of the loss already counted.
    if (!m_portFailed && !m_openFailed)
        ++m_counts.portLosses;
    m_portFailed = true;
    CopyStateForQueuedViews();
    emit PortFailedEvent(text, m_clock());
}

void PollSession::FrameStored(int address) {
    if (!IsAddress(address))
        return;
    ++m_counts.frames[Index(address)];
    const std::int64_t now = m_clock();
    const ChannelRecord record = m_state.Slots[Index(address)];
    CopyStateForQueuedViews();
    emit FrameStoredEvent(address, record, now);
}

void PollSession::FrameTimedOut(int address) {
    if (IsAddress(address))
        ++m_counts.timeouts[Index(address)];
}
