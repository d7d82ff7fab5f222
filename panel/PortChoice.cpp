// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/PortChoice.h"

#include "device/PortLink.h"

#include <QFileInfo>
#include <QSettings>

namespace {
// Both SavedPortChoice and SavePortChoice use this key, one per port name, so a value written for
// "COM1" is read back under "port/COM1" and never under another port's key.
QString SettingsKey(const QString& portName) { return QStringLiteral("port/") + portName; }
} // namespace

// The checks run in order: a port the user named beats anything saved. The simulated marker is
// tested before presence because it is not a device path. A saved device counts only when present
// is given and returns true; anything else ends as Default with an empty path.
StartPort ChooseStartPort(bool namedByUser, const QString& saved, const std::function<bool(const QString&)>& present) {
    if (namedByUser)
        return {PortOrigin::Named, {}};
    if (saved == QLatin1String(kSimulatedPortChoice))
        return {PortOrigin::SavedSimulated, {}};
    if (!saved.isEmpty() && present && present(saved))
        return {PortOrigin::Saved, saved};
    return {PortOrigin::Default, {}};
}

bool OfferPortChoice(PortOrigin origin, PortEvent event) {
    return origin == PortOrigin::Default && event != PortEvent::ScopesFound;
}

QString SavedPortChoice(const QSettings& settings, const QString& portName) {
    return settings.value(SettingsKey(portName)).toString();
}

// KeepSearching and a Device with an empty path return before sync, so the settings stay
// untouched; sync runs only after a value was written.
void SavePortChoice(QSettings& settings, const QString& portName, const PortChoice& choice) {
    switch (choice.kind) {
    case PortChoice::Kind::KeepSearching:
        return;
    case PortChoice::Kind::Simulated:
        settings.setValue(SettingsKey(portName), QString::fromLatin1(kSimulatedPortChoice));
        break;
    case PortChoice::Kind::Device:
        if (choice.device.isEmpty())
            return;
        settings.setValue(SettingsKey(portName), choice.device);
        break;
    }
    settings.sync();
}

// The first entry whose systemLocation matches and has a by-id link wins; with no such entry the
// device comes back unchanged.
QString LastingDevicePath(const QString& device, const std::vector<SerialPortEntry>& ports) {
    for (const SerialPortEntry& port : ports)
        if (port.systemLocation == device && !port.byIdLink.isEmpty())
            return port.byIdLink;
    return device;
}

// A non-device path counts as present exactly when it parsed without error; a device path must
// exist on disk.
bool SavedDevicePresent(const QString& path) {
    const PortPath parsed = ParsePortPath(path);
    if (parsed.scheme != PortScheme::Device)
        return parsed.error.isEmpty();
    return QFileInfo::exists(parsed.device);
}
