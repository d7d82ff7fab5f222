// SPDX-License-Identifier: GPL-3.0-or-later
// The polling steps against any bytes from the line, split over ticks in any way, mixed with the
// user's buttons and failing port operations. Checks the promises the window relies on.

#include "core/ChannelRecord.h"
#include "core/Protocol.h"
#include "core/PanelState.h"
#include "device/Poller.h"
#include "fuzz/FuzzInput.h"
#include "panel/Commands.h"
#include "testing/DeviceBench.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::array<int, 3> kIntervals = {kFirstTickMs, kSearchIntervalMs, kPollIntervalMs};
constexpr std::array<PortOp, 7> kOps = {PortOp::Open, PortOp::Dtr,  PortOp::Rts, PortOp::Discard,
                                        PortOp::Waiting, PortOp::Send, PortOp::Read};

bool IsAddressOrNone(int value) { return value >= -1 && value < kAddressCount; }

struct Run {
    PanelState state;
    FakeSerialPort port;
    FakeHost host;
    ChannelSlots before{};


    // One tick of the timer, as the window runs it, and the promises that hold after it.
    void Tick() {
        if (!host.timerEnabled)
            return;
        before = state.Slots;
        const std::size_t sentBefore = port.sent.size();
        const int failuresBefore = static_cast<int>(host.failures.size());
        port.nowMs += host.interval;
        TimerTimer(state, port, host);

        FUZZ_CHECK(std::find(kPollSteps.begin(), kPollSteps.end(), host.tag) != kPollSteps.end());
        FUZZ_CHECK(std::find(kIntervals.begin(), kIntervals.end(), host.interval) != kIntervals.end());
        FUZZ_CHECK(IsAddressOrNone(state.CurrentChannel));
        FUZZ_CHECK(IsAddressOrNone(state.SelectedChannel));
        FUZZ_CHECK(port.sent.size() <= sentBefore + 1);
        FUZZ_CHECK(static_cast<int>(host.failures.size()) <= failuresBefore + 1);
        if (static_cast<int>(host.failures.size()) > failuresBefore) {
            FUZZ_CHECK(!host.timerEnabledDuringReport);
            FUZZ_CHECK(host.stopDownDuringReport);
        }
        // A frame only ever replaces bytes 0..543 of a scope's slot; the reference slot is not touched.
        FUZZ_CHECK(std::memcmp(before[kReferenceSlot].bytes.data(), state.Slots[kReferenceSlot].bytes.data(),
                               kRecordSize) == 0);
        for (std::size_t slot = 0; slot < static_cast<std::size_t>(kAddressCount); ++slot)
            FUZZ_CHECK(std::memcmp(before[slot].bytes.data() + kFrameSize, state.Slots[slot].bytes.data() + kFrameSize,
                                   kRecordSize - kFrameSize) == 0);
    }

    void UserAction(std::uint8_t choice, std::uint8_t argument) {
        switch (choice % 7) {
        case 0:
            ChooseScope(state, host, argument % 5);
            break;
        case 1:
            ChooseTriggerMode(state, kSyncModeCodes[argument % kSyncModeCodes.size()]);
            break;
        case 2:
            ChooseTimeBase(state, argument % 24);
            break;
        case 3:
            PressKeyLeft(state);
            break;
        case 4: {
            const bool down = (argument & 1) != 0;
            host.stopDown = down;
            SetPollingStopped(state, port, host, down);
            break;
        }
        case 5: // a search again, the found flags taken from the argument's low bits
            SearchAgainBesidePolling(state,
                                     {(argument & 1) != 0, (argument & 2) != 0, (argument & 4) != 0, (argument & 8) != 0});
            break;
        default:
            AutoScale(state);
            break;
        }
        FUZZ_CHECK(state.PendingCommand >= -1 && state.PendingCommand <= 0xFF);
    }

    void PortFault(std::uint8_t choice) {
        if (choice == 0xFF) {
            port.Unplug();
        } else if (choice == 0xFE) {
            port.devicePresent = true;
        } else {
            const PortOp op = kOps[choice % kOps.size()];
            if (port.failing.count(op))
                port.failing.erase(op);
            else
                port.failing.insert(op);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    Run run;
    while (!input.Empty()) {
        const std::uint8_t op = input.Byte();
        const int high = op >> 3;
        switch (op & 7) {
        case 0:
        case 1: {
            // Any bytes, up to 1023 at once.
            const std::size_t count = static_cast<std::size_t>(input.Byte()) | (static_cast<std::size_t>(high & 3) << 8);
            const auto bytes = input.Take(count);
            run.port.Arrive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            break;
        }
        case 2: {
            // A whole frame: its settings from the input, its samples a pattern.
            DeviceFrame frame;
            const auto header = input.Take(kHeaderSize);
            std::copy(header.begin(), header.end(), frame.bytes.begin());
            for (std::size_t i = kHeaderSize; i < kFrameSize; ++i)
                frame.bytes[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(high + 1));
            run.port.Arrive(frame);
            break;
        }
        case 3:
        case 4:
            for (int i = 0; i <= high; ++i)
                run.Tick();
            break;
        case 5: {
            const std::uint8_t argument = input.Byte();
            run.UserAction(static_cast<std::uint8_t>(high), argument);
            break;
        }
        case 6:
            run.PortFault(input.Byte());
            break;
        default:
            // The line goes quiet for a while: the machine runs on by itself.
            for (int i = 0; i < 8 * (high + 1); ++i)
                run.Tick();
            break;
        }
    }
    return 0;
}
