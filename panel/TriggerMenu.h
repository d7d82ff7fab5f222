#pragma once

#include <array>

// The entries of the trigger menu in their order: the entry's name, its Tag (the trigger mode
// code: SyncMode, plus 16 for the rising edge) and its caption.
struct TriggerMenuEntry {
    const char* name;
    int tag;
    const char* caption;
};
inline constexpr std::array<TriggerMenuEntry, 7> kTriggerMenu = {{{"MenuItemSyn0", 0, "OFF"},
                                                                  {"MenuItemSyn1F", 1, "AUTO fall edge"},
                                                                  {"MenuItemSyn1R", 17, "AUTO rise edge"},
                                                                  {"MenuItemSyn2F", 2, "NORM fall edge"},
                                                                  {"MenuItemSyn2R", 18, "NORM rise edge"},
                                                                  {"MenuItemSyn3F", 3, "EXT fall edge"},
                                                                  {"MenuItemSyn3R", 19, "EXT rise edge"}}};
