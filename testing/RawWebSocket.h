// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A WebSocket client written by hand, for what a browser never sends: frames of any length
// claimed, pings without end, and a connection that reads nothing past its handshake.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QTest>

// A WebSocket frame as a client sends it (masked, with a zero key so the payload reads as is);
// announced, when given, is the length the header claims whatever the payload is.
inline QByteArray ClientFrame(int opcode, bool final, const QByteArray& payload, qint64 announced = -1) {
    const quint64 length = static_cast<quint64>(announced >= 0 ? announced : payload.size());
    QByteArray frame;
    frame += static_cast<char>((final ? 0x80 : 0x00) | opcode);
    if (length < 126) {
        frame += static_cast<char>(0x80 | length);
    } else if (length <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((length >> shift) & 0xFF);
    }
    frame += QByteArray(4, '\0');
    return frame + payload;
}

// A raw connection upgraded to /live: true once the server has answered 101.
inline bool OpenRawLive(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(QStringLiteral("GET /live HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nConnection: Upgrade\r\n"
                                "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
                     .arg(port)
                     .toLatin1());
    QByteArray answer;
    bool ended = false;
    (void)QTest::qWaitFor(
        [&] {
            // Line by line: nothing past the handshake's answer is taken.
            while (!ended && socket.canReadLine()) {
                const QByteArray line = socket.readLine();
                answer += line;
                ended = line == "\r\n";
            }
            return ended || socket.state() != QAbstractSocket::ConnectedState;
        },
        5000);
    return ended && answer.startsWith("HTTP/1.1 101");
}
