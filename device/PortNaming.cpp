// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/PortNaming.h"

#include <QProcessEnvironment>

// A variable that is set but empty counts as unset. Outside Windows, COMn maps to ttyS(n-1): COM1
// gives /dev/ttyS0 and COM4 gives /dev/ttyS3.
QString DevicePathForPort(int portNumber,
                          const std::function<std::optional<QString>(const QString&)>& environment) {
    const QString name = QStringLiteral("COM%1").arg(portNumber);
    if (auto value = environment(QStringLiteral("ZORVEL_") + name); value && !value->isEmpty())
        return *value;
#ifdef Q_OS_WIN
    return name;
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

// The process environment is read anew at each call, so a changed ZORVEL_COMn is seen at the next
// lookup.
QString DevicePathForPort(int portNumber) {
    const auto environment = QProcessEnvironment::systemEnvironment();
    return DevicePathForPort(portNumber, [&](const QString& key) -> std::optional<QString> {
        if (!environment.contains(key))
            return std::nullopt;
        return environment.value(key);
    });
}

// Only "COM" followed by a number is mapped, with a case-sensitive prefix. "COM" alone or "COMx"
// fails toInt and is returned unchanged, like any device path.
QString DevicePathForPortName(const QString& portName) {
    if (!portName.startsWith(QStringLiteral("COM")))
        return portName;
    bool ok = false;
    const int number = portName.mid(3).toInt(&ok);
    return ok ? DevicePathForPort(number) : portName;
}
