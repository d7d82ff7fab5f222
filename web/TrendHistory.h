// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "measure/MeasureSignal.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

// The last hour of f, Upp, Urms and Uavg per scope for the page's trend chart: at most one point
// per scope and second (the newest of that second), and a break wherever the port was lost.
class TrendHistory {
public:
    static constexpr std::int64_t kSpanMs = 3600 * 1000;
    static constexpr std::int64_t kStepMs = 1000;

    struct Point {
        std::int64_t timeMs = 0;
        std::optional<double> frequency, peakToPeak, rms, average; // all empty: a break
    };

    void Add(int address, std::int64_t timeMs, const MeasureValues& values);
    // A break in every scope's line: the port was lost.
    void Break(std::int64_t timeMs);
    const std::deque<Point>& Points(int address) const { return m_points[static_cast<std::size_t>(address)]; }

    // {"span_ms": .., "scopes": [[[t, f, Upp, Urms, Uavg], ...] per address]}, null for a gap.
    QByteArray Json() const;

private:
    void Push(int address, const Point& point);
    std::array<std::deque<Point>, kAddressCount> m_points;
};
