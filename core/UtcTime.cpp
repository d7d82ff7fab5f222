// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UtcTime.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono;

// The days a year_month_day can name.
constexpr sys_days kFirstDay{year::min() / January / 1};
// Together with kFirstDay this bounds the years −32767..32767 that year_month_day can hold.
constexpr sys_days kLastDay{year::max() / December / 31};

// count decimal digits at at, nothing else (no sign, no space).
std::optional<unsigned> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // The length check before each call keeps at + count within text.
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // At most four digits are read, so value stays below 10000 and cannot overflow.
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
    // 2026-12-15T10:00:00Z or 2026-12-15T10:00:00.123Z
    if (text.size() != 20 && text.size() != 24)
        return std::nullopt;
    // Separators sit at fixed positions: "2026-12-15T10:00:00Z" has '-' at 4 and 7, 'T' at 10, ':'
    // at 13 and 16, and 'Z' last.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text.back() != 'Z')
        return std::nullopt;
    // The 24-character form needs '.' at 19 and three digits before the 'Z'.
    if (text.size() == 24 && text[19] != '.')
        return std::nullopt;
    const auto y = Digits(text, 0, 4);
    const auto mo = Digits(text, 5, 2);
    const auto d = Digits(text, 8, 2);
    const auto h = Digits(text, 11, 2);
    const auto mi = Digits(text, 14, 2);
    const auto s = Digits(text, 17, 2);
    // Without a fraction the milliseconds count as 0.
    const auto ms = text.size() == 24 ? Digits(text, 20, 3) : std::optional<unsigned>(0);
    if (!y || !mo || !d || !h || !mi || !s || !ms)
        return std::nullopt;
    // Four digits give years 0..9999; date.ok() rejects days such as 02-31 and months 00 or 13.
    const year_month_day date{year{static_cast<int>(*y)}, month{*mo}, day{*d}};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    // Adding durations to sys_days counts UTC milliseconds since 1970, so dates before 1970 give
    // negative results.
    const sys_time<milliseconds> moment = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + milliseconds{*ms};
    return moment.time_since_epoch().count();
}

std::string UtcTimeText(std::int64_t msSinceEpoch) {
    const sys_time<milliseconds> moment{milliseconds{msSinceEpoch}};
    // floor rather than a cast: −1 ms lands on 1969-12-31 and yields 23:59:59.999, not a negative
    // time of day.
    const sys_days midnight = floor<days>(moment);
    // Comparing days first keeps the conversion below within the years year_month_day can name.
    if (midnight < kFirstDay || midnight > kLastDay)
        return std::to_string(msSinceEpoch) + " ms since 1970";
    const year_month_day date{midnight};
    const hh_mm_ss<milliseconds> time{moment - midnight};
    std::array<char, 40> text{};
    // The longest text, "-32767-12-31T23:59:59.999Z", has 26 characters, well inside the
    // 40-character buffer.
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                     static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                                     static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                                     static_cast<int>(time.subseconds().count()));
    return std::string(text.data(), static_cast<std::size_t>(length));
}
