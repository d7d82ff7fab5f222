// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Protocol.h"
#include "core/PanelState.h"
#include "device/PollStep.h"

#include <array>

class PollHost;
class SerialPort;

inline constexpr int kFirstTickMs = 25;
inline constexpr int kSearchIntervalMs = 1000;
inline constexpr int kPollIntervalMs = 50;
inline constexpr int kNoScopeSearchPauseMs = 5000;
// Time-outs, compared strictly: any scope but the selected one, and the selected one while a
// command is pending; the selected scope otherwise.
inline constexpr int kShortTimeoutMs = 200;
inline constexpr int kSelectedTimeoutMs = 3000;

// One tick of the polling timer: ElapsedMs grows by the timer's interval, then the step held in
// the timer's Tag runs. At most one read and one send per tick; it never waits for data. A Tag
// that names no step starts the search afresh, as at start.
// A failed port operation ends the tick there: the timer is switched off and the stop button
// pressed before the failure is reported once, so releasing the stop button retries the step.
void TimerTimer(PanelState& state, SerialPort& port, PollHost& host);

// A search again beside the polling: each address whose found flag is false is asked once, one
// after each cycle's redraw, while the scopes found go on being polled in their cycle. Only for a
// session polling a selected scope; the search after a silent line is the pause's to make.
void SearchAgainBesidePolling(PanelState& state, const std::array<bool, kAddressCount>& found);
// Whether a search again beside the polling still has addresses to ask.
bool SearchingAgain(const PanelState& state);
