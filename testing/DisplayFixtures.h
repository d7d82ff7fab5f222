// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "display/Canvas.h"

#include <QColor>
#include <QList>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <functional>

// A present record with readable defaults: 1ms, 5V, flat trace at 128, markers mid-screen.
class RecordBuilder {
public:
    // Every sample starts at 128, so a default Build gives a flat trace.
    RecordBuilder()
    {
        m_record.SetTimeBase(10);
        m_record.SetInputRange(3);
        m_record.SetTriggerLevel(30);
        m_record.SetZeroPosition(30);
        m_record.SetHorizontalScale(64);
        Flat(128);
    }
    // Each setter returns the builder, so calls chain, as in
    // RecordBuilder().TimeBase(5).Flat(0).Build().
    RecordBuilder& TimeBase(int v) { m_record.SetTimeBase(Byte(v)); return *this; }
    RecordBuilder& InputRange(int v) { m_record.SetInputRange(Byte(v)); return *this; }
    RecordBuilder& TriggerLevel(int v) { m_record.SetTriggerLevel(Byte(v)); return *this; }
    RecordBuilder& ZeroPosition(int v) { m_record.SetZeroPosition(Byte(v)); return *this; }
    RecordBuilder& HorizontalScale(int v) { m_record.SetHorizontalScale(Byte(v)); return *this; }
    RecordBuilder& SyncMode(int v) { m_record.SetSyncMode(Byte(v)); return *this; }
    RecordBuilder& SyncFlags(int v) { m_record.SetSyncFlags(Byte(v)); return *this; }
    RecordBuilder& InputFlags(int v) { m_record.SetInputFlags(Byte(v)); return *this; }
    RecordBuilder& SelectFocus(int v) { m_record.SetSelectFocus(Byte(v)); return *this; }
    RecordBuilder& Flat(int v) { return Samples([v](int) { return v; }); }
    // valueOf is called once for each sample index from 0 to kSampleCount - 1, in order.
    RecordBuilder& Samples(const std::function<int(int)>& valueOf)
    {
        for (int i = 0; i < static_cast<int>(kSampleCount); ++i)
            m_record.Samples()[static_cast<std::size_t>(i)] = Byte(valueOf(i));
        return *this;
    }
    // Build and the conversion return a copy, so the builder can be changed further and built
    // again.
    ChannelRecord Build() const { return m_record; }
    operator ChannelRecord() const { return m_record; }

    // A record with MarkEmpty applied, independent of any builder's settings.
    static ChannelRecord Empty()
    {
        ChannelRecord record;
        record.MarkEmpty();
        return record;
    }

private:
    // Keeps the low eight bits: 300 becomes 44 and -1 becomes 255.
    static std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
    ChannelRecord m_record;
};

// One drawing call with the canvas state it was made in.
struct DrawCall {
    // x2 and y2 are set only for Rectangle, and text only for TextOut; other calls leave them at
    // their defaults.
    enum Kind { Rectangle, MoveTo, LineTo, TextOut };
    Kind kind = MoveTo;
    int x = 0;
    int y = 0;
    int x2 = 0;
    int y2 = 0;
    QString text;
    QRgb pen = 0;
    int penWidth = 1;
    PenStyle penStyle = PenStyle::Solid;
    QRgb brush = 0;
    QRgb fontColour = 0;
};

// A canvas that only records what it is asked to draw; TextHeight answers lineHeight.
class RecordingCanvas : public Canvas {
public:
    // TextHeight answers lineHeight for any text: 11 unless another value is given.
    explicit RecordingCanvas(int lineHeight = 11) : m_lineHeight(lineHeight) {}

    // Colours are kept as QColor::rgb(), which is always opaque, so tests compare against qRgb
    // values. The fields start at 0, which no opaque colour equals, until a setter is called.
    void SetBrushColor(QColor colour) override { m_brush = colour.rgb(); }
    void SetPenColor(QColor colour) override { m_pen = colour.rgb(); }
    void SetPenStyle(PenStyle style) override { m_penStyle = style; }
    void SetPenWidth(int width) override { m_penWidth = width; }
    // Font name and size are kept only as the latest values on the canvas, not copied into each
    // DrawCall.
    void SetFont(const QString& name, int points) override { fontName = name; fontPoints = points; }
    void SetFontColor(QColor colour) override { m_fontColour = colour.rgb(); }
    void Rectangle(int x1, int y1, int x2, int y2) override
    {
        DrawCall call = Make(DrawCall::Rectangle, x1, y1);
        call.x2 = x2;
        call.y2 = y2;
        calls.append(call);
    }
    void MoveTo(int x, int y) override { calls.append(Make(DrawCall::MoveTo, x, y)); }
    void LineTo(int x, int y) override { calls.append(Make(DrawCall::LineTo, x, y)); }
    void TextOut(int x, int y, const QString& text) override
    {
        DrawCall call = Make(DrawCall::TextOut, x, y);
        call.text = text;
        calls.append(call);
    }
    int TextHeight(const QString&) override { return m_lineHeight; }

    // The calls of one kind, in the order they were made.
    QList<DrawCall> Of(DrawCall::Kind kind) const
    {
        QList<DrawCall> found;
        for (const DrawCall& call : calls)
            if (call.kind == kind)
                found.append(call);
        return found;
    }
    // The line calls (MoveTo and LineTo) drawn with a pen of this colour, in order.
    QList<DrawCall> PathIn(QRgb colour) const
    {
        QList<DrawCall> found;
        for (const DrawCall& call : calls)
            if ((call.kind == DrawCall::MoveTo || call.kind == DrawCall::LineTo) && call.pen == colour)
                found.append(call);
        return found;
    }
    // The text calls at (x, y).
    QList<DrawCall> TextsAt(int x, int y) const
    {
        QList<DrawCall> found;
        for (const DrawCall& call : calls)
            if (call.kind == DrawCall::TextOut && call.x == x && call.y == y)
                found.append(call);
        return found;
    }

    // calls is public, so tests can read or clear it between drawings.
    QList<DrawCall> calls;
    QString fontName;
    int fontPoints = 0;

private:
    // Every recorded call is built here, so each carries the pen, brush and font colour set before
    // it.
    DrawCall Make(DrawCall::Kind kind, int x, int y) const
    {
        DrawCall call;
        call.kind = kind;
        call.x = x;
        call.y = y;
        call.pen = m_pen;
        call.penWidth = m_penWidth;
        call.penStyle = m_penStyle;
        call.brush = m_brush;
        call.fontColour = m_fontColour;
        return call;
    }

    int m_lineHeight;
    QRgb m_pen = 0;
    int m_penWidth = 1;
    PenStyle m_penStyle = PenStyle::Solid;
    QRgb m_brush = 0;
    QRgb m_fontColour = 0;
};
