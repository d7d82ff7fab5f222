// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ControlPanel.h"

#include "display/Colours.h"

#include <string>

namespace {
constexpr int kMeasuredSlots = 4;

// Lime marks the panels that SelectFocus points at, Silver the others.
QColor Highlight(bool on) { return QColor::fromRgb(on ? Colours::Lime : Colours::Silver); }
} // namespace

// Mode 2 with the rising flag gives "NORM R"; mode 0 gives "OFF" with no edge.
QString SynchTextFor(int syncMode, int syncFlags) {
    QString text;
    switch (syncMode) {
    case 0: text = QStringLiteral("OFF"); break;
    case 1: text = QStringLiteral("AUTO"); break;
    case 2: text = QStringLiteral("NORM"); break;
    case 3: text = QStringLiteral("EXT"); break;
    default: break;
    }
    // A mode other than 0 to 3 has no name, so its text is only " R" or " F".
    if (syncMode != 0)
        text += (syncFlags & kSyncFlagRising) ? QStringLiteral(" R") : QStringLiteral(" F");
    return text;
}

ControlPanelView ControlPanelFor(const ChannelRecord& record) {
    ControlPanelView view;
    std::string timeBase;
    TimeBaseLabel(record, timeBase);
    view.ScaleTimeText = QString::fromStdString(timeBase);
    std::string inputRange;
    InputRangeLabel(record, inputRange);
    view.ScaleInputText = QString::fromStdString(inputRange);

    const int focus = record.SelectFocus();
    // Both scale panels light together, because focus 0 covers time base and input range.
    view.ScaleTimeColour = Highlight(focus == 0);
    view.ScaleInputColour = Highlight(focus == 0);
    view.SynchColour = Highlight(focus == 1);
    view.InputColour = Highlight(focus == 2);

    view.SynchText = SynchTextFor(record.SyncMode(), record.SyncFlags());
    view.InputText = (record.InputFlags() & kInputFlagAc) ? QStringLiteral("AC") : QStringLiteral("DC");

    // A value without a label leaves the optional empty, so no menu entry is ticked.
    if (TimeBaseLabelOf(record.TimeBase()))
        view.TickedTimeBase = record.TimeBase();
    if (InputRangeLabelOf(record.InputRange()))
        view.TickedInputRange = record.InputRange();
    return view;
}

QColor MeasurePanelColour(int slot) {
    switch (slot) {
    case 0: return QColor::fromRgb(Colours::Red);
    case 1: return QColor::fromRgb(Colours::Aqua);
    case 2: return QColor::fromRgb(Colours::Lime);
    case 3: return QColor::fromRgb(Colours::Gray);
    default: return QColor::fromRgb(Colours::Silver);
    }
}

MeasurePanelView NextMeasurement(const ChannelSlots& channelSlots, int& measureChannel) {
    // The double modulo also maps negative values into range: -1 becomes ((-1 % 4) + 4) % 4 = 3.
    measureChannel = ((measureChannel % kMeasuredSlots) + kMeasuredSlots) % kMeasuredSlots;
    for (int tries = 0; tries < kMeasuredSlots; ++tries) {
        // The slot advances before it is checked, so the starting slot is tried last; starting at
        // 1 tries 2, 3, 0, then 1.
        measureChannel = (measureChannel + 1) % kMeasuredSlots;
        const ChannelRecord& record = channelSlots[static_cast<std::size_t>(measureChannel)];
        if (!record.IsPresent())
            continue;
        MeasurePanelView view;
        view.Blank = false;
        view.Slot = measureChannel;
        view.Colour = MeasurePanelColour(measureChannel);
        const MeasureTexts texts = MeasureSignal(record);
        for (std::size_t i = 0; i < texts.size(); ++i)
            view.Texts[i] = QString::fromStdString(texts[i]);
        return view;
    }
    // After four tries measureChannel is back at its start, so this extra step leaves it one past
    // it; starting at 1 it ends at 2.
    measureChannel = (measureChannel + 1) % kMeasuredSlots;
    MeasurePanelView blank;
    blank.Colour = QColor::fromRgb(Colours::Silver);
    return blank;
}
