// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

// Everything the scopes and the panel agree on, in one place: the request and command bytes, the
// trigger mode codes and the rules that turn a record's header bytes into screen rows and time.

// A scope answers the byte of its address 0..3 with a frame; address + 16 does the same and
// starts a polling cycle. Neither carries a command.
inline constexpr int kCycleStartOffset = 16;

// True for the bytes 0x00..0x03 and 0x10..0x13.
constexpr bool IsRequest(int byte) { return (byte >= 0 && byte <= 3) || (byte >= 0x10 && byte <= 0x13); }
// The address a request asks.
constexpr int RequestAddress(int byte) { return byte & 0x03; }

// The trigger modes of SyncMode, and the trigger mode code: SyncMode plus 16 for the rising edge.
namespace SyncMode {
inline constexpr int Off = 0;
inline constexpr int Auto = 1;
inline constexpr int Norm = 2;
inline constexpr int Ext = 3;
} // namespace SyncMode
inline constexpr int kRisingEdgeCode = 16;

// The codes the trigger-mode menu offers, in its order: OFF, AUTO F/R, NORM F/R, EXT F/R.
inline constexpr std::array<int, 7> kSyncModeCodes = {0, 1, 17, 2, 18, 3, 19};
// Every scope but the selected one is held in external trigger on the rising edge.
inline constexpr int kExtRisingModeCode = SyncMode::Ext + kRisingEdgeCode;

constexpr bool IsSyncModeCode(int code) {
    return std::find(kSyncModeCodes.begin(), kSyncModeCodes.end(), code) != kSyncModeCodes.end();
}

inline constexpr int kTimeBaseCount = 24;   // TimeBase 0..23, "500ns" .. "25s"
inline constexpr int kInputRangeCount = 10; // InputRange 0..9, "150V" .. "5mV"

// The one-byte commands of the front panel. Command bytes carry no address: the polling machine
// sends the byte in PendingCommand right after the selected scope's next frame that shows the
// wanted trigger mode.
namespace CommandByte {
inline constexpr int KeyRight = 0x20;
inline constexpr int KeyLeft = 0x21;
inline constexpr int KeyUp = 0x22;
inline constexpr int KeyDown = 0x23;
inline constexpr int KeyFunc = 0x24;
inline constexpr int KeySelect = 0x25;
inline constexpr int InputCoupling = 0xE1;
inline constexpr int InputPlus = 0xE2;
inline constexpr int InputMinus = 0xE3;
inline constexpr int SynPlus = 0xE4;
inline constexpr int SynMinus = 0xE5;
inline constexpr int AutoScale = 0xE6;
inline constexpr int TimeBaseBase = 0x40;   // + TimeBase index 0..23
inline constexpr int InputRangeBase = 0x60; // + InputRange index 0..9
inline constexpr int SyncModeBase = 0x80;   // + trigger mode code
} // namespace CommandByte

// A trigger-mode command: 0x80 plus one of the menu's codes.
constexpr bool IsSyncModeCommand(int byte) { return IsSyncModeCode(byte - CommandByte::SyncModeBase); }

// Every byte a scope obeys besides the requests: the keys, the side panel's buttons and the
// three setting menus.
constexpr bool IsKnownCommand(int byte) {
    if (byte >= CommandByte::KeyRight && byte <= CommandByte::KeySelect)
        return true;
    if (byte >= CommandByte::InputCoupling && byte <= CommandByte::AutoScale)
        return true;
    if (byte >= CommandByte::TimeBaseBase && byte < CommandByte::TimeBaseBase + kTimeBaseCount)
        return true;
    if (byte >= CommandByte::InputRangeBase && byte < CommandByte::InputRangeBase + kInputRangeCount)
        return true;
    return IsSyncModeCommand(byte);
}

// The four fastest time bases sample 250 points across the screen and use the short measuring
// window; the others 375.
constexpr bool IsFastTimeBase(int timeBase) { return timeBase <= 3; }

// What is added to a sample to measure it from the zero line: the zero marker sits at row
// 4 * (ZeroPosition + 1) from the top of the 256 rows.
constexpr int ZeroOffset(int zeroPosition) { return (zeroPosition + 1) * 4 - 256; }

// One sample step lasts kSampleTimeFactor[TimeBase] / 15000000 seconds.
inline constexpr std::array<double, kTimeBaseCount> kSampleTimeFactor = {
    0.375, 0.75,  1.5,   3.0,   3.0,    15.0,   15.0,   25.0,     60.0,     120.0,     512.0,     1024.0,
    1536.0, 2560.0, 6144.0, 11776.0, 23552.0, 131073.0, 131073.0, 262146.0, 655365.0, 1179657.0, 2359314.0,
    5898285.0};
inline constexpr double kSampleTimeDivisor = 15000000.0;

// Volts per sample count by InputRange: volts per division divided by 32.
inline constexpr std::array<double, kInputRangeCount> kVoltsPerCount = {
    4.6875, 1.5625, 0.46875, 0.15625, 0.046875, 0.015625, 0.0046875, 0.0015625, 0.00046875, 0.00015625};

// The same volts per count as exact fractions, numerator / denominator.
struct ExactFactor {
    std::uint32_t numerator;
    std::uint32_t denominator;
};
inline constexpr std::array<ExactFactor, kInputRangeCount> kVoltsPerCountExact = {{
    {75, 16}, {25, 16}, {75, 160}, {25, 160}, {75, 1600}, {25, 1600},
    {75, 16000}, {25, 16000}, {75, 160000}, {25, 160000},
}};
