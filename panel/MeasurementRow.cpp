// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/MeasurementRow.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

// A missing label gives an empty field.
std::string LabelText(std::optional<std::string_view> label) { return label ? std::string(*label) : std::string(); }
} // namespace

std::string CsvField(std::string_view text) {
    // A field with none of the four characters is returned unquoted; a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvNumber(const std::optional<double>& value) {
    // A missing, NaN or infinite value gives an empty field.
    if (!value || !std::isfinite(*value))
        return {};
    std::array<char, 40> buffer{};
    // Seventeen significant digits in general format read back as the same double, and to_chars
    // does not depend on the locale.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *value,
                                      std::chars_format::general, 17);
    return std::string(buffer.data(), result.ptr);
}

std::string MeasurementRow(std::int64_t msSinceEpoch, int address, const QString& name, const ChannelRecord& record) {
    return MeasurementRow(msSinceEpoch, address, name, record, MeasureSignalValues(record));
}

std::string MeasurementRow(std::int64_t msSinceEpoch, int address, const QString& name, const ChannelRecord& record,
                           const MeasureValues& values) {
    std::string row = UtcTimeText(msSinceEpoch);
    row += ',' + std::to_string(address);
    row += ',' + CsvField(name.toUtf8().toStdString());
    row += ',' + LabelText(TimeBaseLabelOf(record.TimeBase()));
    row += ',' + LabelText(InputRangeLabelOf(record.InputRange()));
    // The five measurements follow the header's order: T, f, Uavg, Urms, Upp.
    for (const auto& value : {values.period, values.frequency, values.average, values.rms, values.peakToPeak})
        row += ',' + CsvNumber(value);
    row += '\n';
    return row;
}

// After the time and "gap" come eight empty fields, so the row has the header's ten columns.
std::string GapRow(std::int64_t msSinceEpoch) { return UtcTimeText(msSinceEpoch) + ",gap,,,,,,,,\n"; }
