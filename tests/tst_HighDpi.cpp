// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/Colours.h"
#include "display/DeviceScale.h"
#include "testing/WindowFakes.h"
#include "window/BitBtn.h"
#include "window/ImageBox.h"
#include "window/Oscpnl.h"
#include "window/Pictures.h"
#include "window/SpeedButton.h"

#include <QApplication>
#include <QSet>
#include <QTest>
#include <QWindow>

// The window on a screen of QT_SCALE_FACTOR device pixels per window pixel: CTest runs this suite
// without it and with the factors 2 and 1.5.

namespace {

struct WindowFixture {
    WindowFixture() : port(false), session(port), form(session, prompts, files, {QStringLiteral("zorvel-panel")}) {
        // Slot 0 flat at 100 counts (window row 160); slot 2 a ramp that stays below it.
        ChannelRecord& flat = form.State().Slots[0];
        flat.SetTimeBase(10);
        flat.SetInputRange(3);
        flat.SetZeroPosition(30);
        flat.SetHorizontalScale(64);
        ChannelRecord& ramp = form.State().Slots[2];
        ramp = flat;
        ramp.SetHorizontalScale(128);
        for (std::size_t i = 0; i < kSampleCount; ++i) {
            flat.Samples()[i] = 100;
            ramp.Samples()[i] = static_cast<std::uint8_t>(20 + i / 8);
        }
    }

    // The window as the screen shows it, in device pixels.
    QImage Shown() {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return {};
        form.Host().DrawScreen();
        QApplication::processEvents();
        return form.Grab();
    }

    FakeSerialPort port;
    RecordingPrompts prompts;
    ScriptedFilePrompts files;
    PollSession session;
    TFormLcdOSC form;
};

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

QString Where(const QImage& image, int x, int y) {
    return QStringLiteral("%1 at %2, %3").arg(QColor(At(image, x, y)).name()).arg(x).arg(y);
}

// The scope screen with its edges, in window pixels; no control covers it.
const QRect kScreen(33, 5, 382, 256);

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT

private:
    double m_ratio = 1.0;

    // Adds the row only when the suite runs at its ratio.
    QTestData* Row(double ratio, const char* name) {
        return ratio == m_ratio ? &QTest::newRow(name) : nullptr;
    }

private slots:
    void initTestCase() {
        m_ratio = qApp->devicePixelRatio();
        QVERIFY2(m_ratio == 1.0 || m_ratio == 1.5 || m_ratio == 2.0, qPrintable(QString::number(m_ratio)));
    }

    void grabbedScreenPixels_data() {
        QTest::addColumn<QPoint>("gridDot");  // device pixel where the first vertical grid line starts
        QTest::addColumn<int>("traceColumn"); // device column of window column 200
        QTest::addColumn<int>("traceRow");    // first device row of window row 160
        QTest::addColumn<int>("pen");         // device pixels across a line
        if (QTestData* row = Row(1.0, "1"))
            *row << QPoint(81, 7) << 200 << 160 << 1;
        if (QTestData* row = Row(1.5, "1.5"))
            *row << QPoint(121, 10) << 300 << 240 << 2;
        if (QTestData* row = Row(2.0, "2"))
            *row << QPoint(162, 14) << 400 << 320 << 2;
    }

    // Known pixels of the grid and of the flat trace in the window as grabbed.
    void grabbedScreenPixels() {
        QFETCH(QPoint, gridDot);
        QFETCH(int, traceColumn);
        QFETCH(int, traceRow);
        QFETCH(int, pen);
        WindowFixture fixture;
        const QImage shown = fixture.Shown();
        QCOMPARE(shown.devicePixelRatio(), m_ratio);
        QCOMPARE(shown.size(), (QSizeF(549, 294) * m_ratio).toSize());
        const QRgb infoBk = fixture.form.palette().color(QPalette::ToolTipBase).rgb() | 0xFF000000u;

        for (int k = 0; k < pen; ++k) {
            QCOMPARE(At(shown, gridDot.x() + k, gridDot.y()), Colours::Silver);
            QCOMPARE(At(shown, gridDot.x(), gridDot.y() + k), Colours::Silver);
            QCOMPARE(At(shown, traceColumn, traceRow + k), Colours::Red);
        }
        QCOMPARE(At(shown, gridDot.x() - 1, gridDot.y()), infoBk);
        QCOMPARE(At(shown, gridDot.x() + pen, gridDot.y()), infoBk);
        QCOMPARE(At(shown, gridDot.x(), gridDot.y() + pen), infoBk);
        QCOMPARE(At(shown, traceColumn, traceRow - 1), infoBk);
        QCOMPARE(At(shown, traceColumn, traceRow + pen), infoBk);
    }

    // At a whole ratio every pixel of the screen is a block of the window's 1x picture; at 1.5 the
    // screen holds only the colours it is drawn in: nothing is smoothed.
    void screenIsCrisp() {
        WindowFixture fixture;
        const QImage shown = fixture.Shown();
        const QImage oneX = fixture.form.ScreenBuffer();
        if (const std::optional<int> whole = WholeRatio(m_ratio)) {
            for (int y = kScreen.top(); y <= kScreen.bottom(); ++y)
                for (int x = kScreen.left(); x <= kScreen.right(); ++x)
                    for (int dy = 0; dy < *whole; ++dy)
                        for (int dx = 0; dx < *whole; ++dx)
                            QVERIFY2(At(shown, *whole * x + dx, *whole * y + dy) == At(oneX, x, y),
                                     qPrintable(Where(shown, *whole * x + dx, *whole * y + dy)));
            return;
        }
        const QPalette& palette = fixture.form.palette();
        const QSet<QRgb> drawn = {palette.color(QPalette::ToolTipBase).rgb() | 0xFF000000u,
                                  palette.color(QPalette::Button).rgb() | 0xFF000000u,
                                  Colours::White, Colours::Gray, Colours::Silver, Colours::Red,
                                  Colours::Green};
        const int right = DevicePixel(kScreen.right() + 1, m_ratio);
        const int bottom = DevicePixel(kScreen.bottom() + 1, m_ratio);
        for (int y = DevicePixel(kScreen.top(), m_ratio); y < bottom; ++y)
            for (int x = DevicePixel(kScreen.left(), m_ratio); x < right; ++x)
                QVERIFY2(drawn.contains(At(shown, x, y)), qPrintable(Where(shown, x, y)));
    }

    // The key glyphs come from icons that hold them spread over whole device pixels.
    void glyphsAtTheWindowsRatio() {
        WindowFixture fixture;
        fixture.Shown();
        const QPixmap pixmap = fixture.form.findChild<BitBtn*>(QStringLiteral("BitBtn1"))->icon().pixmap(QSize(16, 16), fixture.form.devicePixelRatioF());
        QCOMPARE(pixmap.devicePixelRatio(), m_ratio);
        const QImage expected = ScalePicture(HandGlyph(HandDirection::Left), m_ratio);
        QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
                 expected.convertToFormat(QImage::Format_ARGB32));
    }

    // The pause glyph as painted on the stop button: at a whole ratio each of its pixels a block.
    void pauseGlyphPaintedInBlocks() {
        const std::optional<int> whole = WholeRatio(m_ratio);
        if (!whole)
            QSKIP("blocks are whole only at whole ratios");
        WindowFixture fixture;
        const QImage shown = fixture.Shown();
        const QImage glyph = PauseGlyph();
        // The 41 x 20 button at (5, 161) of the side panel at (419, 0) centres the glyph.
        const QPoint origin(419 + 5 + (41 - 16) / 2, 161 + (20 - 16) / 2);
        int compared = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (qAlpha(glyph.pixel(x, y)) != 255)
                    continue;
                ++compared;
                for (int d = 0; d < *whole * *whole; ++d) {
                    const int px = *whole * (origin.x() + x) + d % *whole;
                    const int py = *whole * (origin.y() + y) + d / *whole;
                    QVERIFY2(At(shown, px, py) == (glyph.pixel(x, y) | 0xFF000000u), qPrintable(Where(shown, px, py)));
                }
            }
        QVERIFY(compared > 50);
    }

    void titleStripAtRatios_data() {
        QTest::addColumn<double>("ratio");
        for (double ratio : {1.25, 1.5, 1.75, 2.0, 3.0})
            QTest::addRow("%g", ratio) << ratio;
    }

    // Blocks of the 1x strip at whole ratios; drawn afresh at others, its lettering in the same box.
    void titleStripAtRatios() {
        QFETCH(double, ratio);
        const QImage oneX = TitleStripPicture();
        const QImage strip = TitleStripPicture(ratio);
        QCOMPARE(strip.devicePixelRatio(), ratio);
        QCOMPARE(strip.size(), QSize(DevicePixel(33, ratio), DevicePixel(291, ratio)));
        if (const std::optional<int> whole = WholeRatio(ratio)) {
            QImage blocks = ScaleBlocks(oneX, *whole);
            blocks.setDevicePixelRatio(ratio);
            QCOMPARE(strip.convertToFormat(QImage::Format_ARGB32), blocks);
            return;
        }
        QRect inked;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                if (qAlpha(strip.pixel(x, y)) != 0)
                    inked |= QRect(x, y, 1, 1);
        const QRect box(QPoint(DevicePixel(3, ratio), DevicePixel(4, ratio)),
                        QPoint(DevicePixel(26, ratio), DevicePixel(283, ratio)));
        QVERIFY2(box.contains(inked), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inked.x()).arg(inked.y())
                                                     .arg(inked.width()).arg(inked.height())));
        QVERIFY(inked.height() > 240 * ratio);
    }

    // The picture control paints the strip for the window's ratio.
    void titleStripShownAtTheWindowsRatio() {
        WindowFixture fixture;
        fixture.Shown();
        const QImage shown = fixture.form.findChild<ImageBox*>(QStringLiteral("Image1"))->Shown();
        QCOMPARE(shown.devicePixelRatio(), m_ratio);
        QCOMPARE(shown, TitleStripPicture(m_ratio));
        QCOMPARE(fixture.form.findChild<ImageBox*>(QStringLiteral("Image1"))->Picture(), TitleStripPicture());
    }
};

QTEST_MAIN(TestHighDpi)
#include "tst_HighDpi.moc"
