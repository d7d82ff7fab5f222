// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PanelState.h"

// The command bytes the panel's own controls can send: the keys, the side panel's buttons and
// the entries of the three setting menus. Requests and unknown bytes are not among them.
bool IsControlCommand(int byte);

// Does what the control that sends byte does: the byte waits in PendingCommand, and a trigger
// menu entry also makes its mode the wanted one. Any other byte changes nothing.
void LeaveControlCommand(PanelState& state, int byte);
