// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/PortLink.h"
#include "panel/ProgramOptions.h"
#include "sim/SimulatedSources.h"

#include <QString>

#include <functional>
#include <optional>

// Where the scopes come from, as the options chose it: a port (a serial device, tcp://,
// rfc2217://), the demo's simulated scopes or a recording played back. All of them are reached
// through one PortLink, so every view sees a port, whichever it is.
class ScopeSource {
public:
    // resolver: how the port names COM1..COM4 become paths when no option fixed the path
    // (default: ZORVEL_COMn, else the platform's device).
    explicit ScopeSource(const ProgramOptions& options, PortLink::PathResolver resolver = {});

    // Opens the recording of --replay, so a file that cannot be replayed is told at the start;
    // false with the reason, naming the file.
    [[nodiscard]] bool Prepare(QString& error);
    // What the replayed file holds, and what of it is left out.
    QString ReplaySummary() const { return m_simulated.ReplaySummary(); }
    std::vector<std::string> ReplayNotes() const { return m_simulated.ReplayNotes(); }
    // Called once, from the event loop, when the replay has served its recording.
    void OnReplayEnded(std::function<void()> handler);
    bool ReplayEnded() const { return m_simulated.ReplayEnded(); }
    QString ReplayFault() const { return m_simulated.ReplayFault(); }

    // The path the options fixed (--port, --demo, --replay), or nothing.
    std::optional<QString> FixedPath() const { return m_fixed; }
    // Says where the scopes come from: "COM1 (/dev/ttyS0)", "the simulated scopes", "the recording FILE".
    QString Description() const;
    PortLink& Port() { return m_port; }
    // What a port path stands for, in a message: "the simulated scopes", "the recording FILE",
    // or the path itself.
    static QString DescribePath(const QString& path);
    // The path of the demo's simulated scopes, for a port chosen later.
    static QString DemoPath() { return QString::fromLatin1(SimulatedSources::kDemoPath); }

private:
    ProgramOptions m_options;
    std::optional<QString> m_fixed;
    SimulatedSources m_simulated;
    PortLink m_port;
};
