// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PanelState.h"
#include "display/Canvas.h"
#include "display/ScreenInputs.h"

#include <QColor>
#include <QSize>

// The desktop colours of the screen background and of the window frame.
struct ScreenColours {
    QColor infoBk = QColor(255, 255, 225);  // tooltip background
    QColor btnFace = QColor(240, 240, 240); // button face
};

// The size of the window's left part around the screen: the frame, the screen and the keys
// row below it; the back buffer of the window and the picture of zorvel-sig png.
QSize WindowFrameSize(const ScreenRectangle& rect);

// The raised frame of the window's left part, drawn before the screen.
void DrawWindowFrame(Canvas& canvas, const ScreenRectangle& rect, const ScreenColours& colours);

// Redraws the whole scope screen: background, edges, grid, texts, markers, traces, edges again.
// A time base or input range outside its table gets no label.
void DrawScreen(Canvas& canvas, const ScreenInputs& inputs, const ScreenColours& colours);
