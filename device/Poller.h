#pragma once

#include "app/WindowState.h"

class PollHost;
class SerialPort;

// The steps of the polling machine; the current one is held in the polling timer's Tag.
inline constexpr int kStepSearchStart = 0;        // empty slots 0..3, ask address 0
inline constexpr int kStepSearchAnswerFirst = 1;  // steps 1..4 take the answer of address step - 1
inline constexpr int kStepSearchAnswerLast = 4;
inline constexpr int kStepNoScopeWait = 5;        // no scope answered: search again after a pause
inline constexpr int kStepDrain = 7;              // throw away whatever is waiting
inline constexpr int kStepDrainUntilQuiet = 8;    // go on only at a tick that finds nothing waiting
inline constexpr int kStepPlainRequest = 9;       // plain request to the selected scope
inline constexpr int kStepCycleStart = 10;        // cycle-start request to the selected scope
inline constexpr int kStepAwaitFrame = 11;        // wait for the frame of CurrentChannel
// As step 11, in a cycle whose selected scope did not answer: the other scopes are asked in turn
// and a waiting command no longer cuts the cycle short, since the selected scope could not take it.
inline constexpr int kStepAwaitFrameAfterMiss = 12;

inline constexpr int kFirstTickMs = 25;
inline constexpr int kSearchIntervalMs = 1000;
inline constexpr int kPollIntervalMs = 50;
inline constexpr int kNoScopeSearchPauseMs = 5000;
// Time-outs, compared strictly: any scope but the selected one, and the selected one while a
// command is pending; the selected scope otherwise.
inline constexpr int kShortTimeoutMs = 200;
inline constexpr int kSelectedTimeoutMs = 3000;

inline constexpr int kCycleStartOffset = 16;       // a + 16 asks scope a and starts a cycle
inline constexpr int kExtRisingModeCode = 19;      // every scope but the selected one is kept here

// One tick of the polling timer: ElapsedMs grows by the timer's interval, then the step held in
// the timer's Tag runs. At most one read and one send per tick; it never waits for data.
// A failed port operation ends the tick there: the timer is switched off and the stop button
// pressed before the failure is reported once, so releasing the stop button retries the step.
void TimerTimer(WindowState& state, SerialPort& port, PollHost& host);
