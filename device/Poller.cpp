#include "device/Poller.h"

#include "app/ChannelRecord.h"
#include "device/Commands.h"
#include "device/PollHost.h"
#include "device/SerialPort.h"

#include <cstdint>
#include <optional>

namespace {

constexpr int kSyncModeExt = 3;

bool IsAddress(int value) { return value >= 0 && value < kAddressCount; }

std::size_t SlotIndex(int address) { return static_cast<std::size_t>(address); }

// One tick's access to the state, the port and the window. Every port operation returns
// false (or nothing) after a failure has been reported; the caller then ends the tick.
class Tick {
public:
    Tick(WindowState& state, SerialPort& port, PollHost& host) : m_state(state), m_port(port), m_host(host) {}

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

    void SetStep(int step) { m_host.SetTimerTag(step); }

    void SearchStart();
    void SearchAnswer(int step);
    void NoScopeWait();
    void Drain(int step);
    void Request(int offset);
    void AwaitFrame();
    void SelectedFrame();
    void OtherFrame();
    void NextScope();
    void ApplyTimeouts();
    bool HoldIfNoScope();

    // True in the steps where a waiting command may cut the cycle short to reach the selected scope.
    bool CommandMayCutCycle() const { return m_step == kStepAwaitFrame && m_state.PendingCommand >= 0; }

    WindowState& m_state;
    SerialPort& m_port;
    PollHost& m_host;
    int m_step = kStepSearchStart; // the step this tick runs
};

void Tick::Run() {
    m_state.ElapsedMs += m_host.TimerInterval();
    const int step = m_host.TimerTag();
    m_step = step;
    switch (step) {
    case kStepSearchStart:
        SearchStart();
        break;
    case 1:
    case 2:
    case 3:
    case kStepSearchAnswerLast:
        SearchAnswer(step);
        break;
    case kStepNoScopeWait:
        NoScopeWait();
        break;
    case kStepDrain:
    case kStepDrainUntilQuiet:
        Drain(step);
        break;
    case kStepPlainRequest:
        Request(0);
        break;
    case kStepCycleStart:
        Request(kCycleStartOffset);
        break;
    case kStepAwaitFrame:
    case kStepAwaitFrameAfterMiss:
        AwaitFrame();
        break;
    default:
        break;
    }
}

void Tick::SearchStart() {
    m_host.SetTimerEnabled(false);
    m_state.SelectedChannel = -1;
    m_state.SearchRepeated = false;
    for (int address = 0; address < kAddressCount; ++address) {
        m_state.Slots[SlotIndex(address)].MarkEmpty();
        m_host.SetAddressButtonEnabled(address, false);
    }
    if (!Send(0))
        return;
    SetStep(kStepSearchAnswerFirst);
    m_host.SetTimerInterval(kSearchIntervalMs);
    m_host.SetTimerEnabled(true);
}

void Tick::SearchAnswer(int step) {
    const int address = step - 1;
    const auto waiting = Waiting();
    if (!waiting)
        return;
    if (*waiting == static_cast<int>(kFrameSize)) {
        m_state.CurrentChannel = address;
        DeviceFrame frame;
        const auto result = ReadFrame(frame);
        if (result == ReadResult::Failed)
            return;
        if (result == ReadResult::Frame) {
            m_state.Slots[SlotIndex(address)].StoreFrame(frame);
            m_host.FrameStored(address);
            m_host.RefreshControlPanel();
            m_host.SetAddressButtonEnabled(address, true);
            if (m_state.SelectedChannel == -1) {
                m_host.SetAddressButtonDown(address, true);
                m_state.SelectedChannel = address;
                if (m_state.SearchRepeated)
                    m_state.PendingCommand = -1; // chosen while no scope was selected
            }
        }
    }
    if (step < kStepSearchAnswerLast) {
        if (!Send(step))
            return;
        SetStep(step + 1);
        return;
    }
    m_host.SetTimerInterval(kPollIntervalMs);
    m_state.ElapsedMs = 0;
    SetStep(IsAddress(m_state.SelectedChannel) ? kStepPlainRequest : kStepNoScopeWait);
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
    if (!Send(0))
        return;
    SetStep(kStepSearchAnswerFirst);
    m_host.SetTimerInterval(kSearchIntervalMs);
}

void Tick::Drain(int step) {
    const auto waiting = Waiting();
    if (!waiting)
        return;
    if (*waiting > 0) {
        step = kStepDrain;
        SetStep(step);
        if (!m_port.DiscardBuffers()) {
            Failed();
            return;
        }
    }
    SetStep(step + 1);
}

// Falls back to the search pause when no scope is selected, so no frame lands without a slot.
bool Tick::HoldIfNoScope() {
    if (IsAddress(m_state.SelectedChannel))
        return false;
    m_state.ElapsedMs = 0;
    m_host.SetTimerInterval(kPollIntervalMs);
    SetStep(kStepNoScopeWait);
    return true;
}

void Tick::Request(int offset) {
    if (HoldIfNoScope())
        return;
    m_state.CurrentChannel = m_state.SelectedChannel;
    if (!Send(m_state.CurrentChannel + offset))
        return;
    m_state.ElapsedMs = 0;
    SetStep(kStepAwaitFrame);
}

void Tick::AwaitFrame() {
    if (HoldIfNoScope())
        return;
    if (!IsAddress(m_state.CurrentChannel)) {
        SetStep(kStepCycleStart);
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
    if (m_state.PendingCommand >= 0) {
        if (!Send(m_state.PendingCommand))
            return;
        m_state.ElapsedMs = 0;
        m_state.PendingCommand = -1;
        return;
    }
    NextScope();
}

void Tick::OtherFrame() {
    const auto& slot = m_state.Slots[SlotIndex(m_state.CurrentChannel)];
    const bool extRising = slot.SyncMode() == kSyncModeExt && (slot.SyncFlags() & kSyncFlagRising) != 0;
    if (extRising) {
        if (CommandMayCutCycle()) {
            SetStep(kStepCycleStart);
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
        SetStep(kStepCycleStart);
        return;
    }
    if (!Send(m_state.CurrentChannel))
        return;
    m_state.ElapsedMs = 0;
}

// A scope that does not answer in time is passed over: the cycle goes on with the next scope
// in its order, so one silent scope never stops the others from being asked and redrawn.
void Tick::ApplyTimeouts() {
    const bool selected = m_state.CurrentChannel == m_state.SelectedChannel;
    const bool pending = m_state.PendingCommand >= 0;
    const int limit = selected && !pending ? kSelectedTimeoutMs : kShortTimeoutMs;
    if (m_state.ElapsedMs <= limit)
        return;
    if (selected) {
        // The selected scope is asked again at the next cycle start; a waiting command waits for it.
        SetStep(kStepAwaitFrameAfterMiss);
    } else if (CommandMayCutCycle()) {
        SetStep(kStepPlainRequest);
        return;
    }
    NextScope();
}

} // namespace

void TimerTimer(WindowState& state, SerialPort& port, PollHost& host) { Tick(state, port, host).Run(); }
