// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/RecordedBus.h"
#include "sim/ScopeBus.h"

#include <string>
#include <string_view>

// What the command line of zorvel-scope-sim asks for.
struct ScopeSimOptions {
    std::string linkPath;
    ScopeBus bus;
    std::string replayPath; // not empty: this capture file is served instead of the bus
    ReplayPace pace;
    bool verbose = false;
};

struct ParsedArguments {
    ScopeSimOptions options;
    bool showHelp = false;
    bool showVersion = false;
    std::string error; // not empty: the arguments are unusable and this says why
};

// A scope from ADDR:SHAPE:FREQ_HZ:AMPL_V[:OFFSET_V]; false with a reason for a bad text.
bool ParseScopeArgument(std::string_view text, int& address, SignalSource& source, std::string& error);

// The whole command line; without --scope or --replay one 1 kHz, 2 V square stands at address 0.
ParsedArguments ParseScopeSimArguments(int argc, const char* const* argv);
