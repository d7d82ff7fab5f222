// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/SerialPort.h"

#include <QSerialPort>
#include <functional>

// The serial line over QSerialPort. The name COMn is mapped to a device path by a resolver
// (ZORVEL_COMn or the platform default); a device without modem lines, such as a
// pseudo-terminal, accepts DTR and RTS as no-ops.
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

    // True once the device reported that it vanished (an unplugged adapter).
    bool DeviceLost() const { return m_lost; }

private:
    bool Fail(const QString& what);
    bool CheckOpen();
    bool SetModemLine(bool dtr);
    void PullReceived();
    void MuteReadNotifier();

    QSerialPort m_port;
    PathResolver m_resolver;
    QString m_portName = QStringLiteral("COM1");
    QString m_error;
    bool m_lost = false;
};
