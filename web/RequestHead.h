// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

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
