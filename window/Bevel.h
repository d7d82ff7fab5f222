// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>
#include <QRect>

class QPainter;

// The two-pixel 3D frame of a push button, raised or pressed in.
void DrawButtonFrame(QPainter& painter, const QRect& area, const QPalette& palette, bool sunken);

enum class BevelKind { None, Raised, Lowered };

// A one-pixel bevel along the edge of area: light top-left and dark bottom-right when raised.
void DrawBevel(QPainter& painter, const QRect& area, const QPalette& palette, BevelKind kind);
