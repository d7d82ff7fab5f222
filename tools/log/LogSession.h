// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/WindowState.h"
#include "panel/PollSession.h"
#include "tools/log/HeadlessHost.h"
#include "tools/log/LogArguments.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdio>
#include <vector>

class MeasurementLog;
class SerialPort;

// One run of the logger: the port opened as the panel opens it, the same polling steps on a
// window-less host, every frame taken handed to the measurement log. A port that cannot be
// opened or is lost is reported with its reason and tried again every 2 s; a lost port leaves
// a gap row. Messages go to the error stream, where a status line is kept on a terminal.
class LogSession {
public:
    static constexpr int kReopenMs = 2000;
    static constexpr int kStatusMs = 1000;

    LogSession(SerialPort& port, QString portName, const LogOptions& options, MeasurementLog& log,
               std::FILE* messages = stderr);

    void Start();
    // Ends the status line; the summary then follows on a line of its own.
    void Stop();
    // Run time, frames per scope, rows written and gaps.
    QString Summary() const;
    // Writes a message on a line of its own, clear of the status line.
    void Say(const QString& text);
    // Another view of the polling (the broker): told of every frame, with the CSV row's time,
    // and of a lost and a reopened port.
    void Subscribe(SessionSubscriber& subscriber) { m_subscribers.push_back(&subscriber); }
    const WindowState& State() const { return m_state; }

private:
    void Tick();
    void PortFailed(const QString& text);
    void TryReopen();
    void ShowStatus();
    bool OpenPort();

    SerialPort& m_port;
    QString m_portName;
    LogOptions m_options;
    MeasurementLog& m_log;
    std::FILE* m_messages;
    WindowState m_state;
    HeadlessHost m_host;
    QTimer m_reopen;
    QTimer m_status;
    QElapsedTimer m_clock;
    bool m_lost = false;
    bool m_statusShown = false;
    std::array<int, kAddressCount> m_framesAtLastStatus{};
    std::vector<SessionSubscriber*> m_subscribers;
};
