#include "app/BitBtn.h"
#include "app/ImageBox.h"
#include "app/Oscpnl.h"
#include "app/Panel.h"
#include "app/Pictures.h"
#include "app/SpeedButton.h"
#include "tests/WindowFakes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A window over a fake port that opens or refuses, with recorded error boxes.
struct WindowFixture {
    explicit WindowFixture(bool portOpens = false, QStringList arguments = {QStringLiteral("zorvel-panel")})
        : port(portOpens), form(port, prompts, arguments) {}

    template <typename T = QWidget>
    T* Control(const char* name) {
        T* control = form.findChild<T*>(QLatin1String(name));
        if (control == nullptr)
            qFatal("no control %s", name);
        return control;
    }
    QRect ClientGeometry(const QWidget* control) const {
        return QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
    }
    // Shows the window and waits until it holds the keyboard.
    bool ShowActive() {
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }
    // A press delivered to the window as the system would, so it lands on whatever is at point.
    void SystemPress(QPoint point, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(form.windowHandle(), button, {}, point);
        QTest::mouseRelease(form.windowHandle(), button, {}, point);
    }

    FakeSerialPort port;
    RecordingPrompts prompts;
    TFormLcdOSC form;
};

QString CaptionOf(QWidget* control) {
    if (auto* panel = qobject_cast<Panel*>(control))
        return panel->Caption();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    return {};
}

QStringList VisibleCaptions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* item : menu->actions())
        if (item->isVisible())
            captions << item->text();
    return captions;
}

} // namespace

class TestOscpnl : public QObject {
    Q_OBJECT

private slots:
    void controlGeometry_data();
    void controlGeometry();
    void windowFrame();
    void fonts();
    void initialState();
    void pollingTimerRunsOnlyAfterAnOpenPort();
    void addressButtonsKeepAtMostOneDown();
    void stopButtonToggles();
    void speedButtonsAndPanelsNeverTakeFocus();
    void focusOrder();
    void spaceAndEnterClickTheFocusedKey();
    void mousePressRouting_data();
    void mousePressRouting();
    void fileMenuShowsItemsOfPresentScopes();
    void menuTables();
    void menuClickLeavesTickAlone();
    void titleStripStaysInItsBox();
    void glyphsAreSixteenSquareWithGreyedImages();
};

void TestOscpnl::controlGeometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    const auto row = [](const char* name, QRect geometry, const char* caption = "") {
        QTest::newRow(name) << QString::fromLatin1(name) << geometry << QString::fromLatin1(caption);
    };
    row("Image1", {2, 4, 29, 286});
    row("BitBtn5", {33, 265, 60, 25}, "Func");
    row("BitBtn1", {101, 265, 30, 25});
    row("BitBtn2", {131, 265, 30, 25});
    row("BitBtn3", {161, 265, 30, 25});
    row("BitBtn4", {191, 265, 30, 25});
    row("BitBtn6", {231, 265, 50, 25}, "Select");
    row("SpeedButtonAddr0", {294, 265, 30, 25}, "0");
    row("SpeedButtonAddr1", {324, 265, 30, 25}, "1");
    row("SpeedButtonAddr2", {354, 265, 30, 25}, "2");
    row("SpeedButtonAddr3", {384, 265, 30, 25}, "3");
    row("Panel1", {419, 0, 130, 294});
    row("Panel2", {423, 5, 122, 60});
    row("PanelScale", {424, 6, 120, 18}, "Scale /DIV");
    row("PanelScaleTime", {424, 24, 59, 18});
    row("PanelScaleInput", {484, 24, 60, 18});
    row("SpeedButton5", {425, 42, 118, 22}, "AUTO scale");
    row("Panel3", {423, 69, 122, 20});
    row("PanelSynch", {424, 70, 29, 18}, "Syn");
    row("PanelSynchValue", {453, 70, 63, 18});
    row("SpeedButton1", {516, 71, 13, 16}, "+");
    row("SpeedButton2", {530, 71, 13, 16}, "-");
    row("Panel4", {423, 93, 122, 20});
    row("PanelInput", {424, 94, 29, 18}, "In");
    row("PanelInputValue", {453, 94, 63, 18});
    row("SpeedButton3", {516, 95, 13, 16}, "+");
    row("SpeedButton4", {530, 95, 13, 16}, "-");
    row("CheckBoxShowScales", {424, 120, 113, 17}, "Show Scales");
    row("CheckBoxShowMse", {424, 135, 113, 17}, "Show Mse");
    row("SpeedButtonStop", {424, 161, 41, 20});
    row("Panel5", {424, 186, 122, 20});
    row("Panel7", {425, 187, 39, 18}, "T");
    row("PanelPerioda", {465, 187, 80, 18});
    row("Panel6", {424, 207, 122, 20});
    row("Panel9", {425, 208, 39, 18}, "f");
    row("PanelFreq", {465, 208, 80, 18});
    row("Panel8", {424, 228, 122, 20});
    row("Panel11", {425, 229, 39, 18}, "Uavg");
    row("PanelUavg", {465, 229, 80, 18});
    row("Panel10", {424, 249, 122, 20});
    row("Panel13", {425, 250, 39, 18}, "Urms");
    row("PanelUrms", {465, 250, 80, 18});
    row("Panel14", {424, 270, 122, 20});
    row("Panel16", {425, 271, 39, 18}, "Upp");
    row("PanelUpp", {465, 271, 80, 18});
}

void TestOscpnl::controlGeometry() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    WindowFixture fixture;
    QWidget* control = fixture.Control(name.toLatin1().constData());
    QCOMPARE(fixture.ClientGeometry(control), geometry);
    QCOMPARE(CaptionOf(control), caption);
    QVERIFY(QRect(0, 0, 549, 294).contains(geometry));
}

void TestOscpnl::windowFrame() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    QCOMPARE(form.objectName(), QStringLiteral("FormLcdOSC"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Pocket digital scope ZORVEL 5Ms"));
    QCOMPARE(form.size(), QSize(549, 294));
    QCOMPARE(form.minimumSize(), QSize(549, 294));
    QCOMPARE(form.maximumSize(), QSize(549, 294));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.pos(), QPoint(166, 161));
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
}

void TestOscpnl::fonts() {
    // "Arial" must come out as its metric twin, or every caption shifts.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Arial"))).family(), QStringLiteral("Liberation Sans"));
    const QFontInfo cupertino(CupertinoFont(16));
    QCOMPARE(cupertino.family(), QString::fromLatin1(kCupertinoFallback));
    QVERIFY(cupertino.bold());

    WindowFixture fixture;
    const QFont scale = fixture.Control("PanelScale")->font();
    QCOMPARE(scale.pixelSize(), 13);
    QVERIFY(scale.bold());
    QCOMPARE(QFontInfo(fixture.Control("PanelScaleTime")->font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(fixture.Control("SpeedButtonAddr2")->font().pixelSize(), 16);
}

void TestOscpnl::initialState() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    for (int address = 0; address < kAddressCount; ++address) {
        SpeedButton* button = form.SpeedButtonAddr[address];
        QVERIFY(!button->isEnabled());
        QVERIFY(!button->Down());
        QCOMPARE(TagOf(button), address);
    }
    QVERIFY(!form.SpeedButtonStop->Down());
    QVERIFY(!form.CheckBoxShowScales->isChecked());
    QVERIFY(!form.CheckBoxShowMse->isChecked());
    for (Panel* panel : {form.PanelScaleTime, form.PanelScaleInput, form.PanelSynchValue, form.PanelInputValue,
                         form.PanelPerioda, form.PanelFreq, form.PanelUavg, form.PanelUrms, form.PanelUpp})
        QVERIFY2(panel->Caption().isEmpty(), qPrintable(panel->objectName()));
    QVERIFY(form.TimerSetMse->isActive());
    QCOMPARE(form.TimerSetMse->interval(), 1000);
    QCOMPARE(form.Timer->interval(), 25);
    QCOMPARE(form.Timer->timerType(), Qt::PreciseTimer);
    QCOMPARE(form.TimerTag(), 0);
    QCOMPARE(form.State().SelectedChannel, 0);
    QCOMPARE(form.State().PendingCommand, -1);
}

void TestOscpnl::pollingTimerRunsOnlyAfterAnOpenPort() {
    WindowFixture refused(false, {QStringLiteral("zorvel-panel"), QStringLiteral("/COM3")});
    QVERIFY(!refused.form.TimerEnabled());
    QCOMPARE(refused.port.Port(), QStringLiteral("COM3"));
    QCOMPARE(refused.prompts.errors.size(), 1);
    QVERIFY(refused.prompts.errors[0].startsWith(QStringLiteral("Error|Nelze otevřít komunikační zásuvku COM3 !")));

    WindowFixture opened(true);
    QVERIFY(opened.form.TimerEnabled());
    QCOMPARE(opened.form.TimerInterval(), 25);
    QVERIFY(opened.prompts.errors.isEmpty());
    QVERIFY(opened.port.sent.empty());
}

void TestOscpnl::addressButtonsKeepAtMostOneDown() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    for (SpeedButton* button : form.SpeedButtonAddr)
        button->setEnabled(true);
    const auto downButtons = [&] {
        QList<int> down;
        for (int address = 0; address < kAddressCount; ++address)
            if (form.SpeedButtonAddr[address]->Down())
                down << address;
        return down;
    };
    QSignalSpy clicks(form.SpeedButtonAddr[1], &QAbstractButton::clicked);
    QTest::mouseClick(form.SpeedButtonAddr[1], Qt::LeftButton);
    QCOMPARE(downButtons(), QList<int>{1});
    QTest::mouseClick(form.SpeedButtonAddr[3], Qt::LeftButton);
    QCOMPARE(downButtons(), QList<int>{3});
    QTest::mouseClick(form.SpeedButtonAddr[3], Qt::LeftButton);
    QCOMPARE(downButtons(), QList<int>{});
    form.SpeedButtonAddr[2]->SetDown(true);
    form.SpeedButtonAddr[0]->SetDown(true);
    QCOMPARE(downButtons(), QList<int>{0});
    QCOMPARE(clicks.size(), 1);
    QVERIFY(!form.SpeedButtonStop->Down());
}

void TestOscpnl::stopButtonToggles() {
    WindowFixture fixture;
    SpeedButton* stop = fixture.form.SpeedButtonStop;
    fixture.form.SpeedButtonAddr[0]->setEnabled(true);
    fixture.form.SpeedButtonAddr[0]->SetDown(true);
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(stop->Down());
    QVERIFY(fixture.form.SpeedButtonAddr[0]->Down());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!stop->Down());
}

void TestOscpnl::speedButtonsAndPanelsNeverTakeFocus() {
    WindowFixture fixture;
    QVERIFY(fixture.ShowActive());
    QCOMPARE(QApplication::focusWidget(), fixture.form.BitBtn1);
    fixture.form.SpeedButtonAddr[0]->setEnabled(true);
    for (const char* name : {"SpeedButton5", "SpeedButtonStop", "SpeedButtonAddr0", "PanelScaleTime", "Image1"}) {
        QWidget* control = fixture.Control(name);
        QCOMPARE(control->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), fixture.form.BitBtn1);
    }
    for (QMenu* menu : fixture.form.findChildren<QMenu*>())
        menu->close();
}

void TestOscpnl::focusOrder() {
    WindowFixture fixture;
    QVERIFY(fixture.ShowActive());
    const QStringList expected = {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5",
                                  "BitBtn6", "CheckBoxShowScales", "CheckBoxShowMse", "BitBtn1"};
    QStringList visited = {QApplication::focusWidget()->objectName()};
    for (int step = 1; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

void TestOscpnl::spaceAndEnterClickTheFocusedKey() {
    WindowFixture fixture;
    QVERIFY(fixture.ShowActive());
    QSignalSpy clicks(fixture.form.BitBtn1, &QAbstractButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(clicks.size(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(clicks.size(), 2);
}

void TestOscpnl::mousePressRouting_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("opensFileMenu");
    QTest::newRow("scope screen, left") << QPoint(200, 100) << int(Qt::LeftButton) << true;
    QTest::newRow("scope screen, right") << QPoint(50, 20) << int(Qt::RightButton) << true;
    QTest::newRow("scope screen, middle") << QPoint(300, 200) << int(Qt::MiddleButton) << true;
    QTest::newRow("gap in the key row") << QPoint(97, 270) << int(Qt::LeftButton) << true;
    QTest::newRow("disabled address button 2") << QPoint(360, 270) << int(Qt::LeftButton) << true;
    QTest::newRow("enabled address button 1") << QPoint(330, 270) << int(Qt::LeftButton) << false;
    QTest::newRow("enabled address button 1, right") << QPoint(330, 270) << int(Qt::RightButton) << false;
    QTest::newRow("picture strip") << QPoint(10, 100) << int(Qt::LeftButton) << false;
    QTest::newRow("key edge") << QPoint(101, 265) << int(Qt::LeftButton) << false;
    QTest::newRow("key, right") << QPoint(110, 275) << int(Qt::RightButton) << false;
    QTest::newRow("side panel") << QPoint(421, 2) << int(Qt::LeftButton) << false;
    QTest::newRow("check box text end") << QPoint(530, 125) << int(Qt::RightButton) << false;
    QTest::newRow("value panel") << QPoint(500, 200) << int(Qt::LeftButton) << false;
}

void TestOscpnl::mousePressRouting() {
    QFETCH(QPoint, point);
    QFETCH(int, button);
    QFETCH(bool, opensFileMenu);
    WindowFixture fixture;
    fixture.form.SpeedButtonAddr[1]->setEnabled(true);
    QVERIFY(fixture.ShowActive());
    fixture.SystemPress(point, static_cast<Qt::MouseButton>(button));
    QMenu* menu = fixture.form.PopupMenuFile;
    QCOMPARE(menu->isVisible(), opensFileMenu);
    if (opensFileMenu)
        QCOMPARE(menu->pos(), fixture.form.frameGeometry().topLeft() + point + QPoint(0, 20));
    menu->close();
}

void TestOscpnl::fileMenuShowsItemsOfPresentScopes() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    const QStringList always = {"Save All Signals", "Load Signal", "Load All Siglans",
                                "Clear", "Edit Signal names", "Print"};
    form.FormMouseDown(Qt::LeftButton, 10, 10);
    QCOMPARE(VisibleCaptions(form.PopupMenuFile), always);
    form.PopupMenuFile->close();

    form.SpeedButtonAddr[0]->setEnabled(true);
    form.SpeedButtonAddr[2]->setEnabled(true);
    form.FormMouseDown(Qt::RightButton, 10, 10);
    QCOMPARE(VisibleCaptions(form.PopupMenuFile),
             QStringList({"Mem Signal 0", "Mem Signal 2", "Save Signal 0", "Save Signal 2"}) + always);
    form.PopupMenuFile->close();

    form.SpeedButtonAddr[2]->setEnabled(false);
    form.FormMouseDown(Qt::LeftButton, 10, 10);
    QCOMPARE(VisibleCaptions(form.PopupMenuFile), QStringList({"Mem Signal 0", "Save Signal 0"}) + always);
    form.PopupMenuFile->close();
}

void TestOscpnl::menuTables() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    const QStringList times = {"500ns", "1us",  "2.5us", "5us",  "10us",  "25us",  "50us", "100us",
                               "250us", "500us", "1ms",  "2.5ms", "5ms",  "10ms",  "25ms",  "50ms",
                               "100ms", "250ms", "500ms", "1s",   "2.5s", "5s",    "10s",   "25s"};
    const QList<QAction*> timeItems = form.PopupMenuScaleTime->actions();
    QCOMPARE(timeItems.size(), 24);
    for (int tag = 0; tag < 24; ++tag) {
        QCOMPARE(timeItems[tag]->objectName(), QStringLiteral("MenuScaleTime%1").arg(tag));
        QCOMPARE(timeItems[tag]->text(), times[tag]);
        QCOMPARE(TagOf(timeItems[tag]), tag);
        QCOMPARE(timeItems[tag]->property("OnClick").toString(),
                 tag == 0 ? QString() : QStringLiteral("MenuScaleTimeClick"));
    }

    const QStringList ranges = {"150V", "50V", "15V", "5V", "1.5V", "0.5V", "150mV", "50mV", "15mV", "5mV"};
    const QList<QAction*> rangeItems = form.PopupMenuScaleInput->actions();
    QCOMPARE(rangeItems.size(), 10);
    for (int tag = 0; tag < 10; ++tag) {
        QCOMPARE(rangeItems[tag]->objectName(), QStringLiteral("MenuScaleInput%1").arg(tag));
        QCOMPARE(rangeItems[tag]->text(), ranges[tag]);
        QCOMPARE(TagOf(rangeItems[tag]), tag);
    }

    QStringList syn;
    for (const QAction* item : form.PopupMenuSyn->actions())
        syn << QStringLiteral("%1 %2 %3").arg(item->objectName()).arg(TagOf(item)).arg(item->text());
    QCOMPARE(syn, QStringList({"MenuItemSyn0 0 OFF", "MenuItemSyn1F 1 AUTO fall edge", "MenuItemSyn1R 17 AUTO rise edge",
                               "MenuItemSyn2F 2 NORM fall edge", "MenuItemSyn2R 18 NORM rise edge",
                               "MenuItemSyn3F 3 EXT fall edge", "MenuItemSyn3R 19 EXT rise edge"}));

    QStringList file;
    for (const QAction* item : form.PopupMenuFile->actions())
        file << QStringLiteral("%1 %2 %3").arg(item->objectName()).arg(TagOf(item)).arg(
            item->property("OnClick").toString());
    QCOMPARE(file, QStringList({"MenuMemSignal0 0 MenuMemSignalClick", "MenuMemSignal1 1 MenuMemSignalClick",
                                "MenuMemSignal2 2 MenuMemSignalClick", "MenuMemSignal3 3 MenuMemSignalClick",
                                "MenuSaveSignal0 0 MenuSaveSignalClick", "MenuSaveSignal1 1 MenuSaveSignalClick",
                                "MenuSaveSignal2 2 MenuSaveSignalClick", "MenuSaveSignal3 3 MenuSaveSignalClick",
                                "MenuSaveSignalAll -1 MenuSaveSignalClick", "MenuLoadSignal 0 MenuLoadSignalClick",
                                "MenuLoadSignalAll -1 MenuLoadSignalAllClick", "MenuClearSignal 0 MenuClearSignalClick",
                                "MenuEditNames 0 MenuEditNamesClick", "Print1 0 Print1Click"}));

    for (QMenu* menu : {form.PopupMenuScaleTime, form.PopupMenuScaleInput, form.PopupMenuSyn, form.PopupMenuFile})
        for (const QAction* item : menu->actions()) {
            QVERIFY(item->isVisible());
            QVERIFY(item->isCheckable());
            QVERIFY(!item->isChecked());
            QVERIFY(item->shortcut().isEmpty());
            QVERIFY(!item->isSeparator());
        }
}

void TestOscpnl::menuClickLeavesTickAlone() {
    WindowFixture fixture;
    QAction* item = fixture.form.PopupMenuScaleInput->actions().at(3);
    item->trigger();
    QVERIFY(!item->isChecked());
    item->setChecked(true);
    item->trigger();
    QVERIFY(item->isChecked());
}

void TestOscpnl::titleStripStaysInItsBox() {
    const QImage strip = TitleStripPicture();
    QCOMPARE(strip.size(), QSize(33, 291));
    QRect inked;
    int white = 0;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) {
            const QRgb pixel = strip.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            inked |= QRect(x, y, 1, 1);
            if (qAlpha(pixel) == 255 && qGray(pixel) >= 240)
                ++white;
        }
    QVERIFY2(QRect(3, 4, 23, 279).contains(inked), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inked.x()).arg(
                                                       inked.y()).arg(inked.width()).arg(inked.height())));
    // The words fill most of the strip's length and the ground between the letters stays clear.
    QVERIFY(inked.height() > 240);
    QVERIFY(white > 300);
    QCOMPARE(qAlpha(strip.pixel(0, strip.height() - 1)), 0);
}

void TestOscpnl::glyphsAreSixteenSquareWithGreyedImages() {
    for (const QImage& glyph : {HandGlyph(HandDirection::Left), HandGlyph(HandDirection::Right),
                                HandGlyph(HandDirection::Up), HandGlyph(HandDirection::Down), FuncGlyph(),
                                PauseGlyph()}) {
        QCOMPARE(glyph.size(), QSize(16, 16));
        const QImage greyed = DisabledGlyph(glyph);
        QCOMPARE(greyed.size(), QSize(16, 16));
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb pixel = greyed.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                ++inked;
                QCOMPARE(qRed(pixel), qGreen(pixel));
                QCOMPARE(qGreen(pixel), qBlue(pixel));
            }
        QVERIFY(inked > 20);
    }
    // Each hand is one picture turned: the left one is the right one mirrored.
    QCOMPARE(HandGlyph(HandDirection::Left), HandGlyph(HandDirection::Right).mirrored(true, false));
    QVERIFY(HandGlyph(HandDirection::Up) != HandGlyph(HandDirection::Down));
}

QTEST_MAIN(TestOscpnl)
#include "tst_Oscpnl.moc"
