// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "core/PanelState.h"
#include "display/Canvas.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <array>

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

// The desktop colours of the screen background and of the window frame.
struct ScreenColours {
    QColor infoBk = QColor(255, 255, 225);  // tooltip background
    QColor btnFace = QColor(240, 240, 240); // button face
};

// The font colour of a slot's name and labels and the pen of its markers and trace.
inline constexpr std::array<QRgb, kSlotCount> SlotColours = {
    qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 128, 0), qRgb(128, 128, 128), qRgb(0, 0, 0)};

// Whether slot s appears on the screen and the printout: present, and for the reference slot
// only while it is shown.
bool IsSlotDrawn(const ScreenInputs& inputs, int slot);

// The size of the window's left part around the screen: the frame, the screen and the keys
// row below it; the back buffer of the window and the picture of zorvel-sig png.
QSize WindowFrameSize(const ScreenRectangle& rect);

// The raised frame of the window's left part, drawn before the screen.
void DrawWindowFrame(Canvas& canvas, const ScreenRectangle& rect, const ScreenColours& colours);

// Redraws the whole scope screen: background, edges, grid, texts, markers, traces, edges again.
// A time base or input range outside its table gets no label.
void DrawScreen(Canvas& canvas, const ScreenInputs& inputs, const ScreenColours& colours);
