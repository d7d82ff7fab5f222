// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/LineRate.h"
#include "device/SerialPort.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <functional>

// The serial line over QSerialPort. The name COMn is mapped to a device path by a resolver
// (ZORVEL_COMn or the platform default); a device without modem lines, such as a
// pseudo-terminal, accepts DTR and RTS as no-ops. At most kHeldLimit received bytes are held;
// more wait in the system's buffer until the next discard throws them away. A device that
// delivers more than a scope line can (a pseudo-terminal can) is named once on the notice
// handler. A byte that cannot go out at once is a failure.
class QtSerialPortLink final : public SerialPort {
public:
    using PathResolver = std::function<QString(const QString& portName)>;

    explicit QtSerialPortLink(PathResolver resolver = {});
    ~QtSerialPortLink() override;

    void SetPort(const QString& name) override;
    QString Port() const override { return m_portName; }
    QString DevicePath() const;

    bool OpenPort() override;
    bool IsOpen() const override;
    bool RaiseDtr() override;
    bool RaiseRts() override;
    bool DiscardBuffers() override;
    std::optional<int> BytesWaiting() override;
    bool SendByte(std::uint8_t value) override;
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override;
    void ClosePort() override;
    QString ErrorString() const override { return m_error; }
    void SetNoticeHandler(NoticeHandler handler) override { m_notice = std::move(handler); }

    static constexpr qint64 kHeldLimit = 4 * 544;

    // True once the device reported that it vanished (an unplugged adapter).
    bool DeviceLost() const { return m_lost; }

private:
    bool Fail(const QString& what);
    bool CheckOpen();
    bool SetModemLine(bool dtr);
    void PullReceived();
    void HoldUntilNextPull();
    // Counts what arrived since the last call, for the rate of the line.
    void CountArrived();

    QSerialPort m_port;
    PathResolver m_resolver;
    QString m_portName = QStringLiteral("COM1");
    QString m_error;
    bool m_lost = false;
    qint64 m_counted = 0; // bytes held at the last count
    LineRate m_rate;
    QElapsedTimer m_clock;
    NoticeHandler m_notice;
};
