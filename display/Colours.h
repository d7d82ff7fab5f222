// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRgb>

// The fixed colours of the screen, the printout and the side panel.
namespace Colours {
inline constexpr QRgb clBlack = qRgb(0, 0, 0);
inline constexpr QRgb clWhite = qRgb(255, 255, 255);
inline constexpr QRgb clRed = qRgb(255, 0, 0);
inline constexpr QRgb clBlue = qRgb(0, 0, 255);
inline constexpr QRgb clGreen = qRgb(0, 128, 0);
inline constexpr QRgb clGray = qRgb(128, 128, 128);
inline constexpr QRgb clSilver = qRgb(192, 192, 192);
inline constexpr QRgb clLime = qRgb(0, 255, 0);
inline constexpr QRgb clAqua = qRgb(0, 255, 255);
} // namespace Colours
