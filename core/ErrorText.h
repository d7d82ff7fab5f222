// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// An error text as the error box shows it: with a full stop added when it has none.
QString WithFullStop(const QString& text);
