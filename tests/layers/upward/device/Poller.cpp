// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Poller.h"

#include "core/Protocol.h"
#include "panel/Commands.h"
