// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PollSession.h"
#include "panel/SessionMetrics.h"
#include "web/ServeOptions.h"
#include "web/WebServer.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

// The page of a polling session: the token read or made, the server started, and the viewing
// and control addresses told on the error stream. Every redraw of the session goes to the
// viewers; an accepted control message goes the way of a click of that control.
class WebService final : private SessionSubscriber, private ControlSink {
public:
    WebService(PollSession& session, ServeOptions options, QString program, std::FILE* messages = stderr);
    ~WebService() override;
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    // False with error set when the token file or the address cannot be used.
    bool Start(QString& error);
    WebServer& Server() { return *m_server; }
    // Adds the families of another view (the broker) to /metrics, after the session's; source
    // must outlive the service. Only after Start.
    void AddMetricsSource(const MetricsSource& source) { m_server->AddMetricsSource(source); }
    const QString& Token() const { return m_token; }

private:
    void FrameStored(int address, const ChannelRecord& record, std::int64_t timeUtcMs) override;
    void CycleEnded() override;
    void ScreenChanged() override;
    void PortFailed(const QString& text, std::int64_t timeUtcMs) override;
    void Select(int address) override;
    void Command(int byte) override;
    void Say(const QString& text);

    PollSession& m_session;
    SessionMetrics m_sessionMetrics;
    // A selection from the page is taken at most once per cycle, the newest waiting for the next.
    bool m_selectedInCycle = false;
    int m_waitingSelection = -1;
    ServeOptions m_options;
    QString m_program;
    std::FILE* m_messages;
    QString m_token;
    std::unique_ptr<WebServer> m_server;
};

// The address to give a browser for a server on address and port: a wildcard address is named
// by one of this machine's own addresses.
QString PageAddress(const QHostAddress& address, quint16 port);
