// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/plot/TrendData.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the trend picture shows: one chart per quantity, stacked, sharing the time range.
struct PlotOptions {
    std::vector<TrendQuantity> quantities{TrendQuantity::Frequency, TrendQuantity::PeakToPeak, TrendQuantity::Rms, TrendQuantity::Average};
    QSize size{1200, 1000};
    std::optional<std::int64_t> fromMs; // the time range; the data's own where not given
    std::optional<std::int64_t> toMs;
};

// Where one chart of the picture lies and what its axes span, in the picture's pixels.
struct ChartGeometry {
    TrendQuantity quantity = TrendQuantity::Frequency;
    QRectF plotArea;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    double yMin = 0; // in the axis's unit, e.g. kHz
    double yMax = 0;
    double unitFactor = 1; // a value in SI units divided by this is in the axis's unit
    QString axisTitle;     // "f (kHz)"
};

// The picture as a PNG or an SVG, its times in UTC. Needs a QApplication.
struct TrendPicture {
    std::vector<ChartGeometry> charts;
    QString error; // writing failed
};
QImage RenderTrendImage(const TrendData& data, const PlotOptions& options, TrendPicture* picture = nullptr);
TrendPicture WriteTrendPicture(const TrendData& data, const PlotOptions& options, const QString& path);

// The ticks of a time axis: a round step, its multiples from one moment to another (in UTC, so
// a day's ticks fall on midnight) and the format of their labels for QDateTime::toString.
struct TimeTicks {
    std::int64_t stepMs = 0;
    std::vector<std::int64_t> atMs;
    QString format;
};
// The smallest step of 1, 2, 5, 10, 20, 50, 100, 200, 500 ms; 1, 2, 5, 10, 15, 30 s; 1, 2, 5, 10,
// 15, 30 min; 1, 2, 3, 6, 12 h; 1, 2, 5, 10, 20, 50, ... days that puts at most maxTicks ticks
// from fromMs to toMs. The labels show milliseconds only for steps below a second, the date only
// when the ticks span more than one day, and the date alone for steps of days.
TimeTicks ChooseTimeTicks(std::int64_t fromMs, std::int64_t toMs, int maxTicks);

// The prefix the window's texts give the largest magnitude of an axis, and what it stands for:
// ("k", 1000) for 2.5e4 Hz, ("m", 0.001) for 0.0341 s, ("", 1) for 5 V.
struct AxisUnit {
    QString prefix;
    double factor = 1;
};
AxisUnit AxisUnitFor(double largestMagnitude, std::string_view unit);
