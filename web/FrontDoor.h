// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTcpServer>

#include <functional>

class QTcpSocket;
class QWebSocketServer;

// The listening socket of the page's server. Every connection first shows its request head
// here: a WebSocket upgrade of /live goes to the live server (or, when its Origin names another
// host than its Host header, to the refusing one, which answers 403), every other GET goes to the
// HTTP server; oversized heads, bodies, other methods, other upgrades and one viewer too many are
// refused. Nothing is read beyond the socket's read buffer, and a connection that sends no head,
// or stays idle, is closed.
class FrontDoor : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferBytes = 16384;
    static constexpr int kMaxHttpConnections = 256;

    // viewerRoom says whether one more viewer may join. A connection has headTimeoutMs to send
    // its head; one with the HTTP server is closed after idleTimeoutMs without traffic.
    FrontDoor(QWebSocketServer& live, QWebSocketServer& refuser, std::function<bool()> viewerRoom, int headTimeoutMs,
              int idleTimeoutMs, QObject* parent = nullptr);

    // Connections that are still being looked at or are with the HTTP server.
    int HttpConnections() const { return m_httpConnections; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void Inspect(QTcpSocket* socket);
    void HandToHttp(QTcpSocket* socket);
    void HandToWebSocket(QWebSocketServer& server, QTcpSocket* socket);
    void Refuse(QTcpSocket* socket, int status, const char* reason);
    void Release(QTcpSocket* socket);

    QWebSocketServer& m_live;
    QWebSocketServer& m_refuser;
    std::function<bool()> m_viewerRoom;
    int m_headTimeoutMs;
    int m_idleTimeoutMs;
    int m_httpConnections = 0;
};
