// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/AnalysisWindow.h"

#include "panel/UserPrompts.h"

#include <QBuffer>
#include <QChart>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// How near, in pixels, a press must come to a cursor's line to grab it.
constexpr double kGrabDistance = 8.0;
// The spectrum shows this many dB below its peak.
constexpr double kSpectrumDepthDb = 100.0;

// Indexes 0..3 here match m_cursorSeries and the readout names in DrawCursors.
constexpr std::array<Cursor, 4> kCursors = {Cursor::T1, Cursor::T2, Cursor::U1, Cursor::U2};

bool IsTimeCursor(Cursor cursor) { return cursor == Cursor::T1 || cursor == Cursor::T2; }

// The axis is owned by the chart and placed at the given edge; series attach to it later in
// AddSeries.
QValueAxis* AddAxis(QChart* chart, Qt::Alignment alignment, const QString& title) {
    auto* axis = new QValueAxis(chart);
    axis->setTitleText(title);
    chart->addAxis(axis, alignment);
    return axis;
}

// The legend is hidden, so the cursor lines, which are series too, get no entries.
QChart* NewChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

QLineSeries* AddSeries(QChart* chart, QValueAxis* x, QValueAxis* y, const QColor& colour) {
    auto* series = new QLineSeries(chart);
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    QPen pen(colour);
    pen.setWidthF(1.5);
    series->setPen(pen);
    return series;
}

// The range of values with a margin, never empty.
std::pair<double, double> PaddedRange(double low, double high) {
    // Non-finite bounds give a fixed -1..1 instead of an axis with no usable range.
    if (!std::isfinite(low) || !std::isfinite(high))
        return {-1.0, 1.0};
    const double span = high - low;
    // E.g. 0..2 becomes -0.1..2.1; a single value 5 becomes 4.5..5.5; 0 alone gets the 1e-12
    // margin, so the range is never empty.
    const double margin = span > 0.0 ? span * 0.05 : std::max(std::abs(high) * 0.1, 1e-12);
    return {low - margin, high + margin};
}


// Titles and ranges are set only when they change: each change lays the chart out again, and the
// window redraws with the polling.
void SetTitle(QChart* chart, const QString& title) {
    if (chart->title() != title)
        chart->setTitle(title);
}

void SetAxisTitle(QValueAxis* axis, const QString& title) {
    if (axis->titleText() != title)
        axis->setTitleText(title);
}

// The exact comparison means an unchanged range causes no relayout.
void SetExactRange(QValueAxis* axis, double low, double high) {
    if (axis->min() != low || axis->max() != high)
        axis->setRange(low, high);
}

// The axis over [low, high] in round numbers; it stays as it is while the values stay inside it
// and fill more than half of it, so a noisy trace does not move its axis at every redraw.
void FitAxis(QValueAxis* axis, double low, double high) {
    // E.g. axis 0..10 with values 2..9 stays, since 7 > 5; values 4..6 or 1..11 refit it.
    // applyNiceNumbers may widen the new range to round ticks.
    const double span = axis->max() - axis->min();
    if (low >= axis->min() && high <= axis->max() && high - low > 0.5 * span)
        return;
    axis->setRange(low, high);
    axis->applyNiceNumbers();
}
} // namespace

CursorChartView::CursorChartView(QChart* chart, AnalysisCursors& cursors, QWidget* parent)
    : QChartView(chart, parent), m_cursors(cursors) {
    // Strong focus lets a click give the view the keyboard, so the cursor keys reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing);
}

void CursorChartView::SetScales(double timeFactor, double voltFactor) {
    m_timeFactor = timeFactor;
    m_voltFactor = voltFactor;
}

// Maps a cursor's value to widget pixels through the first series, which is the trace series. A
// time cursor takes the value times m_timeFactor as x and the middle of the plot as y; a voltage
// cursor takes the middle x. Without series it returns QPoint(), the origin.
QPoint CursorChartView::CursorPoint(Cursor cursor) const {
    if (chart()->series().isEmpty())
        return {};
    QAbstractSeries* series = chart()->series().constFirst();
    const QRectF plot = chart()->plotArea();
    const QPointF middle = chart()->mapToValue(plot.center(), series);
    const double value = m_cursors.Position(cursor);
    const QPointF at = IsTimeCursor(cursor) ? QPointF(value * m_timeFactor, middle.y())
                                            : QPointF(middle.x(), value * m_voltFactor);
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(at, series)));
}

void CursorChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || chart()->series().isEmpty()) {
        QChartView::mousePressEvent(event);
        return;
    }
    // Starting at the grab distance means only a line within 8 px is grabbed. With <=, the later
    // cursor in kCursors wins a tie: T1 and T2 at the same x give T2.
    double nearest = kGrabDistance;
    m_dragged.reset();
    const QPointF press = event->position();
    for (Cursor cursor : kCursors) {
        const QPoint line = CursorPoint(cursor);
        const double distance = IsTimeCursor(cursor) ? std::abs(press.x() - line.x()) : std::abs(press.y() - line.y());
        if (distance <= nearest) {
            nearest = distance;
            m_dragged = cursor;
        }
    }
    // A press away from every cursor is still accepted and not passed on to the base view.
    if (m_dragged) {
        m_cursors.SetActive(*m_dragged);
        setFocus(Qt::MouseFocusReason);
        emit CursorsMoved();
    }
    event->accept();
}

void CursorChartView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragged || chart()->series().isEmpty()) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    // Reverses CursorPoint: widget to scene to chart to value. The value is divided by the axis
    // factor to get the cursor in base units; e.g. factor 1000 and x 2.5 give 0.0025.
    const QPointF value = chart()->mapToValue(chart()->mapFromScene(mapToScene(event->position().toPoint())),
                                              chart()->series().constFirst());
    if (IsTimeCursor(*m_dragged))
        m_cursors.Set(*m_dragged, value.x() / m_timeFactor);
    else
        m_cursors.Set(*m_dragged, value.y() / m_voltFactor);
    emit CursorsMoved();
    event->accept();
}

void CursorChartView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button ends a drag; other releases go to the base view.
    if (m_dragged && event->button() == Qt::LeftButton) {
        m_dragged.reset();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void CursorChartView::keyPressEvent(QKeyEvent* event) {
    // Shift moves the active cursor ten single steps at a time; the step itself is chosen by
    // AnalysisCursors.
    const int steps = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_1: m_cursors.SetActive(Cursor::T1); break;
    case Qt::Key_2: m_cursors.SetActive(Cursor::T2); break;
    case Qt::Key_3: m_cursors.SetActive(Cursor::U1); break;
    case Qt::Key_4: m_cursors.SetActive(Cursor::U2); break;
    case Qt::Key_Right:
    case Qt::Key_Up: m_cursors.Move(steps); break;
    case Qt::Key_Left:
    case Qt::Key_Down: m_cursors.Move(-steps); break;
    // Keys not handled here go to the base view and emit no CursorsMoved.
    default: QChartView::keyPressEvent(event); return;
    }
    emit CursorsMoved();
    event->accept();
}

// The window subscribes only after BuildControls, so session callbacks always find the widgets
// built.
AnalysisWindow::AnalysisWindow(PollSession& session, UserPrompts& prompts, FilePrompts& files, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(&session), m_prompts(prompts), m_files(files),
      m_tableDialog(AnalysisTableDialogOptions()), m_viewsDialog(AnalysisViewsDialogOptions()) {
    setObjectName(QStringLiteral("FormAnalysis"));
    setWindowTitle(QStringLiteral("Analysis"));
    resize(1100, 820);
    BuildControls();
    session.Subscribe(*this);
}

AnalysisWindow::~AnalysisWindow() {
    if (m_session)
        m_session->Unsubscribe(*this);
}

void AnalysisWindow::BuildControls() {
    m_windowChoice = new QComboBox(this);
    m_windowChoice->setObjectName(QStringLiteral("WindowChoice"));
    m_windowChoice->addItem(QStringLiteral("Rectangular"), static_cast<int>(SpectrumWindow::Rectangular));
    m_windowChoice->addItem(QStringLiteral("Hann"), static_cast<int>(SpectrumWindow::Hann));
    m_windowChoice->addItem(QStringLiteral("Flat top"), static_cast<int>(SpectrumWindow::FlatTop));
    // The combo starts at the model's own window. The connect comes later, so this selection
    // triggers no Refresh.
    m_windowChoice->setCurrentIndex(m_windowChoice->findData(static_cast<int>(m_model.Window())));

    m_viewChoice = new QComboBox(this);
    m_viewChoice->setObjectName(QStringLiteral("ViewChoice"));
    for (AnalysisView view : kAnalysisViews)
        m_viewChoice->addItem(AnalysisViewName(view), static_cast<int>(view));

    m_scopeBChoice = new QComboBox(this);
    m_scopeBChoice->setObjectName(QStringLiteral("ScopeBChoice"));
    // Data -1 stands for "next scope"; the other items carry addresses 0..kAddressCount-1,
    // labelled from 1.
    m_scopeBChoice->addItem(QStringLiteral("B: next scope"), -1);
    for (int address = 0; address < kAddressCount; ++address)
        m_scopeBChoice->addItem(QStringLiteral("B: Scope %1").arg(address + 1), address);

    auto* exportTable = new QPushButton(QStringLiteral("Export table…"), this);
    exportTable->setObjectName(QStringLiteral("ExportTable"));
    auto* exportViews = new QPushButton(QStringLiteral("Export views…"), this);
    exportViews->setObjectName(QStringLiteral("ExportViews"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Spectrum window:"), this));
    bar->addWidget(m_windowChoice);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("View:"), this));
    bar->addWidget(m_viewChoice);
    bar->addWidget(m_scopeBChoice);
    bar->addStretch(1);
    bar->addWidget(exportTable);
    bar->addWidget(exportViews);

    // The trace with its cursors.
    QChart* trace = NewChart(QString());
    m_traceX = AddAxis(trace, Qt::AlignBottom, QStringLiteral("Time (s)"));
    m_traceY = AddAxis(trace, Qt::AlignLeft, QStringLiteral("Voltage (V)"));
    m_traceSeries = AddSeries(trace, m_traceX, m_traceY, QColor(0, 90, 200));
    const std::array<QColor, 4> cursorColours = {QColor(200, 40, 40), QColor(200, 40, 40), QColor(20, 140, 60),
                                                 QColor(20, 140, 60)};
    // Series 0..3 follow T1, T2, U1, U2: time cursors in red, voltage cursors in green, the first
    // of each pair dashed and the second dotted.
    for (std::size_t i = 0; i < m_cursorSeries.size(); ++i) {
        m_cursorSeries[i] = AddSeries(trace, m_traceX, m_traceY, cursorColours[i]);
        QPen pen = m_cursorSeries[i]->pen();
        pen.setStyle(i % 2 == 0 ? Qt::DashLine : Qt::DotLine);
        m_cursorSeries[i]->setPen(pen);
    }
    // Handed over at construction: a chart set later would leave the view's first one behind.
    m_traceView = new CursorChartView(trace, m_model.Cursors(), this);
    m_traceView->setObjectName(QStringLiteral("TraceChart"));

    QChart* spectrum = NewChart(QStringLiteral("Spectrum"));
    m_spectrumX = AddAxis(spectrum, Qt::AlignBottom, QStringLiteral("Frequency (Hz)"));
    m_spectrumY = AddAxis(spectrum, Qt::AlignLeft, QStringLiteral("Level (dBV)"));
    m_spectrumSeries = AddSeries(spectrum, m_spectrumX, m_spectrumY, QColor(120, 40, 160));
    m_spectrumView = new QChartView(spectrum, this);
    m_spectrumView->setObjectName(QStringLiteral("SpectrumChart"));
    m_spectrumView->setRenderHint(QPainter::Antialiasing);

    QChart* second = NewChart(QString());
    m_secondX = AddAxis(second, Qt::AlignBottom, QString());
    m_secondY = AddAxis(second, Qt::AlignLeft, QString());
    m_secondSeries = AddSeries(second, m_secondX, m_secondY, QColor(200, 110, 0));
    m_secondView = new QChartView(second, this);
    m_secondView->setObjectName(QStringLiteral("SecondChart"));
    m_secondView->setRenderHint(QPainter::Antialiasing);

    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("CursorReadout"));
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The table starts with no rows; FillTable sizes it on each refresh.
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("AnalysisTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Measurement"), QStringLiteral("Value")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setColumnWidth(0, 130);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);

    // The three charts sit in one widget: the views' export is its picture.
    m_views = new QWidget(this);
    m_views->setObjectName(QStringLiteral("AnalysisViews"));
    auto* charts = new QGridLayout(m_views);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->addWidget(m_traceView, 0, 0);
    charts->addWidget(m_readout, 1, 0);
    // Trace and readout sit at the top left, the second view fills rows 2-3 on the left, the
    // spectrum fills rows 0-1 on the right, and the table fills rows 2-3 on the right.
    charts->addWidget(m_secondView, 2, 0, 2, 1);
    charts->addWidget(m_spectrumView, 0, 1, 2, 1);
    charts->addWidget(m_table, 2, 1, 2, 1);
    charts->setRowStretch(0, 3);
    charts->setRowStretch(2, 3);
    charts->setColumnStretch(0, 3);
    charts->setColumnStretch(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_views, 1);

    // Each choice updates the model and redraws everything at once, visible or not.
    connect(m_windowChoice, &QComboBox::currentIndexChanged, this, [this] {
        m_model.SetWindow(static_cast<SpectrumWindow>(m_windowChoice->currentData().toInt()));
        Refresh();
    });
    connect(m_viewChoice, &QComboBox::currentIndexChanged, this, [this] {
        m_model.SetView(static_cast<AnalysisView>(m_viewChoice->currentData().toInt()));
        Refresh();
    });
    connect(m_scopeBChoice, &QComboBox::currentIndexChanged, this, [this] {
        m_model.SetAddressB(m_scopeBChoice->currentData().toInt());
        Refresh();
    });
    connect(exportTable, &QPushButton::clicked, this, &AnalysisWindow::ExportTable);
    connect(exportViews, &QPushButton::clicked, this, &AnalysisWindow::ExportViews);
    // A cursor move redraws only the cursor lines and the readout, not the whole analysis.
    connect(m_traceView, &CursorChartView::CursorsMoved, this, &AnalysisWindow::DrawCursors);
}

void AnalysisWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refreshing on show catches up on the updates RefreshIfShown skipped while the window was
    // hidden.
    Refresh();
}

// A hidden window costs the polling nothing.
void AnalysisWindow::RefreshIfShown() {
    if (isVisible())
        Refresh();
}

void AnalysisWindow::Refresh() {
    if (!m_session)
        return;
    // The model is updated from the session state first; every Draw step and FillTable read only
    // the model.
    m_model.Update(m_session->State());
    DrawTrace();
    DrawCursors();
    DrawSpectrum();
    DrawSecondView();
    FillTable();
}

void AnalysisWindow::DrawTrace() {
    QChart* chart = m_traceView->chart();
    const std::optional<Trace>& trace = m_model.Analysed();
    if (!trace) {
        SetTitle(chart, m_model.Reason());
        m_traceSeries->clear();
        return;
    }
    // The duration spans n-1 intervals: 1000 samples at 1 µs give 999 µs, and a single sample
    // gives 0.
    const double duration = trace->volts.size() > 1 ? trace->sampleInterval * static_cast<double>(trace->volts.size() - 1)
                                                    : 0.0;
    // The scale is kept as a member because DrawCursors and the chart view's SetScales use it
    // after this call.
    m_timeScale = ChooseAxisScale(duration);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(trace->volts.size()));
    for (std::size_t i = 0; i < trace->volts.size(); ++i)
        points.append({static_cast<double>(i) * trace->sampleInterval * m_timeScale.factor, trace->volts[i]});
    m_traceSeries->replace(points);
    SetTitle(chart, QString::fromStdString(trace->name) + (trace->clipped ? QStringLiteral(" (clipped)") : QString()));
    SetAxisTitle(m_traceX, QStringLiteral("Time (%1s)").arg(m_timeScale.prefix));
    // Using max(duration, interval) keeps a one-sample trace from getting a zero-width time axis.
    SetExactRange(m_traceX, 0.0, std::max(duration, trace->sampleInterval) * m_timeScale.factor);
    FitAxis(m_traceY, m_model.VoltRange().first, m_model.VoltRange().second);
    // Volts are plotted unscaled, so the voltage factor is 1.
    m_traceView->SetScales(m_timeScale.factor, 1.0);
}

void AnalysisWindow::DrawCursors() {
    const bool shown = m_model.Analysed().has_value();
    const CursorPositions& at = m_model.Cursors().Positions();
    // The cursor lines span the axes' current ranges, so Refresh draws them after DrawTrace has
    // set those ranges.
    const double left = m_traceX->min();
    const double right = m_traceX->max();
    const double bottom = m_traceY->min();
    const double top = m_traceY->max();
    const double factor = m_timeScale.factor;
    const std::array<QList<QPointF>, 4> lines = {
        QList<QPointF>{{at.t1 * factor, bottom}, {at.t1 * factor, top}},
        QList<QPointF>{{at.t2 * factor, bottom}, {at.t2 * factor, top}},
        QList<QPointF>{{left, at.u1}, {right, at.u1}},
        QList<QPointF>{{left, at.u2}, {right, at.u2}},
    };
    for (std::size_t i = 0; i < lines.size(); ++i)
        m_cursorSeries[i]->replace(shown ? lines[i] : QList<QPointF>{});

    QStringList parts;
    if (shown) {
        const std::array<QString, 4> names = {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("U1"),
                                              QStringLiteral("U2")};
        for (const ReadoutLine& line : CursorReadoutLines(m_model.Cursors().Readout())) {
            // A readout line is bold when its label matches the active cursor's name; the names
            // array is indexed by the Cursor value.
            const bool active = line.label == names[static_cast<std::size_t>(m_model.Cursors().Active())];
            parts << (active ? QStringLiteral("<b>%1 = %2</b>") : QStringLiteral("%1 = %2")).arg(line.label, line.text);
        }
    }
    // The label is touched only when its text differs, which avoids relayout on every poll.
    if (const QString text = parts.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")); text != m_readout->text())
        m_readout->setText(text);
}

void AnalysisWindow::DrawSpectrum() {
    QChart* chart = m_spectrumView->chart();
    const Spectrum& spectrum = m_model.SpectrumResult();
    if (!m_model.Analysed() || spectrum.dbv.empty()) {
        SetTitle(chart, QStringLiteral("Spectrum"));
        m_spectrumSeries->clear();
        return;
    }
    // The last bin's frequency is binHz*(n-1): 513 bins at 100 Hz reach 51.2 kHz.
    const double highest = spectrum.binHz * static_cast<double>(spectrum.dbv.size() - 1);
    const AxisScale scale = ChooseAxisScale(highest);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(spectrum.dbv.size()));
    double floor = spectrum.peakDbv;
    for (std::size_t k = 0; k < spectrum.dbv.size(); ++k) {
        // Non-finite levels, such as those of empty bins, are drawn at the chart's floor, 100 dB
        // below the peak, rather than dropped.
        const double level = std::isfinite(spectrum.dbv[k]) ? spectrum.dbv[k] : spectrum.peakDbv - kSpectrumDepthDb;
        floor = std::min(floor, level);
        points.append({static_cast<double>(k) * spectrum.binHz * scale.factor, level});
    }
    m_spectrumSeries->replace(points);
    SetAxisTitle(m_spectrumX, QStringLiteral("Frequency (%1Hz)").arg(scale.prefix));
    FitAxis(m_spectrumX, 0.0, std::max(highest, spectrum.binHz) * scale.factor);
    const double bottom = std::max(floor, spectrum.peakDbv - kSpectrumDepthDb);
    // E.g. peak -3.2 dBV with the lowest level -150: the bottom is max(-150, -103.2) = -103.2,
    // floored to -110; the top is ceil(-0.32)*10 + 10 = 10, so the values span -110..10 before
    // FitAxis.
    FitAxis(m_spectrumY, std::floor(bottom / 10.0) * 10.0, std::ceil(spectrum.peakDbv / 10.0) * 10.0 + 10.0);
    // The title names the window by the combo's text, which matches m_model.Window() through the
    // change handler.
    const QString window = m_windowChoice->currentText();
    SetTitle(chart, QStringLiteral("Spectrum (%1): peak %2 at %3")
                        .arg(window, FormatAnalysisValue(spectrum.peakHz, QStringLiteral("Hz")),
                             FormatAnalysisValue(spectrum.peakDbv, QStringLiteral("dBV"))));
}

void AnalysisWindow::DrawSecondView() {
    QChart* chart = m_secondView->chart();
    const ViewResult& view = m_model.SecondView();
    // Scope B is disabled only in the MinusReference view.
    m_scopeBChoice->setEnabled(m_model.View() != AnalysisView::MinusReference);
    // A refused view shows its reason in the title and clears the series; the axes keep their last
    // ranges.
    if (!view.refusal.isEmpty()) {
        SetTitle(chart, AnalysisViewName(m_model.View()) + QStringLiteral(": ") + view.refusal);
        m_secondSeries->clear();
        return;
    }
    SetTitle(chart, view.title);
    QList<QPointF> points;
    double xLow = 0.0, xHigh = 0.0, yLow = 0.0, yHigh = 0.0;
    const QString unit = m_model.View() == AnalysisView::Multiply ? QStringLiteral("Product (V²)")
                                                                   : QStringLiteral("Voltage (V)");
    // XY plots A against B as pairs; other views plot the trace against time. A view with neither
    // leaves the points empty.
    if (m_model.View() == AnalysisView::Xy) {
        points.reserve(static_cast<qsizetype>(view.xy.size()));
        for (const auto& [x, y] : view.xy)
            points.append({x, y});
        SetAxisTitle(m_secondX, QStringLiteral("A (V)"));
        SetAxisTitle(m_secondY, QStringLiteral("B (V)"));
    } else if (view.trace) {
        const AxisScale scale =
            ChooseAxisScale(view.trace->sampleInterval * static_cast<double>(std::max<std::size_t>(view.trace->volts.size(), 1) - 1));
        points.reserve(static_cast<qsizetype>(view.trace->volts.size()));
        for (std::size_t i = 0; i < view.trace->volts.size(); ++i)
            points.append({static_cast<double>(i) * view.trace->sampleInterval * scale.factor, view.trace->volts[i]});
        SetAxisTitle(m_secondX, QStringLiteral("Time (%1s)").arg(scale.prefix));
        SetAxisTitle(m_secondY, unit);
    }
    // Bounds stay 0 when there are no points; PaddedRange then gives ±1e-12.
    if (!points.isEmpty()) {
        xLow = xHigh = points.constFirst().x();
        yLow = yHigh = points.constFirst().y();
        for (const QPointF& point : points) {
            xLow = std::min(xLow, point.x());
            xHigh = std::max(xHigh, point.x());
            yLow = std::min(yLow, point.y());
            yHigh = std::max(yHigh, point.y());
        }
    }
    m_secondSeries->replace(points);
    const auto [x0, x1] = PaddedRange(xLow, xHigh);
    const auto [y0, y1] = PaddedRange(yLow, yHigh);
    if (m_model.View() == AnalysisView::Xy)
        FitAxis(m_secondX, x0, x1);
    else
        SetExactRange(m_secondX, xLow, std::max(xHigh, xLow + 1e-12));
    FitAxis(m_secondY, y0, y1);
}

void AnalysisWindow::FillTable() {
    const std::vector<AnalysisRow>& rows = m_model.Rows();
    // setRowCount drops surplus rows; items are created only for new cells and reused afterwards,
    // so unchanged text costs nothing.
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        for (int column = 0; column < 2; ++column) {
            QTableWidgetItem* item = m_table->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(row, column, item);
            }
            if (const QString& text = column == 0 ? rows[i].label : rows[i].text; item->text() != text)
                item->setText(text);
            // Each item carries the row's key under Qt::UserRole.
            item->setData(Qt::UserRole, rows[i].key);
            // An absent value shows its reason, in grey so it is not read as a number.
            item->setForeground(column == 1 && !rows[i].value ? QBrush(Qt::gray) : QBrush());
        }
    }
}

void AnalysisWindow::ExportTable() {
    const std::optional<QString> path = AskSavePathWith(m_files, m_tableDialog);
    if (!path)
        return;
    // The CSV from the model is written atomically; a failure is reported with the path and the
    // writer's error text.
    if (QString error; !WriteFileAtomically(*path, m_model.TableCsv(), &error))
        m_prompts.ShowError(windowTitle(), QStringLiteral("The table cannot be written to %1.").arg(*path), error);
}

void AnalysisWindow::ExportViews() {
    const std::optional<QString> path = AskSavePathWith(m_files, m_viewsDialog);
    if (!path)
        return;
    if (const QString error = WriteViews(*path); !error.isEmpty())
        m_prompts.ShowError(windowTitle(), QStringLiteral("The views cannot be written to %1.").arg(*path), error);
}

// Returns an empty string on success, or the error text to show.
QString AnalysisWindow::WriteViews(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The charts lay out their titles and axes on a posted event: the picture takes them as they
    // stand now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize size = m_views->size();
    // Only an .svg suffix, in any case, gives SVG; every other name is written as PNG whatever its
    // suffix.
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("Analysis"));
        QPainter painter(&svg);
        m_views->render(&painter);
        painter.end();
    } else if (!m_views->grab().save(&file, "PNG")) {
        file.cancelWriting();
        return QStringLiteral("the picture cannot be written");
    }
    // QSaveFile replaces the target only on commit; until then, an existing file stays as it was.
    if (!file.commit())
        return file.errorString();
    return {};
}
