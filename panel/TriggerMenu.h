// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Protocol.h"

#include <array>

// The entries of the trigger menu in their order: the entry's name, its Tag (the trigger mode
// code: SyncMode, plus 16 for the rising edge) and its caption.
struct TriggerMenuEntry {
    const char* name;
    int tag;
    const char* caption;
};
inline constexpr std::array<TriggerMenuEntry, kSyncModeCodes.size()> kTriggerMenu = {
    {{"MenuItemSyn0", kSyncModeCodes[0], "OFF"},
     {"MenuItemSyn1F", kSyncModeCodes[1], "AUTO fall edge"},
     {"MenuItemSyn1R", kSyncModeCodes[2], "AUTO rise edge"},
     {"MenuItemSyn2F", kSyncModeCodes[3], "NORM fall edge"},
     {"MenuItemSyn2R", kSyncModeCodes[4], "NORM rise edge"},
     {"MenuItemSyn3F", kSyncModeCodes[5], "EXT fall edge"},
     {"MenuItemSyn3R", kSyncModeCodes[6], "EXT rise edge"}}};
