// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/plot/TrendChart.h"

#include "display/ScopeScreen.h"
#include "measure/FormatValue.h"

#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QCategoryAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Pen width of every line piece and of the legend entries.
constexpr double kPenWidth = 2;

// The values of one pixel column of one line.
struct Column {
    // Same fields as ColumnReducer::Bucket, but one per pixel column of the plot area.
    double min = 0;
    double max = 0;
    bool filled = false;
    bool breakBefore = false;
};

// A legend shows this many characters of a name at most: a signal name may run to 65536, and
// laying out such a text takes the chart minutes and gigabytes.
constexpr qsizetype kLegendName = 60;

// Names longer than 60 characters are cut to 60 plus an ellipsis; scope 2 named "mains" shows as
// "2: mains", and one with no name as "address 2".
QString LegendText(const TrendData& data, int address) {
    QString name = data.Name(address);
    if (name.size() > kLegendName)
        name = name.left(kLegendName) + QChar(0x2026);
    return name.isEmpty() ? QStringLiteral("address %1").arg(address) : QStringLiteral("%1: %2").arg(address).arg(name);
}

// Spans the filled buckets of every scope for the drawn quantities, from the start of the first to
// the last millisecond of the last; --from and --to override either end.
std::pair<std::int64_t, std::int64_t> TimeRange(const TrendData& data, const PlotOptions& options) {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    for (int a = 0; a < kAddressCount; ++a) {
        for (TrendQuantity q : options.quantities) {
            const ColumnReducer& series = data.Series(a, q);
            const auto& buckets = series.Buckets();
            for (std::size_t k = 0; k < buckets.size(); ++k) {
                if (!buckets[k].filled)
                    continue;
                const std::int64_t start = series.BucketStartMs(k);
                first = std::min(first.value_or(start), start);
                last = std::max(last.value_or(start + series.BucketWidthMs() - 1), start + series.BucketWidthMs() - 1);
            }
        }
    }
    // With no data and no limits the range falls back to 0..1000 ms.
    std::int64_t from = options.fromMs.value_or(first.value_or(0));
    std::int64_t to = options.toMs.value_or(last.value_or(from + 1000));
    // A single value in a bucket of width 1 gives from == to; widening by 500 ms on each side
    // gives the axis a one-second span.
    if (to <= from) {
        from -= 500;
        to += 500;
    }
    return {from, to};
}

// The line's buckets gathered into the pixel columns of the plot area.
std::vector<Column> Columns(const ColumnReducer& series, std::int64_t from, std::int64_t to, int width) {
    // Each filled bucket lands in the column holding its centre: with from 0, to 1000 and 100
    // columns, a bucket starting at 995 of width 10 has centre 1000, column 100, clamped to 99,
    // and buckets outside the range pile into the edge columns. A column takes breakBefore from
    // the first bucket landing in it, the earliest, since buckets are in time order.
    std::vector<Column> columns(static_cast<std::size_t>(width));
    const auto& buckets = series.Buckets();
    const double span = static_cast<double>(to - from);
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        const ColumnReducer::Bucket& bucket = buckets[k];
        if (!bucket.filled)
            continue;
        const double centre = static_cast<double>(series.BucketStartMs(k) - from) + static_cast<double>(series.BucketWidthMs()) / 2.0;
        const int at = std::clamp(static_cast<int>(std::floor(centre / span * width)), 0, width - 1);
        Column& column = columns[static_cast<std::size_t>(at)];
        if (!column.filled) {
            column = {bucket.min, bucket.max, true, bucket.breakBefore};
        } else {
            column.min = std::min(column.min, bucket.min);
            column.max = std::max(column.max, bucket.max);
        }
    }
    return columns;
}

QLineSeries* NewLine(QChart& chart, QAbstractAxis* x, QAbstractAxis* y, QRgb colour, const QString& name) {
    // The chart is the series' parent and so owns it; a named series gets a legend entry.
    auto* line = new QLineSeries(&chart);
    QPen pen(QColor::fromRgb(colour));
    pen.setWidthF(kPenWidth);
    line->setPen(pen);
    line->setName(name);
    chart.addSeries(line);
    line->attachAxis(x);
    line->attachAxis(y);
    return line;
}

// The pieces of one scope's line: a new piece after every break; a column with a spread is a
// vertical stroke from its minimum to its maximum, in the order that joins its neighbours.
void AddLines(QChart& chart, QAbstractAxis* x, QAbstractAxis* y, const std::vector<Column>& columns, std::int64_t from,
              std::int64_t to, double factor, QRgb colour) {
    const double step = static_cast<double>(to - from) / static_cast<double>(columns.size());
    QList<QPointF> points;
    // Turns the gathered points into one series; its legend marker is hidden because each scope's
    // legend entry comes from the named empty series BuildChart adds.
    const auto flush = [&] {
        if (points.size() == 1) // a lone point: a dash one column wide
            points = {points[0] - QPointF(step / 2, 0), points[0] + QPointF(step / 2, 0)};
        if (!points.isEmpty()) {
            QLineSeries* line = NewLine(chart, x, y, colour, {});
            line->replace(points);
            for (QLegendMarker* marker : chart.legend()->markers(line))
                marker->setVisible(false);
        }
        points.clear();
    };
    // Empty columns are skipped without a break, so the line joins straight across them; only
    // breakBefore starts a new piece.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        if (!column.filled)
            continue;
        if (column.breakBefore)
            flush();
        // Each point sits at the centre of its column, step being milliseconds per column.
        const double time = static_cast<double>(from) + (static_cast<double>(c) + 0.5) * step;
        // Values are divided by the axis unit factor, so 0.0042 V with factor 1e-3 is drawn as
        // 4.2.
        const double low = column.min / factor;
        const double high = column.max / factor;
        if (low == high) {
            points.append({time, low});
            continue;
        }
        // The stroke starts at the end nearer the previous point: after y 5, a column spanning
        // 3..6 is drawn 6 then 3.
        const bool downwards = !points.isEmpty() && std::fabs(points.back().y() - high) < std::fabs(points.back().y() - low);
        points.append({time, downwards ? high : low});
        points.append({time, downwards ? low : high});
    }
    flush();
}

// The legend fills in and the chart lays itself out through posted events.
void Settle(QChart& chart) {
    // Called once the geometry is set and again after the lines are added, so plotArea reflects
    // the finished legend.
    QCoreApplication::processEvents();
    chart.layout()->activate();
}

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// The round steps of a time axis, smallest first.
std::int64_t StepAt(std::size_t k) {
    // The table runs from 1 ms to 10 days.
    static constexpr std::array<std::int64_t, 30> kSteps = {
        1, 2, 5, 10, 20, 50, 100, 200, 500,
        kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
        kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
        kHour, 2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour,
        kDay, 2 * kDay, 5 * kDay, 10 * kDay};
    if (k < kSteps.size())
        return kSteps[k];
    // Past the table days go on 20, 50, 100, 200, 500, ...
    static constexpr std::array<std::int64_t, 3> kMantissas = {2, 5, 10};
    // k 30 gives 20 days, k 31 50 days, k 32 100 days and k 33 200 days.
    const std::size_t past = k - kSteps.size();
    std::int64_t step = kMantissas[past % 3] * 10 * kDay;
    for (std::size_t d = 0; d < past / 3; ++d)
        step *= 10;
    return step;
}

// How many multiples of step lie from from to to, both included.
std::int64_t MultiplesIn(std::int64_t from, std::int64_t to, std::int64_t step) {
    // The first multiple at or after from is (FloorDiv(from - 1, step) + 1) * step; with from 1,
    // to 10 and step 5 the count is 2 - 1 + 1 = 2, namely 5 and 10.
    return FloorDiv(to, step) - (FloorDiv(from - 1, step) + 1) + 1;
}

// One chart of the picture, laid out at rect of the scene.
ChartGeometry BuildChart(QGraphicsScene& scene, const TrendData& data, TrendQuantity quantity, std::int64_t from,
                         std::int64_t to, const QRectF& rect) {
    auto* chart = new QChart;
    // The scene owns the chart once added; the axes are scaled to every scope's values of the
    // quantity, named empty series make the legend, a layout pass follows, then the pieces are
    // fitted to the final plot area width.
    scene.addItem(chart);
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setDropShadowEnabled(false);
    chart->setMargins(QMargins(4, 4, 12, 4));
    chart->legend()->setAlignment(Qt::AlignTop);

    double largest = 0;
    std::optional<double> low;
    std::optional<double> high;
    for (int a = 0; a < kAddressCount; ++a) {
        const ColumnReducer& series = data.Series(a, quantity);
        if (series.Empty())
            continue;
        // The largest magnitude over all scopes picks the unit prefix; low and high give the y
        // range.
        largest = std::max({largest, std::fabs(series.Min()), std::fabs(series.Max())});
        low = std::min(low.value_or(series.Min()), series.Min());
        high = std::max(high.value_or(series.Max()), series.Max());
    }
    const AxisUnit unit = AxisUnitFor(largest, QuantityUnit(quantity));
    ChartGeometry geometry;
    geometry.quantity = quantity;
    geometry.fromMs = from;
    geometry.toMs = to;
    geometry.unitFactor = unit.factor;
    geometry.axisTitle = QStringLiteral("%1 (%2%3)")
                             .arg(QString::fromUtf8(QuantitySymbol(quantity).data()), unit.prefix,
                                  QString::fromUtf8(QuantityUnit(quantity).data()));

    // Milliseconds on a value axis, with a tick and a label at each multiple of a round step.
    auto* x = new QCategoryAxis;
    x->setRange(static_cast<double>(from), static_cast<double>(to));
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // About one label per 170 pixels, at least two: a 1200 pixel chart allows 7.
    const TimeTicks ticks = ChooseTimeTicks(from, to, std::max(2, static_cast<int>(rect.width() / 170)));
    // The start lies 1 ms before from so that a tick exactly at from is still above it and the
    // axis accepts it as a category end.
    x->setStartValue(static_cast<double>(from) - 1);
    for (const std::int64_t at : ticks.atMs)
        x->append(QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(ticks.format), static_cast<double>(at));
    x->setTitleText(QStringLiteral("time (UTC), %1").arg(QDateTime::fromMSecsSinceEpoch(from, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"))));
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = new QValueAxis;
    double yLow = low.value_or(0) / unit.factor;
    double yHigh = high.value_or(1) / unit.factor;
    // A flat or near-flat range is padded by a tenth of its value, at least 1: all values 230 give
    // 207..253, all zero give -1..1.
    if (yHigh - yLow < 1e-9 * std::max(1.0, std::fabs(yHigh))) {
        const double pad = std::max(std::fabs(yHigh) * 0.1, 1.0);
        yLow -= pad;
        yHigh += pad;
    }
    y->setRange(yLow, yHigh);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.4g"));
    y->setTitleText(geometry.axisTitle);
    chart->addAxis(y, Qt::AlignLeft);
    // Read after applyNiceNumbers, which may have widened the range.
    geometry.yMin = y->min();
    geometry.yMax = y->max();

    // The legend first, one entry per scope, so that the plot area is final before the lines are
    // gathered into its pixel columns.
    std::array<bool, kAddressCount> shown{};
    for (int a = 0; a < kAddressCount; ++a) {
        shown[static_cast<std::size_t>(a)] = !data.Series(a, quantity).Empty();
        if (shown[static_cast<std::size_t>(a)])
            NewLine(*chart, x, y, SlotColours[static_cast<std::size_t>(a)], LegendText(data, a));
    }
    chart->setGeometry(rect);
    Settle(*chart);
    const QRectF area = chart->plotArea();
    // Settling before the lines are gathered fixes plotArea, whose width in whole pixels becomes
    // the number of columns.
    const int width = std::max(1, static_cast<int>(std::floor(area.width())));
    for (int a = 0; a < kAddressCount; ++a) {
        if (shown[static_cast<std::size_t>(a)])
            AddLines(*chart, x, y, Columns(data.Series(a, quantity), from, to, width), from, to, unit.factor,
                     SlotColours[static_cast<std::size_t>(a)]);
    }
    Settle(*chart);
    // Stored in picture coordinates by adding the chart's place in the scene.
    geometry.plotArea = chart->plotArea().translated(rect.topLeft());
    return geometry;
}

// Lays out every chart of the picture in scene.
std::vector<ChartGeometry> BuildCharts(QGraphicsScene& scene, const TrendData& data, const PlotOptions& options) {
    // Every chart gets the same time range, so their time axes line up; the height is shared
    // equally, 1000 pixels over 4 quantities giving 250 each.
    const auto [from, to] = TimeRange(data, options);
    std::vector<ChartGeometry> charts;
    const auto count = static_cast<int>(options.quantities.size());
    const double height = static_cast<double>(options.size.height()) / std::max(1, count);
    for (int i = 0; i < count; ++i)
        charts.push_back(BuildChart(scene, data, options.quantities[static_cast<std::size_t>(i)], from, to,
                                    QRectF(0, i * height, options.size.width(), height)));
    scene.setSceneRect(0, 0, options.size.width(), options.size.height());
    return charts;
}

} // namespace

// Takes the smallest round step whose multiples in the range number at most maxTicks: for one hour
// from 0 and 7 ticks, 5 minutes gives 13 and 10 minutes gives 7, so ticks fall every ten minutes
// from 0 to 60.
TimeTicks ChooseTimeTicks(std::int64_t fromMs, std::int64_t toMs, int maxTicks) {
    const std::int64_t most = std::max(1, maxTicks);
    TimeTicks ticks;
    for (std::size_t k = 0;; ++k) {
        ticks.stepMs = StepAt(k);
        if (MultiplesIn(fromMs, toMs, ticks.stepMs) <= most)
            break;
    }
    for (std::int64_t at = (FloorDiv(fromMs - 1, ticks.stepMs) + 1) * ticks.stepMs; at <= toMs; at += ticks.stepMs)
        ticks.atMs.push_back(at);
    // Labels drop the date when the first and last ticks fall on one UTC day; no ticks counts as
    // one day.
    const bool oneDay = ticks.atMs.empty() || FloorDiv(ticks.atMs.front(), kDay) == FloorDiv(ticks.atMs.back(), kDay);
    if (ticks.stepMs >= kDay)
        ticks.format = QStringLiteral("yyyy-MM-dd");
    else if (ticks.stepMs < kSecond)
        ticks.format = oneDay ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    else if (oneDay)
        ticks.format = QStringLiteral("hh:mm:ss");
    else
        ticks.format = ticks.stepMs < kMinute ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("yyyy-MM-dd hh:mm");
    return ticks;
}

// Formats the largest magnitude with its unit and reads the character just before the last
// unit.size() characters as the prefix; a text no longer than the unit, or any other character
// there, leaves the default AxisUnit.
AxisUnit AxisUnitFor(double largestMagnitude, std::string_view unit) {
    const std::string text = FormatValue(largestMagnitude, unit);
    AxisUnit result;
    if (text.size() <= unit.size())
        return result;
    switch (text[text.size() - unit.size() - 1]) {
    case 'M': return {QStringLiteral("M"), 1e6};
    case 'k': return {QStringLiteral("k"), 1e3};
    case 'm': return {QStringLiteral("m"), 1e-3};
    case 'u': return {QStringLiteral("u"), 1e-6};
    default: return result;
    }
}

// Builds the charts in a scene of its own and paints it onto a white RGB32 image of the picture's
// size; the chart geometry is handed out only when picture is given.
QImage RenderTrendImage(const TrendData& data, const PlotOptions& options, TrendPicture* picture) {
    QGraphicsScene scene;
    std::vector<ChartGeometry> charts = BuildCharts(scene, data, options);
    QImage image(options.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), options.size), scene.sceneRect());
    painter.end();
    if (picture)
        picture->charts = std::move(charts);
    return image;
}

// Writes through QSaveFile, so the target is replaced only when commit succeeds; a name ending in
// .svg, in any letter case, is painted through QSvgGenerator, any other name saved as PNG.
TrendPicture WriteTrendPicture(const TrendData& data, const PlotOptions& options, const QString& path) {
    TrendPicture picture;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        picture.error = file.errorString();
        return picture;
    }
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QGraphicsScene scene;
        picture.charts = BuildCharts(scene, data, options);
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(options.size);
        svg.setViewBox(QRect(QPoint(0, 0), options.size));
        svg.setTitle(QStringLiteral("Measurements against time"));
        QPainter painter(&svg);
        painter.fillRect(QRect(QPoint(0, 0), options.size), Qt::white);
        scene.render(&painter, QRectF(QPointF(0, 0), options.size), scene.sceneRect());
        painter.end();
    } else {
        const QImage image = RenderTrendImage(data, options, &picture);
        if (!image.save(&file, "PNG")) {
            // Discards the partly written file; the return skips the commit.
            file.cancelWriting();
            picture.error = QStringLiteral("the picture cannot be written");
            return picture;
        }
    }
    if (!file.commit())
        picture.error = file.errorString();
    return picture;
}
