// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line of zorvel-log asks for.
struct LogOptions {
    int portNumber = 1;    // COM1..COM4 from the switches /COM2 /COM3 /COM4
    QString portPath;      // --port PATH: this device, whatever the switches say
    bool demo = false;     // the built-in simulated scopes, unless --port names a device
    QString replayPath;    // --replay FILE: the scopes of this frame capture file
    double replaySpeed = 1.0; // --speed X with --replay; 0: as fast as polled
    bool replayLoop = false;  // --loop with --replay
    std::optional<double> seconds; // stop after this long; run until a signal otherwise
    QString csvPath;       // "-" for standard output
    QString framesPath;
    int triggerMode = 17;  // the trigger mode code wanted for the selected scope
    bool quiet = false;
    bool listPorts = false;
    bool help = false;
    bool version = false;
    QString error;         // not empty: the arguments are unusable and this says why
};

// The whole command line; arguments[0] is the program.
LogOptions ParseLogArguments(const QStringList& arguments);

// A trigger-menu choice by its caption ("AUTO rise edge"), case ignored, "-" or "_" between the
// words, " edge" optional ("auto-rise"); nothing for any other text.
std::optional<int> TriggerModeFromName(const QString& name);

// The seven choices as the help lists them.
QString TriggerModeChoices();
