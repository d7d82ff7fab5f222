// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/MeasurementRow.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

std::string LabelText(std::optional<std::string_view> label) { return label ? std::string(*label) : std::string(); }

// Days since 1970-01-01 to year, month and day of the proleptic Gregorian calendar.
struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};
CivilDate CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<std::int64_t>(days - era * 146097);
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

std::string UtcTimeText(std::int64_t msSinceEpoch) {
    const std::int64_t seconds = FloorDiv(msSinceEpoch, 1000);
    const auto ms = static_cast<int>(msSinceEpoch - seconds * 1000);
    const std::int64_t days = FloorDiv(seconds, 86400);
    const auto secondOfDay = static_cast<int>(seconds - days * 86400);
    const CivilDate date = CivilFromDays(days);
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                     static_cast<long long>(date.year), date.month, date.day, secondOfDay / 3600,
                                     secondOfDay / 60 % 60, secondOfDay % 60, ms);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string CsvField(std::string_view text) {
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
    if (!value || !std::isfinite(*value))
        return {};
    std::array<char, 40> buffer{};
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
    for (const auto& value : {values.period, values.frequency, values.average, values.rms, values.peakToPeak})
        row += ',' + CsvNumber(value);
    row += '\n';
    return row;
}

std::string GapRow(std::int64_t msSinceEpoch) { return UtcTimeText(msSinceEpoch) + ",gap,,,,,,,,\n"; }
