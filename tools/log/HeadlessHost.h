// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/PollHost.h"

#include <QTimer>

#include <array>
#include <functional>

// The polling steps' host without a window: a timer on the event loop stands for the window's
// polling timer, plain flags for the address and stop buttons. Frames stored and port failures
// go to the callbacks; the control panel and the screen have nothing to show.
class HeadlessHost final : public PollHost {
public:
    explicit HeadlessHost(std::function<void()> tick);

    bool TimerEnabled() const override { return m_timer.isActive(); }
    void SetTimerEnabled(bool enabled) override;
    int TimerInterval() const override { return m_timer.interval(); }
    void SetTimerInterval(int milliseconds) override { m_timer.setInterval(milliseconds); }
    PollStep TimerTag() const override { return m_tag; }
    void SetTimerTag(PollStep step) override { m_tag = step; }

    void SetAddressButtonEnabled(int address, bool enabled) override;
    void SetAddressButtonDown(int address, bool down) override;
    bool StopButtonDown() const override { return m_stopDown; }
    void SetStopButtonDown(bool down) override { m_stopDown = down; }

    void RefreshControlPanel() override {}
    void DrawScreen() override { ++m_cycles; }
    void ReportPortFailure(const QString& text) override;
    void FrameStored(int slot) override;

    std::function<void(int slot)> onFrameStored;
    std::function<void(const QString& text)> onPortFailure;

    // Scopes found by the search (their address buttons enabled).
    bool AddressEnabled(int address) const;
    long Cycles() const { return m_cycles; }

private:
    QTimer m_timer;
    PollStep m_tag = PollStep::SearchStart;
    bool m_stopDown = false;
    std::array<bool, 4> m_enabled{};
    std::array<bool, 4> m_down{};
    long m_cycles = 0;
};
