#include "panel/StartUp.h"

#include "core/WindowState.h"
#include "device/SerialPort.h"
#include "panel/UserPrompts.h"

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

QString OpenFailureText(int portNumber) {
    return QStringLiteral("Nelze otevřít komunikační zásuvku COM%1 !").arg(portNumber);
}

bool RunStartUp(WindowState& state, SerialPort& port, const QStringList& arguments, UserPrompts& prompts,
                const QString& appTitle) {
    state = WindowState{};
    const int portNumber = PortNumberFromArguments(arguments);
    port.SetPort(QStringLiteral("COM%1").arg(portNumber));
    if (!port.OpenPort() || !port.IsOpen()) {
        prompts.ShowError(QStringLiteral("Error"), OpenFailureText(portNumber), port.ErrorString());
        return false;
    }
    if (!port.RaiseDtr() || !port.RaiseRts()) {
        prompts.ShowError(appTitle, WithFullStop(port.ErrorString()));
        return false;
    }
    return true;
}
