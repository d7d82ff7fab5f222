// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/ScopeBus.h"
#include "sim/SimScope.h"

#include <array>
#include <cstdint>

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
