// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PanelState.h"
#include "display/ScopeScreen.h"

#include <QByteArray>
#include <QImage>

// The window's left part (its frame and the scope screen) drawn from the state alone (Show
// Scales and Show Mse as the state says), with the default desktop colours, exactly as the
// window draws it; at ratio N (1..4) every pixel is an N x N block. Ratios outside 1..4 are
// taken as the nearest of them.
QImage ScreenPicture(const PanelState& state, int ratio = 1);
// The same with the desktop colours of a window that has its own.
QImage ScreenPicture(const PanelState& state, int ratio, const ScreenColours& colours);

// The picture as PNG, the same bytes for the same picture: the page's /screen.png and the
// broker's screen are made by this one encoder.
QByteArray PngBytes(const QImage& image);
