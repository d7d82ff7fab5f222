// SPDX-License-Identifier: GPL-3.0-or-later
#include "packaging/VersionText.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "sim/RecordedBus.h"
#include "tools/scope-sim/ScopeArguments.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kHelp = R"(Usage: zorvel-scope-sim --link PATH [--scope ADDR:SHAPE:FREQ_HZ:AMPL_V[:OFFSET_V]]... [-v]
       zorvel-scope-sim --link PATH --replay FILE [--speed X] [--loop] [-v]
       zorvel-scope-sim --help | --version

Simulates up to four pocket scopes on one 57600-baud serial line. A pseudo-terminal is
created in raw mode and PATH is made a symbolic link to its device; the panel opens PATH
as its serial port. The scopes answer requests and commands as real ones do, with frames
paced like the real line. Runs until interrupted (SIGINT or SIGTERM), then removes PATH.

With --replay the scopes of a recording answer instead: each address of a frame capture
file (zorvel-log --frames) answers with its own captured frames in order, at the pace they
were taken; an address the file does not hold stays silent. Commands from the panel are
heard (and logged with -v) but not obeyed. The end of the recording ends the run.

Options:
  --link PATH       the symbolic link to create; an existing symbolic link is replaced,
                    any other file is left alone and the program refuses to start
  --scope ADDR:SHAPE:FREQ:AMPL[:OFFSET]
                    a scope at bus address ADDR (0..3) with the input signal
                    SHAPE (sine, square, triangle, sawtooth, noise, dc), frequency FREQ
                    in hertz, amplitude AMPL and offset OFFSET (default 0) in volts;
                    repeat for more scopes. Default: 0:square:1000:2
  --replay FILE     serve the frames of the capture file FILE instead of simulated scopes
  --speed X         replay X times as fast as recorded (default 1); 0 answers every
                    request with the next frame, as fast as the panel asks
  --loop            start the recording again at its end instead of stopping
  -v                log every byte in both directions with a time stamp to stderr
  --help            show this text
  --version         show the version

Example:
  zorvel-scope-sim --link /tmp/scope --scope 0:sine:440:8 --scope 2:square:250:5:1 &
  ZORVEL_COM1=/tmp/scope zorvel-panel
  zorvel-scope-sim --link /tmp/scope --replay night.zvcap --speed 10 &
)";

// Every message goes to stderr with the program name in front, keeping stdout for help and version
// text.
void Say(const std::string& text) { std::cerr << "zorvel-scope-sim: " << text << '\n'; }

// The time stamp is 11 wide with 6 decimals, so 3.5 s prints as "   3.500000 " and the columns
// line up with LogBytes.
void LogNote(double seconds, const std::string& text) {
    char head[24];
    std::snprintf(head, sizeof head, "%11.6f ", seconds);
    std::cerr << head << text << '\n';
}

// The line served: the recording of --replay, or the simulated scopes; nothing after a message
// when the recording cannot be read.
std::unique_ptr<SimulatedLine> LineFor(const ScopeSimOptions& options) {
    // The simulated bus is built from the options' bus, which main parses once.
    if (options.replayPath.empty())
        return std::make_unique<ScopeBus>(options.bus);
    auto recording = std::make_shared<Recording>();
    std::string error;
    // The message names the file; the null result makes main exit with 1.
    if (!recording->Open(options.replayPath, error)) {
        Say(options.replayPath + ": " + error);
        return nullptr;
    }
    Say("replaying " + options.replayPath + ": " + recording->Summary());
    for (const std::string& note : recording->Notes())
        Say(options.replayPath + ": " + note);
    auto bus = std::make_unique<RecordedBus>(recording, options.pace);
    // Notes about commands and the recording's end are logged only with -v.
    if (options.verbose)
        bus->SetNoteSink(LogNote);
    return bus;
}

// One line per chunk, built in full and written with a single fputs. Example: 0.25 s and panel
// bytes 41 00 print as "   0.250000 panel> 41 00".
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
    // lstat inspects the link itself rather than its target, so a dangling symbolic link is
    // replaced too. When nothing exists at path, the link is simply created.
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
    // readlink does not terminate the text, so one byte is kept for the terminator.
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length < 0)
        return;
    buffer[length] = '\0';
    // A link that was removed or now points elsewhere is left alone.
    if (target == buffer)
        ::unlink(path.c_str());
}
} // namespace

int main(int argc, char* argv[]) {
    const ParsedArguments parsed = ParseScopeSimArguments(argc, argv);
    // Argument errors exit with 2, failures at run time with 1, help and version with 0.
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

    // The server thread inherits the blocked signals; only the wait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask must be set before server.Start creates the thread. Otherwise a signal could reach
    // that thread and end the process by default, without the link being removed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto line = LineFor(parsed.options);
    if (!line)
        return 1;
    PtyBusServer server(std::move(line));
    if (parsed.options.verbose)
        server.SetByteLog(LogBytes);
    std::string error;
    if (!server.Start(error)) {
        Say(error);
        return 1;
    }
    // The link is made only after Start, because SlavePath is empty before it. On failure the
    // server is stopped by its destructor.
    if (!MakeLink(parsed.options.linkPath, server.SlavePath(), error)) {
        Say(error);
        return 1;
    }
    Say(parsed.options.linkPath + " -> " + server.SlavePath());

    // Waits for a stop signal, looking every 50 ms whether the recording has ended.
    const timespec step{0, 50'000'000};
    // sigtimedwait returns -1 on its 50 ms timeout or on an interruption, and the loop goes on; a
    // received signal or the recording's end stops it.
    while (!server.Ended() && sigtimedwait(&stopSignals, nullptr, &step) < 0) {
    }
    const bool ended = server.Ended();
    std::size_t served = 0;
    // The count is read before Stop, under the server's lock. For simulated scopes the cast yields
    // null and served stays 0.
    server.WithLine([&](SimulatedLine& servedLine) {
        if (const auto* recorded = dynamic_cast<const RecordedBus*>(&servedLine))
            served = recorded->FramesServed();
    });
    server.Stop();
    RemoveLink(parsed.options.linkPath, server.SlavePath());
    // The frame count is reported only when the recording ended, not when a signal stopped the
    // run.
    if (ended)
        Say("the recording has ended: " + std::to_string(served) + " frames served; stopping");
    return 0;
}
