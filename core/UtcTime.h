// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Moments as the logs and the tools write them: ISO 8601 UTC, milliseconds since 1970-01-01.

// "2026-12-15T10:00:00.123Z" or "2026-12-15T10:00:00Z" as milliseconds since the epoch; nothing
// for any other text and for a date or time of day that does not exist (2026-02-31, 24:00:00,
// 23:60:00, a leap second).
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// A moment as "2026-12-15T10:00:00.123Z". One outside the years -32767..32767, which only a
// damaged file holds, is written as its milliseconds followed by " ms since 1970" instead.
std::string UtcTimeText(std::int64_t msSinceEpoch);
