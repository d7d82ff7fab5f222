// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/AnalysisModel.h"
#include "panel/PollSession.h"
#include "panel/SignalCommands.h"

#include <QChartView>
#include <QWidget>

class FilePrompts;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QTableWidget;
class QValueAxis;
class UserPrompts;

// The trace's chart: a press near a cursor line grabs it and dragging moves it; the keys 1 to 4
// choose T1, T2, U1 or U2, the arrows move the chosen one (Shift: ten steps).
class CursorChartView : public QChartView {
    Q_OBJECT

public:
    // Takes chart, whose owner it becomes.
    CursorChartView(QChart* chart, AnalysisCursors& cursors, QWidget* parent = nullptr);
    // Values on the chart are the SI values times these factors.
    void SetScales(double timeFactor, double voltFactor);
    // The widget point where the cursor's line crosses the middle of the plot.
    QPoint CursorPoint(Cursor cursor) const;

signals:
    void CursorsMoved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AnalysisCursors& m_cursors;
    std::optional<Cursor> m_dragged;
    double m_timeFactor = 1.0;
    double m_voltFactor = 1.0;
};

// The analysis beside the screen (F3 in the main window): the selected scope's trace with cursors,
// its spectrum, math or XY, and the table of measurements, redrawn with the polling. It decides
// nothing itself: AnalysisModel does, this draws it.
class AnalysisWindow : public QWidget, private SessionSubscriber {
    Q_OBJECT

public:
    AnalysisWindow(PollSession& session, UserPrompts& prompts, FilePrompts& files, QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    const AnalysisModel& Model() const { return m_model; }
    // Recomputes from the session's state and redraws; done at each redraw while shown.
    void Refresh();

    // The two exports, through the save dialog of files; errors go to the prompts.
    void ExportTable();
    void ExportViews();
    // The three charts as one picture, PNG unless path ends in ".svg"; an empty text on success.
    QString WriteViews(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CycleEnded() override { RefreshIfShown(); }
    void ScreenChanged() override { RefreshIfShown(); }
    void SelectionChanged() override { RefreshIfShown(); }
    void SessionGone() override { m_session = nullptr; }
    void RefreshIfShown();

    void BuildControls();
    void DrawTrace();
    void DrawCursors();
    void DrawSpectrum();
    void DrawSecondView();
    void FillTable();

    PollSession* m_session;
    UserPrompts& m_prompts;
    FilePrompts& m_files;
    AnalysisModel m_model;
    FileDialogOptions m_tableDialog;
    FileDialogOptions m_viewsDialog;

    QComboBox* m_windowChoice = nullptr;
    QComboBox* m_viewChoice = nullptr;
    QComboBox* m_scopeBChoice = nullptr;
    QWidget* m_views = nullptr;
    CursorChartView* m_traceView = nullptr;
    QChartView* m_spectrumView = nullptr;
    QChartView* m_secondView = nullptr;
    QLabel* m_readout = nullptr;
    QTableWidget* m_table = nullptr;

    QLineSeries* m_traceSeries = nullptr;
    std::array<QLineSeries*, 4> m_cursorSeries{};
    QValueAxis* m_traceX = nullptr;
    QValueAxis* m_traceY = nullptr;
    QLineSeries* m_spectrumSeries = nullptr;
    QValueAxis* m_spectrumX = nullptr;
    QValueAxis* m_spectrumY = nullptr;
    QLineSeries* m_secondSeries = nullptr;
    QValueAxis* m_secondX = nullptr;
    QValueAxis* m_secondY = nullptr;
    AxisScale m_timeScale;
};
