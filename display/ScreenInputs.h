// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "core/PanelState.h"

#include <QColor>
#include <QString>
#include <array>

// What the screen and its printout are both drawn from, apart from how each is laid out.

// Everything a picture of the screen is drawn from: the records, the names and the two boxes.
struct ScreenInputs {
    ChannelSlots Slots{};
    std::array<QString, kSlotCount> SignalNames{}; // index 4 is never drawn
    ScreenRectangle ScreenRect{};
    int SelectedChannel = -1;    // the slot that gets the trigger marker; -1 = none
    bool ReferenceShown = false; // slot 4 is drawn
    bool ShowScales = false;     // "Show Scales": time-base and input-range labels
    bool ShowMse = false;        // "Show Mse": measurement texts and their legend
};

ScreenInputs FromState(const PanelState& state, bool showScales, bool showMse);
// What the screen shows of state, with its own Show Scales and Show Mse.
inline ScreenInputs FromState(const PanelState& state) { return FromState(state, state.ShowScales, state.ShowMse); }

// The font colour of a slot's name and labels and the pen of its markers and trace.
inline constexpr std::array<QRgb, kSlotCount> SlotColours = {
    qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 128, 0), qRgb(128, 128, 128), qRgb(0, 0, 0)};

// Whether slot s appears on the screen and the printout: present, and for the reference slot
// only while it is shown.
bool IsSlotDrawn(const ScreenInputs& inputs, int slot);
