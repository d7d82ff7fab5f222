// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Protocol.h"
#include "core/PanelState.h"

#include <QPoint>

class PollHost;
class SerialPort;

// The scope's keys and the side panel's buttons: each leaves its command byte in PendingCommand,
// replacing one not yet sent.
void PressKeyRight(PanelState& state);        // 0x20
void PressKeyLeft(PanelState& state);         // 0x21
void PressKeyUp(PanelState& state);           // 0x22
void PressKeyDown(PanelState& state);         // 0x23
void PressKeyFunc(PanelState& state);         // 0x24
void PressKeySelect(PanelState& state);       // 0x25
void ToggleInputCoupling(PanelState& state);  // AC/DC, 0xE1
void PressInputPlus(PanelState& state);       // 0xE2
void PressInputMinus(PanelState& state);      // 0xE3
void PressSyncPlus(PanelState& state);        // 0xE4
void PressSyncMinus(PanelState& state);       // 0xE5
void AutoScale(PanelState& state);            // 0xE6

// The setting menus, told apart by the entry's Tag; a Tag outside the menu changes nothing.
void ChooseTimeBase(PanelState& state, int tag);  // 0x40 + TimeBase index 0..23
void ChooseInputRange(PanelState& state, int tag); // 0x60 + InputRange index 0..9
// WantedSyncMode := tag (0, 1, 2, 3, 17, 18, 19), and 0x80 + tag waits as the command.
void ChooseTriggerMode(PanelState& state, int tag);

// Selects the scope at address 0..3, as its address button does, sends polling back to its drain
// step when it was past it, and drops a waiting command. Other values are ignored.
void ChooseScope(PanelState& state, PollHost& host, int address);

// Stops or resumes polling, as the stop button does: stopping takes effect at once; resuming
// goes on in the step where it stopped, reopening the port first when it is closed (an unplugged
// adapter plugged in again). A port that cannot be opened is reported once and polling stays stopped.
void SetPollingStopped(PanelState& state, SerialPort& port, PollHost& host, bool stopped);

// Where the setting menus open: their top-left corner, in screen pixels from the outer
// top-left corner of the main window's frame.
inline constexpr QPoint kScaleTimeMenuOffset{480, 55};
inline constexpr QPoint kScaleInputMenuOffset{540, 55};
inline constexpr QPoint kSynMenuOffset{540, 100};

// The screen points for PanelScaleTimeClick, PanelScaleInputClick and PanelSynchValueClick.
QPoint ScaleTimeMenuPoint(QPoint windowFrameTopLeft);
QPoint ScaleInputMenuPoint(QPoint windowFrameTopLeft);
QPoint SynMenuPoint(QPoint windowFrameTopLeft);
