// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class SerialPort;
struct PanelState;
class UserPrompts;

#include <QString>
#include <QStringList>
#include <optional>

// The serial port number 1..4 chosen by the exact, case-sensitive switches "/COM2", "/COM3",
// "/COM4"; the last switch wins, everything else is ignored. arguments[0] is the program path.
int PortNumberFromArguments(const QStringList& arguments);

// The path given with "--port PATH" (or "--port=PATH"); the last one wins. Nothing when the option
// is absent or has no value. It takes the place of the chosen port's device, before ZORVEL_COMn.
std::optional<QString> PortOptionFromArguments(const QStringList& arguments);

// The program's own text for a port that cannot be opened, by its name (COM1 .. COM4).
QString OpenFailureText(const QString& portName);

// A port that cannot be opened, at start or when polling is resumed on it: the program's own
// words under "Error" with the system's reason and the port's diagnosis as the detail, both also
// on standard error under appTitle. The one report of a failed open of the window.
void ReportOpenFailure(const SerialPort& port, UserPrompts& prompts, const QString& appTitle);

// The start of the panel: first values of the state, all five slots empty, the port chosen by
// the switches, opened, DTR then RTS raised. Returns whether the polling timer is to run; any
// failure has been shown through prompts (an open failure in the program's own words, the
// system's reason and the port's diagnosis as detail, both also on standard error; a
// control-line failure with the port's text under appTitle).
[[nodiscard]] bool RunStartUp(PanelState& state, SerialPort& port, const QStringList& arguments,
                              UserPrompts& prompts, const QString& appTitle);
