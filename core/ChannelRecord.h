// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One answer of a scope: 32 header bytes of settings, then 512 eight-bit samples.
inline constexpr std::size_t kFrameSize = 544;
// A channel record is 1024 bytes; a frame fills bytes 0..543, the rest is carried unchanged.
inline constexpr std::size_t kRecordSize = 1024;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kSampleCount = 512;
inline constexpr int kSlotCount = 5;
inline constexpr int kAddressCount = 4;
inline constexpr int kReferenceSlot = 4;
// A slot whose TimeBase byte holds this value is empty.
inline constexpr std::uint8_t kEmptyTimeBase = 0xFF;

// Byte positions of the header fields, the same in a frame and in a record.
namespace FieldOffset {
inline constexpr std::size_t TriggerLevel = 6;
inline constexpr std::size_t ZeroPosition = 7;
inline constexpr std::size_t InputRange = 8;
inline constexpr std::size_t TimeBase = 9;
inline constexpr std::size_t SyncMode = 24;
inline constexpr std::size_t HorizontalScale = 25;
inline constexpr std::size_t SelectFocus = 26;
inline constexpr std::size_t InputFlags = 30;
inline constexpr std::size_t SyncFlags = 31;
inline constexpr std::size_t Samples = 32;
} // namespace FieldOffset

inline constexpr std::uint8_t kInputFlagAc = 0x01;     // bit 0 of InputFlags: AC coupling
inline constexpr std::uint8_t kSyncFlagRising = 0x40;  // bit 6 of SyncFlags: rising edge

// The 544 bytes a scope sends, in the order received.
struct DeviceFrame {
    std::array<std::uint8_t, kFrameSize> bytes{};
};

// The last frame of one scope (or the reference trace) plus 480 bytes that only files fill.
class ChannelRecord {
public:
    std::array<std::uint8_t, kRecordSize> bytes{};

    std::uint8_t TriggerLevel() const { return bytes[FieldOffset::TriggerLevel]; }
    std::uint8_t ZeroPosition() const { return bytes[FieldOffset::ZeroPosition]; }
    std::uint8_t InputRange() const { return bytes[FieldOffset::InputRange]; }
    std::uint8_t TimeBase() const { return bytes[FieldOffset::TimeBase]; }
    std::uint8_t SyncMode() const { return bytes[FieldOffset::SyncMode]; }
    std::uint8_t HorizontalScale() const { return bytes[FieldOffset::HorizontalScale]; }
    std::uint8_t SelectFocus() const { return bytes[FieldOffset::SelectFocus]; }
    std::uint8_t InputFlags() const { return bytes[FieldOffset::InputFlags]; }
    std::uint8_t SyncFlags() const { return bytes[FieldOffset::SyncFlags]; }

    void SetTriggerLevel(std::uint8_t v) { bytes[FieldOffset::TriggerLevel] = v; }
    void SetZeroPosition(std::uint8_t v) { bytes[FieldOffset::ZeroPosition] = v; }
    void SetInputRange(std::uint8_t v) { bytes[FieldOffset::InputRange] = v; }
    void SetTimeBase(std::uint8_t v) { bytes[FieldOffset::TimeBase] = v; }
    void SetSyncMode(std::uint8_t v) { bytes[FieldOffset::SyncMode] = v; }
    void SetHorizontalScale(std::uint8_t v) { bytes[FieldOffset::HorizontalScale] = v; }
    void SetSelectFocus(std::uint8_t v) { bytes[FieldOffset::SelectFocus] = v; }
    void SetInputFlags(std::uint8_t v) { bytes[FieldOffset::InputFlags] = v; }
    void SetSyncFlags(std::uint8_t v) { bytes[FieldOffset::SyncFlags] = v; }

    // Samples S[0..511]; 255 is the top row of the screen, 0 the bottom row.
    std::span<const std::uint8_t, kSampleCount> Samples() const {
        return std::span<const std::uint8_t, kSampleCount>(bytes.data() + FieldOffset::Samples, kSampleCount);
    }
    std::span<std::uint8_t, kSampleCount> Samples() {
        return std::span<std::uint8_t, kSampleCount>(bytes.data() + FieldOffset::Samples, kSampleCount);
    }

    // A slot holds a frame unless its TimeBase byte is the empty marker.
    bool IsPresent() const { return TimeBase() != kEmptyTimeBase; }
    void MarkEmpty() { SetTimeBase(kEmptyTimeBase); }

    // Replaces bytes 0..543 in one step; bytes 544..1023 keep what a load put there.
    void StoreFrame(const DeviceFrame& frame);

    // The trigger mode code: SyncMode, plus 16 when the rising-edge bit of SyncFlags is set.
    int TriggerModeCode() const { return SyncMode() + ((SyncFlags() & kSyncFlagRising) ? 16 : 0); }
};

static_assert(sizeof(ChannelRecord) == kRecordSize);

// Five records: slots 0..3 for the scope addresses, slot 4 for the reference trace.
using ChannelSlots = std::array<ChannelRecord, kSlotCount>;

// Five empty slots: TimeBase 0xFF, every other byte 0.
inline ChannelSlots EmptySlots() {
    ChannelSlots records{};
    for (auto& record : records)
        record.MarkEmpty();
    return records;
}

inline constexpr std::array<std::string_view, 24> kTimeBaseLabels = {
    "500ns", "1us",  "2.5us", "5us",  "10us",  "25us", "50us",  "100us", "250us", "500us", "1ms", "2.5ms",
    "5ms",   "10ms", "25ms",  "50ms", "100ms", "250ms", "500ms", "1s",   "2.5s",  "5s",    "10s", "25s"};

inline constexpr std::array<std::string_view, 10> kInputRangeLabels = {
    "150V", "50V", "15V", "5V", "1.5V", "0.5V", "150mV", "50mV", "15mV", "5mV"};

// The label of a TimeBase or InputRange index, or nothing outside its table.
std::optional<std::string_view> TimeBaseLabelOf(int index);
std::optional<std::string_view> InputRangeLabelOf(int index);

// Sets text to the record's time-base label; outside the table text stays as the caller passed it.
void TimeBaseLabel(const ChannelRecord& record, std::string& text);
// Sets text to the record's input-range label; outside the table text stays as the caller passed it.
void InputRangeLabel(const ChannelRecord& record, std::string& text);
