// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ScreenParts.h"

#include "display/Colours.h"
#include "display/Rounding.h"
#include "measure/MeasureSignal.h"

#include <string>

namespace {
// These are the legend texts, one per measurement row, drawn in the column after the last drawn
// slot.
constexpr std::array<const char*, 5> kLegend = {"T", "f", "Uavg", "Urms", "Upp"};
} // namespace

// Lines start 2 pixels inside the near edge and end before height - 3. For a height of 300 the
// rows are at 38 (37.5 rounded to even), 75, 112 (112.5 rounded to even), and so on.
void DrawGrid(Canvas& canvas, int left, int top, int width, int height) {
    for (int k = 1; k <= 7; ++k) {
        const int x = left + RoundHalfEven(width / 8.0 * k);
        canvas.MoveTo(x, top + 2);
        canvas.LineTo(x, top + height - 3);
    }
    for (int k = 1; k <= 7; ++k) {
        const int y = top + RoundHalfEven(height / 8.0 * k);
        canvas.MoveTo(left + 2, y);
        canvas.LineTo(left + width - 3, y);
    }
}

void DrawTexts(Canvas& canvas, const ScreenInputs& inputs, const TextLayout& layout) {
    // x moves left by columnStep only for drawn slots, so skipped slots leave no gap. The
    // reference slot gets labels and measurements but no name.
    int x = layout.firstColumn;
    bool anyDrawn = false;
    for (int s = 0; s < kSlotCount; ++s) {
        if (!IsSlotDrawn(inputs, s))
            continue;
        anyDrawn = true;
        const auto slot = static_cast<std::size_t>(s);
        const ChannelRecord& record = inputs.Slots[slot];
        // The colour is set again for each slot because the measurement texts leave it grey.
        canvas.SetFontColor(SlotColours[slot]);
        if (s != kReferenceSlot)
            canvas.TextOut(layout.nameX, layout.nameRows[slot], inputs.SignalNames[slot]);
        if (inputs.ShowScales) {
            // A value outside its table gets no label, never the label of another slot.
            std::string timeBase;
            TimeBaseLabel(record, timeBase);
            canvas.TextOut(x, layout.labelRows[0], QString::fromStdString(timeBase));
            std::string inputRange;
            InputRangeLabel(record, inputRange);
            canvas.TextOut(x, layout.labelRows[1], QString::fromStdString(inputRange));
        }
        if (inputs.ShowMse) {
            canvas.SetFontColor(Colours::Gray);
            const MeasureTexts texts = MeasureSignal(record);
            for (std::size_t row = 0; row < texts.size(); ++row)
                canvas.TextOut(x, layout.measureRows[row], QString::fromStdString(texts[row]));
        }
        x -= layout.columnStep;
    }
    if (inputs.ShowMse) {
        // The legend keeps the grey of the last measurement text; with no slot drawn it is set.
        if (!anyDrawn)
            canvas.SetFontColor(Colours::Gray);
        for (std::size_t row = 0; row < kLegend.size(); ++row)
            canvas.TextOut(x, layout.measureRows[row], QString::fromLatin1(kLegend[row]));
    }
}

// The path starts at the tip, goes to both back corners and returns; with end points left out,
// each corner is set once.
void DrawTriggerMarker(Canvas& canvas, int left, int y, int halfHeight) {
    canvas.MoveTo(left, y);
    canvas.LineTo(left + 2 * halfHeight, y + halfHeight);
    canvas.LineTo(left + 2 * halfHeight, y - halfHeight);
    canvas.LineTo(left, y);
}

// The stem covers 5 units. Four strokes follow at 6, 8, 10 and 12 units, reaching 7, 5, 3 and 1
// units each way, so at unit 1 the marker spans x0 to x0 + 12.
void DrawGroundMarker(Canvas& canvas, int x0, int y, int unit) {
    canvas.MoveTo(x0, y);
    canvas.LineTo(x0 + 5 * unit, y);
    for (int stroke = 0; stroke < 4; ++stroke) {
        const int xv = x0 + (6 + 2 * stroke) * unit;
        const int hv = (7 - 2 * stroke) * unit;
        canvas.MoveTo(xv, y + hv);
        canvas.LineTo(xv, y - hv);
    }
}
