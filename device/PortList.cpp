// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/PortList.h"

#include "device/PortDiagnosis.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {
// Fills an empty field of a --list-ports line with "-", so no tab-separated column is blank.
QString OrDash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// Resolves symbolic links such as by-id entries to the device they point at. canonicalFilePath is
// empty for a path that does not exist, and the path is then returned as given.
QString Canonical(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}
} // namespace

// Both ids are needed. Each is padded to four lower-case hex digits, so vendor 0x1a and product
// 0x2b give "001a:002b".
QString SerialPortEntry::UsbId() const {
    if (!vendorId || !productId)
        return {};
    return QStringLiteral("%1:%2").arg(*vendorId, 4, 16, QLatin1Char('0')).arg(*productId, 4, 16, QLatin1Char('0'));
}

// A port's by-id link is found by comparing its canonical device path with each link's target; if
// several links point at it, the last one in links wins. Sorting by system location makes the
// order independent of enumeration.
std::vector<SerialPortEntry> ListSerialPorts(bool busyFlags) {
    const auto links = ByIdLinks();
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry;
        entry.systemLocation = info.systemLocation();
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            entry.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            entry.productId = info.productIdentifier();
        const QString device = Canonical(entry.systemLocation);
        for (const auto& [link, target] : links)
            if (target == device)
                entry.byIdLink = link;
        // Without busyFlags no process lookup happens and every entry stays free. With it, only
        // the first holder is named.
        const auto holders = busyFlags ? ProcessesHolding(entry.systemLocation) : std::vector<PortHolder>{};
        entry.busy = !holders.empty();
        if (entry.busy)
            entry.heldBy = QStringLiteral("pid %1 %2").arg(holders.front().pid).arg(holders.front().command).trimmed();
        ports.push_back(entry);
    }
    std::sort(ports.begin(), ports.end(),
              [](const auto& a, const auto& b) { return a.systemLocation < b.systemLocation; });
    return ports;
}

// The busy field is "free", "busy", or "busy (holder)" when the holder is known.
QString PortListLine(const SerialPortEntry& port) {
    const QString busy = port.busy ? (port.heldBy.isEmpty() ? QStringLiteral("busy")
                                                            : QStringLiteral("busy (%1)").arg(port.heldBy))
                                   : QStringLiteral("free");
    const QStringList fields{port.systemLocation, OrDash(port.byIdLink),    OrDash(port.description),
                             OrDash(port.manufacturer), OrDash(port.UsbId()), OrDash(port.serialNumber),
                             busy};
    return fields.join(QLatin1Char('\t'));
}

// An empty list gets a help text instead of an empty answer. Otherwise there is one line per port,
// each ending with a newline.
QString PortListText(const std::vector<SerialPortEntry>& ports) {
    if (ports.empty())
        return QStringLiteral(
            "No serial ports found.\n"
            "Usual causes:\n"
            "  - the USB serial adapter is not plugged in, or its cable carries power only;\n"
            "  - the kernel has no driver for it: 'sudo dmesg | tail' right after plugging it in shows what it saw;\n"
            "  - brltty took the adapter right after it appeared (see the README, Troubleshooting);\n"
            "  - inside a container or virtual machine the device is not passed through.\n"
            "Scopes behind ser2net need no local port: --port tcp://HOST:PORT or --port rfc2217://HOST:PORT.\n");
    QString text;
    for (const auto& port : ports)
        text += PortListLine(port) + QLatin1Char('\n');
    return text;
}

// Joins whatever is known. Only when description, serial number and USB id are all empty does the
// by-id link stand in, and that may itself be empty.
QString PortIdentity::Describe() const {
    QStringList parts;
    if (!description.isEmpty())
        parts << description;
    if (!serialNumber.isEmpty())
        parts << QStringLiteral("serial %1").arg(serialNumber);
    if (!usbId.isEmpty())
        parts << QStringLiteral("USB id %1").arg(usbId);
    if (parts.isEmpty())
        parts << byIdLink;
    return parts.join(QStringLiteral(", "));
}

// A port matches when its system location equals the path as given or canonicalised, or when its
// by-id link equals the path, so a device path and its by-id link find the same adapter. The first
// match wins, and no match gives an identity whose IsKnown is false.
PortIdentity IdentityOf(const QString& devicePath, const std::vector<SerialPortEntry>& ports) {
    const QString device = Canonical(devicePath);
    for (const auto& port : ports) {
        const bool same = port.systemLocation == devicePath || port.systemLocation == device ||
                          (!port.byIdLink.isEmpty() && port.byIdLink == devicePath);
        if (same)
            return {port.byIdLink, port.serialNumber, port.UsbId(), port.description};
    }
    return {};
}

// A recorded by-id link is the only test. The first matching port's current location is returned,
// and an unknown identity never matches.
std::optional<QString> FindByIdentity(const PortIdentity& identity, const std::vector<SerialPortEntry>& ports) {
    if (!identity.IsKnown())
        return std::nullopt;
    for (const auto& port : ports) {
        const bool sameLink = !identity.byIdLink.isEmpty() && port.byIdLink == identity.byIdLink;
        // Without a by-id link the serial number decides, and only together with the same USB id.
        const bool sameSerial = identity.byIdLink.isEmpty() && !identity.serialNumber.isEmpty() &&
                                port.serialNumber == identity.serialNumber && port.UsbId() == identity.usbId;
        if (sameLink || sameSerial)
            return port.systemLocation;
    }
    return std::nullopt;
}
