// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/scope-sim/ScopeArguments.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {
// Empty parts are kept: "a::b" gives "a", "" and "b"; a trailing separator gives an empty last
// part, and "" gives one empty part. The parts are views into text, so they live only as long as
// it does.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// The whole text must be one finite number. from_chars takes no leading '+' or space, "3x" fails
// the end check, and "inf" or "nan" parse but fail isfinite; "1e3" gives 1000.
bool ParseNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}
} // namespace

// Example: "2:square:250:5:1" gives address 2 and a 250 Hz square of 5 V with 1 V offset. address
// and source are written only after every check has passed, so a failure leaves them untouched.
bool ParseScopeArgument(std::string_view text, int& address, SignalSource& source, std::string& error) {
    const auto parts = Split(text, ':');
    const std::string quoted = "'" + std::string(text) + "'";
    if (parts.size() < 4 || parts.size() > 5) {
        error = "bad scope " + quoted + ": expected ADDR:SHAPE:FREQ_HZ:AMPL_V[:OFFSET_V]";
        return false;
    }
    // The address must be exactly one character, so "03" or "4" is refused.
    if (parts[0].size() != 1 || parts[0][0] < '0' || parts[0][0] > '3') {
        error = "bad scope " + quoted + ": the address must be 0, 1, 2 or 3";
        return false;
    }
    const auto shape = ShapeFromName(parts[1]);
    if (!shape) {
        error = "bad scope " + quoted + ": unknown shape '" + std::string(parts[1]) +
                "' (sine, square, triangle, sawtooth, noise, dc)";
        return false;
    }
    SignalSource parsed;
    parsed.shape = *shape;
    if (!ParseNumber(parts[2], parsed.frequencyHz) || parsed.frequencyHz < 0.0) {
        error = "bad scope " + quoted + ": the frequency must be a number of hertz, 0 or more";
        return false;
    }
    if (!ParseNumber(parts[3], parsed.amplitudeV) || parsed.amplitudeV < 0.0) {
        error = "bad scope " + quoted + ": the amplitude must be a number of volts, 0 or more";
        return false;
    }
    if (parts.size() == 5 && !ParseNumber(parts[4], parsed.offsetV)) {
        error = "bad scope " + quoted + ": the offset must be a number of volts";
        return false;
    }
    address = parts[0][0] - '0';
    source = parsed;
    return true;
}

// Parsing stops at the first error. An option that takes a value consumes the next argument
// whatever it is, so "--link --scope" makes "--scope" the link path.
ParsedArguments ParseScopeSimArguments(int argc, const char* const* argv) {
    ParsedArguments parsed;
    bool anyScope = false;
    bool paceGiven = false;
    // Indexed by address; ParseScopeArgument guarantees 0 to 3 before the index is used.
    bool seen[4] = {false, false, false, false};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Help and version do not stop the loop, so a later bad argument still yields an error,
        // and main reports errors before help.
        if (argument == "--help" || argument == "-h") {
            parsed.showHelp = true;
        } else if (argument == "--version") {
            parsed.showVersion = true;
        } else if (argument == "-v") {
            parsed.options.verbose = true;
        } else if (argument == "--loop") {
            parsed.options.pace.loop = true;
            paceGiven = true;
        } else if (argument == "--link" || argument == "--scope" || argument == "--replay" || argument == "--speed") {
            if (i + 1 >= argc) {
                parsed.error = std::string(argument) + " needs a value";
                return parsed;
            }
            const std::string_view value = argv[++i];
            if (argument == "--link") {
                if (value.empty()) {
                    parsed.error = "--link needs a path";
                    return parsed;
                }
                parsed.options.linkPath = value;
                continue;
            }
            if (argument == "--replay") {
                if (value.empty()) {
                    parsed.error = "--replay needs a frame capture file";
                    return parsed;
                }
                parsed.options.replayPath = value;
                continue;
            }
            if (argument == "--speed") {
                double speed = 0.0;
                if (!ParseNumber(value, speed) || speed < 0.0) {
                    parsed.error = "--speed takes a number, 0 or more (0: as fast as the panel asks), not '" +
                                   std::string(value) + "'";
                    return parsed;
                }
                parsed.options.pace.speed = speed;
                paceGiven = true;
                continue;
            }
            // Only --scope is left at this point.
            int address = 0;
            SignalSource source;
            if (!ParseScopeArgument(value, address, source, parsed.error))
                return parsed;
            // A repeated address is refused rather than replacing the scope added earlier.
            if (seen[address]) {
                parsed.error = "address " + std::to_string(address) + " is given twice";
                return parsed;
            }
            seen[address] = true;
            anyScope = true;
            parsed.options.bus.AddScope(address, SimScope(source, static_cast<std::uint32_t>(address + 1)));
        } else {
            parsed.error = "unknown argument '" + std::string(argument) + "'";
            return parsed;
        }
    }
    // Help and version skip the checks below, so "--help" alone needs no --link.
    if (parsed.showHelp || parsed.showVersion)
        return parsed;
    if (parsed.options.linkPath.empty()) {
        parsed.error = "--link PATH is required";
        return parsed;
    }
    if (!parsed.options.replayPath.empty() && anyScope) {
        parsed.error = "--replay serves the scopes of the recording; it does not go with --scope";
        return parsed;
    }
    // paceGiven tracks the options themselves, so even "--speed 1", equal to the default, is
    // refused without --replay.
    if (parsed.options.replayPath.empty() && paceGiven) {
        parsed.error = "--speed and --loop go with --replay FILE";
        return parsed;
    }
    // The default scope stands only when neither --scope nor --replay was given.
    if (!anyScope && parsed.options.replayPath.empty())
        parsed.options.bus.AddScope(0, SimScope({SignalShape::Square, 1000.0, 2.0, 0.0, 0.0}));
    return parsed;
}
