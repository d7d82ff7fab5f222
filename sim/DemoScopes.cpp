// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/DemoScopes.h"

ScopeBus DemoScopes() {
    ScopeBus bus;
    // Each scope keeps its own address and noise seed.
    for (const DemoScope& scope : kDemoScopes)
        bus.AddScope(scope.address, SimScope(scope.source, scope.noiseSeed));
    return bus;
}
