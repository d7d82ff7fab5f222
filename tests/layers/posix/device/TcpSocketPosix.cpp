// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/TcpSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
