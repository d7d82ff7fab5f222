// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/SerialPort.h"

// Stops at the first failure, so DTR and RTS follow only a successful open.
bool OpenAndRaiseLines(SerialPort& port) { return port.OpenPort() && port.RaiseDtr() && port.RaiseRts(); }
