// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ScopeScreen.h"

#include "display/Colours.h"
#include "display/Rounding.h"
#include "display/ScreenParts.h"

#include <utility>

// With Left 10, Top 10, Width 400 and Height 300 the size is 415 x 344, the same right and bottom
// that DrawWindowFrame fills.
QSize WindowFrameSize(const ScreenRectangle& rect) { return {rect.Left + rect.Width + 5, rect.Top + rect.Height + 34}; }

void DrawWindowFrame(Canvas& canvas, const ScreenRectangle& rect, const ScreenColours& colours) {
    // The grey rectangle's outline takes the last column and row; the white left and top lines
    // then cover the first column and row.
    const int right = rect.Left + rect.Width + 5;
    const int bottom = rect.Top + rect.Height + 34;
    canvas.SetPenStyle(PenStyle::Solid);
    canvas.SetPenWidth(1);
    canvas.SetBrushColor(colours.btnFace);
    canvas.SetPenColor(Colours::Gray);
    canvas.Rectangle(0, 0, right, bottom);
    canvas.SetPenColor(Colours::White);
    canvas.MoveTo(0, bottom);
    canvas.LineTo(0, 0);
    canvas.LineTo(right, 0);
}

namespace {
// These are the screen's left and top sides. DrawScreen calls this after the background and again
// last, so traces reaching those edges are covered.
void DrawEdges(Canvas& canvas, int left, int top, int width, int height) {
    canvas.SetPenColor(Colours::Gray);
    canvas.MoveTo(left, top + height);
    canvas.LineTo(left, top);
    canvas.LineTo(left + width, top);
}

// round(n / 256) with halves to even, exactly as the floating-point quotient would round.
int RoundDiv256(int n) {
    // Because n >> 8 is the floor, this holds for negative n as well. For example, 384 (1.5)
    // rounds to 2, and 640 (2.5) rounds to 2.
    int quotient = n >> 8;
    const int remainder = n & 0xFF;
    if (remainder > 128 || (remainder == 128 && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

// Text rows are fixed window rows; the columns follow the screen's left edge and width.
TextLayout ScreenTextLayout(const ScreenRectangle& rect) {
    TextLayout layout;
    layout.nameX = rect.Left + 5;
    for (int s = 0; s < kAddressCount; ++s)
        layout.nameRows[static_cast<std::size_t>(s)] = 7 + 11 * s;
    layout.labelRows = {7, 18};
    layout.measureRows = {40, 51, 62, 73, 84};
    // For a width of 400, the first column is at left + 350 + 2 and the columns stand 50 apart.
    layout.firstColumn = rect.Left + 7 * RoundHalfEven(rect.Width / 8.0) + 2;
    layout.columnStep = rect.Width / 8;
    return layout;
}
} // namespace

void DrawScreen(Canvas& canvas, const ScreenInputs& inputs, const ScreenColours& colours) {
    const int left = inputs.ScreenRect.Left;
    const int top = inputs.ScreenRect.Top;
    const int width = inputs.ScreenRect.Width;
    const int height = inputs.ScreenRect.Height;

    canvas.SetPenStyle(PenStyle::Solid);
    canvas.SetPenWidth(1);
    canvas.SetBrushColor(colours.infoBk);
    canvas.SetPenColor(Colours::White);
    // The white pen outlines the background, and DrawEdges then redraws the left and top in grey.
    canvas.Rectangle(left, top, left + width, top + height);

    DrawEdges(canvas, left, top, width, height);

    canvas.SetPenColor(Colours::Silver);
    canvas.SetPenStyle(PenStyle::Dot);
    DrawGrid(canvas, left, top, width, height);
    // The solid style is restored before markers and traces; DrawSlots also sets it again per
    // slot.
    canvas.SetPenStyle(PenStyle::Solid);

    canvas.SetFont(QStringLiteral("Arial"), 8);
    DrawTexts(canvas, inputs, ScreenTextLayout(inputs.ScreenRect));

    SlotMarks marks;
    marks.left = left;
    marks.rightEdge = left + width;
    // The ground unit stays at its default of 1, so the ground marker is 13 pixels wide and ends
    // at the right edge.
    marks.triggerHalfHeight = 5;
    marks.groundX = left + width - 13;
    DrawSlots(
        canvas, inputs, marks, [&](int level) { return top + 4 * (level + 1); },
        [&](int i, int sample, int scale) { return std::pair{left + RoundDiv256(3 * i * scale), top + 255 - sample}; });

    // The white bottom and right sides go over traces reaching them; the grey left and top follow.
    canvas.SetPenColor(Colours::White);
    canvas.MoveTo(left, top + height);
    canvas.LineTo(left + width, top + height);
    canvas.LineTo(left + width, top);
    DrawEdges(canvas, left, top, width, height);
}
