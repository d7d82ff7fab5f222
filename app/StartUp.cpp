/*
 * Turns the /COM2, /COM3 and /COM4 switches into a port number, maps a port number to a device
 * path, and builds the message shown when a port cannot be opened. The device path comes from a
 * non-empty ZORVEL_COMn variable if one is set, and otherwise from the platform's own name for the
 * port.
 */
#include "app/StartUp.h"

#include <QProcessEnvironment>

// The first argument is skipped as the program name, and unknown arguments are ignored. The last
// matching switch wins, so "/COM3 /COM2" gives 2, and no switch gives 1.
int PortNumberFromArguments(const QStringList& arguments) {
    int port = 1;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("/COM2"))
            port = 2;
        if (argument == QLatin1String("/COM3"))
            port = 3;
        if (argument == QLatin1String("/COM4"))
            port = 4;
    }
    return port;
}

QString DevicePathForPort(int portNumber,
                          const std::function<std::optional<QString>(const QString&)>& environment) {
    const QString name = QStringLiteral("COM%1").arg(portNumber);
    // A variable that is set but empty falls through to the platform name.
    if (auto value = environment(QStringLiteral("ZORVEL_") + name); value && !value->isEmpty())
        return *value;
#ifdef Q_OS_WIN
    return name;
#else
    // Port numbers count from 1 but ttyS devices count from 0, so COM1 maps to /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString DevicePathForPort(int portNumber) {
    const auto environment = QProcessEnvironment::systemEnvironment();
    return DevicePathForPort(portNumber, [&](const QString& key) -> std::optional<QString> {
        if (!environment.contains(key))
            return std::nullopt;
        return environment.value(key);
    });
}

QString OpenFailureText(int portNumber) {
    return QStringLiteral("Nelze otevřít komunikační zásuvku COM%1 !").arg(portNumber);
}
