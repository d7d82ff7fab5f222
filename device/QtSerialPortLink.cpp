// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/QtSerialPortLink.h"

#include "device/PortNaming.h"

#include <algorithm>
#include <cerrno>

QtSerialPortLink::QtSerialPortLink(PathResolver resolver) : m_resolver(std::move(resolver)) {
    if (!m_resolver)
        m_resolver = [](const QString& name) { return DevicePathForPortName(name); };
    m_clock.start();
}

QtSerialPortLink::~QtSerialPortLink() { ClosePort(); }

void QtSerialPortLink::SetPort(const QString& name) { m_portName = name; }

QString QtSerialPortLink::DevicePath() const { return m_resolver(m_portName); }

bool QtSerialPortLink::Fail(const QString& what) {
    m_error = what;
    // Anything but a write time-out means the device can no longer be trusted (an unplugged
    // adapter, a hung-up line): close it, so that a retry opens it afresh.
    if (m_port.error() != QSerialPort::TimeoutError && m_port.isOpen()) {
        m_lost = true;
        m_port.close();
    }
    m_port.clearError();
    return false;
}

bool QtSerialPortLink::CheckOpen() {
    if (m_port.isOpen())
        return true;
    m_error = m_lost ? QStringLiteral("The serial device %1 is no longer available").arg(DevicePath())
                     : QStringLiteral("The serial port %1 is not open").arg(m_portName);
    return false;
}

bool QtSerialPortLink::OpenPort() {
    if (m_port.isOpen())
        m_port.close();
    m_lost = false;
    m_port.setPortName(DevicePath());
    m_port.setReadBufferSize(kHeldLimit);
    m_rate.Reset();
    m_counted = 0;
    if (!m_port.open(QIODevice::ReadWrite))
        return Fail(QStringLiteral("%1: %2").arg(DevicePath(), m_port.errorString()));
    const bool settingsTaken = m_port.setBaudRate(QSerialPort::Baud57600) &&
                               m_port.setDataBits(QSerialPort::Data8) &&
                               m_port.setParity(QSerialPort::NoParity) &&
                               m_port.setStopBits(QSerialPort::OneStop) &&
                               m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!settingsTaken) {
        const QString text = QStringLiteral("%1: %2").arg(DevicePath(), m_port.errorString());
        m_port.close();
        return Fail(text);
    }
    m_port.clearError();
    HoldUntilNextPull();
    return true;
}

void QtSerialPortLink::CountArrived() {
    const qint64 held = m_port.bytesAvailable();
    if (const auto rate = m_rate.Add(static_cast<std::size_t>(std::max<qint64>(0, held - m_counted)), m_clock.elapsed());
        rate && m_notice)
        m_notice(QStringLiteral("%1: %2").arg(DevicePath(), LineRate::Notice(*rate)));
    m_counted = held;
}

bool QtSerialPortLink::IsOpen() const { return m_port.isOpen(); }

bool QtSerialPortLink::SetModemLine(bool dtr) {
    if (!CheckOpen())
        return false;
    errno = 0;
    const bool ok = dtr ? m_port.setDataTerminalReady(true) : m_port.setRequestToSend(true);
    if (ok)
        return true;
    // A pseudo-terminal or a bare data line has no modem lines: nothing to raise.
    if (errno == ENOTTY || errno == EINVAL) {
        m_port.clearError();
        return true;
    }
    return Fail(m_port.errorString());
}

bool QtSerialPortLink::RaiseDtr() { return SetModemLine(true); }

bool QtSerialPortLink::RaiseRts() { return SetModemLine(false); }

bool QtSerialPortLink::DiscardBuffers() {
    if (!CheckOpen())
        return false;
    PullReceived();
    if (!m_port.isOpen())
        return CheckOpen();
    if (!m_port.clear(QSerialPort::AllDirections))
        return Fail(m_port.errorString());
    m_port.skip(m_port.bytesAvailable()); // whatever the port had already taken in
    m_counted = 0;
    HoldUntilNextPull();
    return true;
}

void QtSerialPortLink::PullReceived() {
    // Takes every byte the driver holds into the port's buffer, without waiting.
    m_port.setReadBufferSize(kHeldLimit);
    const bool received = m_port.waitForReadyRead(0);
    CountArrived();
    HoldUntilNextPull();
    if (received)
        return;
    if (m_port.error() == QSerialPort::TimeoutError || m_port.error() == QSerialPort::NoError)
        m_port.clearError();
    else
        Fail(m_port.errorString());
}

// The polling takes received bytes once per tick: between pulls the port may take in one more
// byte, and its buffer then being full, QSerialPort stops watching the device, so the event loop
// does not wake for every few bytes of a frame (the driver holds them until the next pull).
void QtSerialPortLink::HoldUntilNextPull() {
    if (m_port.isOpen())
        m_port.setReadBufferSize(std::min(m_port.bytesAvailable() + 1, kHeldLimit));
}

std::optional<int> QtSerialPortLink::BytesWaiting() {
    if (!CheckOpen())
        return std::nullopt;
    PullReceived();
    if (!CheckOpen())
        return std::nullopt;
    return static_cast<int>(m_port.bytesAvailable());
}

bool QtSerialPortLink::SendByte(std::uint8_t value) {
    if (!CheckOpen())
        return false;
    const char byte = static_cast<char>(value);
    if (m_port.write(&byte, 1) != 1)
        return Fail(m_port.errorString());
    m_port.flush(); // writes what the device takes now, without waiting
    if (m_port.bytesToWrite() > 0)
        return Fail(QStringLiteral("%1: the byte could not go out at once; the line takes no more").arg(DevicePath()));
    return true;
}

std::optional<int> QtSerialPortLink::ReadBytes(std::uint8_t* buffer, int count) {
    if (!CheckOpen())
        return std::nullopt;
    if (count <= 0)
        return 0;
    PullReceived();
    const qint64 got = m_port.read(reinterpret_cast<char*>(buffer), count);
    m_counted = m_port.bytesAvailable();
    HoldUntilNextPull();
    if (got < 0) {
        Fail(m_port.errorString());
        return std::nullopt;
    }
    return static_cast<int>(got);
}

void QtSerialPortLink::ClosePort() {
    if (m_port.isOpen()) {
        m_port.clear(QSerialPort::AllDirections);
        m_port.close();
    }
}
