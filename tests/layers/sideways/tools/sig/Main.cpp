// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sig/SigContents.h"
#include "tools/scope-sim/ScopeBus.h"
