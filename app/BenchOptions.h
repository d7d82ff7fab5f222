// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/ProgramOptions.h"
#include "publish/MqttOptions.h"
#include "web/ServeOptions.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The programs that share the option set.
enum class BenchProgram { Panel, Log };

// One option of the set: its names (the first is the long one), the name of its value (empty for
// a switch), its help text and the programs that take it. The help texts, the man pages and the
// README are checked against this one table.
struct BenchOption {
    QStringList names;
    QString valueName;
    QString help;
    bool panel = true;
    bool log = true;
    bool hidden = false; // unattended checks only: not in --help nor the documents

    bool For(BenchProgram program) const { return program == BenchProgram::Panel ? panel : log; }
};

// Everything the command line of zorvel-panel or zorvel-log asks for.
struct BenchOptions {
    ProgramOptions program;            // the scope source, the files, the switches
    std::optional<ServeOptions> serve; // --serve and its companions
    MqttOptions mqtt;                  // --mqtt and its companions
    QString screenshot;                // the panel's hidden screenshot options
    QString screenshotMenu;
    QString screenshotPortChoice;
    int screenshotDelayMs = 0;
};

// The option set, in the order --help lists it.
const std::vector<BenchOption>& BenchOptionTable();

// The whole command line; arguments[0] is the program. Every option takes "--name value" and
// "--name=value". zorvel-log refuses an argument it does not know; zorvel-panel lists it in
// program.ignored. A malformed value, a missing one or two options that exclude each other set
// program.error to one line.
BenchOptions ParseBenchOptions(const QStringList& arguments, BenchProgram program);

// The program's --help text, made from the table.
QString BenchHelpText(BenchProgram program);
