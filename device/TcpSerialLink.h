// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/SerialPort.h"

#include <cstdint>
#include <span>
#include <vector>

// The scope line reached through a serial-to-network server in raw mode (tcp://HOST:PORT): every
// byte of the connection is a byte of the line, and the line settings are the server's. The
// socket is polled, never watched: received bytes are taken when the polling steps ask, so
// BytesWaiting is exact and the event loop is not woken by the line. A connection closed or
// reset by the other side is a lost port: the operation fails and the link is closed, so
// releasing the stop button connects afresh. POSIX sockets.
class TcpSerialLink : public SerialPort {
public:
    TcpSerialLink(QString host, quint16 port);
    ~TcpSerialLink() override;
    TcpSerialLink(const TcpSerialLink&) = delete;
    TcpSerialLink& operator=(const TcpSerialLink&) = delete;

    void SetPort(const QString& name) override { m_portName = name; }
    QString Port() const override { return m_portName; }

    bool OpenPort() override;
    bool IsOpen() const override { return m_socket >= 0; }
    // A raw connection carries no modem lines: raising them only checks the connection.
    bool RaiseDtr() override;
    bool RaiseRts() override;
    bool DiscardBuffers() override;
    std::optional<int> BytesWaiting() override;
    bool SendByte(std::uint8_t value) override;
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override;
    void ClosePort() override;
    QString ErrorString() const override { return m_error; }

    // scheme://host:port, as the user wrote it.
    QString Address() const;
    // True once the other side closed or reset the connection.
    bool ConnectionLost() const { return m_lost; }
    // The system's error number of the last failure to connect (ECONNREFUSED, ETIMEDOUT...), or 0.
    int ConnectErrno() const { return m_connectErrno; }

protected:
    virtual QString Scheme() const;
    // Runs right after the connection is made; false fails the open.
    virtual bool AfterConnect() { return true; }
    // Takes a chunk from the server and appends the line's data bytes to data.
    virtual void Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data);
    // The bytes that carry one data byte to the server.
    virtual void Encode(std::uint8_t value, std::vector<std::uint8_t>& out);
    virtual bool ControlLine(bool dtr);
    // Runs after the received bytes were thrown away.
    virtual bool AfterDiscard() { return true; }

    // Writes all bytes, waiting at most the write time-out for room.
    bool SendRaw(std::span<const std::uint8_t> bytes);
    // Takes every byte the connection holds now, without waiting.
    bool Pull();
    // Waits up to milliseconds for bytes from the server; false on time-out or a lost connection.
    bool WaitForBytes(int milliseconds);
    bool Fail(const QString& text);
    bool CheckOpen();

private:
    bool Connect();
    bool Lost(const QString& why);

    QString m_host;
    quint16 m_tcpPort = 0;
    QString m_portName = QStringLiteral("COM1");
    QString m_error;
    int m_socket = -1;
    bool m_lost = false;
    int m_connectErrno = 0;
    std::vector<std::uint8_t> m_received;
};
