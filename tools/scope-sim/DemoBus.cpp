// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/scope-sim/DemoBus.h"

// Each demo scope is placed on the bus at its own address, with its own signal and noise seed.
ScopeBus DemoScopes() {
    ScopeBus bus;
    for (const DemoScope& scope : kDemoScopes)
        bus.AddScope(scope.address, SimScope(scope.source, scope.noiseSeed));
    return bus;
}

DemoBus::DemoBus() : m_server(std::make_unique<PtyBusServer>(DemoScopes())) {}

DemoBus::~DemoBus() { Stop(); }

bool DemoBus::Start(std::string& error) { return m_server->Start(error); }

void DemoBus::Stop() { m_server->Stop(); }

bool DemoBus::Running() const { return m_server->Running(); }

// Empty unless the server is running, so also after Stop.
std::string DemoBus::SlavePath() const { return m_server->Running() ? m_server->SlavePath() : std::string(); }
