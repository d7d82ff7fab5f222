// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"

#include <QString>
#include <array>

// The scope screen rectangle in client pixels of the main window.
struct ScreenRectangle {
    int Left = 33;
    int Top = 5;
    int Width = 381;
    int Height = 255;
};

// The front panel's state, shared by the polling and every view: five records, a handful of
// integers and what the screen shows. Fields carry their first values, all five slots empty;
// the start assigns a fresh PanelState{}.
struct PanelState {
    ChannelSlots Slots = EmptySlots();    // slot 4 is the reference slot
    std::array<QString, kSlotCount> SignalNames{}; // names of signals 0..3; index 4 is never named
    ScreenRectangle ScreenRect{};
    int PendingCommand = -1;  // one command byte for the selected scope; -1 = none
    int ElapsedMs = 0;        // ticks times interval since the last request that restarts the count
    int CurrentChannel = -1;  // address asked last; -1 until the first frame
    int SelectedChannel = 0;  // address the user operates; -1 = none
    int MeasureChannel = 0;   // slot shown in the measurement panels
    int WantedSyncMode = 17;  // trigger mode code wanted for the selected scope (AUTO, rising edge)
    bool ReferenceShown = false;
    bool ShowScales = false;     // "Show Scales": the screen shows each trace's time base and input range
    bool ShowMse = false;        // "Show Mse": the screen shows the measurements
    bool SearchRepeated = false; // the running search follows one that found no scope
    bool CommandSentInCycle = false; // a command went out since the cycle started
    // The addresses a search again has still to ask, one at the end of each cycle, while the
    // scopes found go on being polled; all false when no search again runs.
    std::array<bool, kAddressCount> SearchAgainLeft{};

    ChannelRecord& ReferenceSlot() { return Slots[kReferenceSlot]; }
    const ChannelRecord& ReferenceSlot() const { return Slots[kReferenceSlot]; }
};
