// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/FrontDoor.h"

#include "web/RequestHead.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocketServer>

void DropWhenNotReading(QTcpSocket* socket, qint64 limit) {
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, limit] {
        if (socket->bytesToWrite() > limit)
            socket->abort();
    });
}

FrontDoor::FrontDoor(std::function<void(QTcpSocket*)> toLive, QWebSocketServer& refuser,
                     std::function<bool()> viewerRoom, DoorLimits limits, QObject* parent)
    : QTcpServer(parent), m_toLive(std::move(toLive)), m_refuser(refuser), m_viewerRoom(std::move(viewerRoom)), m_limits(limits) {
    m_clock.start();
}

FrontDoor::~FrontDoor() {
    for (auto& [socket, connection] : m_connections)
        socket->disconnect(this);
}

void FrontDoor::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (HttpConnections() >= m_limits.maxHttpConnections && !MakeRoom()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setReadBufferSize(kReadBufferBytes);
    Connection& connection = m_connections[socket];
    connection.lastActiveMs = m_clock.elapsed();
    connection.timer = new QTimer(socket);
    connection.timer->setSingleShot(true);
    connection.timer->start(m_limits.headTimeoutMs);
    connect(connection.timer, &QTimer::timeout, socket, &QTcpSocket::abort);
    // Connected before the HTTP server's own handler: every head is looked at before it is read.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Inspect(socket); });
    // Idle means no head under way, nothing arriving and nothing leaving: a download keeps it open.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        found->second.lastActiveMs = m_clock.elapsed();
        if (found->second.withHttp && found->second.pending.isEmpty())
            found->second.timer->start(m_limits.idleTimeoutMs);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Release(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { Release(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void FrontDoor::Release(QTcpSocket* socket) { m_connections.erase(socket); }

bool FrontDoor::MakeRoom() {
    // The keep-alive connection that has waited longest for its next request, none that is busy.
    QTcpSocket* idlest = nullptr;
    qint64 since = 0;
    for (const auto& [socket, connection] : m_connections) {
        if (!connection.withHttp || !connection.pending.isEmpty() || socket->bytesToWrite() > 0)
            continue;
        if (idlest == nullptr || connection.lastActiveMs < since) {
            idlest = socket;
            since = connection.lastActiveMs;
        }
    }
    if (idlest == nullptr)
        return false;
    Release(idlest);
    idlest->abort();
    return true;
}

void FrontDoor::Inspect(QTcpSocket* socket) {
    const auto found = m_connections.find(socket);
    if (found == m_connections.end() || found->second.inspecting)
        return;
    Connection& connection = found->second;
    const bool headUnderWay = !connection.withHttp || !connection.pending.isEmpty();
    // Before the hand-over nothing is read and the whole head stays in the socket; after it the
    // HTTP server reads everything that has arrived, right after this handler.
    const QByteArray fresh = socket->peek(socket->bytesAvailable());
    connection.pending = connection.withHttp ? connection.pending + fresh : fresh;
    connection.lastActiveMs = m_clock.elapsed();

    DoorContext context;
    context.firstRequest = !connection.withHttp;
    context.port = serverPort();
    context.addresses = {serverAddress(), socket->localAddress()};
    context.viewerRoom = m_viewerRoom();
    const DoorVerdict verdict = CheckHeads(connection.pending, context);
    switch (verdict.action) {
    case DoorVerdict::Action::Refuse: return Refuse(socket, connection, verdict.status, verdict.reason);
    case DoorVerdict::Action::Live:
        Detach(socket);
        return m_toLive(socket);
    case DoorVerdict::Action::Refuser: return HandToRefuser(socket);
    case DoorVerdict::Action::Wait:
    case DoorVerdict::Action::Http: break;
    }
    connection.pending.remove(0, verdict.passed);
    // Every head has the head time-out from its first byte on, not only the first head; between
    // heads the idle time-out runs.
    if (connection.pending.isEmpty() && (connection.withHttp || verdict.passed > 0))
        connection.timer->start(m_limits.idleTimeoutMs);
    else if (!connection.pending.isEmpty() && (!headUnderWay || verdict.passed > 0))
        connection.timer->start(m_limits.headTimeoutMs);
    if (verdict.action == DoorVerdict::Action::Http && !connection.withHttp)
        HandToHttp(socket, connection);
}

void FrontDoor::HandToHttp(QTcpSocket* socket, Connection& connection) {
    connection.withHttp = true;
    connection.inspecting = true;
    addPendingConnection(socket);
    Q_EMIT newConnection();
    // The heads are waiting in the buffer already; the HTTP server reads on readyRead.
    Q_EMIT socket->readyRead();
    // The HTTP server may have closed the connection meanwhile.
    if (const auto found = m_connections.find(socket); found != m_connections.end())
        found->second.inspecting = false;
}

// From here the WebSocket server owns the connection, as it does for its own listener.
void FrontDoor::Detach(QTcpSocket* socket) {
    if (const auto found = m_connections.find(socket); found != m_connections.end())
        delete found->second.timer;
    Release(socket);
    socket->disconnect();
    socket->setReadBufferSize(0);
}

void FrontDoor::HandToRefuser(QTcpSocket* socket) {
    Detach(socket);
    m_refuser.handleConnection(socket);
    DropWhenNotReading(socket, m_limits.maxQueuedBytes);
    Q_EMIT socket->readyRead();
}

void FrontDoor::Refuse(QTcpSocket* socket, const Connection& connection, int status, const char* reason) {
    // Nobody reads this connection again, the HTTP server neither, not even later in this signal.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (connection.withHttp && socket->bytesToWrite() > 0) {
        // An answer is still going out: a status line now would land inside it.
        socket->abort();
        return;
    }
    // The one answer written here: a status line and an empty body, then the connection closes.
    socket->write(QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reason +
                  QByteArrayLiteral("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    socket->disconnectFromHost();
}
