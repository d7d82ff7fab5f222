// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Protocol.h"
#include "core/WindowState.h"

#include <QPoint>

class PollHost;
class SerialPort;

// The keys: each leaves its byte in PendingCommand, replacing one not yet sent.
void BitBtn1Click(WindowState& state); // hand pointing left, 0x21
void BitBtn2Click(WindowState& state); // hand pointing right, 0x20
void BitBtn3Click(WindowState& state); // hand pointing up, 0x22
void BitBtn4Click(WindowState& state); // hand pointing down, 0x23
void BitBtn5Click(WindowState& state); // "Func", 0x24
void BitBtn6Click(WindowState& state); // "Select", 0x25

// The side panel's buttons.
void PanelInputValueClick(WindowState& state); // AC/DC, 0xE1
void SpeedButton3Click(WindowState& state);    // In "+", 0xE2
void SpeedButton4Click(WindowState& state);    // In "-", 0xE3
void SpeedButton1Click(WindowState& state);    // Syn "+", 0xE4
void SpeedButton2Click(WindowState& state);    // Syn "-", 0xE5
void SpeedButton5Click(WindowState& state);    // "AUTO scale", 0xE6

// The setting menus, told apart by the entry's Tag; a Tag outside the menu changes nothing.
void MenuScaleTimeClick(WindowState& state, int tag);  // 0x40 + TimeBase index 0..23
void MenuScaleInputClick(WindowState& state, int tag); // 0x60 + InputRange index 0..9
// WantedSyncMode := tag (0, 1, 2, 3, 17, 18, 19), and 0x80 + tag waits as the command.
void MenuSynClick(WindowState& state, int tag);

// An address button, Tag = address 0..3: selects that scope, sends polling back to its drain
// step when it was past it, and drops a waiting command. Other tags are ignored.
void SpeedButtonAddrClick(WindowState& state, PollHost& host, int tag);

// The stop button with its new down flag: down stops polling at once; up resumes it in the step
// where it stopped, reopening the port first when it is closed (an unplugged adapter plugged in
// again). A port that cannot be opened is reported once and the button stays down.
void SpeedButtonStopClick(WindowState& state, SerialPort& port, PollHost& host, bool down);

// Where the setting menus open: their top-left corner, in screen pixels from the outer
// top-left corner of the main window's frame.
inline constexpr QPoint kScaleTimeMenuOffset{480, 55};
inline constexpr QPoint kScaleInputMenuOffset{540, 55};
inline constexpr QPoint kSynMenuOffset{540, 100};

// The screen points for PanelScaleTimeClick, PanelScaleInputClick and PanelSynchValueClick.
QPoint ScaleTimeMenuPoint(QPoint windowFrameTopLeft);
QPoint ScaleInputMenuPoint(QPoint windowFrameTopLeft);
QPoint SynMenuPoint(QPoint windowFrameTopLeft);
