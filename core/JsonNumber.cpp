// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/JsonNumber.h"

#include <cmath>

QJsonValue JsonNumber(const std::optional<double>& value) {
    // NaN and the infinities become null, since JSON has no number text for them.
    return value && std::isfinite(*value) ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
