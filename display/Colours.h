// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRgb>

// The fixed colours of the screen, the printout and the side panel.
namespace Colours {
inline constexpr QRgb Black = qRgb(0, 0, 0);
inline constexpr QRgb White = qRgb(255, 255, 255);
inline constexpr QRgb Red = qRgb(255, 0, 0);
inline constexpr QRgb Blue = qRgb(0, 0, 255);
inline constexpr QRgb Green = qRgb(0, 128, 0);
inline constexpr QRgb Gray = qRgb(128, 128, 128);
inline constexpr QRgb Silver = qRgb(192, 192, 192);
inline constexpr QRgb Lime = qRgb(0, 255, 0);
inline constexpr QRgb Aqua = qRgb(0, 255, 255);
} // namespace Colours
