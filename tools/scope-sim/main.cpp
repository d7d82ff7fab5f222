// SPDX-License-Identifier: GPL-3.0-or-later
#include "packaging/VersionText.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "tools/scope-sim/ScopeArguments.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kHelp = R"(Usage: zorvel-scope-sim --link PATH [--scope ADDR:SHAPE:FREQ_HZ:AMPL_V[:OFFSET_V]]... [-v]
       zorvel-scope-sim --help | --version

Simulates up to four pocket scopes on one 57600-baud serial line. A pseudo-terminal is
created in raw mode and PATH is made a symbolic link to its device; the panel opens PATH
as its serial port. The scopes answer requests and commands as real ones do, with frames
paced like the real line. Runs until interrupted (SIGINT or SIGTERM), then removes PATH.

Options:
  --link PATH       the symbolic link to create; an existing symbolic link is replaced,
                    any other file is left alone and the program refuses to start
  --scope ADDR:SHAPE:FREQ:AMPL[:OFFSET]
                    a scope at bus address ADDR (0..3) with the input signal
                    SHAPE (sine, square, triangle, sawtooth, noise, dc), frequency FREQ
                    in hertz, amplitude AMPL and offset OFFSET (default 0) in volts;
                    repeat for more scopes. Default: 0:square:1000:2
  -v                log every byte in both directions with a time stamp to stderr
  --help            show this text
  --version         show the version

Example:
  zorvel-scope-sim --link /tmp/scope --scope 0:sine:440:8 --scope 2:square:250:5:1 &
  ZORVEL_COM1=/tmp/scope zorvel-panel
)";

void LogBytes(double seconds, bool fromPanel, std::span<const std::uint8_t> bytes) {
    std::string line;
    char head[40];
    std::snprintf(head, sizeof head, "%11.6f %s", seconds, fromPanel ? "panel>" : "scope<");
    line = head;
    for (const std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Makes path a symbolic link to target; an existing symbolic link is replaced, nothing else.
bool MakeLink(const std::string& path, const std::string& target, std::string& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = path + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        if (::unlink(path.c_str()) != 0) {
            error = "cannot remove the old link " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        error = "cannot create the link " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the link only while it still points at our terminal.
void RemoveLink(const std::string& path, const std::string& target) {
    char buffer[4096];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length < 0)
        return;
    buffer[length] = '\0';
    if (target == buffer)
        ::unlink(path.c_str());
}
} // namespace

int main(int argc, char* argv[]) {
    const ParsedArguments parsed = ParseScopeSimArguments(argc, argv);
    if (!parsed.error.empty()) {
        std::cerr << "zorvel-scope-sim: " << parsed.error << "\nTry 'zorvel-scope-sim --help'.\n";
        return 2;
    }
    if (parsed.showHelp) {
        std::cout << kHelp;
        return 0;
    }
    if (parsed.showVersion) {
        std::cout << VersionText("zorvel-scope-sim");
        return 0;
    }

    // The server thread inherits the blocked signals; only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    PtyBusServer server(parsed.options.bus);
    if (parsed.options.verbose)
        server.SetByteLog(LogBytes);
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "zorvel-scope-sim: " << error << '\n';
        return 1;
    }
    if (!MakeLink(parsed.options.linkPath, server.SlavePath(), error)) {
        std::cerr << "zorvel-scope-sim: " << error << '\n';
        return 1;
    }
    std::cerr << "zorvel-scope-sim: " << parsed.options.linkPath << " -> " << server.SlavePath() << '\n';

    int received = 0;
    sigwait(&stopSignals, &received);
    server.Stop();
    RemoveLink(parsed.options.linkPath, server.SlavePath());
    return 0;
}
