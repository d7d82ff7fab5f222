// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/PortList.h"
#include "device/SerialPort.h"

#include <functional>
#include <memory>
#include <vector>

// How a port path reaches the scopes: a serial device, raw TCP or telnet with the COM-PORT-OPTION.
enum class PortScheme { Device, Tcp, Rfc2217 };

struct PortPath {
    PortScheme scheme = PortScheme::Device;
    QString device;  // the device path, for PortScheme::Device
    QString host;    // without brackets, for the network schemes
    quint16 port = 0;
    QString error;   // why a network path is not usable; empty when it is
};

// Reads "tcp://HOST:PORT", "rfc2217://HOST:PORT" (an IPv6 host in brackets) or a device path.
PortPath ParsePortPath(const QString& path);

// The serial port of the panel, whatever stands behind the chosen path: at every OpenPort the
// path is resolved and the link is picked by its scheme, so --port, ZORVEL_COMn and the port
// switches accept devices and network ports alike. A USB adapter is remembered by its identity
// once opened: when it comes back after unplugging, the next open finds it under whatever name
// the kernel gave it, and never opens another adapter in its place.
class PortLink final : public SerialPort {
public:
    using PathResolver = std::function<QString(const QString& portName)>;
    using PortLister = std::function<std::vector<SerialPortEntry>()>;
    // Links the layers above give to paths of their own (the simulated scopes): a link for
    // path, or nullptr for a path that is not theirs.
    using LinkMaker = std::function<std::unique_ptr<SerialPort>(const QString& path)>;

    // resolver maps COM1..COM4 to a path (default: ZORVEL_COMn, else the platform's device);
    // lister enumerates the system's serial ports (default: ListSerialPorts).
    explicit PortLink(PathResolver resolver = {}, PortLister lister = {});
    ~PortLink() override;

    void SetPort(const QString& name) override;
    QString Port() const override { return m_portName; }
    // The path named for the chosen port.
    QString DevicePath() const;
    // The device or address opened last; differs from DevicePath when an adapter came back
    // under another name.
    QString OpenedPath() const { return m_openedPath; }

    bool OpenPort() override;
    bool IsOpen() const override;
    bool IsReady() const override;
    bool RaiseDtr() override;
    bool RaiseRts() override;
    bool DiscardBuffers() override;
    std::optional<int> BytesWaiting() override;
    bool SendByte(std::uint8_t value) override;
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override;
    void ClosePort() override;
    QString ErrorString() const override;
    // What the user can do about the last failed open; empty when nothing is known.
    QString Diagnosis() const override;
    void SetNoticeHandler(NoticeHandler handler) override;

    // Consulted at every open before the path's scheme is read.
    void SetLinkMaker(LinkMaker maker) { m_maker = std::move(maker); }

    // The link in use, for checks: nullptr before the first open.
    SerialPort* Link() const { return m_link.get(); }

private:
    bool OpenDevice(const QString& path);
    bool OpenNetwork(const PortPath& path);
    bool Fail(const QString& text);

    PathResolver m_resolver;
    PortLister m_lister;
    LinkMaker m_maker;
    QString m_portName = QStringLiteral("COM1");
    std::unique_ptr<SerialPort> m_link;
    QString m_openedPath;
    QString m_error;
    QString m_diagnosis;
    NoticeHandler m_notice;
    // The adapter opened first under the path m_identityPath.
    QString m_identityPath;
    PortIdentity m_identity;
};
