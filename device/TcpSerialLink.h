// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/LineRate.h"
#include "device/SerialPort.h"
#include "device/TcpSocket.h"

#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The scope line reached through a serial-to-network server in raw mode (tcp://HOST:PORT): every
// byte of the connection is a byte of the line, and the line settings are the server's.
//
// Nothing here waits longer than a tick. OpenPort starts the connection and returns at once
// (after at most kOpenWaitMs, so a refused connection still fails the open itself); the
// connection then proceeds between ticks, and until the link is ready nothing counts as waiting
// and bytes sent are held back, to go out once it is. A connection not ready within
// kConnectTimeoutMs fails the next operation with the reason. A byte that cannot go out at once
// is a failure too.
//
// The socket is polled, never watched, once the link is ready: received bytes are taken when the
// polling steps ask, at most kReadPerCall bytes a call, and at most kHeldLimit of them are kept;
// the rest is thrown away. A peer that delivers more than a scope line can is named once on the
// notice handler. A connection closed or reset by the other side is a lost port: the operation
// fails and the link is closed, so releasing the stop button connects afresh.
class TcpSerialLink : public SerialPort {
public:
    static constexpr std::size_t kHeldLimit = 4 * 544;
    static constexpr std::size_t kReadPerCall = 16384;
    static constexpr int kConnectTimeoutMs = 3000;
    // Before the link turns ready the line must be quiet this long (longer than the gaps within
    // a frame), and no longer than the limit is waited for that.
    static constexpr int kSettleQuietMs = 150;
    static constexpr int kSettleLimitMs = 1000;
    static constexpr int kOpenWaitMs = 40;

    TcpSerialLink(QString host, quint16 port);
    ~TcpSerialLink() override;
    TcpSerialLink(const TcpSerialLink&) = delete;
    TcpSerialLink& operator=(const TcpSerialLink&) = delete;

    void SetPort(const QString& name) override { m_portName = name; }
    QString Port() const override { return m_portName; }

    bool OpenPort() override;
    // True from a started open until the connection fails or is closed.
    bool IsOpen() const override { return m_phase == Phase::Connecting || m_phase == Phase::Session || m_phase == Phase::Ready; }
    // A raw connection carries no modem lines: raising them only checks the connection.
    bool RaiseDtr() override;
    bool RaiseRts() override;
    bool DiscardBuffers() override;
    std::optional<int> BytesWaiting() override;
    bool SendByte(std::uint8_t value) override;
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override;
    void ClosePort() override;
    QString ErrorString() const override { return m_error; }
    QString Diagnosis() const override { return m_diagnosis; }
    void SetNoticeHandler(NoticeHandler handler) override { m_notice = std::move(handler); }

    // True once the connection is made and, for a telnet server, the line confirmed.
    bool IsReady() const override { return m_phase == Phase::Ready; }
    // scheme://host:port, as the user wrote it.
    QString Address() const;
    // True once the other side closed or reset the connection.
    bool ConnectionLost() const { return m_lost; }
    // The system's error number of the last failure to connect (ECONNREFUSED, ETIMEDOUT...), or 0.
    int ConnectErrno() const { return m_connectErrno; }
    // The received bytes kept now and the most ever kept, for checks.
    std::size_t HeldBytes() const { return m_heldCount; }
    std::size_t HeldCapacity() const { return m_held.size() + m_scratch.capacity() + m_queued.capacity(); }
    // The received bytes thrown away because more came than a scope line holds.
    std::uint64_t DroppedBytes() const { return m_dropped; }

protected:
    enum class Session { Waiting, Ready, Failed };

    virtual QString Scheme() const;
    // Runs once the connection is made; false (with Fail) fails the open.
    virtual bool StartSession() { return true; }
    // Whether the server has confirmed what the session needs; Failed after Fail.
    virtual Session SessionProgress() { return Session::Ready; }
    // The session was not ready in time: Ready to go on anyway, else Failed after Fail.
    virtual Session SessionTimedOut();
    // Takes a chunk from the server and appends the line's data bytes to data.
    virtual void Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data);
    // The bytes that carry one data byte to the server.
    virtual void Encode(std::uint8_t value, std::vector<std::uint8_t>& out);
    // Raises DTR or RTS on a ready link.
    virtual bool ControlLine(bool dtr);
    // Runs after the received bytes were thrown away.
    virtual bool AfterDiscard() { return true; }

    // Puts all bytes out now; a connection that has no room for them fails.
    bool SendRaw(std::span<const std::uint8_t> bytes);
    // Takes what the connection holds now, at most kReadPerCall bytes.
    bool Pull();
    bool Fail(const QString& text);
    bool CheckOpen();

private:
    enum class Phase { Closed, Connecting, Session, Ready, Failed };

    // Moves the opening on without waiting longer than milliseconds; false once the link failed.
    bool Advance(int milliseconds = 0);
    bool BecomeReady();
    bool Settle();
    bool FailOpen(const QString& text);
    bool Lost(const QString& why);
    void Keep(std::span<const std::uint8_t> data);
    // Runs every operation with the opening moved on; false when the link is not usable.
    bool Usable();

    QString m_host;
    quint16 m_tcpPort = 0;
    QString m_portName = QStringLiteral("COM1");
    QString m_error;
    QString m_diagnosis;
    TcpSocket m_socket;
    Phase m_phase = Phase::Closed;
    bool m_lost = false;
    bool m_settling = false;      // the line is set; waiting for it to be quiet
    bool m_staleArrived = false;  // bytes came while settling
    QElapsedTimer m_quietClock;   // since the last byte that arrived while settling
    QElapsedTimer m_settleClock;  // since settling began
    int m_connectErrno = 0;
    QElapsedTimer m_openClock;
    QTimer m_progress; // moves the opening on between ticks
    std::array<std::uint8_t, kHeldLimit> m_held{};
    std::size_t m_heldCount = 0;
    std::uint64_t m_dropped = 0;
    std::vector<std::uint8_t> m_scratch;
    std::vector<std::uint8_t> m_queued; // data sent before the link was ready
    bool m_wantDtr = false;
    bool m_wantRts = false;
    LineRate m_rate;
    QElapsedTimer m_clock;
    NoticeHandler m_notice;
};
