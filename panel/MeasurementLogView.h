// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/MeasurementLog.h"
#include "panel/PollSession.h"

// The measurement log as a view of the polling: a row (and a captured frame) for every frame the
// session stores and, when asked for, one gap row each time the port is lost. It subscribes for
// as long as it lives.
class MeasurementLogView final : public SessionSubscriber {
public:
    enum class Gaps { Written, Left };

    MeasurementLogView(PollSession& session, MeasurementLog& log, Gaps gaps)
        : m_session(session), m_log(log), m_gaps(gaps) {
        m_session.Subscribe(*this);
    }
    ~MeasurementLogView() override { m_session.Unsubscribe(*this); }
    MeasurementLogView(const MeasurementLogView&) = delete;
    MeasurementLogView& operator=(const MeasurementLogView&) = delete;

    // The row carries the session's time of the frame, as every other view of it does.
    void FrameStored(int address, const ChannelRecord&, std::int64_t timeUtcMs) override {
        m_log.FrameStored(m_session.State(), address, timeUtcMs);
    }
    // The gap row carries the session's time of the loss.
    void PortFailed(const QString&, std::int64_t timeUtcMs) override {
        if (m_gaps == Gaps::Written && !m_lost)
            m_log.PortLost(timeUtcMs);
        m_lost = true;
    }
    void PortRestored() override { m_lost = false; }
    // The port could not be opened at all: no gap row until it has worked once.
    void PortNeverOpened() { m_lost = true; }

private:
    PollSession& m_session;
    MeasurementLog& m_log;
    Gaps m_gaps;
    bool m_lost = false;
};
