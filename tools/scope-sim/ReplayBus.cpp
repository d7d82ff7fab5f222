// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/scope-sim/ReplayBus.h"

ReplayBus::ReplayBus(std::string capturePath, ReplayPace pace) : m_path(std::move(capturePath)), m_pace(pace) {}

ReplayBus::~ReplayBus() { Stop(); }

bool ReplayBus::Start(std::string& error) {
    // m_server stays set after Stop, so a second Start on the same object is always refused.
    if (m_server) {
        error = "the replay is already running";
        return false;
    }
    auto recording = std::make_shared<Recording>();
    if (!recording->Open(m_path, error)) {
        error = m_path + ": " + error;
        return false;
    }
    auto bus = std::make_unique<RecordedBus>(recording, m_pace);
    bus->SetNoteSink(m_noteSink);
    // The raw pointer is taken before ownership moves into the server, which then owns the bus for
    // its whole life.
    RecordedBus* busPointer = bus.get();
    auto server = std::make_unique<PtyBusServer>(std::move(bus));
    server->SetEndHandler(m_onEnd);
    // On failure the new recording, bus and server are all dropped, so the members stay empty and
    // Summary and Notes still return nothing.
    if (!server->Start(error))
        return false;
    m_recording = std::move(recording);
    m_bus = busPointer;
    m_server = std::move(server);
    return true;
}

void ReplayBus::Stop() {
    if (m_server)
        m_server->Stop();
}

bool ReplayBus::Running() const { return m_server && m_server->Running(); }

bool ReplayBus::Ended() const { return m_server && m_server->Ended(); }

std::string ReplayBus::SlavePath() const { return Running() ? m_server->SlavePath() : std::string(); }

std::string ReplayBus::Summary() const { return m_recording ? m_recording->Summary() : std::string(); }

std::vector<std::string> ReplayBus::Notes() const { return m_recording ? m_recording->Notes() : std::vector<std::string>{}; }

std::size_t ReplayBus::FramesServed() const {
    std::size_t served = 0;
    if (m_server)
        m_server->WithLine([&](SimulatedLine&) { served = m_bus->FramesServed(); });
    return served;
}
