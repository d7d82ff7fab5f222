// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

// The window's pictures, drawn in code. Glyphs are 16x16 with a transparent ground; each has a
// greyed companion for the disabled state made by DisabledGlyph.

enum class HandDirection { Left, Right, Up, Down };

// The title strip: POCKET DIGITAL SCOPE reading from the bottom to the top, 33 x 291 pixels,
// all lettering within x 3..25 and y 4..282, on a transparent ground. For a device pixel ratio
// other than 1 it is the same strip in device pixels (blocks at whole ratios, drawn afresh at
// others), carrying the ratio so that its size in window pixels stays 33 x 291.
QImage TitleStripPicture(double ratio = 1.0);

// A hand in yellow-and-white checks with a black outline and a black cuff with a cyan band,
// the index finger pointing the given way.
QImage HandGlyph(HandDirection direction);
// A smaller hand pointing right at a dashed vertical line whose middle dash is red.
QImage FuncGlyph();
// Two upright blue bars with black outlines.
QImage PauseGlyph();
// A green check mark.
QImage OkGlyph();

// The greyed image of a glyph: its darker pixels in the shadow colour over a white copy shifted
// one pixel down and right; the lighter pixels drop out.
QImage DisabledGlyph(const QImage& glyph);
