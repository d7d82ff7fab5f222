// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/scope-sim/PtyBusServer.h"

#include <memory>
#include <string>

// The simulated scopes behind the panel's --demo: three scopes on a pseudo-terminal, served on
// their own thread for as long as the object lives.
//   address 0: sine, 440 Hz, 8 V amplitude
//   address 1: square, 250 Hz, 5 V amplitude, 1 V offset
//   address 3: triangle, 700 Hz, 12 V amplitude, 0.3 V noise
// Each period lies between 33 and 120 samples on the scopes' first time base ("1ms"), so the
// panel measures all three from the start.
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
