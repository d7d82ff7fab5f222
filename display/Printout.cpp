// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/Printout.h"

#include "display/Colours.h"
#include "display/Rounding.h"
#include "display/ScreenParts.h"

#include <array>
#include <utility>

namespace {
// Pen widths in device pixels of the page; the screen draws its frame, markers and traces with
// 1-pixel pens.
constexpr int kFramePen = 10;
constexpr int kMarkerPen = 10;
constexpr int kTracePen = 5;
} // namespace

// Every value scales with the page width, and the height keeps a 3:2 ratio to the width. For a
// 4800-pixel page this gives Left and Top 120, Width 4560 and Height 3040.
PrintRect PrintRectFor(int pageWidth) {
    PrintRect r;
    r.Left = RoundHalfEven(pageWidth * 0.025);
    r.Top = RoundHalfEven(pageWidth * 0.025);
    r.Width = RoundHalfEven(pageWidth * 0.95);
    r.Height = RoundHalfEven(r.Width / 1.5);
    return r;
}

void DrawPrintout(Canvas& canvas, const ScreenInputs& inputs, int pageWidth) {
    const PrintRect r = PrintRectFor(pageWidth);
    const int left = r.Left;
    const int top = r.Top;
    const int width = r.Width;
    const int height = r.Height;

    canvas.SetBrushColor(Colours::White);
    canvas.SetPenColor(Colours::Black);
    canvas.SetPenStyle(PenStyle::Solid);
    canvas.SetPenWidth(kFramePen);
    canvas.Rectangle(left, top, left + width, top + height);
    // The grid keeps the frame's black pen at width 1 and stays solid, unlike the dotted silver
    // grid on the screen.
    canvas.SetPenWidth(1);
    DrawGrid(canvas, left, top, width, height);

    canvas.SetFont(QStringLiteral("Arial"), 8);
    // Every text row is a multiple of the height of a line of the print font.
    const int h = canvas.TextHeight(QStringLiteral("0"));
    // With a line height of 50 and a width of 4560, the margin is 46. Names and labels are centred
    // at top + 25 and top + 75, and measurements start at top + 150. The first column is left +
    // 3990 + 46, and columns are 570 apart.
    const int margin = RoundHalfEven(width / 100.0);
    TextLayout layout;
    layout.nameX = left + margin;
    for (int s = 0; s < kAddressCount; ++s)
        layout.nameRows[static_cast<std::size_t>(s)] = top + RoundHalfEven(h * (s + 0.5));
    layout.labelRows = {top + RoundHalfEven(h * 0.5), top + RoundHalfEven(h * 1.5)};
    for (int row = 0; row < 5; ++row)
        layout.measureRows[static_cast<std::size_t>(row)] = top + (3 + row) * h;
    layout.firstColumn = left + 7 * RoundHalfEven(width / 8.0) + margin;
    layout.columnStep = width / 8;
    DrawTexts(canvas, inputs, layout);

    SlotMarks marks;
    marks.left = left;
    marks.rightEdge = left + width;
    marks.markerPen = kMarkerPen;
    marks.tracePen = kTracePen;
    // For a height of 3040 the trigger half height is 51 and the ground unit is 8, so the 13-unit
    // ground marker starts 104 pixels left of the right edge.
    marks.triggerHalfHeight = RoundHalfEven(height / 60.0);
    marks.groundUnit = RoundHalfEven(height / 400.0);
    marks.groundX = left + width - 13 * marks.groundUnit;
    DrawSlots(
        canvas, inputs, marks, [&](int level) { return top + RoundHalfEven(4.0 * (level + 1) / 255.0 * height); },
        [&](int i, int sample, int scale) {
            // Sample 255 lands on the top edge and sample 0 on the bottom edge; x is the screen's
            // 3 x i x scale / 256 scaled by width / 384.
            return std::pair{left + RoundHalfEven(3.0 * i * scale / 256.0 / 384.0 * width),
                             top + RoundHalfEven((255 - sample) / 255.0 * height)};
        });
}
