// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ScreenInputs.h"

// The two show flags come from the arguments rather than from state, so a caller can draw the same
// state with other settings.
ScreenInputs FromState(const PanelState& state, bool showScales, bool showMse) {
    ScreenInputs inputs;
    inputs.Slots = state.Slots;
    inputs.SignalNames = state.SignalNames;
    inputs.ScreenRect = state.ScreenRect;
    inputs.SelectedChannel = state.SelectedChannel;
    inputs.ReferenceShown = state.ReferenceShown;
    inputs.ShowScales = showScales;
    inputs.ShowMse = showMse;
    return inputs;
}

bool IsSlotDrawn(const ScreenInputs& inputs, int slot) {
    // Slot numbers outside 0..kSlotCount - 1 give false rather than indexing past Slots.
    if (slot < 0 || slot >= kSlotCount)
        return false;
    if (!inputs.Slots[static_cast<std::size_t>(slot)].IsPresent())
        return false;
    return slot != kReferenceSlot || inputs.ReferenceShown;
}
