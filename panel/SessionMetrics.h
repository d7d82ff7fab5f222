// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/MetricsSource.h"

class PollSession;

// The polling's counts as metrics: cycles, frames and time-outs per address, the port's state
// and its losses.
class SessionMetrics final : public MetricsSource {
public:
    explicit SessionMetrics(const PollSession& session) : m_session(session) {}
    void WriteMetrics(MetricsText& text) const override;

private:
    const PollSession& m_session;
};
