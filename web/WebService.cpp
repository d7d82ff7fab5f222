// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebService.h"

#include "panel/ControlCommands.h"
#include "web/ControlToken.h"

#include <QNetworkInterface>

#include <utility>

namespace {

// IPv6 addresses are wrapped in square brackets so that the colon before the port stays
// unambiguous, e.g. ::1 becomes [::1]; IPv4 addresses are left as they are.
QString HostText(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(address.toString())
                                                                : address.toString();
}

} // namespace

QString PageAddress(const QHostAddress& address, quint16 port) {
    QHostAddress shown = address;
    // A wildcard address can't be typed into a browser, so it is shown as localhost unless a
    // non-loopback IPv4 address of this machine is found; the first such address in interface
    // order wins. A specific address is shown exactly as given.
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
        shown = QHostAddress(QHostAddress::LocalHost);
        for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
            if (!own.isLoopback() && own.protocol() == QAbstractSocket::IPv4Protocol) {
                shown = own;
                break;
            }
        }
    }
    return QStringLiteral("http://%1:%2/").arg(HostText(shown)).arg(port);
}

WebService::WebService(PollSession& session, ServeOptions options, QString program, std::FILE* messages)
    : m_session(session), m_sessionMetrics(session), m_options(std::move(options)), m_program(std::move(program)), m_messages(messages) {}

// m_server is set only just before Subscribe in Start, so a service whose Start failed or never
// ran has nothing to unsubscribe.
WebService::~WebService() {
    if (m_server)
        m_session.Unsubscribe(*this);
}

void WebService::Say(const QString& text) {
    // Each message is one line prefixed with the program name, flushed at once so it appears even
    // when the stream is buffered.
    const QByteArray line = (m_program + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_messages);
    std::fflush(m_messages);
}

bool WebService::Start(QString& error) {
    if (m_options.control) {
        // Without a token file a new token is made for this run only; with one, the token is
        // loaded or created there. An empty token stops the start before anything listens.
        m_token = m_options.tokenFile.isEmpty() ? NewControlToken() : LoadOrCreateControlToken(m_options.tokenFile, error);
        if (m_token.isEmpty())
            return false;
    }
    WebServerSettings settings;
    settings.address = m_options.address;
    settings.port = m_options.port;
    settings.token = m_token;
    settings.maxViewers = m_options.maxViewers;
    settings.metrics = m_options.metrics;
    // The service passes itself as the ControlSink, so accepted control messages come back to
    // Select and Command below.
    auto server = std::make_unique<WebServer>(m_session.State(), static_cast<ControlSink*>(this), settings);
    server->AddMetricsSource(m_sessionMetrics);
    // On failure the local server is destroyed here, m_server stays null and nothing is
    // subscribed.
    if (!server->Listen(error))
        return false;
    // The server is stored before subscribing, so every session callback below finds it set.
    m_server = std::move(server);
    m_session.Subscribe(*this);

    const QString page = PageAddress(m_options.address, m_server->Port());
    Say(QStringLiteral("viewing: %1").arg(page));
    if (!m_options.control) {
        Say(QStringLiteral("control: off (--no-control)"));
        return true;
    }
    // The token rides in the fragment after '#' of the page address.
    Say(QStringLiteral("control: %1#token=%2").arg(page, m_token));
    if (!IsLoopback(m_options.address))
        Say(QStringLiteral("warning: serving on %1 with control on: whoever has the control address can press "
                           "the keys of the scopes; --no-control serves viewing only")
                .arg(m_options.address.toString()));
    return true;
}

void WebService::FrameStored(int address, const ChannelRecord& record, std::int64_t timeUtcMs) {
    m_server->FrameStored(address, record, timeUtcMs);
}

// The per-cycle flag is cleared first, so the waiting selection can be taken now; that Select
// marks the new cycle as used, and a later click waits again.
void WebService::CycleEnded() {
    m_selectedInCycle = false;
    if (m_waitingSelection >= 0) {
        const int address = std::exchange(m_waitingSelection, -1);
        Select(address);
    }
    // The redraw comes after the selection, so viewers see the state with the newly chosen scope.
    m_server->Redraw(m_session.Now());
}
void WebService::ScreenChanged() { m_server->Redraw(m_session.Now()); }
void WebService::PortFailed(const QString&, std::int64_t timeUtcMs) { m_server->PortLost(timeUtcMs); }

// Each selection starts the cycle again at the selected scope, so selections faster than cycles
// would keep the others from ever being asked: one is taken per cycle, and choosing the scope
// already selected changes nothing.
void WebService::Select(int address) {
    // A repeat of the selected scope is ignored only when nothing is waiting. E.g. selected 1 with
    // 3 waiting, then 1 is clicked: waiting becomes 1, and at the cycle's end Select(1) finds 1
    // already selected with nothing waiting and returns.
    if (address == m_session.State().SelectedChannel && m_waitingSelection < 0)
        return;
    if (m_selectedInCycle) {
        m_waitingSelection = address;
        return;
    }
    m_selectedInCycle = true;
    m_session.ChooseScope(address);
}
void WebService::Command(int byte) { LeaveControlCommand(m_session.State(), byte); }
