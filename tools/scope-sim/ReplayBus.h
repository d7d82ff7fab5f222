// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/scope-sim/PtyBusServer.h"
#include "tools/scope-sim/RecordedBus.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A frame capture file played back on a pseudo-terminal, served on its own thread for as long as
// the object lives: the scopes of the recording answer the panel as they answered when it was
// made (see RecordedBus). The in-process twin of zorvel-scope-sim --replay, as DemoBus is of
// the simulated scopes.
//
// Use from a program's start-up, before the port is opened:
//   ReplayBus replay(path, {speed, loop});
//   std::string error;
//   if (!replay.Start(error)) { /* say error (missing file, not a capture file); exit 2 */ }
//   for (const auto& note : replay.Notes()) { /* say note: damaged records skipped ... */ }
//   replay.SetEndHandler([] { QMetaObject::invokeMethod(qApp, [] { /* the recording ended */ },
//                                                       Qt::QueuedConnection); });
//   PortLink port([path = QString::fromStdString(replay.SlavePath())](const QString&) { return path; });
// The end handler runs on the server's thread, so it only posts to the event loop; Ended() may
// be polled instead. Keep the ReplayBus alive until the port is closed.
class ReplayBus {
public:
    explicit ReplayBus(std::string capturePath, ReplayPace pace = {});
    ~ReplayBus();
    ReplayBus(const ReplayBus&) = delete;
    ReplayBus& operator=(const ReplayBus&) = delete;

    // Set before Start: called once on the server thread when the recording has ended.
    void SetEndHandler(std::function<void()> handler) { m_onEnd = std::move(handler); }
    // Set before Start: commands heard, the recording ending or starting again (server thread).
    void SetNoteSink(RecordedBus::NoteSink sink) { m_noteSink = std::move(sink); }

    // Reads the capture file, opens the pseudo-terminal and starts serving; on failure error
    // says why, naming the file.
    [[nodiscard]] bool Start(std::string& error);
    void Stop();
    bool Running() const;
    // True once the recording has ended (never with loop).
    bool Ended() const;

    // The device path the panel opens as its serial port; empty until Start succeeded.
    std::string SlavePath() const;
    // What the file holds ("1200 frames of addresses 0, 1 and 3 over 60.2 s"), after Start.
    std::string Summary() const;
    // Lines about what the file holds but will not be replayed (damaged records skipped ...).
    std::vector<std::string> Notes() const;
    // Frames served so far, read under the server's lock.
    std::size_t FramesServed() const;

private:
    std::string m_path;
    ReplayPace m_pace;
    std::function<void()> m_onEnd;
    RecordedBus::NoteSink m_noteSink;
    std::shared_ptr<Recording> m_recording;
    RecordedBus* m_bus = nullptr; // owned by m_server
    std::unique_ptr<PtyBusServer> m_server;
};
