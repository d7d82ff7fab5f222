#include "display/ScopeScreen.h"

#include "display/Colours.h"
#include "display/Rounding.h"
#include "measure/MeasureSignal.h"

#include <string>

namespace {
constexpr std::array<const char*, 5> kLegend = {"T", "f", "Uavg", "Urms", "Upp"};

QString ToText(const std::string& text)
{
    return QString::fromStdString(text);
}
} // namespace

ScreenInputs FromState(const WindowState& state, bool showScales, bool showMse)
{
    ScreenInputs inputs;
    inputs.Slots = state.Slots;
    inputs.SignalNames = state.SignalNames;
    inputs.ScreenRect = state.ScreenRect;
    inputs.SelectedChannel = state.SelectedChannel;
    inputs.ReferenceShown = state.ReferenceShown;
    inputs.ShowScales = showScales;
    inputs.ShowMse = showMse;
    return inputs;
}

bool IsSlotDrawn(const ScreenInputs& inputs, int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    if (!inputs.Slots[static_cast<std::size_t>(slot)].IsPresent())
        return false;
    return slot != kReferenceSlot || inputs.ReferenceShown;
}

void DrawWindowFrame(Canvas& canvas, const ScreenRectangle& rect, const ScreenColours& colours)
{
    const int right = rect.Left + rect.Width + 5;
    const int bottom = rect.Top + rect.Height + 34;
    canvas.SetPenStyle(PenStyle::Solid);
    canvas.SetPenWidth(1);
    canvas.SetBrushColor(colours.btnFace);
    canvas.SetPenColor(Colours::clGray);
    canvas.Rectangle(0, 0, right, bottom);
    canvas.SetPenColor(Colours::clWhite);
    canvas.MoveTo(0, bottom);
    canvas.LineTo(0, 0);
    canvas.LineTo(right, 0);
}

namespace {
void DrawEdges(Canvas& canvas, int left, int top, int width, int height)
{
    canvas.SetPenColor(Colours::clGray);
    canvas.MoveTo(left, top + height);
    canvas.LineTo(left, top);
    canvas.LineTo(left + width, top);
}

// round(n / 256) with halves to even, exactly as the floating-point quotient would round.
int RoundDiv256(int n)
{
    int quotient = n >> 8;
    const int remainder = n & 0xFF;
    if (remainder > 128 || (remainder == 128 && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

void DrawTrace(Canvas& canvas, const ChannelRecord& record, int left, int top, int width)
{
    const auto samples = record.Samples();
    const int scale = record.HorizontalScale();
    bool first = true;
    for (int i = 0; i <= 510; ++i) {
        const int x = left + RoundDiv256(3 * i * scale);
        if (x >= left + width)
            break;
        const int y = top + 255 - samples[static_cast<std::size_t>(i)];
        if (first)
            canvas.MoveTo(x, y);
        else
            canvas.LineTo(x, y);
        first = false;
    }
}
} // namespace

void DrawScreen(Canvas& canvas, const ScreenInputs& inputs, const ScreenColours& colours)
{
    const int left = inputs.ScreenRect.Left;
    const int top = inputs.ScreenRect.Top;
    const int width = inputs.ScreenRect.Width;
    const int height = inputs.ScreenRect.Height;

    canvas.SetPenStyle(PenStyle::Solid);
    canvas.SetPenWidth(1);
    canvas.SetBrushColor(colours.infoBk);
    canvas.SetPenColor(Colours::clWhite);
    canvas.Rectangle(left, top, left + width, top + height);

    DrawEdges(canvas, left, top, width, height);

    canvas.SetPenColor(Colours::clSilver);
    canvas.SetPenStyle(PenStyle::Dot);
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
    canvas.SetPenStyle(PenStyle::Solid);

    canvas.SetFont(QStringLiteral("Arial"), 8);
    int x = left + 7 * RoundHalfEven(width / 8.0) + 2;
    bool anyDrawn = false;
    for (int s = 0; s < kSlotCount; ++s) {
        if (!IsSlotDrawn(inputs, s))
            continue;
        anyDrawn = true;
        const ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(s)];
        canvas.SetFontColor(SlotColours[static_cast<std::size_t>(s)]);
        if (s != kReferenceSlot)
            canvas.TextOut(left + 5, 7 + 11 * s, inputs.SignalNames[static_cast<std::size_t>(s)]);
        if (inputs.ShowScales) {
            std::string timeBase;
            TimeBaseLabel(record, timeBase);
            canvas.TextOut(x, 7, ToText(timeBase));
            std::string inputRange;
            InputRangeLabel(record, inputRange);
            canvas.TextOut(x, 18, ToText(inputRange));
        }
        if (inputs.ShowMse) {
            canvas.SetFontColor(Colours::clGray);
            const MeasureTexts texts = MeasureSignal(record);
            for (std::size_t row = 0; row < texts.size(); ++row)
                canvas.TextOut(x, 40 + 11 * static_cast<int>(row), ToText(texts[row]));
        }
        x -= width / 8;
    }
    if (inputs.ShowMse) {
        if (!anyDrawn)
            canvas.SetFontColor(Colours::clGray);
        for (std::size_t row = 0; row < kLegend.size(); ++row)
            canvas.TextOut(x, 40 + 11 * static_cast<int>(row), QString::fromLatin1(kLegend[row]));
    }

    for (int s = 0; s < kSlotCount; ++s) {
        if (!IsSlotDrawn(inputs, s))
            continue;
        const ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(s)];
        canvas.SetPenColor(SlotColours[static_cast<std::size_t>(s)]);
        canvas.SetPenStyle(PenStyle::Solid);
        canvas.SetPenWidth(1);
        if (s == inputs.SelectedChannel && s != kReferenceSlot) {
            const int y = top + 4 * (record.TriggerLevel() + 1);
            canvas.MoveTo(left, y);
            canvas.LineTo(left + 10, y + 5);
            canvas.LineTo(left + 10, y - 5);
            canvas.LineTo(left, y);
        }
        const int y = top + 4 * (record.ZeroPosition() + 1);
        const int x0 = left + width - 13;
        canvas.MoveTo(x0, y);
        canvas.LineTo(x0 + 5, y);
        for (int stroke = 0; stroke < 4; ++stroke) {
            const int xv = x0 + 6 + 2 * stroke;
            const int h = 7 - 2 * stroke;
            canvas.MoveTo(xv, y + h);
            canvas.LineTo(xv, y - h);
        }
        DrawTrace(canvas, record, left, top, width);
    }

    canvas.SetPenColor(Colours::clWhite);
    canvas.MoveTo(left, top + height);
    canvas.LineTo(left + width, top + height);
    canvas.LineTo(left + width, top);
    DrawEdges(canvas, left, top, width, height);
}
