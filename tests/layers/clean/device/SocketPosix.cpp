// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Socket.h"

#include "core/Record.h"

#include <sys/socket.h>
#include <unistd.h>
