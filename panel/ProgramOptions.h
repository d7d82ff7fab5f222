// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line of zorvel-panel or zorvel-log asks for of the polling and its files
// (read by app/BenchOptions). One rule for both: the device
// comes from one of --port, --demo and --replay (two of them are an error), else from the
// switches /COM2../COM4 (the last one wins) and ZORVEL_COMn.
struct ProgramOptions {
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
    QString logPath;       // zorvel-panel --log FILE ("-" for standard output)
    QStringList ignored;   // zorvel-panel: arguments it does not know, left alone as always
    QString error;         // not empty: the arguments are unusable and this says why
};

// What is wrong with a --port path, or nothing: tcp:// and rfc2217:// need HOST:PORT with a port
// of 1..65535 (an IPv6 address in brackets); any other path is a device.
std::optional<QString> PortPathFault(const QString& path);

// A trigger-menu choice by its caption ("AUTO rise edge"), case ignored, "-" or "_" between the
// words, " edge" optional ("auto-rise"); nothing for any other text.
std::optional<int> TriggerModeFromName(const QString& name);

// The seven choices as the help lists them.
QString TriggerModeChoices();
