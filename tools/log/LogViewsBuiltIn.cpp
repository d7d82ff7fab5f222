// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/log/LogViews.h"

#include "app/NetworkViews.h"

BenchViewsMaker LogViewsMaker() { return MakeNetworkViews; }

// The views are built in here, so nothing is handed over and the run always goes on.
bool HandOverForViews(const BenchOptions&, char*[], QString&) { return true; }
