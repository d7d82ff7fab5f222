// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The polling session with the simulated scope bus behind a scripted port, ticked by hand on a
// simulated clock; each frame's time is the tick count, so a frame heard twice shows.

#include "panel/PollSession.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"
#include "testing/DeviceBench.h"

#include <cstdint>
#include <map>

class SessionBench {
public:
    FakeSerialPort port;
    ScopeBus bus;
    std::int64_t ticks = 0;
    PollSession session{port, [this] { return ticks; }};

    // The scopes by address, each with its faults where faults names it.
    explicit SessionBench(const std::map<int, SimScope>& scopes, const std::map<int, ScopeFaults>& faults = {}) {
        port.onSend = [this](std::uint8_t value) { bus.Receive(value, Seconds()); };
        for (const auto& [address, scope] : scopes) {
            bus.AddScope(address, scope);
            if (const auto fault = faults.find(address); fault != faults.end())
                bus.SetFaults(address, fault->second);
        }
        session.Start();
    }

    // A stopped timer does not tick.
    void Run(int count) {
        for (int i = 0; i < count && session.TimerRunning(); ++i) {
            ++ticks;
            port.nowMs += session.Interval();
            port.Arrive(bus.TakeDue(Seconds()));
            session.Tick();
        }
    }

private:
    double Seconds() const { return port.nowMs / 1000.0; }
};
