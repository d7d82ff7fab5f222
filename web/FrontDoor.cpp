// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/FrontDoor.h"

#include "web/RequestHead.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocketServer>

namespace {

const char* const kTimerName = "frontDoorTimer";

QTimer* TimerOf(QTcpSocket* socket) { return socket->findChild<QTimer*>(QLatin1String(kTimerName)); }

} // namespace

FrontDoor::FrontDoor(QWebSocketServer& live, QWebSocketServer& refuser, std::function<bool()> viewerRoom,
                     int headTimeoutMs, int idleTimeoutMs, QObject* parent)
    : QTcpServer(parent), m_live(live), m_refuser(refuser), m_viewerRoom(std::move(viewerRoom)),
      m_headTimeoutMs(headTimeoutMs), m_idleTimeoutMs(idleTimeoutMs) {}

void FrontDoor::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_httpConnections >= kMaxHttpConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_httpConnections;
    socket->setReadBufferSize(kReadBufferBytes);
    auto* timer = new QTimer(socket);
    timer->setObjectName(QLatin1String(kTimerName));
    timer->setSingleShot(true);
    timer->start(m_headTimeoutMs);
    connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Inspect(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Release(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void FrontDoor::Release(QTcpSocket* socket) {
    if (socket->property("frontDoorCounted").toBool())
        return;
    socket->setProperty("frontDoorCounted", true);
    --m_httpConnections;
}

void FrontDoor::Inspect(QTcpSocket* socket) {
    const RequestHead head = InspectHead(socket->peek(kMaxHeadBytes));
    switch (head.state) {
    case RequestHead::State::Incomplete:
        if (socket->bytesAvailable() >= kReadBufferBytes)
            Refuse(socket, 431, "Request Header Fields Too Large");
        return;
    case RequestHead::State::TooLarge: Refuse(socket, 431, "Request Header Fields Too Large"); return;
    case RequestHead::State::Malformed: Refuse(socket, 400, "Bad Request"); return;
    case RequestHead::State::Complete: break;
    }
    if (!head.get)
        return Refuse(socket, 405, "Method Not Allowed");
    if (head.hasBody)
        return Refuse(socket, 413, "Content Too Large");
    if (!head.upgrade)
        return HandToHttp(socket);
    if (head.path != "/live")
        return Refuse(socket, 404, "Not Found");
    // A browser always names the page's origin; a page of another site must not reach the keys.
    if (!head.origin.isEmpty() && !OriginMatchesHost(head.origin, head.host))
        return HandToWebSocket(m_refuser, socket);
    if (!m_viewerRoom())
        return Refuse(socket, 503, "Service Unavailable");
    HandToWebSocket(m_live, socket);
}

void FrontDoor::HandToHttp(QTcpSocket* socket) {
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QTimer* timer = TimerOf(socket);
    const int idle = m_idleTimeoutMs;
    timer->start(idle);
    // Idle means nothing arrives and nothing leaves; a download in progress keeps it open.
    connect(socket, &QTcpSocket::readyRead, timer, [timer, idle] { timer->start(idle); });
    connect(socket, &QTcpSocket::bytesWritten, timer, [timer, idle] { timer->start(idle); });
    addPendingConnection(socket);
    Q_EMIT newConnection();
    // The head is waiting in the buffer already; the HTTP server reads on readyRead.
    Q_EMIT socket->readyRead();
}

void FrontDoor::HandToWebSocket(QWebSocketServer& server, QTcpSocket* socket) {
    Release(socket);
    // From here the WebSocket server owns the connection, as it does for its own listener.
    socket->disconnect();
    delete TimerOf(socket);
    socket->setReadBufferSize(0);
    server.handleConnection(socket);
    Q_EMIT socket->readyRead();
}

void FrontDoor::Refuse(QTcpSocket* socket, int status, const char* reason) {
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // The one answer written here: a status line and an empty body, then the connection closes.
    socket->write(QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reason +
                  QByteArrayLiteral("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    socket->disconnectFromHost();
}
