// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/MeasurementLogView.h"
#include "panel/PollSession.h"
#include "panel/ProgramOptions.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdio>

class MeasurementLog;
class SerialPort;

// One run of the logger: the port opened as the panel opens it, the polling session without a
// window, every frame taken handed to the measurement log. A port that cannot be
// opened or is lost is reported with its reason and tried again every 2 s; a lost port leaves
// a gap row. Messages go to the error stream, where a status line is kept on a terminal.
class LogSession final : private SessionSubscriber {
public:
    static constexpr int kReopenMs = 2000;
    static constexpr int kStatusMs = 1000;

    LogSession(SerialPort& port, QString portName, const ProgramOptions& options, MeasurementLog& log,
               std::FILE* messages = stderr);

    void Start();
    // Searches for scopes again, keeping the records.
    void SearchAgain() { m_session.SearchAgain(); }
    // The polling, for other views of it (the page).
    PollSession& Session() { return m_session; }
    // Ends the status line; the summary then follows on a line of its own.
    void Stop();
    // Run time, frames per scope, rows written and gaps.
    QString Summary() const;
    // Writes a message on a line of its own, clear of the status line.
    void Say(const QString& text);

private:
    void PortFailed(const QString& text, std::int64_t timeUtcMs) override;
    void SearchStarted() override { m_searching = true; }
    void SearchEnded(int scopesFound) override;
    void TryReopen();
    void ShowStatus();
    // What the polling is doing: searching, polling N scopes, or lost.
    QString Phase() const;
    bool OpenPort();

    SerialPort& m_port;
    QString m_portName;
    ProgramOptions m_options;
    MeasurementLog& m_log;
    std::FILE* m_messages;
    PollSession m_session;
    MeasurementLogView m_logView;
    QTimer m_reopen;
    QTimer m_status;
    QElapsedTimer m_clock;
    bool m_lost = false;
    bool m_statusShown = false;
    bool m_searching = true;
    bool m_silenceSaid = false; // a search that found no scope has been reported
    std::array<int, kAddressCount> m_framesAtLastStatus{};
};
