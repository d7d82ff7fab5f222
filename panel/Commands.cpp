// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/Commands.h"

#include "core/ChannelRecord.h"
#include "device/PollHost.h"
#include "device/Poller.h"
#include "device/SerialPort.h"

namespace {

void Leave(WindowState& state, int byte) { state.PendingCommand = byte; }

} // namespace

void BitBtn1Click(WindowState& state) { Leave(state, CommandByte::KeyLeft); }
void BitBtn2Click(WindowState& state) { Leave(state, CommandByte::KeyRight); }
void BitBtn3Click(WindowState& state) { Leave(state, CommandByte::KeyUp); }
void BitBtn4Click(WindowState& state) { Leave(state, CommandByte::KeyDown); }
void BitBtn5Click(WindowState& state) { Leave(state, CommandByte::KeyFunc); }
void BitBtn6Click(WindowState& state) { Leave(state, CommandByte::KeySelect); }

void PanelInputValueClick(WindowState& state) { Leave(state, CommandByte::InputCoupling); }
void SpeedButton3Click(WindowState& state) { Leave(state, CommandByte::InputPlus); }
void SpeedButton4Click(WindowState& state) { Leave(state, CommandByte::InputMinus); }
void SpeedButton1Click(WindowState& state) { Leave(state, CommandByte::SynPlus); }
void SpeedButton2Click(WindowState& state) { Leave(state, CommandByte::SynMinus); }
void SpeedButton5Click(WindowState& state) { Leave(state, CommandByte::AutoScale); }

void MenuScaleTimeClick(WindowState& state, int tag) {
    if (TimeBaseLabelOf(tag))
        Leave(state, CommandByte::TimeBaseBase + tag);
}

void MenuScaleInputClick(WindowState& state, int tag) {
    if (InputRangeLabelOf(tag))
        Leave(state, CommandByte::InputRangeBase + tag);
}

void MenuSynClick(WindowState& state, int tag) {
    if (!IsSyncModeCode(tag))
        return;
    state.WantedSyncMode = tag;
    Leave(state, CommandByte::SyncModeBase + tag);
}

void SpeedButtonAddrClick(WindowState& state, PollHost& host, int tag) {
    if (tag < 0 || tag >= kAddressCount)
        return;
    state.SelectedChannel = tag;
    if (host.TimerTag() > PollStep::Drain)
        host.SetTimerTag(PollStep::Drain);
    state.PendingCommand = -1;
}

void SpeedButtonStopClick(WindowState& /*state*/, SerialPort& port, PollHost& host, bool down) {
    if (down) {
        host.SetTimerEnabled(false);
        return;
    }
    if (!port.IsOpen()) {
        // The same opening as at start: the device, then DTR, then RTS.
        if (!port.OpenPort() || !port.RaiseDtr() || !port.RaiseRts()) {
            host.SetStopButtonDown(true);
            host.ReportPortFailure(port.ErrorString());
            return;
        }
    }
    host.SetTimerEnabled(true);
}

QPoint ScaleTimeMenuPoint(QPoint windowFrameTopLeft) { return windowFrameTopLeft + kScaleTimeMenuOffset; }
QPoint ScaleInputMenuPoint(QPoint windowFrameTopLeft) { return windowFrameTopLeft + kScaleInputMenuOffset; }
QPoint SynMenuPoint(QPoint windowFrameTopLeft) { return windowFrameTopLeft + kSynMenuOffset; }
