// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ControlCommands.h"

#include "core/Protocol.h"
#include "panel/Commands.h"

// Requests are excluded even when they are known commands.
bool IsControlCommand(int byte) { return !IsRequest(byte) && IsKnownCommand(byte); }

void LeaveControlCommand(PanelState& state, int byte) {
    if (!IsControlCommand(byte))
        return;
    // Sync-mode bytes go through ChooseTriggerMode, so WantedSyncMode follows the byte;
    // subtracting SyncModeBase gives back its tag.
    if (IsSyncModeCommand(byte)) {
        ChooseTriggerMode(state, byte - CommandByte::SyncModeBase);
        return;
    }
    state.PendingCommand = byte;
}
