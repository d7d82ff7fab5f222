// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/AnalysisModel.h"

#include "measure/FormatValue.h"
#include "panel/SignalCommands.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Converts by explicit length, so the view need not end in a null character.
QString FromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Cursor readouts go through the same SI formatter as the measurement texts.
QString Si(double value, const char* unit) { return QString::fromStdString(FormatValue(value, unit)); }

// The labels of the fifteen measurements, in the order of Quantity.
constexpr std::array<const char*, kQuantityCount> kLabels = {
    "Minimum",        "Maximum",   "Top",       "Base",     "Amplitude",
    "Positive width", "Negative width", "Duty cycle", "Rise time", "Fall time",
    "Overshoot",      "Preshoot",  "AC RMS",    "Crest factor", "Level",
};

// A CSV field: quoted when it holds a separator, a quote or a line break.
QByteArray CsvField(const QString& text) {
    // A field holding a comma, quote or line break is wrapped in quotes with each inner quote
    // doubled, so a"b becomes "a""b".
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
        bytes = '"' + bytes.replace("\"", "\"\"") + '"';
    return bytes;
}

} // namespace

CursorReadout ReadCursors(const CursorPositions& positions) {
    CursorReadout readout;
    readout.t1 = positions.t1;
    readout.t2 = positions.t2;
    readout.deltaT = positions.t2 - positions.t1;
    // Only a nonzero ΔT gets a 1/ΔT, so coincident time cursors show "-" rather than infinity;
    // |ΔT| keeps the frequency positive when T2 lies left of T1.
    if (readout.deltaT != 0.0)
        readout.inverseDeltaT = 1.0 / std::abs(readout.deltaT);
    readout.u1 = positions.u1;
    readout.u2 = positions.u2;
    readout.deltaU = positions.u2 - positions.u1;
    return readout;
}

std::vector<ReadoutLine> CursorReadoutLines(const CursorReadout& readout) {
    return {
        {QStringLiteral("T1"), Si(readout.t1, "s")},
        {QStringLiteral("T2"), Si(readout.t2, "s")},
        {QStringLiteral("ΔT"), Si(readout.deltaT, "s")},
        {QStringLiteral("1/ΔT"), readout.inverseDeltaT ? Si(*readout.inverseDeltaT, "Hz") : QStringLiteral("-")},
        {QStringLiteral("U1"), Si(readout.u1, "V")},
        {QStringLiteral("U2"), Si(readout.u2, "V")},
        {QStringLiteral("ΔU"), Si(readout.deltaU, "V")},
    };
}

void AnalysisCursors::Fit(double duration, double sampleInterval, double voltMin, double voltMax,
                          double voltsPerCount) {
    // A negative duration becomes 0, which pins both time cursors at 0; the volt bounds are
    // ordered so that Clamp always has low ≤ high.
    m_duration = std::max(duration, 0.0);
    m_sampleInterval = sampleInterval;
    m_voltMin = std::min(voltMin, voltMax);
    m_voltMax = std::max(voltMin, voltMax);
    m_voltsPerCount = voltsPerCount;
    // Only the first fit places the cursors; AnalysisModel::Update then moves U1 and U2 to the
    // trace's minimum and maximum.
    if (!m_fitted) {
        m_positions = {m_duration / 4.0, m_duration * 3.0 / 4.0, m_voltMin, m_voltMax};
        m_fitted = true;
    }
    // Setting each cursor to its own position pulls it into the new span; because Set makes each
    // one active, the active cursor is saved and restored around every call.
    for (Cursor cursor : {Cursor::T1, Cursor::T2, Cursor::U1, Cursor::U2}) {
        const double kept = Position(cursor);
        const Cursor active = m_active;
        Set(cursor, kept);
        m_active = active;
    }
}

double AnalysisCursors::Position(Cursor cursor) const {
    switch (cursor) {
    case Cursor::T1: return m_positions.t1;
    case Cursor::T2: return m_positions.t2;
    case Cursor::U1: return m_positions.u1;
    case Cursor::U2: return m_positions.u2;
    }
    // Reached only for a value outside the enum.
    return 0.0;
}

double AnalysisCursors::Clamp(Cursor cursor, double value) const {
    // Time cursors are bounded by 0 .. duration, voltage cursors by the fitted volt range.
    const bool time = cursor == Cursor::T1 || cursor == Cursor::T2;
    const double low = time ? 0.0 : m_voltMin;
    const double high = time ? m_duration : m_voltMax;
    // A NaN or infinite value leaves the cursor where it is.
    if (!std::isfinite(value))
        return Position(cursor);
    return std::clamp(value, low, high);
}

void AnalysisCursors::Set(Cursor cursor, double value) {
    const double clamped = Clamp(cursor, value);
    switch (cursor) {
    case Cursor::T1: m_positions.t1 = clamped; break;
    case Cursor::T2: m_positions.t2 = clamped; break;
    case Cursor::U1: m_positions.u1 = clamped; break;
    case Cursor::U2: m_positions.u2 = clamped; break;
    }
    m_active = cursor;
}

void AnalysisCursors::Move(int steps) {
    const bool time = m_active == Cursor::T1 || m_active == Cursor::T2;
    // One step is one sample interval for T1 or T2 and one count in volts for U1 or U2; 3 steps at
    // 1 µs, for example, move a time cursor 3 µs, still clamped to the record.
    const double step = time ? m_sampleInterval : m_voltsPerCount;
    Set(m_active, Position(m_active) + steps * step);
}

QString AnalysisViewName(AnalysisView view) {
    switch (view) {
    case AnalysisView::Subtract: return QStringLiteral("A−B");
    case AnalysisView::Add: return QStringLiteral("A+B");
    case AnalysisView::Multiply: return QStringLiteral("A×B");
    case AnalysisView::MinusReference: return QStringLiteral("A−Ref");
    case AnalysisView::Xy: return QStringLiteral("XY");
    }
    return {};
}

NamedTrace TraceOfSlot(const PanelState& state, int slot) {
    NamedTrace result;
    // Slots 0 .. kSlotCount − 1 are valid; the -1 of an unselected scope is refused here.
    if (slot < 0 || slot >= kSlotCount) {
        result.reason = QStringLiteral("no scope chosen");
        return result;
    }
    const auto index = static_cast<std::size_t>(slot);
    // The reference slot is named Ref; a scope without a signal name falls back to "Scope N",
    // counted from 1.
    QString name = slot == kReferenceSlot ? QStringLiteral("Ref") : state.SignalNames[index];
    if (name.isEmpty())
        name = QStringLiteral("Scope %1").arg(slot + 1);
    const ChannelRecord& record = state.Slots[index];
    if (!record.IsPresent()) {
        result.reason = slot == kReferenceSlot ? QStringLiteral("no reference record")
                                               : QStringLiteral("no record of %1").arg(name);
        return result;
    }
    std::string reason;
    // When no trace results, the reason from TraceOfRecord is shown prefixed with the name.
    result.trace = TraceOfRecord(record, name.toStdString(), &reason);
    if (!result.trace)
        result.reason = QStringLiteral("%1: %2").arg(name, QString::fromStdString(reason));
    return result;
}

ViewResult ComputeView(const PanelState& state, int a, int b, AnalysisView view) {
    ViewResult result;
    // A−Ref ignores b and pairs A with the reference slot.
    const int slotB = view == AnalysisView::MinusReference ? kReferenceSlot : b;
    const NamedTrace first = TraceOfSlot(state, a);
    const NamedTrace second = TraceOfSlot(state, slotB);
    if (!first.trace || !second.trace) {
        // When both slots fail, A's reason is the one shown.
        result.refusal = first.trace ? second.reason : first.reason;
        return result;
    }
    const QString nameA = QString::fromStdString(first.trace->name);
    const QString nameB = QString::fromStdString(second.trace->name);
    if (view == AnalysisView::Xy) {
        result.title = QStringLiteral("XY: %1 against %2").arg(nameB, nameA);
        result.xy = XyPoints(*first.trace, *second.trace);
        // An empty point list is reported as a length mismatch between the two traces.
        if (result.xy.empty())
            result.refusal = QStringLiteral("%1 and %2 differ in length").arg(nameA, nameB);
        return result;
    }
    // Subtract is the default and covers both A−B and A−Ref.
    MathOperation operation = MathOperation::Subtract;
    QString sign = QStringLiteral("−");
    if (view == AnalysisView::Add) {
        operation = MathOperation::Add;
        sign = QStringLiteral("+");
    } else if (view == AnalysisView::Multiply) {
        operation = MathOperation::Multiply;
        sign = QStringLiteral("×");
    }
    result.title = QStringLiteral("%1 %2 %3").arg(nameA, sign, nameB);
    MathResult math = ApplyMath(*first.trace, operation, *second.trace);
    result.trace = std::move(math.trace);
    if (!result.trace)
        result.refusal = QString::fromStdString(math.refusal);
    return result;
}

QString FormatAnalysisValue(double value, const QString& unit) {
    // An empty unit marks a fraction, shown in per cent: 0.253 gives "25.3 %".
    if (unit.isEmpty())
        return QString::asprintf("%.1f %%", value * 100.0);
    if (unit == QLatin1String("ratio"))
        return QString::asprintf("%.2f", value);
    if (unit == QLatin1String("dBV"))
        return QString::asprintf("%.1f dBV", value);
    // Every unit other than the three special cases goes through FormatValue with SI prefixes.
    return QString::fromStdString(FormatValue(value, unit.toStdString()));
}

std::vector<AnalysisRow> AnalysisTableRows(const AnalysisValues& values, const Spectrum& spectrum) {
    std::vector<AnalysisRow> rows;
    // The measurements plus the three spectrum rows.
    rows.reserve(kQuantityCount + 3);
    for (int i = 0; i < kQuantityCount; ++i) {
        const auto quantity = static_cast<Quantity>(i);
        const AnalysisValue& measured = values[static_cast<std::size_t>(i)];
        AnalysisRow row;
        row.key = FromStd(QuantityKey(quantity));
        row.label = QString::fromLatin1(kLabels[static_cast<std::size_t>(i)]);
        // Crest factor gets the "ratio" unit whatever QuantityUnit returns, so it is shown with
        // two decimals.
        row.unit = quantity == Quantity::Crest ? QStringLiteral("ratio") : FromStd(QuantityUnit(quantity));
        row.value = measured.value;
        // An absent value shows its reason, or "not measured" when the reason is empty.
        row.text = measured.value                  ? FormatAnalysisValue(*measured.value, row.unit)
                   : measured.absentReason.empty() ? QStringLiteral("not measured")
                                                   : QString::fromStdString(measured.absentReason);
        rows.push_back(std::move(row));
    }
    // A flat trace's spectrum lies on the floor everywhere: it has no peak.
    const bool peak = !spectrum.dbv.empty() && spectrum.peakDbv > kSpectrumFloorDbv;
    const QString noPeak = QStringLiteral("no AC component");
    rows.push_back({QStringLiteral("peak_Hz"), QStringLiteral("Spectrum peak"), QStringLiteral("Hz"),
                    peak ? std::optional<double>(spectrum.peakHz) : std::nullopt,
                    peak ? FormatAnalysisValue(spectrum.peakHz, QStringLiteral("Hz")) : noPeak});
    rows.push_back({QStringLiteral("peak_dBV"), QStringLiteral("Peak level"), QStringLiteral("dBV"),
                    peak ? std::optional<double>(spectrum.peakDbv) : std::nullopt,
                    peak ? FormatAnalysisValue(spectrum.peakDbv, QStringLiteral("dBV")) : noPeak});
    // THD without a peak reads "no AC component"; with a peak but no THD, the text says no
    // harmonic lies below Nyquist.
    rows.push_back({QStringLiteral("thd"), QStringLiteral("THD"), QString(), spectrum.thd,
                    spectrum.thd ? FormatAnalysisValue(*spectrum.thd, QString())
                    : peak       ? QStringLiteral("no harmonic below the Nyquist frequency")
                                 : noPeak});
    return rows;
}

QByteArray AnalysisTableCsv(const QString& recordName, const std::vector<AnalysisRow>& rows) {
    // Lines end in CRLF; the record name is quoted once and repeated on every line.
    QByteArray csv = "record,quantity,value,unit,absent\r\n";
    const QByteArray record = CsvField(recordName);
    for (const AnalysisRow& row : rows) {
        // Fractions and ratios carry no unit in the CSV, so their unit column stays empty.
        const QString unit = row.unit.isEmpty() || row.unit == QLatin1String("ratio") ? QString() : row.unit;
        csv += record + ',' + CsvField(row.key) + ',';
        if (row.value)
            csv += QByteArray::number(*row.value, 'g', 17);
        csv += ',' + CsvField(unit) + ',';
        // The absent column holds text only when the value column is empty.
        if (!row.value)
            csv += CsvField(row.text);
        csv += "\r\n";
    }
    return csv;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // A failed open, a short write or a failed commit all give false; without a commit, QSaveFile
    // leaves the existing file at path untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

FileDialogOptions AnalysisTableDialogOptions() {
    return {QStringLiteral("Analysis Table Save"), QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"),
            QStringLiteral("analysis"), {}};
}

FileDialogOptions AnalysisViewsDialogOptions() {
    return {QStringLiteral("Analysis Views Save"), QStringLiteral("PNG images (*.png);;SVG drawings (*.svg)"),
            QStringLiteral("png"), QStringLiteral("analysis"), {}};
}

std::optional<QString> AskSavePathWith(FilePrompts& files, FileDialogOptions& options) {
    // The dialog may change saveDialog, for example its last path, so that state is copied back
    // into options before files' own settings are restored.
    const FileDialogOptions own = files.saveDialog;
    files.saveDialog = options;
    const std::optional<QString> path = files.AskSavePath();
    options = files.saveDialog;
    files.saveDialog = own;
    return path;
}

AxisScale ChooseAxisScale(double largestMagnitude) {
    const double m = std::abs(largestMagnitude);
    // Zero, non-finite values and magnitudes from 1 up to below 1000 get factor 1 and no prefix.
    if (!std::isfinite(m) || m == 0.0 || (m >= 1.0 && m < 1e3))
        return {};
    if (m >= 1e6)
        return {1e-6, QStringLiteral("M")};
    if (m >= 1e3)
        return {1e-3, QStringLiteral("k")};
    // For example, 0.004 reads as 4 with factor 1e3 and prefix "m"; anything below 1e-6 falls to
    // nano, the smallest prefix used.
    if (m >= 1e-3)
        return {1e3, QStringLiteral("m")};
    if (m >= 1e-6)
        return {1e6, QStringLiteral("µ")};
    return {1e9, QStringLiteral("n")};
}

// Builds the rows from empty values, so the table has all its rows before the first Update.
AnalysisModel::AnalysisModel() { m_rows = AnalysisTableRows(m_values, m_spectrum); }

void AnalysisModel::Update(const PanelState& state) {
    // Only a scope address counts as A; anything else becomes -1.
    m_address = state.SelectedChannel >= 0 && state.SelectedChannel < kAddressCount ? state.SelectedChannel : -1;
    NamedTrace named = TraceOfSlot(state, m_address);
    m_trace = std::move(named.trace);
    // -1 gets its own reason in place of TraceOfSlot's.
    m_reason = m_address < 0 ? QStringLiteral("no scope selected") : named.reason;

    // A chosen B outside the scope addresses falls back to the first other scope holding a record,
    // or -1 when there is none.
    m_bUsed = m_addressB;
    if (m_bUsed < 0 || m_bUsed >= kAddressCount) {
        m_bUsed = -1;
        for (int address = 0; address < kAddressCount && m_bUsed < 0; ++address)
            if (address != m_address && state.Slots[static_cast<std::size_t>(address)].IsPresent())
                m_bUsed = address;
    }
    // Without trace A, the second view is not computed and carries A's reason as its refusal.
    m_secondView = m_trace ? ComputeView(state, m_address, m_bUsed, m_view) : ViewResult{{}, {}, {}, m_reason};

    if (!m_trace) {
        m_values = {};
        for (AnalysisValue& value : m_values)
            value.absentReason = m_reason.toStdString();
        m_spectrum = Spectrum{};
        m_spectrum.window = m_window;
        m_rows = AnalysisTableRows(m_values, m_spectrum);
        // The rows after the measurements are the spectrum rows; they lose their values and show
        // the reason as well.
        for (std::size_t i = kQuantityCount; i < m_rows.size(); ++i) {
            m_rows[i].value.reset();
            m_rows[i].text = m_reason;
        }
        return;
    }
    m_values = MeasureTrace(*m_trace);
    m_spectrum = SpectrumOf(*m_trace, m_window);
    m_rows = AnalysisTableRows(m_values, m_spectrum);

    const std::vector<double>& volts = m_trace->volts;
    double low = 0.0;
    double high = 0.0;
    if (!volts.empty()) {
        const auto [minIt, maxIt] = std::minmax_element(volts.begin(), volts.end());
        low = *minIt;
        high = *maxIt;
    }
    // The range is at least eight counts tall, so a flat trace still gets a visible range; 0.6 of
    // the span on each side adds a 10 % margin, so low 0 and high 1 give −0.1 .. 1.1.
    const double span = std::max(high - low, 8.0 * m_trace->voltsPerCount);
    const double middle = (low + high) / 2.0;
    m_voltRange = {middle - span * 0.6, middle + span * 0.6};
    // n samples span n − 1 intervals, so 500 samples at 1 µs give 499 µs.
    const double duration = volts.size() > 1 ? m_trace->sampleInterval * static_cast<double>(volts.size() - 1) : 0.0;
    // Read before Fit, which sets the fitted flag.
    const bool first = !m_cursors.Fitted();
    m_cursors.Fit(duration, m_trace->sampleInterval, m_voltRange.first, m_voltRange.second, m_trace->voltsPerCount);
    if (first) {
        // On the first trace, the voltage cursors go to the trace's own minimum and maximum rather
        // than the padded range, and T1 is made active again because Set changed the active
        // cursor.
        m_cursors.Set(Cursor::U1, low);
        m_cursors.Set(Cursor::U2, high);
        m_cursors.SetActive(Cursor::T1);
    }
}

QByteArray AnalysisModel::TableCsv() const {
    // Without a trace, the record column is empty.
    return AnalysisTableCsv(m_trace ? QString::fromStdString(m_trace->name) : QString(), m_rows);
}
