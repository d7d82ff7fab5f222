// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// What the newest redraw gives the views that send the screen elsewhere: its state JSON and its
// screen PNG at a ratio of 1..4, each made the first time a view asks and at most once per redraw,
// so the page and the broker share one encoding.
class ScreenProducts {
public:
    virtual ~ScreenProducts() = default;
    virtual const QByteArray& StateJsonBytes() = 0;
    virtual const QByteArray& ScreenPng(int ratio) = 0;
};
