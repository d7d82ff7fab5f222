// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/RecordedBus.h"
#include "sim/Recording.h"
#include "sim/SimulatedPort.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

// The scope sources that need no port, named like one: "demo" is the demo's simulated scopes
// (kDemoScopes), "replay:FILE" the scopes of a frame capture file played back. Each is made at
// its first use and kept, so a port that reopens finds it where it was. Give LinkFor to
// PortLink::SetLinkMaker and these names work wherever a port path does.
class SimulatedSources {
public:
    static constexpr const char* kDemoPath = "demo";
    static constexpr const char* kReplayPrefix = "replay:";

    explicit SimulatedSources(SimulatedScopes::Clock clock = {});

    static QString ReplayPath(const QString& file) { return QLatin1String(kReplayPrefix) + file; }
    static bool IsDemoPath(const QString& path) { return path == QLatin1String(kDemoPath); }
    static bool IsReplayPath(const QString& path) { return path.startsWith(QLatin1String(kReplayPrefix)); }
    // The capture file of a replay path.
    static QString ReplayFileOf(const QString& path) { return path.mid(QLatin1String(kReplayPrefix).size()); }

    // How a replay plays; set before its first use.
    void SetReplayPace(ReplayPace pace) { m_pace = pace; }
    // Opens the capture file of a replay before its first use, so its faults are told at the
    // start; false with the reason, naming the file.
    [[nodiscard]] bool OpenReplay(const QString& file, QString& error);
    // What the replayed file holds and what of it is left out, after OpenReplay.
    QString ReplaySummary() const;
    std::vector<std::string> ReplayNotes() const;
    // Called once when the replay has served its recording (never with loop); it runs inside a
    // port operation, so it should only post to the event loop.
    void SetReplayEndHandler(SimulatedScopes::EndHandler handler);
    bool ReplayEnded() const;
    // Why the replay ended early: its file can no longer be read; empty otherwise.
    QString ReplayFault() const;

    // A port for a path of these sources, or nullptr for any other path. An unreadable
    // recording gives a port whose open fails with the reason.
    std::unique_ptr<SerialPort> LinkFor(const QString& path);

private:
    std::shared_ptr<SimulatedScopes> Scopes(std::unique_ptr<SimulatedLine> line);

    SimulatedScopes::Clock m_clock;
    ReplayPace m_pace;
    std::shared_ptr<SimulatedScopes> m_demo;
    QString m_replayFile;
    std::shared_ptr<Recording> m_recording;
    std::shared_ptr<SimulatedScopes> m_replay;
    SimulatedScopes::EndHandler m_onReplayEnd;
};
