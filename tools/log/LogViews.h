// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/BenchViews.h"

#include <QString>

// How this build of zorvel-log reaches the page and the broker: built in, or by handing the run
// to the program that has them.

// The maker of the page and the broker, empty where this build has none.
BenchViewsMaker LogViewsMaker();

// Where the options ask for a view this build lacks, becomes the program that has it, with the
// same arguments, and does not return; returns false with error when that cannot be started, and
// true at once where nothing needs handing over.
[[nodiscard]] bool HandOverForViews(const BenchOptions& options, char* argv[], QString& error);
