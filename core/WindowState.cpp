/*
 * Returns a WindowState to its first values, then marks every record in Slots empty.
 */
#include "app/WindowState.h"

void WindowState::Reset() {
    *this = WindowState{};
    for (auto& slot : Slots)
        slot.MarkEmpty();
}
