// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/Commands.h"

#include "core/ChannelRecord.h"
#include "device/PollHost.h"
#include "device/Poller.h"
#include "device/SerialPort.h"

namespace {

// Overwrites any command not yet sent, so only the latest press waits; every key and button below
// goes through here.
void Leave(PanelState& state, int byte) { state.PendingCommand = byte; }

} // namespace

// Each press only stores its byte and sends nothing itself.
void PressKeyLeft(PanelState& state) { Leave(state, CommandByte::KeyLeft); }
void PressKeyRight(PanelState& state) { Leave(state, CommandByte::KeyRight); }
void PressKeyUp(PanelState& state) { Leave(state, CommandByte::KeyUp); }
void PressKeyDown(PanelState& state) { Leave(state, CommandByte::KeyDown); }
void PressKeyFunc(PanelState& state) { Leave(state, CommandByte::KeyFunc); }
void PressKeySelect(PanelState& state) { Leave(state, CommandByte::KeySelect); }

void ToggleInputCoupling(PanelState& state) { Leave(state, CommandByte::InputCoupling); }
void PressInputPlus(PanelState& state) { Leave(state, CommandByte::InputPlus); }
void PressInputMinus(PanelState& state) { Leave(state, CommandByte::InputMinus); }
void PressSyncPlus(PanelState& state) { Leave(state, CommandByte::SynPlus); }
void PressSyncMinus(PanelState& state) { Leave(state, CommandByte::SynMinus); }
void AutoScale(PanelState& state) { Leave(state, CommandByte::AutoScale); }

// A tag with no time-base label leaves the waiting command as it was; tag 5, for example, leaves
// CommandByte::TimeBaseBase + 5.
void ChooseTimeBase(PanelState& state, int tag) {
    if (TimeBaseLabelOf(tag))
        Leave(state, CommandByte::TimeBaseBase + tag);
}

void ChooseInputRange(PanelState& state, int tag) {
    if (InputRangeLabelOf(tag))
        Leave(state, CommandByte::InputRangeBase + tag);
}

// A tag that is not a sync-mode code changes neither the wanted mode nor the waiting command.
void ChooseTriggerMode(PanelState& state, int tag) {
    if (!IsSyncModeCode(tag))
        return;
    // The wanted mode is recorded before the command waits, so the two always change together.
    state.WantedSyncMode = tag;
    Leave(state, CommandByte::SyncModeBase + tag);
}

// Addresses outside 0..kAddressCount-1 return before anything changes.
void ChooseScope(PanelState& state, PollHost& host, int address) {
    if (address < 0 || address >= kAddressCount)
        return;
    state.SelectedChannel = address;
    // Polling is only moved back to the drain step, never forward: a step at or before it is left
    // alone.
    if (host.TimerTag() > PollStep::Drain)
        host.SetTimerTag(PollStep::Drain);
    // The value -1 marks that no command waits.
    state.PendingCommand = -1;
}

// Stopping and resuming only switch the timer, so the timer tag, and with it the polling step, is
// kept across a stop.
void SetPollingStopped(PanelState& /*state*/, SerialPort& port, PollHost& host, bool stopped) {
    if (stopped) {
        // The port stays open while stopped.
        host.SetTimerEnabled(false);
        return;
    }
    // The three steps short-circuit, so a later one is not tried after an earlier one fails.
    if (!port.IsOpen()) {
        // The same opening as at start: the device, then DTR, then RTS.
        if (!port.OpenPort() || !port.RaiseDtr() || !port.RaiseRts()) {
            // The stop button stays down and the timer is never enabled, so polling remains
            // stopped after the report.
            host.SetStopButtonDown(true);
            host.ReportPortFailure(port.ErrorString());
            return;
        }
    }
    host.SetTimerEnabled(true);
}

// Each point is the frame corner plus a fixed offset; a frame at (100, 50) opens the time menu at
// (580, 105).
QPoint ScaleTimeMenuPoint(QPoint windowFrameTopLeft) { return windowFrameTopLeft + kScaleTimeMenuOffset; }
QPoint ScaleInputMenuPoint(QPoint windowFrameTopLeft) { return windowFrameTopLeft + kScaleInputMenuOffset; }
QPoint SynMenuPoint(QPoint windowFrameTopLeft) { return windowFrameTopLeft + kSynMenuOffset; }
