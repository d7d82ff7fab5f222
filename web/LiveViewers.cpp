// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/LiveViewers.h"

#include "web/FrontDoor.h"

#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <chrono>

namespace {

// Control messages are tiny: a longer one up to this is answered "message too long", and a
// frame or message announcing more closes the viewer before its payload is read.
constexpr quint64 kMaxIncomingMessageBytes = 16384;
// What a viewer's socket reads ahead: a whole frame of the largest message and its header.
constexpr qint64 kViewerReadBufferBytes = 65536;

} // namespace

LiveViewers::LiveViewers(LiveSettings settings)
    : m_settings(settings), m_server(QStringLiteral("zorvel"), QWebSocketServer::NonSecureMode, this), m_ping(this) {
    m_clock.start();
    m_server.setMaxPendingConnections(m_settings.maxViewers);
    m_server.setHandshakeTimeout(std::chrono::milliseconds(m_settings.handshakeTimeoutMs));
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] { Accept(); });
    m_ping.setInterval(m_settings.pingMs);
    connect(&m_ping, &QTimer::timeout, this, [this] { DropSilentViewers(); });
}

LiveViewers::~LiveViewers() { EndAll(); }

void LiveViewers::Start() { m_ping.start(); }

void LiveViewers::Adopt(QTcpSocket* socket) {
    // Held here: its WebSocket, once upgraded, deletes it; one that never is goes with this object.
    socket->setParent(this);
    m_server.handleConnection(socket);
    DropWhenNotReading(socket, m_settings.maxQueued);
    Q_EMIT socket->readyRead();
}

void LiveViewers::Accept() {
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        if (static_cast<int>(m_viewers.size()) >= m_settings.maxViewers) {
            socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too many viewers"));
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
        socket->setReadBufferSize(kViewerReadBufferBytes);
        const quint64 id = ++m_lastId;
        m_viewers.push_back({socket, id, -1, m_clock.elapsed()});
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, id](const QString& message) {
            if (Viewer* viewer = Find(socket))
                viewer->heardMs = m_clock.elapsed();
            Q_EMIT Message(id, message);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray&) { Q_EMIT Message(id, QString()); });
        connect(socket, &QWebSocket::pong, this, [this, socket] {
            if (Viewer* viewer = Find(socket))
                viewer->heardMs = m_clock.elapsed();
        });
        connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
            if (Viewer* viewer = Find(socket))
                Offer(*viewer);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { Remove(socket); });
        Offer(m_viewers.back());
        Q_EMIT Joined();
    }
}

void LiveViewers::Publish(std::int64_t redraw, const QByteArray& state, const QByteArray& screen) {
    m_redraw = redraw;
    m_state = QString::fromUtf8(state);
    m_screen = screen;
    for (Viewer& viewer : m_viewers)
        Offer(viewer);
}

void LiveViewers::Offer(Viewer& viewer) {
    if (m_redraw == 0 || viewer.sent == m_redraw || viewer.socket->bytesToWrite() > m_settings.maxBacklog)
        return; // it gets the newest redraw once it has taken what it has
    viewer.sent = m_redraw;
    viewer.socket->sendTextMessage(m_state);
    viewer.socket->sendBinaryMessage(m_screen);
}

void LiveViewers::Reply(quint64 id, const QByteArray& answer) {
    const auto found = std::find_if(m_viewers.begin(), m_viewers.end(), [id](const Viewer& viewer) { return viewer.id == id; });
    // Answers to a viewer that reads nothing are dropped rather than queued.
    if (found != m_viewers.end() && found->socket->bytesToWrite() <= m_settings.maxBacklog)
        found->socket->sendTextMessage(QString::fromUtf8(answer));
}

void LiveViewers::DropSilentViewers() {
    const qint64 now = m_clock.elapsed();
    std::vector<QWebSocket*> silent;
    for (const Viewer& viewer : m_viewers) {
        if (now - viewer.heardMs > 3LL * m_settings.pingMs)
            silent.push_back(viewer.socket);
        else
            viewer.socket->ping();
    }
    for (QWebSocket* socket : silent) {
        socket->abort();
        Remove(socket);
    }
}

qint64 LiveViewers::LargestBacklog() const {
    qint64 largest = 0;
    for (const Viewer& viewer : m_viewers)
        largest = std::max(largest, viewer.socket->bytesToWrite());
    return largest;
}

LiveViewers::Viewer* LiveViewers::Find(QWebSocket* socket) {
    const auto found = std::find_if(m_viewers.begin(), m_viewers.end(),
                                    [socket](const Viewer& viewer) { return viewer.socket == socket; });
    return found == m_viewers.end() ? nullptr : &*found;
}

void LiveViewers::Remove(QWebSocket* socket) {
    const auto found = std::find_if(m_viewers.begin(), m_viewers.end(),
                                    [socket](const Viewer& viewer) { return viewer.socket == socket; });
    if (found == m_viewers.end())
        return;
    m_viewers.erase(found);
    socket->disconnect(this);
    socket->deleteLater();
    Q_EMIT Left();
}

void LiveViewers::EndAll() {
    m_ping.stop();
    m_server.close();
    m_viewers.clear();
    // Every WebSocket first (each deletes its connection), viewers or not yet deleted, then the
    // connections whose handshake never ended.
    for (QWebSocket* socket : findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    qDeleteAll(findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
}

void LiveViewers::Close(QThread* thread) {
    EndAll();
    moveToThread(thread);
}
