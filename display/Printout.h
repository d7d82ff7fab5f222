// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/Canvas.h"
#include "display/ScreenInputs.h"

#include <QString>

// The printed screen in device pixels, all taken from the printable page width.
struct PrintRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

PrintRect PrintRectFor(int pageWidth);

// Draws the screen's content on one page: white field with a heavy border, a solid grid, names,
// labels and measurements in rows of the font's line height, wide markers and traces.
void DrawPrintout(Canvas& canvas, const ScreenInputs& inputs, int pageWidth);
