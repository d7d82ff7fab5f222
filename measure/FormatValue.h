// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// A value with its unit as a short text with an SI prefix and about three significant digits,
// for example 3.41ms, 293Hz or -1.50V; "." whatever the locale.
std::string FormatValue(double value, std::string_view unit);
