#pragma once

#include <QString>

// An error text as the error box shows it: with a full stop added when it has none.
QString WithFullStop(const QString& text);
