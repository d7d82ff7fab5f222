// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocketServer>

#include <cstdint>
#include <vector>

class QTcpSocket;
class QThread;
class QWebSocket;

// The server's settings for its viewers (WebServerSettings has their defaults and meanings).
struct LiveSettings {
    int maxViewers = 0;
    int pingMs = 0;
    qint64 maxBacklog = 0;
    qint64 maxQueued = 0;
    int handshakeTimeoutMs = 0;
};

// The viewers of /live, served by an event loop of their own: a redraw, a ping or a slow viewer
// never waits on the polling, and the polling's loop never looks at a hundred viewers' sockets
// at each of its wakes. The server's thread hands over each connection that asked for /live and
// the products of each redraw; every viewer gets the newest one whenever it has taken what it
// has. What a viewer says comes back to the server's thread as Message, and its answer goes
// out through Reply. The object lives on its own thread from its construction to Close; every
// member but the constructor runs there (through QMetaObject::invokeMethod).
class LiveViewers : public QObject {
    Q_OBJECT
public:
    explicit LiveViewers(LiveSettings settings);
    ~LiveViewers() override;

    // Starts the pings.
    void Start();
    // A connection whose request head asks for /live, not yet read, already moved to this thread.
    void Adopt(QTcpSocket* socket);
    // The products of a redraw: its state JSON (with the bench's time) and its screen PNG.
    void Publish(std::int64_t redraw, const QByteArray& state, const QByteArray& screen);
    // The answer to a viewer's message; nothing when it has gone or reads nothing.
    void Reply(quint64 viewer, const QByteArray& answer);
    // The most bytes waiting to go to any one viewer.
    qint64 LargestBacklog() const;
    // Ends every viewer and stops serving, then hands this object to thread, whose it is from
    // then on.
    void Close(QThread* thread);

signals:
    void Joined();
    void Left();
    // A text message of a viewer, or a binary one (text null).
    void Message(quint64 viewer, const QString& text);

private:
    struct Viewer {
        QWebSocket* socket = nullptr;
        quint64 id = 0;
        std::int64_t sent = -1; // the redraw it has
        qint64 heardMs = 0;     // when it last answered
    };

    void Accept();
    void EndAll();
    void Offer(Viewer& viewer);
    void DropSilentViewers();
    Viewer* Find(QWebSocket* socket);
    void Remove(QWebSocket* socket);

    LiveSettings m_settings;
    QWebSocketServer m_server;
    QTimer m_ping;
    QElapsedTimer m_clock;
    std::vector<Viewer> m_viewers;
    quint64 m_lastId = 0;
    std::int64_t m_redraw = 0;
    QString m_state; // once per redraw, not once per viewer
    QByteArray m_screen;
};
