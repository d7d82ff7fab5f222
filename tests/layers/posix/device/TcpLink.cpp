// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/TcpLink.h"

#include <cstdint>
#include <sys/socket.h>
