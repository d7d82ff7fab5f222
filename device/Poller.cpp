// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Poller.h"

#include "core/ChannelRecord.h"
#include "core/Protocol.h"
#include "device/PollHost.h"
#include "device/SerialPort.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

bool IsAddress(int value) { return value >= 0 && value < kAddressCount; }

std::size_t SlotIndex(int address) { return static_cast<std::size_t>(address); }

// One tick's access to the state, the port and the window. Every port operation returns
// false (or nothing) after a failure has been reported; the caller then ends the tick.
class Tick {
public:
    Tick(PanelState& state, SerialPort& port, PollHost& host) : m_state(state), m_port(port), m_host(host) {}

    void Run();

private:
    bool Failed() {
        // The timer goes off first, so no tick can run while the report is on screen.
        m_host.SetTimerEnabled(false);
        m_host.SetStopButtonDown(true);
        m_host.ReportPortFailure(m_port.ErrorString());
        return false;
    }

    // Empties the receive buffer before every byte sent, so leftovers of earlier answers go.
    bool Send(int value) {
        if (!m_port.DiscardBuffers())
            return Failed();
        if (!m_port.SendByte(static_cast<std::uint8_t>(value & 0xFF)))
            return Failed();
        return true;
    }

    std::optional<int> Waiting() {
        const auto count = m_port.BytesWaiting();
        if (!count)
            Failed();
        return count;
    }

    enum class ReadResult { Frame, Short, Failed };

    // Reads the 544 waiting bytes; a read that falls short stores nothing.
    ReadResult ReadFrame(DeviceFrame& frame) {
        const auto got = m_port.ReadBytes(frame.bytes.data(), static_cast<int>(kFrameSize));
        if (!got) {
            Failed();
            return ReadResult::Failed;
        }
        return *got == static_cast<int>(kFrameSize) ? ReadResult::Frame : ReadResult::Short;
    }

    void SetStep(PollStep step) { m_host.SetTimerTag(step); }

    void SearchStart();
    ReadResult TakeSearchFrame(int address);
    void SearchAnswer(int address);
    void NoScopeWait();
    void Drain(PollStep step);
    void Request(int offset);
    void AwaitFrame();
    void SelectedFrame();
    void OtherFrame();
    void NextScope();
    void AskUnknownAddress();
    void SearchAgainAnswer();
    void ApplyTimeouts();
    bool HoldIfNoScope();

    // True in the steps where a waiting command may cut the cycle short to reach the selected scope.
    // One command per cycle at most, so a held key never keeps the other scopes from being asked.
    bool CommandMayCutCycle() const {
        return m_step == PollStep::AwaitFrame && m_state.PendingCommand >= 0 && !m_state.CommandSentInCycle;
    }

    PanelState& m_state;
    SerialPort& m_port;
    PollHost& m_host;
    PollStep m_step = PollStep::SearchStart; // the step this tick runs
};

void Tick::Run() {
    m_state.ElapsedMs += m_host.TimerInterval();
    const PollStep step = m_host.TimerTag();
    m_step = step;
    switch (step) {
    case PollStep::SearchStart:
        SearchStart();
        return;
    case PollStep::SearchAnswer0:
    case PollStep::SearchAnswer1:
    case PollStep::SearchAnswer2:
    case PollStep::SearchAnswer3:
        SearchAnswer(static_cast<int>(step) - static_cast<int>(PollStep::SearchAnswer0));
        return;
    case PollStep::NoScopeWait:
        NoScopeWait();
        return;
    case PollStep::Drain:
    case PollStep::DrainUntilQuiet:
        Drain(step);
        return;
    case PollStep::PlainRequest:
        Request(0);
        return;
    case PollStep::CycleStart:
        Request(kCycleStartOffset);
        return;
    case PollStep::AwaitFrame:
    case PollStep::AwaitFrameAfterMiss:
        AwaitFrame();
        return;
    case PollStep::SearchAgainAnswer:
        SearchAgainAnswer();
        return;
    }
    // A Tag that names no step would leave the machine frozen there: search again instead.
    SearchStart();
}

void Tick::SearchStart() {
    m_host.SetTimerEnabled(false);
    m_state.SelectedChannel = -1;
    m_state.SearchRepeated = false;
    m_state.SearchAgainLeft.fill(false); // this search asks every address
    for (int address = 0; address < kAddressCount; ++address) {
        m_state.Slots[SlotIndex(address)].MarkEmpty();
        m_host.SetAddressButtonEnabled(address, false);
    }
    if (!Send(0))
        return;
    SetStep(SearchAnswerStep(0));
    m_host.SetTimerInterval(kSearchIntervalMs);
    m_host.SetTimerEnabled(true);
}

// Takes the answer of address to a search when exactly one frame waits: it becomes the current
// channel, its frame is stored and told. Failed after a port failure was reported.
Tick::ReadResult Tick::TakeSearchFrame(int address) {
    const auto waiting = Waiting();
    if (!waiting)
        return ReadResult::Failed;
    if (*waiting != static_cast<int>(kFrameSize))
        return ReadResult::Short;
    m_state.CurrentChannel = address;
    DeviceFrame frame;
    const auto result = ReadFrame(frame);
    if (result != ReadResult::Frame)
        return result;
    m_state.Slots[SlotIndex(address)].StoreFrame(frame);
    m_host.FrameStored(address);
    return ReadResult::Frame;
}

void Tick::SearchAnswer(int address) {
    const ReadResult taken = TakeSearchFrame(address);
    if (taken == ReadResult::Failed)
        return;
    if (taken == ReadResult::Frame) {
        m_host.RefreshControlPanel();
        m_host.SetAddressButtonEnabled(address, true);
        if (m_state.SelectedChannel == -1) {
            m_host.SetAddressButtonDown(address, true);
            m_state.SelectedChannel = address;
            if (m_state.SearchRepeated)
                m_state.PendingCommand = -1; // chosen while no scope was selected
        }
    }
    if (address + 1 < kAddressCount) {
        if (!Send(address + 1))
            return;
        SetStep(SearchAnswerStep(address + 1));
        return;
    }
    m_host.SetTimerInterval(kPollIntervalMs);
    m_state.ElapsedMs = 0;
    SetStep(IsAddress(m_state.SelectedChannel) ? PollStep::PlainRequest : PollStep::NoScopeWait);
}

void Tick::NoScopeWait() {
    if (m_state.ElapsedMs < kNoScopeSearchPauseMs)
        return;
    // Searches again as at start, but keeps slots that a load filled meanwhile. The search
    // selects a scope as an address button does, so a command chosen while none was selected
    // is dropped rather than sent to whichever scope turns up (see SearchAnswer).
    m_state.SelectedChannel = -1;
    m_state.PendingCommand = -1;
    m_state.SearchRepeated = true;
    m_state.SearchAgainLeft.fill(false);
    if (!Send(0))
        return;
    SetStep(SearchAnswerStep(0));
    m_host.SetTimerInterval(kSearchIntervalMs);
}

void Tick::Drain(PollStep step) {
    const auto waiting = Waiting();
    if (!waiting)
        return;
    if (*waiting > 0) {
        step = PollStep::Drain;
        SetStep(step);
        if (!m_port.DiscardBuffers()) {
            Failed();
            return;
        }
    }
    SetStep(step == PollStep::Drain ? PollStep::DrainUntilQuiet : PollStep::PlainRequest);
}

// Falls back to the search pause when no scope is selected, so no frame lands without a slot.
bool Tick::HoldIfNoScope() {
    if (IsAddress(m_state.SelectedChannel))
        return false;
    m_state.ElapsedMs = 0;
    m_host.SetTimerInterval(kPollIntervalMs);
    SetStep(PollStep::NoScopeWait);
    return true;
}

void Tick::Request(int offset) {
    if (HoldIfNoScope())
        return;
    m_state.CurrentChannel = m_state.SelectedChannel;
    m_state.CommandSentInCycle = false;
    if (!Send(m_state.CurrentChannel + offset))
        return;
    m_state.ElapsedMs = 0;
    SetStep(PollStep::AwaitFrame);
}

void Tick::AwaitFrame() {
    if (HoldIfNoScope())
        return;
    if (!IsAddress(m_state.CurrentChannel)) {
        SetStep(PollStep::CycleStart);
        return;
    }
    const auto waiting = Waiting();
    if (!waiting)
        return;
    if (*waiting != static_cast<int>(kFrameSize)) {
        ApplyTimeouts();
        return;
    }
    DeviceFrame frame;
    const auto result = ReadFrame(frame);
    if (result == ReadResult::Failed)
        return;
    if (result == ReadResult::Short) {
        ApplyTimeouts();
        return;
    }
    m_state.Slots[SlotIndex(m_state.CurrentChannel)].StoreFrame(frame);
    m_host.FrameStored(m_state.CurrentChannel);
    if (m_state.CurrentChannel == m_state.SelectedChannel)
        SelectedFrame();
    else
        OtherFrame();
}

void Tick::SelectedFrame() {
    m_host.RefreshControlPanel();
    const auto& slot = m_state.Slots[SlotIndex(m_state.CurrentChannel)];
    if (slot.TriggerModeCode() != m_state.WantedSyncMode) {
        Send(CommandByte::SyncModeBase + m_state.WantedSyncMode);
        return;
    }
    if (m_state.PendingCommand >= 0 && !m_state.CommandSentInCycle) {
        if (!Send(m_state.PendingCommand))
            return;
        m_state.ElapsedMs = 0;
        m_state.PendingCommand = -1;
        m_state.CommandSentInCycle = true;
        return;
    }
    NextScope();
}

void Tick::OtherFrame() {
    const auto& slot = m_state.Slots[SlotIndex(m_state.CurrentChannel)];
    const bool extRising = slot.SyncMode() == SyncMode::Ext && (slot.SyncFlags() & kSyncFlagRising) != 0;
    if (extRising) {
        if (CommandMayCutCycle()) {
            SetStep(PollStep::CycleStart);
            return;
        }
        NextScope();
        return;
    }
    Send(CommandByte::SyncModeBase + kExtRisingModeCode);
}

// Asks the next present scope after CurrentChannel, or ends the cycle back at the selected one.
void Tick::NextScope() {
    do {
        m_state.CurrentChannel = (m_state.CurrentChannel + 1) % kAddressCount;
    } while (m_state.CurrentChannel != m_state.SelectedChannel &&
             !m_state.Slots[SlotIndex(m_state.CurrentChannel)].IsPresent());
    if (m_state.CurrentChannel == m_state.SelectedChannel) {
        m_host.DrawScreen();
        SetStep(PollStep::CycleStart);
        AskUnknownAddress();
        return;
    }
    if (!Send(m_state.CurrentChannel))
        return;
    m_state.ElapsedMs = 0;
}

// A search again asks one address that the last search did not find after each cycle's redraw,
// lowest first, so the scopes found go on being polled in their cycle while it runs.
void Tick::AskUnknownAddress() {
    const auto& left = m_state.SearchAgainLeft;
    const auto next = std::ranges::find(left, true);
    if (next == left.end())
        return;
    const int address = static_cast<int>(next - left.begin());
    if (!Send(address))
        return;
    m_state.CurrentChannel = address;
    m_state.ElapsedMs = 0;
    SetStep(PollStep::SearchAgainAnswer);
}

// The address counts as asked once its answer is taken or its short time-out has passed; one
// drained away by an address button is asked again after the next cycle.
void Tick::SearchAgainAnswer() {
    if (HoldIfNoScope())
        return;
    const int address = m_state.CurrentChannel;
    if (!IsAddress(address)) {
        SetStep(PollStep::CycleStart);
        return;
    }
    const ReadResult taken = TakeSearchFrame(address);
    if (taken == ReadResult::Failed)
        return;
    const bool found = taken == ReadResult::Frame;
    if (found)
        m_host.SetAddressButtonEnabled(address, true);
    if (!found && m_state.ElapsedMs <= kShortTimeoutMs)
        return;
    m_state.SearchAgainLeft[SlotIndex(address)] = false;
    SetStep(PollStep::CycleStart);
}

// A scope that does not answer in time is passed over: the cycle goes on with the next scope
// in its order, so one silent scope never stops the others from being asked and redrawn.
void Tick::ApplyTimeouts() {
    const bool selected = m_state.CurrentChannel == m_state.SelectedChannel;
    const bool pending = m_state.PendingCommand >= 0;
    const int limit = selected && !pending ? kSelectedTimeoutMs : kShortTimeoutMs;
    if (m_state.ElapsedMs <= limit)
        return;
    m_host.FrameTimedOut(m_state.CurrentChannel);
    if (selected) {
        // The selected scope is asked again at the next cycle start; a waiting command waits for it.
        SetStep(PollStep::AwaitFrameAfterMiss);
    } else if (CommandMayCutCycle()) {
        SetStep(PollStep::PlainRequest);
        return;
    }
    NextScope();
}

} // namespace

void TimerTimer(PanelState& state, SerialPort& port, PollHost& host) { Tick(state, port, host).Run(); }

void SearchAgainBesidePolling(PanelState& state, const std::array<bool, kAddressCount>& found) {
    for (std::size_t address = 0; address < found.size(); ++address)
        state.SearchAgainLeft[address] = !found[address];
}

bool SearchingAgain(const PanelState& state) {
    return std::ranges::find(state.SearchAgainLeft, true) != state.SearchAgainLeft.end();
}
