// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpServer>

#include <functional>
#include <unordered_map>

class QTcpSocket;
class QTimer;
class QWebSocketServer;

struct DoorLimits {
    int headTimeoutMs = 10000;          // to send a whole request head, each one, from its first byte
    int idleTimeoutMs = 30000;          // an HTTP connection with no head under way and no traffic is closed
    qint64 maxQueuedBytes = 1 << 20;    // a WebSocket connection with more unsent bytes is closed
    int maxHttpConnections = 256;       // at the limit an idle keep-alive connection makes room
};

// A WebSocket connection that sends (pings, say) but reads nothing makes its socket queue the
// answers: past limit unsent bytes it is one that does not read, and it is dropped.
void DropWhenNotReading(QTcpSocket* socket, qint64 limit);

// The listening socket of the page's server. Every request head of every connection is shown
// here before anyone acts on it: a WebSocket upgrade of /live goes to the viewers, unread (or, when
// its Origin names another host than its Host header, to the refusing one, which answers 403),
// every other GET to the HTTP server; oversized heads, bodies, other methods, other upgrades, a
// Host that is not this server's and one viewer too many are refused. Nothing is read beyond the
// socket's read buffer; a head that does not arrive within the head time-out, and a connection
// that stays idle, are closed.
class FrontDoor : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferBytes = 16384;

    // toLive takes a connection that upgrades to /live, its head unread and nothing of this door
    // left on it; viewerRoom says whether one more viewer may join.
    FrontDoor(std::function<void(QTcpSocket*)> toLive, QWebSocketServer& refuser, std::function<bool()> viewerRoom,
              DoorLimits limits, QObject* parent = nullptr);
    ~FrontDoor() override;

    // Connections that are still being looked at or are with the HTTP server.
    int HttpConnections() const { return static_cast<int>(m_connections.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection {
        QByteArray pending;        // what has come since the last complete head
        QTimer* timer = nullptr;   // the head time-out while a head is under way, else the idle one
        bool withHttp = false;     // handed to the HTTP server
        bool inspecting = false;   // our own readyRead while handing over
        qint64 lastActiveMs = 0;
    };

    void Inspect(QTcpSocket* socket);
    void HandToHttp(QTcpSocket* socket, Connection& connection);
    void Detach(QTcpSocket* socket);
    void HandToRefuser(QTcpSocket* socket);
    void Refuse(QTcpSocket* socket, const Connection& connection, int status, const char* reason);
    bool MakeRoom();
    void Release(QTcpSocket* socket);

    std::function<void(QTcpSocket*)> m_toLive;
    QWebSocketServer& m_refuser;
    std::function<bool()> m_viewerRoom;
    DoorLimits m_limits;
    QElapsedTimer m_clock;
    std::unordered_map<QTcpSocket*, Connection> m_connections;
};
