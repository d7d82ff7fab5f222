// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/SessionMetrics.h"

#include "panel/MetricsText.h"
#include "panel/PollSession.h"

// Writes five families in a fixed order, each Family line followed by its samples; the counts are
// read through the session's Counts(), the port state from PortUp() at the moment of the call.
void SessionMetrics::WriteMetrics(MetricsText& text) const {
    using Type = MetricsText::Type;
    const SessionCounts& counts = m_session.Counts();
    text.Family("zorvel_cycles_total", Type::Counter, "Polling cycles ended: every present scope asked once.");
    text.Sample({}, counts.cycles);
    // Every address has its counters from the start, so a rate sees the first frame of a scope.
    text.Family("zorvel_frames_total", Type::Counter, "Frames stored (one CSV row each), by scope address.");
    // One sample for each address from 0 to kAddressCount - 1, labelled with its number, even
    // while its count is still zero.
    for (int address = 0; address < kAddressCount; ++address)
        text.Sample({{"address", QString::number(address)}}, counts.frames[static_cast<std::size_t>(address)]);
    text.Family("zorvel_timeouts_total", Type::Counter,
                "Scopes passed over because no frame came within the time-out, by scope address.");
    for (int address = 0; address < kAddressCount; ++address)
        text.Sample({{"address", QString::number(address)}}, counts.timeouts[static_cast<std::size_t>(address)]);
    text.Family("zorvel_port_up", Type::Gauge, "1 while the port is open and working, 0 after a failure until it works again.");
    // The flag goes out as the integer 1 or 0, like the counters.
    text.Sample({}, std::int64_t{m_session.PortUp() ? 1 : 0});
    text.Family("zorvel_port_losses_total", Type::Counter, "Times a working port was lost.");
    // Unlike zorvel_port_up, this counter only grows: a port that is lost and comes back twice
    // shows 2.
    text.Sample({}, counts.portLosses);
}
