// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimulatedSources.h"

#include "sim/DemoScopes.h"

// This one clock is handed to every SimulatedScopes made here, so the demo and the replay run on
// the same time base.
SimulatedSources::SimulatedSources(SimulatedScopes::Clock clock) : m_clock(std::move(clock)) {}

std::shared_ptr<SimulatedScopes> SimulatedSources::Scopes(std::unique_ptr<SimulatedLine> line) {
    return std::make_shared<SimulatedScopes>(std::move(line), m_clock);
}

bool SimulatedSources::OpenReplay(const QString& file, QString& error) {
    // Opening the file already held does nothing, so a reopened port keeps the replay's position.
    if (m_recording && m_replayFile == file)
        return true;
    auto recording = std::make_shared<Recording>();
    std::string why;
    if (!recording->Open(file.toStdString(), why)) {
        error = file + QStringLiteral(": ") + QString::fromStdString(why);
        return false;
    }
    // A different file replaces the recording and drops m_replay, so the next LinkFor builds a
    // replay from the start. Ports already made keep their old scopes through their shared
    // pointers.
    m_replayFile = file;
    m_recording = std::move(recording);
    m_replay.reset();
    return true;
}

QString SimulatedSources::ReplaySummary() const {
    return m_recording ? QString::fromStdString(m_recording->Summary()) : QString();
}

std::vector<std::string> SimulatedSources::ReplayNotes() const {
    return m_recording ? m_recording->Notes() : std::vector<std::string>{};
}

void SimulatedSources::SetReplayEndHandler(SimulatedScopes::EndHandler handler) {
    m_onReplayEnd = std::move(handler);
    // An existing replay gets the new handler now, and one made later gets it in LinkFor, so the
    // handler may be set before or after the first replay port.
    if (m_replay)
        m_replay->SetEndHandler(m_onReplayEnd);
}

QString SimulatedSources::ReplayFault() const {
    return m_recording ? QString::fromStdString(m_recording->ReadFault()) : QString();
}

// This is false until a replay port has been made.
bool SimulatedSources::ReplayEnded() const { return m_replay && m_replay->Line().Ended(); }

std::unique_ptr<SerialPort> SimulatedSources::LinkFor(const QString& path) {
    if (IsDemoPath(path)) {
        // The demo scopes are made once and then shared by every later demo port.
        if (!m_demo)
            m_demo = Scopes(std::make_unique<ScopeBus>(DemoScopes()));
        return std::make_unique<SimulatedPort>(m_demo);
    }
    if (!IsReplayPath(path))
        return nullptr;
    const QString file = ReplayFileOf(path);
    if (QString error; !OpenReplay(file, error)) {
        // The path is still answered with a port; it has no scopes, so its OpenPort fails with
        // this error, which names the file.
        auto failed = std::make_unique<SimulatedPort>(nullptr);
        failed->SetFailure(error);
        return failed;
    }
    if (!m_replay) {
        // m_pace is read only when a replay is built, so a later SetReplayPace takes effect only
        // after a different file resets m_replay.
        m_replay = Scopes(std::make_unique<RecordedBus>(m_recording, m_pace));
        m_replay->SetEndHandler(m_onReplayEnd);
    }
    return std::make_unique<SimulatedPort>(m_replay);
}
