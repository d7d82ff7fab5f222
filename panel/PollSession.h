// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PanelState.h"
#include "device/PollHost.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <functional>
#include <vector>

class SerialPort;

// What a view hears from the polling session. A view subscribed directly is told on the
// session's thread, at once, and reads the session's state; a view subscribed on a thread of its
// own is told there later, with copies, and reads the copy of StateCopied instead, so however long
// it takes, the polling's timing stays the same. A view that draws redraws on CycleEnded and on
// ScreenChanged.
class PollSession;

// What the session has counted since it was made, for the bench's metrics. Counting happens where
// the events are told; it never changes what the polling sends or when.
struct SessionCounts {
    std::int64_t cycles = 0;                              // cycles ended (redraw points)
    std::array<std::int64_t, kAddressCount> frames{};     // frames stored, per address
    std::array<std::int64_t, kAddressCount> timeouts{};   // scopes passed over for silence, per address
    std::int64_t portLosses = 0;                          // working port lost (not each failed retry)
};

class SessionSubscriber {
public:
    SessionSubscriber();
    SessionSubscriber(const SessionSubscriber&) = delete;
    SessionSubscriber& operator=(const SessionSubscriber&) = delete;
    // Its connections end with it, so a view may end before its session.
    virtual ~SessionSubscriber();

    // Only for a view on a thread of its own: the state as it was when the next event happened.
    virtual void StateCopied(const PanelState& /*state*/) {}

    // A frame was stored in the record of address 0..3, at timeUtcMs (ms since 1970, UTC).
    virtual void FrameStored(int /*address*/, const ChannelRecord& /*record*/, std::int64_t /*timeUtcMs*/) {}
    // A polling cycle ended: every present scope was asked once. The redraw point.
    virtual void CycleEnded() {}
    // Something the screen shows changed outside the polling (a load, the names, the reference,
    // Show Scales, Show Mse).
    virtual void ScreenChanged() {}
    // The selected scope's settings were just stored: the side panel shows them.
    virtual void SettingsChanged(int /*address*/) {}
    // The selection, the scopes found or the stopped flag changed.
    virtual void SelectionChanged() {}
    // A port operation failed at timeUtcMs (polling has stopped), or the port works again.
    virtual void PortFailed(const QString& /*text*/, std::int64_t /*timeUtcMs*/) {}
    virtual void PortRestored() {}
    // A search for scopes began, or ended having found scopesFound of them.
    virtual void SearchStarted() {}
    virtual void SearchEnded(int /*scopesFound*/) {}
    // The session is going away; a view that outlives it must forget it.
    virtual void SessionGone() {}

private:
    friend class PollSession;
    // What the session's signals are delivered to: it ends with the view, and Qt ends every
    // connection to it then. A view subscribed with a context of its own is told there instead.
    struct Link {
        PollSession* session;
        std::vector<QMetaObject::Connection> connections;
        std::shared_ptr<std::atomic<bool>> alive; // false once unsubscribed: queued events are dropped
        bool queued = false;
    };
    std::unique_ptr<QObject> m_receiver;
    std::vector<Link> m_links;
};

// The polling of the scopes, shared by every view: it owns the state, the port, the polling
// timer and its step. The window, the logger, the capture file, the page and the broker
// subscribe to it side by side.
class PollSession : public QObject, private PollHost {
    Q_OBJECT

public:
    using Clock = std::function<std::int64_t()>; // ms since 1970-01-01 UTC

    explicit PollSession(SerialPort& port, Clock clock = {});
    ~PollSession() override;
    PollSession(const PollSession&) = delete;
    PollSession& operator=(const PollSession&) = delete;

    PanelState& State() { return m_state; }
    const PanelState& State() const { return m_state; }
    SerialPort& Port() { return m_port; }
    // The session's clock, the one FrameStored's times are read from (ms since 1970, UTC).
    std::int64_t Now() const { return m_clock(); }

    // Tells subscriber of every event from now on. With a context object, the events are queued to
    // the context's thread and carry copies (see SessionSubscriber); the context must outlive the
    // subscription or the subscriber must unsubscribe first.
    void Subscribe(SessionSubscriber& subscriber, QObject* context = nullptr);
    void Unsubscribe(SessionSubscriber& subscriber);

    // Polling starts with its first tick 25 ms later, as at the panel's start.
    void Start();
    // The stop button: stopping takes effect at once; resuming reopens a closed port first and
    // reports a port that still cannot be opened (then it stays stopped).
    void SetStopped(bool stopped);
    bool Stopped() const { return m_stopped; }
    // Whether the port failure reported last was a failed opening of a closed port on resuming,
    // which the window reports as a failed open at start.
    bool OpenFailed() const { return m_openFailed; }
    bool TimerRunning() const { return m_timer.isActive(); }
    // Polling off and on without the stop button (loading all signals).
    void PausePolling() { SetTimerEnabled(false); }

    // The scopes found by the last search and the address buttons' down flags.
    bool ScopeFound(int address) const;
    bool AddressDown(int address) const;

    // Selects the scope at address 0..3 as a click on its address button does; other values do
    // nothing. buttonDown is the button's flag after the click: a second click releases it and
    // the selection stays.
    void ChooseScope(int address, bool buttonDown = true);
    // Searches for scopes again, keeping the records: each address not found is asked once, one
    // after each cycle, while the scopes found are polled on in their cycle (SearchEnded when the
    // last has been asked); with no scope found, the pause of the silent search ends at once.
    void SearchAgain();
    // Closes the port and starts again as at the panel's start, on whatever device the port
    // names now: opened, DTR and RTS raised, a fresh search. A failed open is reported as a
    // failed reopening is, with the stop button down.
    void Reopen();
    // The scopes of a port left behind: their four slots emptied (the reference stays) and their
    // address buttons released and disabled, so nothing of the old port shows while the new one
    // is searched.
    void ForgetScopes();
    // Tells every view that what the screen shows changed.
    void NotifyScreenChanged();

    // One tick of the polling timer; the timer calls it, tests may too.
    void Tick();
    // The polling step of the next tick and the timer's interval.
    PollStep Step() const { return m_tag; }
    int Interval() const { return m_timer.interval(); }
    const QTimer& Timer() const { return m_timer; }

    std::int64_t Cycles() const { return m_counts.cycles; }
    const SessionCounts& Counts() const { return m_counts; }
    // The port is open and no failure has been reported since it last worked.
    bool PortUp() const;
    // What the polling steps see of the session (tests drive the steps through it).
    PollHost& Host() { return *this; }
signals:
    // The events every view hears, in the words of SessionSubscriber. StateCopiedEvent goes before
    // each event, and only while some view is told on a thread of its own.
    void StateCopiedEvent(std::shared_ptr<const PanelState> state);
    void FrameStoredEvent(int address, const ChannelRecord& record, qint64 timeUtcMs);
    void CycleEndedEvent();
    void ScreenChangedEvent();
    void SettingsChangedEvent(int address);
    void SelectionChangedEvent();
    void PortFailedEvent(const QString& text, qint64 timeUtcMs);
    void PortRestoredEvent();
    void SearchStartedEvent();
    void SearchEndedEvent(int scopesFound);
    // The session is going away.
    void Ending();

private:
    // PollHost: what the polling steps need.
    bool TimerEnabled() const override { return m_timer.isActive(); }
    void SetTimerEnabled(bool enabled) override;
    int TimerInterval() const override { return m_timer.interval(); }
    void SetTimerInterval(int milliseconds) override { m_timer.setInterval(milliseconds); }
    PollStep TimerTag() const override { return m_tag; }
    void SetTimerTag(PollStep step) override { m_tag = step; }
    void SetAddressButtonEnabled(int address, bool enabled) override;
    void SetAddressButtonDown(int address, bool down) override;
    bool StopButtonDown() const override { return m_stopped; }
    void SetStopButtonDown(bool down) override;
    void RefreshControlPanel() override;
    void DrawScreen() override;
    void ReportPortFailure(const QString& text) override;
    void FrameStored(int address) override;
    void FrameTimedOut(int address) override;

    // Gives queued views a copy of the state as it is at the event that follows.
    void CopyStateForQueuedViews();

    SerialPort& m_port;
    Clock m_clock;
    PanelState m_state;
    QTimer m_timer;
    PollStep m_tag = PollStep::SearchStart;
    bool m_stopped = false;
    bool m_portFailed = false; // a port failure was reported and polling has not resumed since
    bool m_resuming = false;   // SetStopped(false) is opening the port and starting the timer
    bool m_openFailed = false;
    std::array<bool, kAddressCount> m_found{};
    std::array<bool, kAddressCount> m_down{};
    SessionCounts m_counts;
    int m_queuedViews = 0;
};
