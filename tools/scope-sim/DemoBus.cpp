// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/scope-sim/DemoBus.h"

namespace {
ScopeBus DemoScopes() {
    ScopeBus bus;
    bus.AddScope(0, SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 1));
    bus.AddScope(1, SimScope({SignalShape::Square, 250.0, 5.0, 1.0, 0.0}, 2));
    bus.AddScope(3, SimScope({SignalShape::Triangle, 700.0, 12.0, 0.0, 0.3}, 3));
    return bus;
}
} // namespace

DemoBus::DemoBus() : m_server(std::make_unique<PtyBusServer>(DemoScopes())) {}

DemoBus::~DemoBus() { Stop(); }

bool DemoBus::Start(std::string& error) { return m_server->Start(error); }

void DemoBus::Stop() { m_server->Stop(); }

bool DemoBus::Running() const { return m_server->Running(); }

std::string DemoBus::SlavePath() const { return m_server->Running() ? m_server->SlavePath() : std::string(); }
