// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/plot/TrendData.h"

#include "core/UtcTime.h"
#include "measure/MeasureSignal.h"
#include "panel/MeasurementRow.h"
#include "storage/FrameCapture.h"

#include <QFile>

#include <csv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// The three tables are indexed by TrendQuantity's value, so their order must stay Period,
// Frequency, Average, Rms, PeakToPeak.
constexpr std::array<std::string_view, kTrendQuantityCount> kColumns = {"T_s", "f_Hz", "Uavg_V", "Urms_V", "Upp_V"};
constexpr std::array<std::string_view, kTrendQuantityCount> kSymbols = {"T", "f", "Uavg", "Urms", "Upp"};
constexpr std::array<std::string_view, kTrendQuantityCount> kUnits = {"s", "Hz", "V", "V", "V"};

// A data row has ten fields: the time at 0, the address or "gap" at 1, the name at 2 and the five
// values at 5 to 9, in kColumns' order.
constexpr std::size_t kRowFields = 10;
constexpr std::size_t kFirstValueField = 5;
// A file names at most this many of its faulty lines; the rest are counted.
constexpr int kProblemsNamed = 20;
// A quoted field longer than this never ends: the file is damaged there.
constexpr std::size_t kLongestField = 1 << 20;
// The longest row a log can hold: a name of the most characters a signal file keeps, each up to
// three bytes of UTF-8, and the other nine fields. A longer line is skipped without being kept.
constexpr std::size_t kLongestLine = 3 * kMaxNameBytes + 1024;
constexpr std::size_t kNameField = 2;
// The moments a log's time can name, 0000-01-01 to 9999-12-31: a capture's time outside them is
// no time a clock gave.
constexpr std::int64_t kEarliestMs = -62167219200000;
constexpr std::int64_t kLatestMs = 253402300799999;
// The CSV is fed to libcsv in pieces of this size (1 MiB), so the memory used stays bounded
// however large the file.
constexpr qint64 kReadChunk = 1 << 20;

// Shortens a field for a message: at most its first 40 bytes, then "..." when it is longer, all in
// double quotes. A 50-byte field shows its first 40 bytes and the dots.
QString Quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(text.size(), kShown)));
    if (text.size() > kShown)
        shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// An empty field is a missing value: nullopt with bad left false, which AddValues turns into a
// break. Text that from_chars does not take whole, such as "1.5x", or a non-finite result sets
// bad, and the caller skips the row.
std::optional<double> ParseNumber(std::string_view text, bool& bad) {
    bad = false;
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        bad = true;
        return std::nullopt;
    }
    return value;
}

// The state of one CSV file while libcsv hands over its fields and rows.
class CsvRows {
public:
    // Binds to the TrendData the rows go into; the path starts each message.
    CsvRows(TrendData& data, const QString& path) : m_data(data), m_path(path) {}

    // libcsv calls these two with the pointer handed to csv_parse, which must be this object.
    static void Field(void* text, std::size_t size, void* self) {
        static_cast<CsvRows*>(self)->OnField(static_cast<const char*>(text), size);
    }
    static void Row(int end, void* self) { static_cast<CsvRows*>(self)->OnRow(end); }

    bool Stopped() const { return m_stopped; }
    qint64 Line() const { return m_line; }
    // Ends the reading of the file. Unusable makes ReadCsv return false; otherwise the rows
    // already read are kept.
    void Stop(const QString& text, bool unusable) {
        Report(text);
        m_stopped = true;
        m_unusable = unusable;
    }
    bool Unusable() const { return m_unusable; }
    bool HeaderSeen() const { return m_headerSeen; }
    // Call once the file is read: the problems beyond the named ones become one counting line.
    void Finish() {
        if (m_unnamed > 0)
            m_data.Problem(QStringLiteral("%1: %2 more faulty lines").arg(m_path).arg(m_unnamed), true);
    }

private:
    // Only the fields of a row that can be one are kept: a line of millions of fields, or of one
    // huge field, is counted and measured as it passes, never held.
    void OnField(const char* text, std::size_t size) {
        // Newlines inside quoted fields still advance the file's line count, so later messages
        // name the right line.
        m_newlines += std::count(text, text + size, '\n');
        m_rowBytes += size + 1;
        ++m_rowFields;
        // Past the tenth field or the longest line, a field is only counted and measured; OnRow
        // then skips the row by its count or its length.
        if (m_rowFields > kRowFields || m_rowBytes > kLongestLine)
            return;
        // The strings in m_fields are reused from row to row and grow only when a row keeps more
        // fields than any before it.
        if (m_count == m_fields.size())
            m_fields.emplace_back();
        m_fields[m_count].assign(text, size);
        ++m_count;
    }

    // Handles one finished row. The counters are reset first, so the next row starts at zero even
    // when this one is skipped or reading has stopped.
    void OnRow(int end) {
        const std::size_t kept = m_count;
        const std::size_t count = m_rowFields;
        const std::size_t bytes = m_rowBytes;
        m_count = m_rowFields = m_rowBytes = 0;
        const qint64 line = m_line;
        // The row's own starting line is taken first; the next row starts after this line and any
        // newlines inside its fields.
        m_line += 1 + m_newlines;
        m_newlines = 0;
        if (m_stopped)
            return;
        if (!m_headerSeen) {
            m_headerSeen = true;
            // A header with fields dropped by OnField is checked as an empty one, so it never
            // matches.
            CheckHeader(kept == count ? kept : 0);
            return;
        }
        // libcsv passes -1 when the last row of the file has no line end after it.
        if (end == -1) {
            Skip(line, QStringLiteral("cut short (the file ends inside it)"));
            return;
        }
        if (bytes > kLongestLine) {
            Skip(line, QStringLiteral("%1 bytes in %2 fields, more than a row can hold (%3 bytes)")
                           .arg(bytes - 1)
                           .arg(count)
                           .arg(kLongestLine));
            return;
        }
        if (count != kRowFields) {
            Skip(line, QStringLiteral("%1 fields where a row has %2").arg(count).arg(kRowFields));
            return;
        }
        // Each check below returns on its first failure, so a skipped row is named once, with its
        // first fault.
        const std::optional<std::int64_t> time = ParseUtcTime(m_fields[0]);
        if (!time) {
            Skip(line, QStringLiteral("%1 is not a UTC time such as 2026-12-15T10:00:00.123Z").arg(Quoted(m_fields[0])));
            return;
        }
        // A time earlier than the latest one seen is reported, but the row is still used.
        if (m_lastMs && *time < *m_lastMs)
            Report(QStringLiteral("line %1: its time %2 is earlier than the line before (%3); it is drawn at its time")
                       .arg(line)
                       .arg(QString::fromUtf8(m_fields[0].data(), static_cast<qsizetype>(m_fields[0].size())),
                            QString::fromStdString(UtcTimeText(*m_lastMs))));
        // The latest time is kept, so after the times 10, 20, 15 and 18, both 15 and 18 are
        // compared with 20.
        m_lastMs = std::max(m_lastMs.value_or(*time), *time);
        // A gap row needs only ten fields and a valid time; its other fields are not looked at.
        if (m_fields[1] == "gap") {
            m_data.AddGap(*time);
            return;
        }
        const std::string& address = m_fields[1];
        // The address must be a single digit from '0' to one below kAddressCount.
        if (address.size() != 1 || address[0] < '0' || address[0] >= '0' + kAddressCount) {
            Skip(line, QStringLiteral("address %1 is not 0..3 or gap").arg(Quoted(address)));
            return;
        }
        // Each value must be empty or a number; one bad value skips the whole row.
        std::array<std::optional<double>, kTrendQuantityCount> values;
        for (std::size_t q = 0; q < kTrendQuantityCount; ++q) {
            bool bad = false;
            values[q] = ParseNumber(m_fields[kFirstValueField + q], bad);
            if (bad) {
                Skip(line, QStringLiteral("%1 %2 is not a number").arg(QString::fromUtf8(kColumns[q].data()),
                                                                       Quoted(m_fields[kFirstValueField + q])));
                return;
            }
        }
        // A name longer than a signal file can give is no name the panel wrote; drawn in a
        // legend it would take minutes and gigabytes.
        if (m_fields[kNameField].size() > kMaxNameBytes) {
            // The byte count is a quick first test. A character takes at least one byte, so only a
            // name longer in bytes than kMaxNameBytes can be too long in characters, and only such
            // a name is decoded.
            const qsizetype characters = QString::fromUtf8(m_fields[kNameField].data(),
                                                           static_cast<qsizetype>(m_fields[kNameField].size())).size();
            if (characters > static_cast<qsizetype>(kMaxNameBytes)) {
                Skip(line, QStringLiteral("its name has %1 characters, more than a signal name can have (%2)")
                               .arg(characters)
                               .arg(kMaxNameBytes));
                return;
            }
        }
        const int index = address[0] - '0';
        auto& lastName = m_lastNames[static_cast<std::size_t>(index)];
        // Rows the filter leaves out set no name, so the name shown comes from the chosen rows
        // only.
        if (!m_data.Wanted(*time, index))
            return;
        // The name is decoded and stored only when it differs from the address's last one.
        if (lastName != m_fields[2]) {
            lastName = m_fields[2];
            m_data.SetName(index, QString::fromUtf8(lastName.data(), static_cast<qsizetype>(lastName.size())));
        }
        m_data.AddValues(*time, index, values);
    }

    // Joins the first count fields with commas and compares the result with kMeasurementHeader; a
    // mismatch stops reading and makes the file unusable.
    void CheckHeader(std::size_t count) {
        std::string header;
        for (std::size_t k = 0; k < count; ++k)
            header += (k > 0 ? "," : "") + m_fields[k];
        if (header != kMeasurementHeader)
            Stop(QStringLiteral("line 1 is not the header of a measurement log (%1) nor a frame capture file")
                     .arg(QLatin1String(kMeasurementHeader.data(), static_cast<qsizetype>(kMeasurementHeader.size()))),
                 true);
    }

    // A skipped row is reported with the line it starts on and the reason.
    void Skip(qint64 line, const QString& why) { Report(QStringLiteral("line %1: %2: skipped").arg(line).arg(why)); }

    // The first kProblemsNamed reports get a line each; later ones only mark the data as skipped
    // and are counted for Finish.
    void Report(const QString& text) {
        if (m_named < kProblemsNamed) {
            m_data.Problem(m_path + QStringLiteral(": ") + text, true);
            ++m_named;
        } else {
            m_data.Problem({}, true);
            ++m_unnamed;
        }
    }

    TrendData& m_data;
    QString m_path;
    std::vector<std::string> m_fields;
    std::size_t m_count = 0;     // the fields of the row kept in m_fields
    std::size_t m_rowFields = 0; // the fields of the row so far
    std::size_t m_rowBytes = 0;  // its length so far, a separator after each field
    // The newlines inside the fields of the row so far.
    qint64 m_newlines = 0;
    qint64 m_line = 1; // where the row being read starts
    // The latest time of the rows read, for the order check.
    std::optional<std::int64_t> m_lastMs;
    // The last name stored for each address, compared so SetName runs only on a change.
    std::array<std::string, kAddressCount> m_lastNames;
    int m_named = 0;
    qint64 m_unnamed = 0;
    bool m_headerSeen = false;
    bool m_stopped = false;
    bool m_unusable = false;
};

} // namespace

// at throws for a value outside the five quantities.
std::string_view QuantityColumn(TrendQuantity quantity) { return kColumns.at(static_cast<std::size_t>(quantity)); }
std::string_view QuantitySymbol(TrendQuantity quantity) { return kSymbols.at(static_cast<std::size_t>(quantity)); }
std::string_view QuantityUnit(TrendQuantity quantity) { return kUnits.at(static_cast<std::size_t>(quantity)); }

// A linear search of the column names; an unknown name gives nullopt.
std::optional<TrendQuantity> QuantityFromColumn(std::string_view column) {
    for (std::size_t q = 0; q < kTrendQuantityCount; ++q) {
        if (kColumns[q] == column)
            return static_cast<TrendQuantity>(q);
    }
    return std::nullopt;
}

// Every address gets one ColumnReducer per quantity, each with the same bucket count.
TrendData::TrendData(TrendFilter filter, std::size_t buckets) : m_filter(filter) {
    for (auto& scope : m_series)
        for (auto& series : scope)
            series = ColumnReducer(buckets);
}

const ColumnReducer& TrendData::Series(int address, TrendQuantity quantity) const {
    return m_series.at(static_cast<std::size_t>(address)).at(static_cast<std::size_t>(quantity));
}

// An empty text adds no line but still sets the flag; once set, the flag stays set.
void TrendData::Problem(const QString& text, bool skipped) {
    if (!text.isEmpty())
        m_problems << text;
    m_skipped = m_skipped || skipped;
}

// Both ends of the range are inclusive; an address outside the array throws from at.
bool TrendData::Wanted(std::int64_t timeMs, int address) const {
    return m_filter.addresses.at(static_cast<std::size_t>(address)) && (!m_filter.fromMs || timeMs >= *m_filter.fromMs) &&
           (!m_filter.toMs || timeMs <= *m_filter.toMs);
}

// The check is repeated here because ReadCapture calls this without checking first.
void TrendData::AddValues(std::int64_t timeMs, int address, const std::array<std::optional<double>, kTrendQuantityCount>& values) {
    if (!Wanted(timeMs, address))
        return;
    Cadence& cadence = m_cadence[static_cast<std::size_t>(address)];
    bool pause = false;
    // An interval is measured only for a later time; an equal or earlier time leaves the cadence
    // as it is.
    if (cadence.lastMs && timeMs > *cadence.lastMs) {
        const auto interval = static_cast<double>(timeMs - *cadence.lastMs);
        constexpr double kPauseCycles = 10;
        // A pause of more than ten usual intervals breaks the lines and is not averaged in. With
        // rows every 100 ms, a row 1200 ms later breaks them; one 150 ms later moves the interval
        // to 0.9·100 + 0.1·150 = 105 ms.
        if (cadence.intervalMs > 0 && interval > kPauseCycles * cadence.intervalMs)
            pause = true;
        else
            cadence.intervalMs = cadence.intervalMs > 0 ? 0.9 * cadence.intervalMs + 0.1 * interval : interval;
    }
    // The latest time is kept, so an out-of-order row does not move back the start of the next
    // interval.
    cadence.lastMs = std::max(cadence.lastMs.value_or(timeMs), timeMs);
    auto& scope = m_series[static_cast<std::size_t>(address)];
    for (std::size_t q = 0; q < kTrendQuantityCount; ++q) {
        // The break comes before the Add, so the new point starts a fresh line.
        if (pause)
            scope[q].Break();
        if (values[q])
            scope[q].Add(timeMs, *values[q]);
        else
            scope[q].Break(); // "?" on the screen: no point, and the line does not bridge it
    }
    // A row counts as a point even when all its values are missing.
    ++m_points;
}

void TrendData::AddGap(std::int64_t timeMs) {
    // A gap is filtered by time only, and it breaks every address, chosen or not.
    if ((m_filter.fromMs && timeMs < *m_filter.fromMs) || (m_filter.toMs && timeMs > *m_filter.toMs))
        return;
    for (std::size_t a = 0; a < m_series.size(); ++a) {
        for (auto& series : m_series[a])
            series.Break();
        // Clearing the last time means the next row measures no interval, so the gap is never
        // taken for a pause or averaged in; the usual interval is kept.
        m_cadence[a].lastMs.reset();
    }
}

// The file is opened here only to read its first bytes; the chosen reader opens it again.
bool TrendData::ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Problem(path + QStringLiteral(": ") + file.errorString(), true);
        return false;
    }
    const QByteArray start = file.read(static_cast<qint64>(kCaptureMagic.size()));
    file.close();
    if (HasCaptureMagic({reinterpret_cast<const std::uint8_t*>(start.constData()), static_cast<std::size_t>(start.size())}))
        return ReadCapture(path);
    return ReadCsv(path);
}

bool TrendData::ReadCsv(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Problem(path + QStringLiteral(": ") + file.errorString(), true);
        return false;
    }
    // Options 0 is libcsv's default, non-strict mode.
    csv_parser parser{};
    if (csv_init(&parser, 0) != 0) {
        Problem(path + QStringLiteral(": out of memory"), true);
        return false;
    }
    CsvRows rows(*this, path);
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        // A read error stops the file without making it unusable: the rows read so far stay.
        if (got < 0) {
            rows.Stop(QStringLiteral("cannot be read past byte %1: %2").arg(total).arg(file.errorString()), false);
            break;
        }
        if (got == 0)
            break;
        total += got;
        // csv_parse returns the number of bytes it took; fewer than it was given means it failed.
        if (csv_parse(&parser, chunk.constData(), static_cast<std::size_t>(got), CsvRows::Field, CsvRows::Row, &rows) !=
            static_cast<std::size_t>(got)) {
            rows.Stop(QStringLiteral("cannot be read: %1").arg(QString::fromLatin1(csv_strerror(csv_error(&parser)))), false);
            break;
        }
        // Stopped here means the header did not match, so the rest of the file is not read.
        if (rows.Stopped())
            break;
        // libcsv's buffer holds the field being built; one beyond 1 MiB is a quoted field that has
        // not ended.
        if (csv_get_buffer_size(&parser) > kLongestField) {
            rows.Stop(QStringLiteral("line %1: a quoted field runs on for more than 1 MiB; the rest of the file is "
                                     "not read")
                          .arg(rows.Line()),
                      false);
            break;
        }
    }
    // csv_fini hands over a last row that has no line end, unless reading was stopped.
    if (!rows.Stopped())
        csv_fini(&parser, CsvRows::Field, CsvRows::Row, &rows);
    csv_free(&parser);
    // A file of no bytes is unusable; no header is ever checked for it.
    if (total == 0) {
        Problem(path + QStringLiteral(": the file is empty"), true);
        return false;
    }
    rows.Finish();
    // True also when rows were skipped or the reading broke off partway.
    return !rows.Unusable();
}

bool TrendData::ReadCapture(const QString& path) {
    CaptureScanner capture;
    if (const FileResult opened = capture.Open(path); !opened.Ok()) {
        Problem(path + QStringLiteral(": ") + opened.error, true);
        return false;
    }
    const auto report = [&] {
        for (const QString& skipped : capture.TakeSkipped())
            Problem(path + QStringLiteral(": ") + skipped, true);
    };
    // reference counts frames of addresses beyond the scopes; impossible counts frames whose time
    // lies outside the years 0000 to 9999.
    std::size_t reference = 0;
    std::size_t impossible = 0;
    ChannelRecord record;
    while (const auto frame = capture.Next(&record)) {
        // The scanner's skipped stretches are drained after each frame, so the messages stay in
        // file order.
        report();
        if (frame->address >= kAddressCount) {
            ++reference;
            continue;
        }
        if (frame->timeMs < kEarliestMs || frame->timeMs > kLatestMs) {
            // Only the first kProblemsNamed such frames are named; the rest go into one line after
            // the loop.
            if (impossible++ < kProblemsNamed)
                Problem(QStringLiteral("%1: the record at offset %2 has the time %3 ms from 1970, outside the years "
                                       "0000 to 9999: skipped")
                            .arg(path)
                            .arg(frame->offset)
                            .arg(frame->timeMs),
                        true);
            continue;
        }
        // The values are passed in TrendQuantity order: period, frequency, average, rms,
        // peak-to-peak.
        const MeasureValues measured = MeasureSignalValues(record);
        AddValues(frame->timeMs, frame->address,
                  {measured.period, measured.frequency, measured.average, measured.rms, measured.peakToPeak});
    }
    report();
    if (impossible > kProblemsNamed)
        Problem(QStringLiteral("%1: %2 more records with times outside the years 0000 to 9999: skipped")
                    .arg(path)
                    .arg(impossible - kProblemsNamed),
                true);
    // Frames of the reference slot are no fault, so this line does not mark the data as skipped.
    if (reference > 0)
        Problem(QStringLiteral("%1: %2 records of the reference slot are not a scope's: left out").arg(path).arg(reference),
                false);
    // An opened capture file is usable even when it held no frames.
    return true;
}
