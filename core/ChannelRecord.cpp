// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ChannelRecord.h"

#include <algorithm>

void ChannelRecord::StoreFrame(const DeviceFrame& frame) {
    std::copy(frame.bytes.begin(), frame.bytes.end(), bytes.begin());
}

namespace {
// One bounds-checked lookup serves both label tables; N comes from the table's type, so each
// table's own size sets its limit.
template <std::size_t N>
std::optional<std::string_view> LookUp(const std::array<std::string_view, N>& table, int index) {
    // Example: index 24 against the 24-entry time-base table fails here, while 23 returns "25s".
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}
} // namespace

std::optional<std::string_view> TimeBaseLabelOf(int index) { return LookUp(kTimeBaseLabels, index); }

std::optional<std::string_view> InputRangeLabelOf(int index) { return LookUp(kInputRangeLabels, index); }

void TimeBaseLabel(const ChannelRecord& record, std::string& text) {
    // TimeBase() returns a byte, so an empty slot's 0xFF (255) falls outside both tables and
    // leaves text as the caller passed it.
    if (auto label = TimeBaseLabelOf(record.TimeBase()))
        text = *label;
}

void InputRangeLabel(const ChannelRecord& record, std::string& text) {
    if (auto label = InputRangeLabelOf(record.InputRange()))
        text = *label;
}
