// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/TrendHistory.h"

#include "core/JsonNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A point replaces the last one only when both fall in the same kStepMs second and the new one is
// not older. After 5400 ms, a point at 5999 replaces it and one at 6000 is appended. A point older
// than the last is appended. Points more than kSpanMs older than the new point are then dropped
// from the front.
void TrendHistory::Push(int address, const Point& point) {
    auto& points = m_points[static_cast<std::size_t>(address)];
    // A point of the same second as the last one replaces it; a break is never replaced.
    const bool lastIsBreak = !points.empty() && !points.back().frequency && !points.back().peakToPeak &&
                             !points.back().rms && !points.back().average;
    if (!points.empty() && !lastIsBreak && point.timeMs >= points.back().timeMs &&
        point.timeMs / kStepMs == points.back().timeMs / kStepMs)
        points.back() = point;
    else
        points.push_back(point);
    while (!points.empty() && points.front().timeMs < point.timeMs - kSpanMs)
        points.pop_front();
}

// Addresses outside 0..kAddressCount-1 are ignored. A point whose four values are all empty cannot
// be told from a break.
void TrendHistory::Add(int address, std::int64_t timeMs, const MeasureValues& values) {
    if (address < 0 || address >= kAddressCount)
        return;
    Push(address, {timeMs, values.frequency, values.peakToPeak, values.rms, values.average});
}

// A scope with no points gets no break, so no line starts with one. Breaks skip the same-second
// rule and the trimming that Push does.
void TrendHistory::Break(std::int64_t timeMs) {
    for (int address = 0; address < kAddressCount; ++address) {
        const auto& points = m_points[static_cast<std::size_t>(address)];
        if (!points.empty())
            m_points[static_cast<std::size_t>(address)].push_back({timeMs, {}, {}, {}, {}});
    }
}

// Scopes are written in address order, so the index of an array in "scopes" is its address; a
// scope without points gives an empty array.
QByteArray TrendHistory::Json() const {
    QJsonArray scopes;
    for (const auto& points : m_points) {
        QJsonArray rows;
        for (const Point& point : points)
            rows.append(QJsonArray{static_cast<qint64>(point.timeMs), JsonNumber(point.frequency), JsonNumber(point.peakToPeak),
                                   JsonNumber(point.rms), JsonNumber(point.average)});
        scopes.append(rows);
    }
    return QJsonDocument(QJsonObject{{"span_ms", static_cast<qint64>(kSpanMs)}, {"scopes", scopes}})
        .toJson(QJsonDocument::Compact);
}
