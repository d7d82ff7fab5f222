// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/StartUp.h"

#include "core/PanelState.h"
#include "device/PortDiagnosis.h"
#include "device/SerialPort.h"
#include "panel/UserPrompts.h"

#include <cstdio>

// Each argument after the program path is compared exactly, and a later match overwrites an
// earlier one. For example, "/COM3 /COM2" gives 2, and "/com2" or no match leaves the default 1.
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

std::optional<QString> PortOptionFromArguments(const QStringList& arguments) {
    std::optional<QString> path;
    const QString option = QStringLiteral("--port");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // "--port=" with nothing after it is skipped, so an earlier value stays in place.
        if (argument.startsWith(option + QLatin1Char('='))) {
            const QString value = argument.mid(option.size() + 1);
            if (!value.isEmpty())
                path = value;
        } else if (argument == option && i + 1 < arguments.size() && !arguments[i + 1].startsWith(QStringLiteral("--"))) {
            // The pre-increment consumes the value, so the loop does not read it again as an
            // option.
            path = arguments[++i];
        }
    }
    return path;
}

QString OpenFailureText(const QString& portName) {
    return QStringLiteral("Nelze otevřít komunikační zásuvku %1 !").arg(portName);
}

void ReportOpenFailure(const SerialPort& port, UserPrompts& prompts, const QString& appTitle) {
    const QString text = OpenFailureText(port.Port());
    const QString detail = PortFailureText(port);
    // The same text and detail go to standard error before the dialog, so they are recorded even
    // while the box is open.
    std::fprintf(stderr, "%s: %s\n%s\n", qPrintable(appTitle), qPrintable(text), qPrintable(detail));
    prompts.ShowError(QStringLiteral("Error"), text, detail);
}

bool RunStartUp(PanelState& state, SerialPort& port, const QStringList& arguments, UserPrompts& prompts,
                const QString& appTitle) {
    // The state is reset before the port is touched, so a failed start still leaves first values.
    state = PanelState{};
    const int portNumber = PortNumberFromArguments(arguments);
    // For example, "/COM3" gives the device name "COM3".
    port.SetPort(QStringLiteral("COM%1").arg(portNumber));
    if (!port.OpenPort() || !port.IsOpen()) {
        ReportOpenFailure(port, prompts, appTitle);
        return false;
    }
    // The || short-circuits: RTS is only raised after DTR succeeds.
    if (!port.RaiseDtr() || !port.RaiseRts()) {
        prompts.ShowError(appTitle, WithFullStop(port.ErrorString()));
        return false;
    }
    return true;
}
