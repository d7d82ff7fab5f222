// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/BenchViews.h"

// The broker and the page, built in that order and ended in the reverse.
std::unique_ptr<BenchViews> MakeNetworkViews(BenchProgram program, const BenchOptions& options, BenchViews::Say say);
