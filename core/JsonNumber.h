// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>

#include <optional>

// A measured value for the JSON of the page, the trend and the broker: the number, written by Qt's
// JSON writer as the shortest text that reads back as the same double; null where there is no
// value or it is not finite (the window shows "?" and the CSV leaves its field empty).
QJsonValue JsonNumber(const std::optional<double>& value);
