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
    std::vector<Quantity> quantities{Quantity::Frequency, Quantity::PeakToPeak, Quantity::Rms, Quantity::Average};
    QSize size{1200, 1000};
    std::optional<std::int64_t> fromMs; // the time range; the data's own where not given
    std::optional<std::int64_t> toMs;
};

// Where one chart of the picture lies and what its axes span, in the picture's pixels.
struct ChartGeometry {
    Quantity quantity = Quantity::Frequency;
    QRectF plotArea;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    double yMin = 0; // in the axis's unit, e.g. kHz
    double yMax = 0;
    double unitFactor = 1; // a value in SI units divided by this is in the axis's unit
    QString axisTitle;     // "f (kHz)"
};

// The picture as a PNG or an SVG. The times are written in the process's time zone; zorvel-sig
// plot runs in UTC. Needs a QApplication.
struct TrendPicture {
    std::vector<ChartGeometry> charts;
    QString error; // writing failed
};
QImage RenderTrendImage(const TrendData& data, const PlotOptions& options, TrendPicture* picture = nullptr);
TrendPicture WriteTrendPicture(const TrendData& data, const PlotOptions& options, const QString& path);

// The prefix the window's texts give the largest magnitude of an axis, and what it stands for:
// ("k", 1000) for 2.5e4 Hz, ("m", 0.001) for 0.0341 s, ("", 1) for 5 V.
struct AxisUnit {
    QString prefix;
    double factor = 1;
};
AxisUnit AxisUnitFor(double largestMagnitude, std::string_view unit);
