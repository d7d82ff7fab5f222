// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <vector>

// One serial port of the system, as --list-ports shows it and as an adapter is recognised again
// after it was unplugged.
struct SerialPortEntry {
    QString systemLocation;           // /dev/ttyUSB0
    QString byIdLink;                 // /dev/serial/by-id/..., empty when there is none
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    bool busy = false;
    QString heldBy;                   // "pid 1234 minicom", empty when unknown

    // "vvvv:pppp" in lower-case hex, empty without both ids.
    QString UsbId() const;
};

// The serial ports found now, through QSerialPortInfo, with their by-id links and, when asked
// for (it looks through every process), their busy flags.
std::vector<SerialPortEntry> ListSerialPorts(bool busyFlags = true);

// One line of --list-ports: path, by-id link, description, manufacturer, VID:PID, serial
// number and busy flag, separated by tabs; "-" for what is unknown.
QString PortListLine(const SerialPortEntry& port);
// The whole answer of --list-ports: one line per port, or, when there is none, a text saying so
// with the usual causes.
QString PortListText(const std::vector<SerialPortEntry>& ports);

// What tells one USB adapter from another, whatever name the kernel gives it: its by-id link,
// else its serial number with its USB id. A port without either (a built-in port, a
// pseudo-terminal) has no identity and is known by its path alone.
struct PortIdentity {
    QString byIdLink;
    QString serialNumber;
    QString usbId;
    QString description;

    bool IsKnown() const { return !byIdLink.isEmpty() || !serialNumber.isEmpty(); }
    // "FT232R USB UART, serial A50285BI" or the by-id link, for messages.
    QString Describe() const;
};

// The identity of the adapter at devicePath (a device or a by-id link) among ports.
PortIdentity IdentityOf(const QString& devicePath, const std::vector<SerialPortEntry>& ports);
// Where the adapter with that identity is now; nothing when it is not plugged in. Never another
// adapter, even when one stands at the old path.
std::optional<QString> FindByIdentity(const PortIdentity& identity, const std::vector<SerialPortEntry>& ports);
