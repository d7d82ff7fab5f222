// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/scope-sim/PtyBusServer.h"
#include "tools/scope-sim/ScopeBus.h"
#include "tools/scope-sim/SimScope.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// One scope of the demo: where it sits, the signal at its input and the seed of its noise.
struct DemoScope {
    int address;
    SignalSource source;
    std::uint32_t noiseSeed;
};

// The demo's scopes, the one home of their table. Each period lies between 33 and 120 samples on
// the scopes' first time base ("1ms"), so the panel measures all three from the start.
inline constexpr std::array<DemoScope, 3> kDemoScopes = {{
    {0, {SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 1},     // 8 V amplitude
    {1, {SignalShape::Square, 250.0, 5.0, 1.0, 0.0}, 2},   // 5 V amplitude, 1 V offset
    {3, {SignalShape::Triangle, 700.0, 12.0, 0.0, 0.3}, 3}, // 12 V amplitude, 0.3 V noise
}};

// The demo's scopes on a bus of their own.
ScopeBus DemoScopes();

// The simulated scopes behind the panel's --demo (kDemoScopes) on a pseudo-terminal, served on
// their own thread for as long as the object lives.
//
// Use from the panel's start-up, before the port is opened:
//   DemoBus demo;
//   std::string error;
//   if (!demo.Start(error)) { /* show error; run without the demo */ }
//   QtSerialPortLink port([path = QString::fromStdString(demo.SlavePath())](const QString&) { return path; });
// Keep the DemoBus alive until the port is closed; its destructor stops the thread and closes
// the pseudo-terminal.
class DemoBus {
public:
    DemoBus();
    ~DemoBus();
    DemoBus(const DemoBus&) = delete;
    DemoBus& operator=(const DemoBus&) = delete;

    // Opens the pseudo-terminal and starts serving; on failure error says why.
    [[nodiscard]] bool Start(std::string& error);
    void Stop();
    bool Running() const;

    // The device path the panel opens as its serial port; empty until Start succeeded.
    std::string SlavePath() const;

private:
    std::unique_ptr<PtyBusServer> m_server;
};
