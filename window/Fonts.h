// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

// Fonts of the window: "Arial" and the bold sans-serif that stands in for "Cupertino".
QFont ArialFont(bool bold = false);
QFont CupertinoFont(int pixelSize);
// The family that takes the place of "Cupertino", which Linux systems lack.
inline constexpr const char* kCupertinoFallback = "DejaVu Sans";
