// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/Commands.h"
#include "core/Record.h"
#include "display/Screen.h"

