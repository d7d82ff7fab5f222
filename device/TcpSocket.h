// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// One TCP connection of a network link, never waiting unless asked to: the name lookup and the
// connect go on in steps (Advance), a read takes what the socket holds now, a write puts out
// what fits now. The system calls live in TcpSocketPosix.cpp.
class TcpSocket {
public:
    enum class Progress { Working, Connected, Failed };

    struct Transfer {
        std::size_t bytes = 0; // moved now
        bool lost = false;     // the connection ended: closed by the peer (error 0) or failed
        int error = 0;         // the system's error number of a failure
    };

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Starts looking up host and connecting to port, closing any earlier connection.
    void Start(const QString& host, quint16 port);
    // Goes on with the lookup and the connect, waiting at most milliseconds for the connect.
    Progress Advance(int milliseconds = 0);
    bool Connected() const;
    // The system's error number of a failed start (ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH...).
    int Error() const { return m_error; }
    // The text of a failed start: the system's or the resolver's words.
    QString ErrorText() const { return m_errorText; }

    Transfer Receive(std::span<std::uint8_t> buffer);
    Transfer Send(std::span<const std::uint8_t> bytes);
    // Waits at most milliseconds until bytes can be read; false on time-out or when not connected.
    bool WaitReadable(int milliseconds);
    void Close();

    // The text of a system error number.
    static QString SystemText(int error);

    // A name lookup in flight and the addresses found (TcpSocketPosix.cpp).
    struct Lookup;

private:

    Progress Fail(int error, const QString& text);
    Progress TryNextAddress();
    Progress FinishConnect(int milliseconds);

    std::unique_ptr<Lookup> m_lookup;
    int m_fd = -1;
    bool m_connected = false;
    bool m_failed = false;
    int m_error = 0;
    QString m_errorText;
};
