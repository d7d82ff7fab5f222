// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

// The head of a request as the server's front door sees it before any handler does.
struct RequestHead {
    enum class State { Incomplete, Complete, Malformed, TooLarge };
    State state = State::Incomplete;
    bool get = false;      // GET or HEAD
    bool upgrade = false;  // an upgrade to a WebSocket
    bool hasBody = false;  // a Content-Length above 0 or a Transfer-Encoding
    QByteArray path;       // the URL's path, without the query
    QByteArray host;       // the Host header
    QByteArray origin;     // the Origin header, empty when absent
    qsizetype size = 0;    // the bytes of the head, its blank line included (when complete)
};

// The head of a request is at most this long, the request line included.
inline constexpr qsizetype kMaxHeadBytes = 8192;

// Reads the head at the start of bytes (the body, if any, is not looked at): Incomplete while its
// end is still to come within kMaxHeadBytes, TooLarge past that, Malformed when it is no HTTP/1.x
// request head.
RequestHead InspectHead(const QByteArray& bytes);

// Whether the origin of a page ("http://host:port") names the host and port the request was
// sent to (its Host header); case is ignored in the host, port 80 is the default.
bool OriginMatchesHost(const QByteArray& origin, const QByteArray& host);

// Whether a Host header names this server: localhost, 127.0.0.1, [::1] or one of addresses,
// without a port or with port. Any other name is refused: a page of another site that reached
// us through a name of its own (DNS rebinding) sends that name.
bool HostAllowed(const QByteArray& host, quint16 port, const QList<QHostAddress>& addresses);

// What the front door makes of the bytes a connection has sent since its last complete head.
struct DoorContext {
    bool firstRequest = true;     // nothing of this connection has passed yet
    quint16 port = 0;             // the listening port
    QList<QHostAddress> addresses; // what Host may name besides localhost and the loopback addresses
    bool viewerRoom = true;       // one more viewer may join
};
struct DoorVerdict {
    enum class Action {
        Wait,    // no complete head yet
        Http,    // the first `passed` bytes are heads for the HTTP server
        Live,    // a WebSocket upgrade of /live
        Refuser, // an upgrade from a page of another origin: answered 403 by the refusing server
        Refuse,  // answered with status and closed
    };
    Action action = Action::Wait;
    qsizetype passed = 0;       // bytes of complete heads let through (Http)
    int status = 0;             // Refuse: the status and its reason phrase
    const char* reason = "";
};
// Every complete head in bytes, in turn: GET or HEAD only, no body, an upgrade only of /live and
// only as a connection's first request, a Host of this server. One refused head refuses the
// connection, heads before it in the same bytes included.
DoorVerdict CheckHeads(const QByteArray& bytes, const DoorContext& context);
