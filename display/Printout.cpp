#include "display/Printout.h"

#include "display/Colours.h"
#include "display/Rounding.h"
#include "measure/MeasureSignal.h"

#include <array>
#include <exception>
#include <string>

namespace {
constexpr std::array<const char*, 5> kLegend = {"T", "f", "Uavg", "Urms", "Upp"};

constexpr int kFramePen = 10;
constexpr int kMarkerPen = 10;
constexpr int kTracePen = 5;

void DrawTrace(Canvas& canvas, const ChannelRecord& record, const PrintRect& r)
{
    const auto samples = record.Samples();
    const int scale = record.HorizontalScale();
    bool first = true;
    for (int i = 0; i <= 510; ++i) {
        const int x = r.Left + RoundHalfEven(3.0 * i * scale / 256.0 / 384.0 * r.Width);
        if (x >= r.Left + r.Width)
            break;
        const int sample = samples[static_cast<std::size_t>(i)];
        const int y = r.Top + RoundHalfEven((255 - sample) / 255.0 * r.Height);
        if (first)
            canvas.MoveTo(x, y);
        else
            canvas.LineTo(x, y);
        first = false;
    }
}
} // namespace

PrintRect PrintRectFor(int pageWidth)
{
    PrintRect r;
    r.Left = RoundHalfEven(pageWidth * 0.025);
    r.Top = RoundHalfEven(pageWidth * 0.025);
    r.Width = RoundHalfEven(pageWidth * 0.95);
    r.Height = RoundHalfEven(r.Width / 1.5);
    return r;
}

void DrawPrintout(Canvas& canvas, const ScreenInputs& inputs, int pageWidth)
{
    const PrintRect r = PrintRectFor(pageWidth);
    const int left = r.Left;
    const int top = r.Top;
    const int width = r.Width;
    const int height = r.Height;

    canvas.SetBrushColor(Colours::clWhite);
    canvas.SetPenColor(Colours::clBlack);
    canvas.SetPenStyle(PenStyle::Solid);
    canvas.SetPenWidth(kFramePen);
    canvas.Rectangle(left, top, left + width, top + height);
    canvas.SetPenWidth(1);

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

    canvas.SetFont(QStringLiteral("Arial"), 8);
    const int h = canvas.TextHeight(QStringLiteral("0"));
    const int margin = RoundHalfEven(width / 100.0);
    int x = left + 7 * RoundHalfEven(width / 8.0) + margin;
    bool anyDrawn = false;
    for (int s = 0; s < kSlotCount; ++s) {
        if (!IsSlotDrawn(inputs, s))
            continue;
        anyDrawn = true;
        const ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(s)];
        canvas.SetFontColor(SlotColours[static_cast<std::size_t>(s)]);
        if (s != kReferenceSlot)
            canvas.TextOut(left + margin, top + RoundHalfEven(h * (s + 0.5)),
                           inputs.SignalNames[static_cast<std::size_t>(s)]);
        if (inputs.ShowScales) {
            std::string timeBase;
            TimeBaseLabel(record, timeBase);
            canvas.TextOut(x, top + RoundHalfEven(h * 0.5), QString::fromStdString(timeBase));
            std::string inputRange;
            InputRangeLabel(record, inputRange);
            canvas.TextOut(x, top + RoundHalfEven(h * 1.5), QString::fromStdString(inputRange));
        }
        if (inputs.ShowMse) {
            canvas.SetFontColor(Colours::clGray);
            const MeasureTexts texts = MeasureSignal(record);
            for (std::size_t row = 0; row < texts.size(); ++row)
                canvas.TextOut(x, top + (3 + static_cast<int>(row)) * h, QString::fromStdString(texts[row]));
        }
        x -= width / 8;
    }
    if (inputs.ShowMse) {
        if (!anyDrawn)
            canvas.SetFontColor(Colours::clGray);
        for (std::size_t row = 0; row < kLegend.size(); ++row)
            canvas.TextOut(x, top + (3 + static_cast<int>(row)) * h, QString::fromLatin1(kLegend[row]));
    }

    for (int s = 0; s < kSlotCount; ++s) {
        if (!IsSlotDrawn(inputs, s))
            continue;
        const ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(s)];
        canvas.SetPenColor(SlotColours[static_cast<std::size_t>(s)]);
        canvas.SetPenStyle(PenStyle::Solid);
        canvas.SetPenWidth(kMarkerPen);
        if (s == inputs.SelectedChannel && s != kReferenceSlot) {
            const int y = top + RoundHalfEven(4.0 * (record.TriggerLevel() + 1) / 255.0 * height);
            const int a = RoundHalfEven(height / 60.0);
            canvas.MoveTo(left, y);
            canvas.LineTo(left + 2 * a, y + a);
            canvas.LineTo(left + 2 * a, y - a);
            canvas.LineTo(left, y);
        }
        const int b = RoundHalfEven(height / 400.0);
        const int y = top + RoundHalfEven(4.0 * (record.ZeroPosition() + 1) / 255.0 * height);
        const int x0 = left + width - 13 * b;
        canvas.MoveTo(x0, y);
        canvas.LineTo(x0 + 5 * b, y);
        for (int stroke = 0; stroke < 4; ++stroke) {
            const int xv = x0 + (6 + 2 * stroke) * b;
            const int hv = (7 - 2 * stroke) * b;
            canvas.MoveTo(xv, y + hv);
            canvas.LineTo(xv, y - hv);
        }
        canvas.SetPenWidth(kTracePen);
        DrawTrace(canvas, record, r);
    }
}

namespace {
QString ReasonOf(const PrintSink& sink)
{
    const QString reason = sink.ErrorString();
    return WithFullStop(reason.isEmpty() ? QStringLiteral("The print job failed") : reason);
}
} // namespace

bool Print1Click(PrintSink& sink, const ScreenInputs& inputs, UserPrompts& prompts, const QString& caption)
{
    if (!sink.RunPrintDialog())
        return false;
    sink.SetJobTitle(QString::fromLatin1(kPrintJobTitle));
    if (!sink.BeginDoc()) {
        prompts.ShowError(caption, ReasonOf(sink));
        return false;
    }
    try {
        DrawPrintout(sink.PageCanvas(), inputs, sink.PageWidth());
    } catch (const std::exception& error) {
        sink.AbortDoc();
        prompts.ShowError(caption, WithFullStop(QString::fromLocal8Bit(error.what())));
        return false;
    }
    if (!sink.EndDoc()) {
        prompts.ShowError(caption, ReasonOf(sink));
        return false;
    }
    return true;
}
