// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <optional>

// The device behind the port name COMn: ZORVEL_COMn when set and not empty, else the platform
// default (/dev/ttyS0../dev/ttyS3 on Linux, the name itself on Windows).
QString DevicePathForPort(int portNumber,
                          const std::function<std::optional<QString>(const QString&)>& environment);
QString DevicePathForPort(int portNumber); // reads the process environment

// The device behind a port name: COM1..COM4 (any number) as above, any other name as it stands.
QString DevicePathForPortName(const QString& portName);
