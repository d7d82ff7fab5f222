// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/PollStep.h"

#include <QString>

// What the polling steps and the front-panel handlers need of their host, the polling session:
// the polling timer (enabled flag, interval and Tag, which holds PollStep), the four address
// buttons' flags, the stop flag, the side panel's and the screen's refresh points, and the one
// place where a port failure is reported.
class PollHost {
public:
    virtual ~PollHost() = default;

    virtual bool TimerEnabled() const = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual int TimerInterval() const = 0;
    virtual void SetTimerInterval(int milliseconds) = 0;
    // The polling timer's Tag: the number of the step the next tick runs.
    virtual PollStep TimerTag() const = 0;
    virtual void SetTimerTag(PollStep step) = 0;

    // The address button of address 0..3.
    virtual void SetAddressButtonEnabled(int address, bool enabled) = 0;
    virtual void SetAddressButtonDown(int address, bool down) = 0;

    // Down means polling is stopped; setting it must not run the button's click handler.
    virtual bool StopButtonDown() const = 0;
    virtual void SetStopButtonDown(bool down) = 0;

    // Copies the settings of the slot CurrentChannel into the side panel.
    virtual void RefreshControlPanel() = 0;
    // Redraws the whole scope screen from the five records.
    virtual void DrawScreen() = 0;

    // Shows a failed port operation with the port layer's text; may block in a modal box.
    virtual void ReportPortFailure(const QString& text) = 0;

    // A frame of the scope at address 0..3 has just been stored in its slot.
    virtual void FrameStored(int /*address*/) {}
    // The scope at address 0..3 did not answer within its time-out and is passed over.
    virtual void FrameTimedOut(int /*address*/) {}
};
