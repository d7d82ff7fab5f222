// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the analysis window shows, without widgets: the cursors and their readout, the records the
// math view takes, the table of measurements and its CSV text. The window only draws these.

#include "core/PanelState.h"
#include "measure/Analysis.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class FilePrompts;
struct FileDialogOptions;

// The two time cursors and the two voltage cursors, in seconds from the record's first sample
// and in volts from the zero line.
enum class Cursor { T1, T2, U1, U2 };
struct CursorPositions {
    double t1 = 0.0;
    double t2 = 0.0;
    double u1 = 0.0;
    double u2 = 0.0;
};

// ΔT = T2 − T1 and ΔU = U2 − U1, signed; 1/ΔT is the frequency of |ΔT|, nothing where the time
// cursors coincide.
struct CursorReadout {
    double t1 = 0.0;
    double t2 = 0.0;
    double deltaT = 0.0;
    std::optional<double> inverseDeltaT;
    double u1 = 0.0;
    double u2 = 0.0;
    double deltaU = 0.0;
};
CursorReadout ReadCursors(const CursorPositions& positions);

// The readout as the window shows it: "T1", "T2", "ΔT", "1/ΔT", "U1", "U2", "ΔU", each with its
// value in the program's SI format ("-" for a 1/ΔT that does not exist).
struct ReadoutLine {
    QString label;
    QString text;
};
std::vector<ReadoutLine> CursorReadoutLines(const CursorReadout& readout);

// The cursors on one trace: each stays inside the record's time span and the chart's volt range,
// and the keys move the active one by one sample interval or one count of the scale.
class AnalysisCursors {
public:
    // Takes a new trace's span: the first trace puts the time cursors at a quarter and three
    // quarters of the record and the voltage cursors on its base and top; later traces keep the
    // cursors where the user left them, pulled inside the new span.
    void Fit(double duration, double sampleInterval, double voltMin, double voltMax, double voltsPerCount);
    bool Fitted() const { return m_fitted; }

    const CursorPositions& Positions() const { return m_positions; }
    double Position(Cursor cursor) const;
    // Puts cursor at value, pulled inside the span; it becomes the active cursor.
    void Set(Cursor cursor, double value);
    Cursor Active() const { return m_active; }
    void SetActive(Cursor cursor) { m_active = cursor; }
    // Moves the active cursor by steps sample intervals (a time cursor) or counts (a voltage
    // cursor); positive steps go right or up.
    void Move(int steps);

    CursorReadout Readout() const { return ReadCursors(m_positions); }

private:
    double Clamp(Cursor cursor, double value) const;

    CursorPositions m_positions;
    Cursor m_active = Cursor::T1;
    bool m_fitted = false;
    double m_duration = 0.0;
    double m_sampleInterval = 0.0;
    double m_voltMin = 0.0;
    double m_voltMax = 0.0;
    double m_voltsPerCount = 0.0;
};

// The second view: math between two records or one record against another.
enum class AnalysisView { Subtract, Add, Multiply, MinusReference, Xy };
inline constexpr std::array<AnalysisView, 5> kAnalysisViews = {AnalysisView::Subtract, AnalysisView::Add,
                                                                AnalysisView::Multiply, AnalysisView::MinusReference,
                                                                AnalysisView::Xy};
// "A−B", "A+B", "A×B", "A−Ref", "XY".
QString AnalysisViewName(AnalysisView view);

// The trace of slot (0..3 a scope, 4 the reference) with its name: the signal's name, else
// "Scope N" or "Ref"; nothing with the reason for an empty slot or a record without a scale.
struct NamedTrace {
    std::optional<Trace> trace;
    QString reason;
};
NamedTrace TraceOfSlot(const PanelState& state, int slot);

// The second view computed: a trace against time (math) or the points of XY, or the refusal.
struct ViewResult {
    QString title; // "Scope 1 − Scope 2", "XY: Scope 1 against Scope 2"
    std::optional<Trace> trace;
    std::vector<std::pair<double, double>> xy;
    QString refusal;
};
// A is slot a, B is slot b, except A−Ref whose B is the reference slot.
ViewResult ComputeView(const PanelState& state, int a, int b, AnalysisView view);

// One row of the table: the JSON key, the label, the value in SI units (fractions as fractions)
// and its text, or the reason it is absent.
struct AnalysisRow {
    QString key;
    QString label;
    QString unit; // "V", "s", "Hz", "dBV", "" (a fraction) or "ratio"
    std::optional<double> value;
    QString text; // the value as shown, or the reason
};
// The fifteen measurements in the order of the JSON keys, then the spectrum's peak_Hz, peak_dBV
// and thd; absent exactly where AnalysisJsonEntry leaves them out.
std::vector<AnalysisRow> AnalysisTableRows(const AnalysisValues& values, const Spectrum& spectrum);
// A value as the table shows it: SI prefixes for volts, seconds and hertz, a fraction in per cent,
// dBV and ratios with fixed decimals.
QString FormatAnalysisValue(double value, const QString& unit);

// The table as CSV: "record,quantity,value,unit,absent" then one line per row, values in SI units
// with full precision, an absent value's reason in the last column.
QByteArray AnalysisTableCsv(const QString& recordName, const std::vector<AnalysisRow>& rows);

// Writes bytes to path through a temporary file renamed over it, so a failure leaves the previous
// file whole; false with the system's reason in error.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error);

// The export dialogs: the table as CSV, the views as PNG or SVG.
FileDialogOptions AnalysisTableDialogOptions();
FileDialogOptions AnalysisViewsDialogOptions();
// Runs the save dialog of files with options instead of its own, and keeps the path chosen in
// options for next time; files' own save dialog stays as it was.
std::optional<QString> AskSavePathWith(FilePrompts& files, FileDialogOptions& options);

// A chart axis in SI prefixes: the factor values are multiplied by and the prefix that names it
// ("m" for milliseconds), chosen so the largest magnitude reads between 1 and 1000.
struct AxisScale {
    double factor = 1.0;
    QString prefix;
};
AxisScale ChooseAxisScale(double largestMagnitude);

// The analysis of the selected scope at one redraw: its trace, its measurements and spectrum,
// the second view, the cursors.
class AnalysisModel {
public:
    AnalysisModel();

    SpectrumWindow Window() const { return m_window; }
    void SetWindow(SpectrumWindow window) { m_window = window; }
    AnalysisView View() const { return m_view; }
    void SetView(AnalysisView view) { m_view = view; }
    // The scope B of math and XY; -1 takes the first present scope other than A.
    int AddressB() const { return m_addressB; }
    void SetAddressB(int address) { m_addressB = address; }

    // Recomputes everything from the selected scope's record.
    void Update(const PanelState& state);

    // The slot analysed (the selected scope), or -1 when none is selected.
    int Address() const { return m_address; }
    int BUsed() const { return m_bUsed; }
    const std::optional<Trace>& Analysed() const { return m_trace; }
    // Why there is no trace.
    const QString& Reason() const { return m_reason; }
    const AnalysisValues& Values() const { return m_values; }
    const Spectrum& SpectrumResult() const { return m_spectrum; }
    const std::vector<AnalysisRow>& Rows() const { return m_rows; }
    const ViewResult& SecondView() const { return m_secondView; }
    AnalysisCursors& Cursors() { return m_cursors; }
    const AnalysisCursors& Cursors() const { return m_cursors; }
    // The volt range of the trace's chart: the trace's span with a margin, at least eight counts.
    std::pair<double, double> VoltRange() const { return m_voltRange; }

    QByteArray TableCsv() const;

private:
    SpectrumWindow m_window = SpectrumWindow::Hann;
    AnalysisView m_view = AnalysisView::Subtract;
    int m_addressB = -1;
    int m_address = -1;
    int m_bUsed = -1;
    std::optional<Trace> m_trace;
    QString m_reason;
    AnalysisValues m_values{};
    Spectrum m_spectrum;
    std::vector<AnalysisRow> m_rows;
    ViewResult m_secondView;
    AnalysisCursors m_cursors;
    std::pair<double, double> m_voltRange{-1.0, 1.0};
};
