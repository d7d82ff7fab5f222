// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/Canvas.h"
#include "display/ScreenInputs.h"

#include <array>

// The pieces the screen and its printout share; they differ only in geometry.

// Where the texts stand: names, the two label rows, the five measurement rows, the columns.
struct TextLayout {
    int nameX = 0;
    std::array<int, kAddressCount> nameRows{};
    std::array<int, 2> labelRows{};
    std::array<int, 5> measureRows{};
    int firstColumn = 0; // the first drawn slot's column; every further one stands columnStep left
    int columnStep = 0;
};

// Seven vertical and seven horizontal lines at the eighths of the rectangle, with the current pen.
void DrawGrid(Canvas& canvas, int left, int top, int width, int height);

// Names, scale labels and measurement texts of every drawn slot in its column, then the legend.
void DrawTexts(Canvas& canvas, const ScreenInputs& inputs, const TextLayout& layout);

// The triangle whose tip touches the left edge at y, halfHeight high each way, 2 x halfHeight deep.
void DrawTriggerMarker(Canvas& canvas, int left, int y, int halfHeight);

// The earth symbol laid on its side, 13 units wide, its stem starting at x0.
void DrawGroundMarker(Canvas& canvas, int x0, int y, int unit);

// Samples 0..510 joined by lines at the points that pointAt gives; the trace ends at the first
// point at or right of rightEdge (x never decreases with the sample index).
template <typename PointAt> void DrawTrace(Canvas& canvas, int rightEdge, PointAt pointAt) {
    for (int i = 0; i <= 510; ++i) {
        const auto [x, y] = pointAt(i);
        if (x >= rightEdge)
            break;
        if (i == 0)
            canvas.MoveTo(x, y);
        else
            canvas.LineTo(x, y);
    }
}

// Where a slot's markers and trace go on a screen or a page, apart from the rows and points.
struct SlotMarks {
    int left = 0;       // the trace's and the trigger marker's left edge
    int rightEdge = 0;  // a trace ends at the first point at or right of it
    int markerPen = 1;
    int tracePen = 1;
    int triggerHalfHeight = 0;
    int groundX = 0;    // the ground marker's stem
    int groundUnit = 1;
};

// Every drawn slot in its colour: the trigger marker of the selected scope, the ground marker at
// its zero position, then its trace. levelY(level) is the row of a trigger level or zero
// position; pointAt(i, sample, horizontalScale) is where sample i goes.
template <typename LevelY, typename PointAt>
void DrawSlots(Canvas& canvas, const ScreenInputs& inputs, const SlotMarks& marks, LevelY levelY, PointAt pointAt) {
    for (int s = 0; s < kSlotCount; ++s) {
        if (!IsSlotDrawn(inputs, s))
            continue;
        const ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(s)];
        canvas.SetPenColor(SlotColours[static_cast<std::size_t>(s)]);
        canvas.SetPenStyle(PenStyle::Solid);
        canvas.SetPenWidth(marks.markerPen);
        if (s == inputs.SelectedChannel && s != kReferenceSlot)
            DrawTriggerMarker(canvas, marks.left, levelY(record.TriggerLevel()), marks.triggerHalfHeight);
        DrawGroundMarker(canvas, marks.groundX, levelY(record.ZeroPosition()), marks.groundUnit);
        canvas.SetPenWidth(marks.tracePen);
        const auto samples = record.Samples();
        const int scale = record.HorizontalScale();
        DrawTrace(canvas, marks.rightEdge,
                  [&](int i) { return pointAt(i, static_cast<int>(samples[static_cast<std::size_t>(i)]), scale); });
    }
}
