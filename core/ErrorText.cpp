// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ErrorText.h"

QString WithFullStop(const QString& text) {
    // Text that already ends in '.' comes back as is, so no stop doubles.
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}
