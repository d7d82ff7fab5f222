// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "measure/MeasureSignal.h"

#include <QColor>
#include <QString>
#include <array>
#include <optional>

// What the side panel shows for the scope whose frame was stored last.
struct ControlPanelView {
    QString ScaleTimeText;               // PanelScaleTime: time-base label, empty outside the table
    QString ScaleInputText;              // PanelScaleInput: input-range label, empty outside the table
    QString SynchText;                   // PanelSynchValue: "OFF", "AUTO R", "NORM F", ...
    QString InputText;                   // PanelInputValue: "AC" or "DC"
    QColor ScaleTimeColour;              // Lime when SelectFocus is 0, else Silver
    QColor ScaleInputColour;             // Lime when SelectFocus is 0, else Silver
    QColor SynchColour;                  // Lime when SelectFocus is 1, else Silver
    QColor InputColour;                  // Lime when SelectFocus is 2, else Silver
    std::optional<int> TickedTimeBase;   // Tag of the one ticked time-base entry; none outside 0..23
    std::optional<int> TickedInputRange; // Tag of the one ticked input-range entry; none outside 0..9
};

// RefreshControlPanel's decisions for one record.
ControlPanelView ControlPanelFor(const ChannelRecord& record);

// The Syn panel's text for a trigger mode and its edge flags.
QString SynchTextFor(int syncMode, int syncFlags);

// What the five measurement panels show after one tick.
struct MeasurePanelView {
    bool Blank = true;            // no scope present: Silver and empty texts
    int Slot = -1;                // the measured slot, -1 when blank
    QColor Colour;                // background of PanelPerioda .. PanelUpp
    std::array<QString, 5> Texts; // T, f, Uavg, Urms, Upp
};

// The colour of the measurement panels for slot 0..3: Red, Aqua, Lime, Gray.
QColor MeasurePanelColour(int slot);

// TimerSetMseTimer's step: moves measureChannel to the next present slot of 0..3 (four tries,
// the starting slot last) and measures it; when none is present it ends one past its start and
// the panels are blank. A measureChannel outside 0..3 is first brought into that range.
MeasurePanelView NextMeasurement(const ChannelSlots& channelSlots, int& measureChannel);
