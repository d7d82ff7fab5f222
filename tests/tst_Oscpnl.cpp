// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/RasterCanvas.h"
#include "measure/MeasureSignal.h"
#include "storage/SignalFile.h"
#include "testing/WindowFakes.h"
#include "window/BitBtn.h"
#include "window/Fonts.h"
#include "window/ImageBox.h"
#include "window/Oscpnl.h"
#include "window/Panel.h"
#include "window/Pictures.h"
#include "window/SpeedButton.h"
#include "window/UnitEditNames.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QPrinter>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QLineEdit>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// What the program writes on standard error while it lives: the stream goes to a file of its own.
class StandardErrorCapture {
public:
    // Opens the capture file first and aborts the run if it cannot, so nothing is redirected
    // without a place to read it back. It then saves the real standard error and points descriptor
    // 2 at the file.
    StandardErrorCapture() {
        if (!m_file.open())
            qFatal("no temporary file for standard error");
        // Text that standard error buffered before the capture started is flushed now, so it
        // reaches the real stream and not the capture file.
        std::fflush(stderr);
        // The duplicate keeps the real standard error open so Restore can put it back. A value of
        // zero or more in m_saved marks a capture that is still running.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Restoring in the destructor gives the stream back even when a test never calls Text. Restore
    // does nothing after its first call, so Text followed by destruction is harmless.
    ~StandardErrorCapture() { Restore(); }
    // Copying is deleted: two objects holding the same saved descriptor would both restore it and
    // close it.
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Ends the capture and gives what was written.
    QString Text() {
        // Restoring first flushes anything still buffered for standard error into the file before
        // it is read. Calling Text again only reads the same file a second time.
        Restore();
        // Writes through the redirected descriptor leave the shared file offset at the end, so
        // reading has to start again from the beginning.
        m_file.seek(0);
        // The bytes are decoded as UTF-8 because the error text that the tests compare contains
        // non-ASCII characters.
        return QString::fromUtf8(m_file.readAll());
    }

private:
    // Returns at once when no capture is running. This lets Text and the destructor both call it.
    void Restore() {
        if (m_saved < 0)
            return;
        // Bytes still held in the stdio buffer are flushed into the file here, so none of them
        // land on the restored stream.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Marks the capture as ended, so a later Restore returns without touching any descriptor.
        m_saved = -1;
    }
    // The file outlives the redirection, so Text can still read it after the stream has been
    // restored.
    QTemporaryFile m_file;
    // A value of -1 means no saved descriptor and no capture running.
    int m_saved = -1;
};

// A window over a fake port that opens or refuses, with recorded error boxes.
struct WindowFixture {
    // portOpens decides whether the fake port accepts the open. arguments stands in for the
    // command line and by default holds only the program name, so no port is named. Members are
    // built in declaration order: port, then the prompts and file fakes, then session on port,
    // then form on all of them. The print lambda captures this and runs only later, when the
    // window prints.
    explicit WindowFixture(bool portOpens = false, QStringList arguments = {QStringLiteral("zorvel-panel")})
        : port(portOpens),
          session(port), form(session, prompts, files, arguments, nullptr, [this](QPrinter& printer) {
              // Counts every request for a print dialog; printsToPdf checks that one print asks
              // exactly once.
              ++printDialogs;
              // When no answer is set the dialog counts as not confirmed, so tests that never
              // print need no setup.
              return printDialog && printDialog(printer);
          }) {}

    // Searches every descendant of the form by object name. A missing control stops the run with
    // qFatal instead of returning null, so a renamed control fails at the lookup.
    template <typename T = QWidget>
    T* Control(const char* name) {
        T* control = form.findChild<T*>(QLatin1String(name));
        if (control == nullptr)
            qFatal("no control %s", name);
        return control;
    }
    // Maps the control's origin into the form's coordinates, so a control nested inside a panel is
    // compared against a rectangle measured from the form's client area, as in the geometry table.
    QRect ClientGeometry(const QWidget* control) const {
        return QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
    }
    // Shows the window and waits until it holds the keyboard.
    bool ShowActive() {
        // Showing alone does not give keyboard focus. The window has to be activated, and the wait
        // returns false on timeout; callers check that with QVERIFY.
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }
    // A press delivered to the window as the system would, so it lands on whatever is at point.
    void SystemPress(QPoint point, Qt::MouseButton button = Qt::LeftButton) {
        // The events go to the QWindow rather than to a widget, so Qt's own hit testing picks the
        // widget under point. The point is in window coordinates and no modifiers are held.
        QTest::mousePress(form.windowHandle(), button, {}, point);
        QTest::mouseRelease(form.windowHandle(), button, {}, point);
    }

    // Fills slot address with a small frame: time base 7 ("100us"), input range 3, a sloped trace.
    void PutFrame(int address) {
        // Slots is indexed without a bounds check, so address must lie in 0..kAddressCount-1.
        ChannelRecord& record = form.State().Slots[static_cast<std::size_t>(address)];
        // Time base 7 reads "100us" and input range 3 reads "5V", as
        // controlPanelFollowsTheCurrentScope checks.
        record.SetTimeBase(7);
        record.SetInputRange(3);
        record.SetZeroPosition(128);
        record.SetHorizontalScale(1);
        // Builds a rising sawtooth from 40 to 209. For example, i = 56 gives 40 + 168 = 208, and i
        // = 57 gives 40 + 171 % 170 = 41.
        for (std::size_t i = 0; i < kSampleCount; ++i)
            record.Samples()[i] = static_cast<std::uint8_t>(40 + (i * 3) % 170);
        // An enabled address button marks the slot as holding a frame. The file menu shows the Mem
        // and Save items of a slot only while its button is enabled.
        form.Host().SetAddressButtonEnabled(address, true);
    }

    // Declared before session, because session is built on the port and members are initialised in
    // declaration order.
    FakeSerialPort port;
    // Collects the error boxes the window raises, so tests read them instead of a real dialog
    // appearing.
    RecordingPrompts prompts;
    // Supplies scripted file dialog answers through answers and records the dialog titles in
    // titles.
    ScriptedFilePrompts files;
    // The print dialog's answer: the user's choices made on the printer, and whether confirmed.
    std::function<bool(QPrinter&)> printDialog;
    // Incremented by the print lambda each time the window asks for a print dialog.
    int printDialogs = 0;
    // Built on port and handed to form, so it must come after port and before form.
    PollSession session;
    // Declared last, so it is constructed after every fake it uses and destroyed before them.
    TFormLcdOSC form;
};

// A part of the window by its object name, as the window's designer named it.
template <typename T>
T* Part(QObject& owner, const char* name) {
    // Works like WindowFixture::Control but accepts any QObject owner and any type, which lets
    // tests reach the QTimer and QMenu children. A missing part stops the run.
    T* part = owner.findChild<T*>(QLatin1String(name));
    if (part == nullptr)
        qFatal("no part %s", name);
    return part;
}

// The name is the prefix followed by the decimal address; for example, address 2 gives
// "SpeedButtonAddr2".
SpeedButton* AddrButton(QObject& form, int address) {
    const QByteArray name = "SpeedButtonAddr" + QByteArray::number(address);
    return Part<SpeedButton>(form, name.constData());
}

// Returns the buttons in address order, 0 first, and stops the run if any of them is missing.
QList<SpeedButton*> AddrButtons(QObject& form) {
    QList<SpeedButton*> buttons;
    for (int address = 0; address < kAddressCount; ++address)
        buttons << AddrButton(form, address);
    return buttons;
}

// Panel is tested before QAbstractButton. Any other control, such as Image1, yields an empty
// string, which matches geometry rows that give no caption.
QString CaptionOf(QWidget* control) {
    if (auto* panel = qobject_cast<Panel*>(control))
        return panel->Caption();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    return {};
}

// Hidden actions are skipped and the menu's own order is kept, because callers compare the result
// against an ordered list.
QStringList VisibleCaptions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* item : menu->actions())
        if (item->isVisible())
            captions << item->text();
    return captions;
}

} // namespace

// Each private slot is one test case. A slot ending in _data supplies the rows for the test slot
// of the same name.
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
    void scaleMenusTickOnlyTheMatchingEntry_data();
    void scaleMenusTickOnlyTheMatchingEntry();
    void titleStripStaysInItsBox();
    void controlsLeaveTheirCommand_data();
    void controlsLeaveTheirCommand();
    void menuItemsLeaveTheirCommand_data();
    void menuItemsLeaveTheirCommand();
    void settingPanelsOpenTheirMenus_data();
    void settingPanelsOpenTheirMenus();
    void addressButtonSelectsAndDropsTheCommand();
    void stopButtonRetriesAClosedPortAndStaysDown();
    void portFailureReachesOtherViewsBeforeTheBox();
    void controlPanelFollowsTheCurrentScope();
    void measurementPanelsBlankWithoutScopes();
    void screenRedrawsAtOnce();
    void memSignalAndClear();
    void editNamesTakesTheDialogTexts();
    void longNamesPassThroughTheDialog_data();
    void longNamesPassThroughTheDialog();
    void loadAllStopsPolling();
    void printsToPdf();
    void glyphsAreSixteenSquareWithGreyedImages();
};

// Each row holds an object name, the rectangle in the form's client coordinates and the expected
// caption.
void TestOscpnl::controlGeometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // The row name doubles as the object name, and the caption defaults to empty for controls that
    // show none.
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
    // Panel1 starts at x 419 and is 130 wide, so it ends exactly at the form's width of 549. The
    // screen image to its left is 419 wide.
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

// Each row builds a fresh window, so no row depends on another.
void TestOscpnl::controlGeometry() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    WindowFixture fixture;
    // Object names are plain ASCII, so converting through Latin-1 loses nothing.
    QWidget* control = fixture.Control(name.toLatin1().constData());
    QCOMPARE(fixture.ClientGeometry(control), geometry);
    QCOMPARE(CaptionOf(control), caption);
    // Every control must lie inside the 549 by 294 client area. For example, Panel1 reaches x 548
    // and y 293, just inside.
    QVERIFY(QRect(0, 0, 549, 294).contains(geometry));
}

// A minimum, maximum and actual size that are all equal keep the window from being resized. Of the
// title bar buttons only the close button is offered.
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
    // The window opens at a fixed position of 166, 161.
    QCOMPARE(form.pos(), QPoint(166, 161));
    // The window background uses the button face colour.
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
}

void TestOscpnl::fonts() {
    // "Arial" must come out as its metric twin, or every caption shifts.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Arial"))).family(), QStringLiteral("Liberation Sans"));
    // The bold 16 px font must resolve to kCupertinoFallback on the test machine.
    const QFontInfo cupertino(CupertinoFont(16));
    QCOMPARE(cupertino.family(), QString::fromLatin1(kCupertinoFallback));
    QVERIFY(cupertino.bold());

    WindowFixture fixture;
    // The Scale caption uses a 13 px bold font, while the address buttons use 16 px.
    const QFont scale = fixture.Control("PanelScale")->font();
    QCOMPARE(scale.pixelSize(), 13);
    QVERIFY(scale.bold());
    QCOMPARE(QFontInfo(fixture.Control("PanelScaleTime")->font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(fixture.Control("SpeedButtonAddr2")->font().pixelSize(), 16);
}

// This fresh window has the default arguments and a port that refuses to open.
void TestOscpnl::initialState() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    for (int address = 0; address < kAddressCount; ++address) {
        SpeedButton* button = AddrButton(form, address);
        QVERIFY(!button->isEnabled());
        QVERIFY(!button->Down());
    }
    QVERIFY(!Part<SpeedButton>(form, "SpeedButtonStop")->Down());
    QVERIFY(!Part<QCheckBox>(form, "CheckBoxShowScales")->isChecked());
    QVERIFY(!Part<QCheckBox>(form, "CheckBoxShowMse")->isChecked());
    // All nine value panels stay blank until a frame or a measurement fills them.
    for (Panel* panel : {Part<Panel>(form, "PanelScaleTime"), Part<Panel>(form, "PanelScaleInput"), Part<Panel>(form, "PanelSynchValue"), Part<Panel>(form, "PanelInputValue"),
                         Part<Panel>(form, "PanelPerioda"), Part<Panel>(form, "PanelFreq"), Part<Panel>(form, "PanelUavg"), Part<Panel>(form, "PanelUrms"), Part<Panel>(form, "PanelUpp")})
        QVERIFY2(panel->Caption().isEmpty(), qPrintable(panel->objectName()));
    // The measurement timer runs every second even without a port. The session's poll timer is set
    // to 25 ms with precise timing.
    QVERIFY(Part<QTimer>(form, "TimerSetMse")->isActive());
    QCOMPARE(Part<QTimer>(form, "TimerSetMse")->interval(), 1000);
    QCOMPARE(form.Session().Timer().interval(), 25);
    QCOMPARE(form.Session().Timer().timerType(), Qt::PreciseTimer);
    // Polling starts at the SearchStart step with channel 0 selected. A PendingCommand of -1 means
    // no command byte is waiting.
    QCOMPARE(form.Host().TimerTag(), PollStep::SearchStart);
    QCOMPARE(form.State().SelectedChannel, 0);
    QCOMPARE(form.State().PendingCommand, -1);
}

void TestOscpnl::pollingTimerRunsOnlyAfterAnOpenPort() {
    // The leading slash of "/COM3" is removed before the name reaches the port. The refused open
    // leaves polling off and raises one box, whose recorded entry starts with the caption Error
    // and a bar.
    WindowFixture refused(false, {QStringLiteral("zorvel-panel"), QStringLiteral("/COM3")});
    QVERIFY(!refused.form.Host().TimerEnabled());
    QCOMPARE(refused.port.Port(), QStringLiteral("COM3"));
    QCOMPARE(refused.prompts.errors.size(), 1);
    QVERIFY(refused.prompts.errors[0].startsWith(QStringLiteral("Error|Nelze otevřít komunikační zásuvku COM3 !")));

    // With an open port, polling runs at 25 ms and no box appears. Starting up sends nothing to
    // the port.
    WindowFixture opened(true);
    QVERIFY(opened.form.Host().TimerEnabled());
    QCOMPARE(opened.form.Host().TimerInterval(), 25);
    QVERIFY(opened.prompts.errors.isEmpty());
    QVERIFY(opened.port.sent.empty());
}

void TestOscpnl::addressButtonsKeepAtMostOneDown() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    // The address buttons start disabled, and a disabled button ignores clicks, so they are
    // enabled first.
    for (SpeedButton* button : AddrButtons(form))
        button->setEnabled(true);
    // Lists the addresses whose button is down, in ascending order.
    const auto downButtons = [&] {
        QList<int> down;
        for (int address = 0; address < kAddressCount; ++address)
            if (AddrButton(form, address)->Down())
                down << address;
        return down;
    };
    // Counts the clicks of button 1. The later SetDown calls must not emit clicked, so the count
    // stays at 1.
    QSignalSpy clicks(AddrButton(form, 1), &QAbstractButton::clicked);
    QTest::mouseClick(AddrButton(form, 1), Qt::LeftButton);
    QCOMPARE(downButtons(), QList<int>{1});
    // Clicking 3 releases 1, and clicking 3 again releases it, leaving no button down.
    QTest::mouseClick(AddrButton(form, 3), Qt::LeftButton);
    QCOMPARE(downButtons(), QList<int>{3});
    QTest::mouseClick(AddrButton(form, 3), Qt::LeftButton);
    QCOMPARE(downButtons(), QList<int>{});
    // Setting a button down in code also releases the others: after 2 and then 0, only 0 stays
    // down.
    AddrButton(form, 2)->SetDown(true);
    AddrButton(form, 0)->SetDown(true);
    QCOMPARE(downButtons(), QList<int>{0});
    QCOMPARE(clicks.size(), 1);
    // The address group never touches the stop button.
    QVERIFY(!Part<SpeedButton>(form, "SpeedButtonStop")->Down());
}

void TestOscpnl::stopButtonToggles() {
    WindowFixture fixture(true);
    SpeedButton* stop = Part<SpeedButton>(fixture.form, "SpeedButtonStop");
    AddrButton(fixture.form, 0)->setEnabled(true);
    AddrButton(fixture.form, 0)->SetDown(true);
    QVERIFY(fixture.form.Host().TimerEnabled());
    // With the port open, pressing stop halts the poll timer but keeps the address selection. A
    // second click releases stop and resumes polling.
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(stop->Down());
    QVERIFY(!fixture.form.Host().TimerEnabled());
    QVERIFY(AddrButton(fixture.form, 0)->Down());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!stop->Down());
    QVERIFY(fixture.form.Host().TimerEnabled());
}

void TestOscpnl::speedButtonsAndPanelsNeverTakeFocus() {
    WindowFixture fixture;
    QVERIFY(fixture.ShowActive());
    // After showing, BitBtn1 holds the focus. Clicking each control below must leave the focus
    // there.
    QCOMPARE(QApplication::focusWidget(), Part<BitBtn>(fixture.form, "BitBtn1"));
    AddrButton(fixture.form, 0)->setEnabled(true);
    // Image1 and PanelScaleTime are included so that clicks on plain panels and on the picture are
    // checked too, not only clicks on speed buttons.
    for (const char* name : {"SpeedButton5", "SpeedButtonStop", "SpeedButtonAddr0", "PanelScaleTime", "Image1"}) {
        QWidget* control = fixture.Control(name);
        QCOMPARE(control->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), Part<BitBtn>(fixture.form, "BitBtn1"));
    }
    // Some of the clicks open popups, such as PanelScaleTime's menu, so they are closed before the
    // window goes away.
    for (QMenu* menu : fixture.form.findChildren<QMenu*>())
        menu->close();
}

void TestOscpnl::focusOrder() {
    WindowFixture fixture;
    QVERIFY(fixture.ShowActive());
    // Tab visits the keys in name order, so BitBtn5 comes after BitBtn4 even though it sits at
    // their left, then the two check boxes, and then wraps back to BitBtn1.
    const QStringList expected = {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5",
                                  "BitBtn6", "CheckBoxShowScales", "CheckBoxShowMse", "BitBtn1"};
    // The list starts with the widget that got the focus on show, so eight Tab presses give the
    // nine entries.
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
    // Space and Return each click the focused BitBtn1 once.
    QSignalSpy clicks(Part<BitBtn>(fixture.form, "BitBtn1"), &QAbstractButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(clicks.size(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(clicks.size(), 2);
}

// point is in window coordinates. button is stored as an int and cast back in the test.
// opensFileMenu says whether the press reaches the form itself, which opens PopupMenuFile.
void TestOscpnl::mousePressRouting_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("opensFileMenu");
    // Points on the scope screen, left of x 419 and clear of every control, open the menu with any
    // mouse button.
    QTest::newRow("scope screen, left") << QPoint(200, 100) << int(Qt::LeftButton) << true;
    QTest::newRow("scope screen, right") << QPoint(50, 20) << int(Qt::RightButton) << true;
    QTest::newRow("scope screen, middle") << QPoint(300, 200) << int(Qt::MiddleButton) << true;
    // BitBtn5 covers x 33..92 and BitBtn1 starts at 101, so x 97 falls in the gap between them.
    QTest::newRow("gap in the key row") << QPoint(97, 270) << int(Qt::LeftButton) << true;
    // Only address button 1 is enabled, so a press on button 2 (x 354..383) passes through to the
    // form.
    QTest::newRow("disabled address button 2") << QPoint(360, 270) << int(Qt::LeftButton) << true;
    QTest::newRow("enabled address button 1") << QPoint(330, 270) << int(Qt::LeftButton) << false;
    QTest::newRow("enabled address button 1, right") << QPoint(330, 270) << int(Qt::RightButton) << false;
    // The picture strip (Image1) keeps the press, unlike the screen area around it.
    QTest::newRow("picture strip") << QPoint(10, 100) << int(Qt::LeftButton) << false;
    // 101, 265 is the top-left pixel of BitBtn1, so the key's very edge already belongs to the
    // key.
    QTest::newRow("key edge") << QPoint(101, 265) << int(Qt::LeftButton) << false;
    QTest::newRow("key, right") << QPoint(110, 275) << int(Qt::RightButton) << false;
    // This point lies inside Panel1 (from x 419) but left of Panel2 (from x 423), so it hits the
    // outer panel.
    QTest::newRow("side panel") << QPoint(421, 2) << int(Qt::LeftButton) << false;
    // CheckBoxShowScales spans x 424..536, so x 530 is near the end of its text and still inside
    // the box.
    QTest::newRow("check box text end") << QPoint(530, 125) << int(Qt::RightButton) << false;
    // Inside PanelPerioda, which spans x 465..544 and y 187..204.
    QTest::newRow("value panel") << QPoint(500, 200) << int(Qt::LeftButton) << false;
}

void TestOscpnl::mousePressRouting() {
    QFETCH(QPoint, point);
    QFETCH(int, button);
    QFETCH(bool, opensFileMenu);
    WindowFixture fixture;
    // Button 1 is enabled before the window is shown, so the enabled and disabled rows can be told
    // apart.
    AddrButton(fixture.form, 1)->setEnabled(true);
    QVERIFY(fixture.ShowActive());
    fixture.SystemPress(point, static_cast<Qt::MouseButton>(button));
    QMenu* menu = Part<QMenu>(fixture.form, "PopupMenuFile");
    QCOMPARE(menu->isVisible(), opensFileMenu);
    if (opensFileMenu)
        QCOMPARE(menu->pos(), fixture.form.frameGeometry().topLeft() + point + QPoint(0, 20));
    menu->close();
}

void TestOscpnl::fileMenuShowsItemsOfPresentScopes() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    // These six items show whatever the scope state. Items for a present scope come first: all the
    // Mem items in address order, then all the Save items.
    const QStringList always = {"Save All Signals", "Load Signal", "Load All Siglans",
                                "Clear", "Edit Signal names", "Print"};
    // FormMouseDown is called directly with client coordinates, which skips hit testing. Both the
    // left and the right button open the menu.
    form.FormMouseDown(Qt::LeftButton, 10, 10);
    QCOMPARE(VisibleCaptions(Part<QMenu>(form, "PopupMenuFile")), always);
    Part<QMenu>(form, "PopupMenuFile")->close();

    AddrButton(form, 0)->setEnabled(true);
    AddrButton(form, 2)->setEnabled(true);
    form.FormMouseDown(Qt::RightButton, 10, 10);
    QCOMPARE(VisibleCaptions(Part<QMenu>(form, "PopupMenuFile")),
             QStringList({"Mem Signal 0", "Mem Signal 2", "Save Signal 0", "Save Signal 2"}) + always);
    Part<QMenu>(form, "PopupMenuFile")->close();

    // Disabling button 2 again removes its items the next time the menu opens, so visibility is
    // worked out on each opening.
    AddrButton(form, 2)->setEnabled(false);
    form.FormMouseDown(Qt::LeftButton, 10, 10);
    QCOMPARE(VisibleCaptions(Part<QMenu>(form, "PopupMenuFile")), QStringList({"Mem Signal 0", "Save Signal 0"}) + always);
    Part<QMenu>(form, "PopupMenuFile")->close();
}

void TestOscpnl::menuTables() {
    WindowFixture fixture;
    TFormLcdOSC& form = fixture.form;
    // Time base tag t leaves command 0x40 + t, so "100us" at tag 7 leaves 0x47. Input range tag t
    // leaves 0x60 + t, so "5V" at tag 3 leaves 0x63.
    const QStringList times = {"500ns", "1us",  "2.5us", "5us",  "10us",  "25us",  "50us", "100us",
                               "250us", "500us", "1ms",  "2.5ms", "5ms",  "10ms",  "25ms",  "50ms",
                               "100ms", "250ms", "500ms", "1s",   "2.5s", "5s",    "10s",   "25s"};
    // Each entry leaves its own command: the menus' entries carry no numbers of their own.
    const QList<QAction*> timeItems = Part<QMenu>(form, "PopupMenuScaleTime")->actions();
    QCOMPARE(timeItems.size(), 24);
    for (int tag = 0; tag < 24; ++tag) {
        QCOMPARE(timeItems[tag]->objectName(), QStringLiteral("MenuScaleTime%1").arg(tag));
        QCOMPARE(timeItems[tag]->text(), times[tag]);
        timeItems[tag]->trigger();
        QCOMPARE(form.State().PendingCommand, 0x40 + tag);
    }

    const QStringList ranges = {"150V", "50V", "15V", "5V", "1.5V", "0.5V", "150mV", "50mV", "15mV", "5mV"};
    const QList<QAction*> rangeItems = Part<QMenu>(form, "PopupMenuScaleInput")->actions();
    QCOMPARE(rangeItems.size(), 10);
    for (int tag = 0; tag < 10; ++tag) {
        QCOMPARE(rangeItems[tag]->objectName(), QStringLiteral("MenuScaleInput%1").arg(tag));
        QCOMPARE(rangeItems[tag]->text(), ranges[tag]);
        rangeItems[tag]->trigger();
        QCOMPARE(form.State().PendingCommand, 0x60 + tag);
    }

    // Each sync item is triggered in turn and the wanted mode recorded. The falling-edge modes are
    // 1..3, and the matching rising-edge modes add 16, giving 17..19; OFF is 0.
    QStringList syn;
    for (QAction* item : Part<QMenu>(form, "PopupMenuSyn")->actions()) {
        item->trigger();
        syn << QStringLiteral("%1 %2 %3").arg(item->objectName()).arg(form.State().WantedSyncMode).arg(item->text());
    }
    QCOMPARE(syn, QStringList({"MenuItemSyn0 0 OFF", "MenuItemSyn1F 1 AUTO fall edge", "MenuItemSyn1R 17 AUTO rise edge",
                               "MenuItemSyn2F 2 NORM fall edge", "MenuItemSyn2R 18 NORM rise edge",
                               "MenuItemSyn3F 3 EXT fall edge", "MenuItemSyn3R 19 EXT rise edge"}));

    // actions() includes hidden items, so this lists the full file menu in order, including the
    // Mem and Save items of absent scopes.
    QStringList file;
    for (const QAction* item : Part<QMenu>(form, "PopupMenuFile")->actions())
        file << item->objectName() + QLatin1Char(' ') + item->text();
    QCOMPARE(file, QStringList({"MenuMemSignal0 Mem Signal 0", "MenuMemSignal1 Mem Signal 1",
                                "MenuMemSignal2 Mem Signal 2", "MenuMemSignal3 Mem Signal 3",
                                "MenuSaveSignal0 Save Signal 0", "MenuSaveSignal1 Save Signal 1",
                                "MenuSaveSignal2 Save Signal 2", "MenuSaveSignal3 Save Signal 3",
                                "MenuSaveSignalAll Save All Signals", "MenuLoadSignal Load Signal",
                                "MenuLoadSignalAll Load All Siglans", "MenuClearSignal Clear",
                                "MenuEditNames Edit Signal names", "Print1 Print"}));

    // Before any frame arrives, every entry of the four menus is visible, has no check box, no
    // shortcut and is not a separator.
    for (QMenu* menu : {Part<QMenu>(form, "PopupMenuScaleTime"), Part<QMenu>(form, "PopupMenuScaleInput"), Part<QMenu>(form, "PopupMenuSyn"), Part<QMenu>(form, "PopupMenuFile")})
        for (const QAction* item : menu->actions()) {
            QVERIFY(item->isVisible());
            QVERIFY(!item->isCheckable()); // no tick and no empty box
            QVERIFY(!item->isChecked());
            QVERIFY(item->shortcut().isEmpty());
            QVERIFY(!item->isSeparator());
        }
}

// The tick follows the scope's frame, not the user's choice.
void TestOscpnl::menuClickLeavesTickAlone() {
    WindowFixture fixture;
    // After the refresh, input range 3 is ticked.
    fixture.PutFrame(0); // input range 3
    fixture.form.State().CurrentChannel = 0;
    fixture.form.Host().RefreshControlPanel();
    const QList<QAction*> items = Part<QMenu>(fixture.form, "PopupMenuScaleInput")->actions();
    // Triggering entry 5 does not tick it, because the frame still reports range 3. Entry 3 stays
    // ticked, and the last trigger leaves 0x60 + 3.
    items.at(5)->trigger();
    QVERIFY(!items.at(5)->isChecked());
    QVERIFY(!items.at(5)->isCheckable());
    items.at(3)->trigger();
    QVERIFY(items.at(3)->isChecked());
    QCOMPARE(fixture.form.State().PendingCommand, 0x63);
}

// Covers an inside value, the first and last entries, the first values past the end of each table
// (24 and 10) and a time base far outside with a valid range.
void TestOscpnl::scaleMenusTickOnlyTheMatchingEntry_data() {
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("inputRange");
    QTest::addColumn<QStringList>("ticked");
    QTest::newRow("inside both tables") << 7 << 3 << QStringList{"MenuScaleTime7", "MenuScaleInput3"};
    QTest::newRow("first and last entries") << 0 << 9 << QStringList{"MenuScaleTime0", "MenuScaleInput9"};
    QTest::newRow("just outside both tables") << 24 << 10 << QStringList{};
    QTest::newRow("time base outside only") << 200 << 0 << QStringList{"MenuScaleInput0"};
}

// The matching entry carries a tick; every other entry shows nothing, not an empty box.
void TestOscpnl::scaleMenusTickOnlyTheMatchingEntry() {
    QFETCH(int, timeBase);
    QFETCH(int, inputRange);
    QFETCH(QStringList, ticked);

    WindowFixture fixture;
    // PutFrame sets time base 7 and range 3. The range is then replaced, and the time base is
    // changed only after the first refresh.
    fixture.PutFrame(2);
    fixture.form.State().Slots[2].SetInputRange(static_cast<std::uint8_t>(inputRange));
    fixture.form.State().CurrentChannel = 2;
    // A first frame ticks other entries, so the second one has to take those ticks away.
    fixture.form.Host().RefreshControlPanel();
    fixture.form.State().Slots[2].SetTimeBase(static_cast<std::uint8_t>(timeBase));
    fixture.form.Host().RefreshControlPanel();

    QStringList checkable;
    QStringList checked;
    for (QMenu* menu : {Part<QMenu>(fixture.form, "PopupMenuScaleTime"), Part<QMenu>(fixture.form, "PopupMenuScaleInput")})
        for (const QAction* item : menu->actions()) {
            if (item->isCheckable())
                checkable << item->objectName();
            if (item->isChecked())
                checked << item->objectName();
        }
    // The checked list and the checkable list must both equal ticked, so only the matching entry
    // has a box at all.
    QCOMPARE(checked, ticked);
    QCOMPARE(checkable, ticked);

    // Drawn: the check column of an entry without a tick is bare menu background.
    QMenu* menu = Part<QMenu>(fixture.form, "PopupMenuScaleTime");
    // Polishing and sizing the menu lets grab render its full layout without the menu being shown.
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    const QImage picture = menu->grab().toImage();
    // Entry 5 is checked as an unticked row. The alternative entry 6 would be used if time base 5
    // made entry 5 the ticked one.
    const QAction* bare = menu->actions().at(timeBase == 5 ? 6 : 5);
    const QRect row = menu->actionGeometry(const_cast<QAction*>(bare));
    // The background colour is sampled two pixels inside the row's right end.
    const QRgb background = picture.pixel(row.right() - 2, row.center().y());
    const int textLeft = row.left() + menu->fontMetrics().height(); // the check column lies left of the text
    // The loops skip the row's border pixels and stop at the text or at the row's right end,
    // whichever comes first.
    for (int y = row.top() + 1; y < row.bottom(); ++y)
        for (int x = row.left() + 1; x < std::min(textLeft, row.right()); ++x)
            QVERIFY2(picture.pixel(x, y) == background, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
}

void TestOscpnl::titleStripStaysInItsBox() {
    // The strip is 33 by 291, and every non-transparent pixel must lie in x 3..25 and y 4..282,
    // which is QRect(3, 4, 23, 279).
    const QImage strip = TitleStripPicture();
    QCOMPARE(strip.size(), QSize(33, 291));
    QRect inked;
    int white = 0;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) {
            const QRgb pixel = strip.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            // The union of one-pixel rectangles grows into the bounding box of all the drawn
            // pixels.
            inked |= QRect(x, y, 1, 1);
            // A pixel counts as white when it is fully opaque and its grey value is at least 240.
            if (qAlpha(pixel) == 255 && qGray(pixel) >= 240)
                ++white;
        }
    QVERIFY2(QRect(3, 4, 23, 279).contains(inked), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inked.x()).arg(
                                                       inked.y()).arg(inked.width()).arg(inked.height())));
    // The words fill most of the strip's length and the ground between the letters stays clear.
    QVERIFY(inked.height() > 240);
    QVERIFY(white > 300);
    // The bottom-left corner of the strip is transparent.
    QCOMPARE(qAlpha(strip.pixel(0, strip.height() - 1)), 0);
}

void TestOscpnl::glyphsAreSixteenSquareWithGreyedImages() {
    // All six glyphs are 16 by 16. Their greyed forms keep that size, every non-transparent pixel
    // of a greyed form has equal red, green and blue, and each has more than 20 such pixels.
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
    // The down hand is the up hand turned half round.
    QCOMPARE(HandGlyph(HandDirection::Down), HandGlyph(HandDirection::Up).mirrored(true, true));
}

// The six keys leave 0x20..0x25, with the left key at 0x21 and the right key at 0x20. The side
// controls leave 0xE1..0xE6.
void TestOscpnl::controlsLeaveTheirCommand_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("command");
    QTest::newRow("BitBtn1 left") << "BitBtn1" << 0x21;
    QTest::newRow("BitBtn2 right") << "BitBtn2" << 0x20;
    QTest::newRow("BitBtn3 up") << "BitBtn3" << 0x22;
    QTest::newRow("BitBtn4 down") << "BitBtn4" << 0x23;
    QTest::newRow("BitBtn5 Func") << "BitBtn5" << 0x24;
    QTest::newRow("BitBtn6 Select") << "BitBtn6" << 0x25;
    QTest::newRow("PanelInputValue") << "PanelInputValue" << 0xE1;
    QTest::newRow("SpeedButton3 In +") << "SpeedButton3" << 0xE2;
    QTest::newRow("SpeedButton4 In -") << "SpeedButton4" << 0xE3;
    QTest::newRow("SpeedButton1 Syn +") << "SpeedButton1" << 0xE4;
    QTest::newRow("SpeedButton2 Syn -") << "SpeedButton2" << 0xE5;
    QTest::newRow("SpeedButton5 AUTO scale") << "SpeedButton5" << 0xE6;
}

// The port is open, and a pending 0x47 is set first so the test shows that the click overwrites
// it.
void TestOscpnl::controlsLeaveTheirCommand() {
    QFETCH(QString, name);
    QFETCH(int, command);
    WindowFixture fixture(true);
    fixture.form.State().PendingCommand = 0x47; // a byte not yet sent is replaced
    QTest::mouseClick(fixture.Control(name.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(fixture.form.State().PendingCommand, command);
    // The click only stores the byte; nothing reaches the port while it is handled.
    QVERIFY(fixture.port.sent.empty());
}

// The sync command is 0x80 plus the mode. For example, EXT rise edge is mode 19 and gives 0x80 +
// 0x13 = 0x93. Items outside the sync menu leave the fresh window's wanted mode of 17 untouched.
void TestOscpnl::menuItemsLeaveTheirCommand_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("wantedSyncMode");
    QTest::newRow("100us") << "MenuScaleTime7" << 0x47 << 17;
    QTest::newRow("25s") << "MenuScaleTime23" << 0x57 << 17;
    QTest::newRow("500ns") << "MenuScaleTime0" << 0x40 << 17;
    QTest::newRow("150V") << "MenuScaleInput0" << 0x60 << 17;
    QTest::newRow("5mV") << "MenuScaleInput9" << 0x69 << 17;
    QTest::newRow("OFF") << "MenuItemSyn0" << 0x80 << 0;
    QTest::newRow("EXT rise edge") << "MenuItemSyn3R" << 0x93 << 19;
}

void TestOscpnl::menuItemsLeaveTheirCommand() {
    QFETCH(QString, item);
    QFETCH(int, command);
    QFETCH(int, wantedSyncMode);
    WindowFixture fixture(true);
    // The item is found by its object name among all descendants of the form.
    QAction* action = fixture.form.findChild<QAction*>(item);
    QVERIFY(action != nullptr);
    action->trigger();
    QCOMPARE(fixture.form.State().PendingCommand, command);
    QCOMPARE(fixture.form.State().WantedSyncMode, wantedSyncMode);
}

// Each offset is the menu's expected top-left relative to the window's position.
void TestOscpnl::settingPanelsOpenTheirMenus_data() {
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("time base") << "PanelScaleTime" << "PopupMenuScaleTime" << QPoint(480, 55);
    QTest::newRow("input range") << "PanelScaleInput" << "PopupMenuScaleInput" << QPoint(540, 55);
    QTest::newRow("trigger") << "PanelSynchValue" << "PopupMenuSyn" << QPoint(540, 100);
}

void TestOscpnl::settingPanelsOpenTheirMenus() {
    QFETCH(QString, panel);
    QFETCH(QString, menu);
    QFETCH(QPoint, offset);
    WindowFixture fixture;
    // With the window at 10, 12, the time base menu is expected at 490, 67.
    fixture.form.move(10, 12); // the menus follow the window
    QMenu* popup = fixture.form.findChild<QMenu*>(menu);
    QTest::mouseClick(fixture.Control(panel.toLatin1().constData()), Qt::LeftButton);
    QVERIFY(popup->isVisible());
    const QPoint expected = QPoint(10, 12) + offset;
    // A menu that would leave the screen is pushed back onto it; its left edge stays put when it fits.
    QCOMPARE(popup->pos().x(), qMin(expected.x(), popup->screen()->geometry().right() + 1 - popup->width()));
    popup->close();
}

void TestOscpnl::addressButtonSelectsAndDropsTheCommand() {
    // Slots 0 and 2 hold frames and polling waits for a frame with key byte 0x22 pending.
    // Selecting scope 2 clears the byte to -1 and moves the poll step to Drain.
    WindowFixture fixture(true);
    fixture.PutFrame(0);
    fixture.PutFrame(2);
    fixture.form.Host().SetTimerTag(PollStep::AwaitFrame);
    fixture.form.State().PendingCommand = 0x22;
    QTest::mouseClick(AddrButton(fixture.form, 2), Qt::LeftButton);
    QCOMPARE(fixture.form.State().SelectedChannel, 2);
    QCOMPARE(fixture.form.State().PendingCommand, -1);
    QCOMPARE(fixture.form.Host().TimerTag(), PollStep::Drain);
    QVERIFY(AddrButton(fixture.form, 2)->Down());
    // The down button released by a second click leaves the selection as it was.
    QTest::mouseClick(AddrButton(fixture.form, 2), Qt::LeftButton);
    QVERIFY(!AddrButton(fixture.form, 2)->Down());
    QCOMPARE(fixture.form.State().SelectedChannel, 2);
}

// The retry's box is the start's: the same caption, text and diagnosis, and the same lines on
// standard error.
void TestOscpnl::stopButtonRetriesAClosedPortAndStaysDown() {
    // The capture starts before the window is built, so the start-up failure's text lands in it.
    StandardErrorCapture atStart;
    WindowFixture fixture(false, {QStringLiteral("zorvel-panel"), QStringLiteral("/COM2")});
    // Text ends the first capture; the retry then gets a capture of its own.
    const QString startErr = atStart.Text();
    QCOMPARE(fixture.prompts.errors.size(), 1);
    const QString startBox = fixture.prompts.errors[0];
    // The box holds the port message, then after a bar the system's error text and a line naming
    // the missing device.
    QVERIFY2(startBox.contains(QStringLiteral("COM2 !|No such file or directory\n\nNo device COM2")), qPrintable(startBox));
    QVERIFY2(startErr.contains(QStringLiteral("Nelze otevřít komunikační zásuvku COM2 !\nNo such file")), qPrintable(startErr));
    // The start-up box is cleared, so the retry's box is counted on its own.
    fixture.prompts.errors.clear();

    StandardErrorCapture atRetry;
    // The first click presses stop. The second would release it and reopen the port, but the open
    // fails, so stop stays down and polling stays off.
    QTest::mouseClick(Part<SpeedButton>(fixture.form, "SpeedButtonStop"), Qt::LeftButton);
    QVERIFY(Part<SpeedButton>(fixture.form, "SpeedButtonStop")->Down());
    QTest::mouseClick(Part<SpeedButton>(fixture.form, "SpeedButtonStop"), Qt::LeftButton);
    QVERIFY(Part<SpeedButton>(fixture.form, "SpeedButtonStop")->Down());
    QVERIFY(!fixture.form.Host().TimerEnabled());
    // The retry's box is raised only once the event loop runs, so the check waits for it.
    QTRY_COMPARE(fixture.prompts.errors.size(), 1);
    QCOMPARE(fixture.prompts.errors[0], startBox);
    QCOMPARE(atRetry.Text(), startErr);
}

// The error box waits for the event loop: the other views hear of the failure first and go on
// while it is open.
void TestOscpnl::portFailureReachesOtherViewsBeforeTheBox() {
    // A second subscriber that only records the text of each port failure.
    struct FailureView final : SessionSubscriber {
        QStringList failures;
        void PortFailed(const QString& text, std::int64_t) override { failures << text; }
    };
    WindowFixture fixture(true);
    FailureView other;
    fixture.form.Session().Subscribe(other);
    fixture.prompts.errors.clear();
    // Closing the fake port and running one poll tick by hand makes that tick fail.
    fixture.port.ClosePort();
    fixture.form.TimerTimer();
    // The other view hears of the failure during the tick itself, while the box has not yet
    // appeared.
    QCOMPARE(other.failures.size(), 1);
    QVERIFY(fixture.prompts.errors.isEmpty());
    QVERIFY(!fixture.form.Host().TimerEnabled());
    // The box arrives once events are processed, and the other view is not told a second time.
    QTRY_COMPARE(fixture.prompts.errors.size(), 1);
    QCOMPARE(other.failures.size(), 1);
    // other is destroyed before the fixture, so it has to leave the session's subscribers first.
    fixture.form.Session().Unsubscribe(other);
}

void TestOscpnl::controlPanelFollowsTheCurrentScope() {
    WindowFixture fixture;
    fixture.PutFrame(1);
    fixture.form.State().CurrentChannel = 1;
    // The refresh reads the slot named by CurrentChannel: time base 7 shows "100us", range 3 shows
    // "5V", the input panel reads "DC", and the two matching entries are ticked.
    fixture.form.Host().RefreshControlPanel();
    QCOMPARE(Part<Panel>(fixture.form, "PanelScaleTime")->Caption(), QStringLiteral("100us"));
    QCOMPARE(Part<Panel>(fixture.form, "PanelScaleInput")->Caption(), QStringLiteral("5V"));
    QCOMPARE(Part<Panel>(fixture.form, "PanelInputValue")->Caption(), QStringLiteral("DC"));
    QStringList ticked;
    for (QMenu* menu : {Part<QMenu>(fixture.form, "PopupMenuScaleTime"), Part<QMenu>(fixture.form, "PopupMenuScaleInput")})
        for (const QAction* item : menu->actions())
            if (item->isChecked())
                ticked << item->objectName();
    QCOMPARE(ticked, QStringList({"MenuScaleTime7", "MenuScaleInput3"}));
}

void TestOscpnl::measurementPanelsBlankWithoutScopes() {
    WindowFixture fixture;
    // With a frame in slot 3, one measurement tick fills the panels, and PanelPerioda turns grey
    // 128.
    fixture.PutFrame(3);
    fixture.form.TimerSetMseTimer();
    QCOMPARE(Part<Panel>(fixture.form, "PanelPerioda")->Color(), QColor(128, 128, 128));
    QVERIFY(!Part<Panel>(fixture.form, "PanelUpp")->Caption().isEmpty());
    // Once the slot is marked empty, the next tick blanks all five panels and sets them to silver
    // 192.
    fixture.form.State().Slots[3].MarkEmpty();
    fixture.form.TimerSetMseTimer();
    for (Panel* panel : {Part<Panel>(fixture.form, "PanelPerioda"), Part<Panel>(fixture.form, "PanelFreq"), Part<Panel>(fixture.form, "PanelUavg"),
                         Part<Panel>(fixture.form, "PanelUrms"), Part<Panel>(fixture.form, "PanelUpp")}) {
        QVERIFY(panel->Caption().isEmpty());
        QCOMPARE(panel->Color(), QColor(192, 192, 192));
    }
}

// The screen is redrawn as soon as its content changes: a frame, either check box.
void TestOscpnl::screenRedrawsAtOnce() {
    WindowFixture fixture;
    const QRgb infoBk = fixture.form.palette().color(QPalette::ToolTipBase).rgb();
    const QRgb red = qRgb(255, 0, 0);
    // The screen image is 419 by 294, the area left of Panel1.
    const QImage empty = fixture.form.ScreenBuffer();
    QCOMPARE(empty.size(), QSize(419, 294));
    // The screen background is the desktop's tooltip colour, the frame the button face.
    QCOMPARE(empty.pixel(200, 132), infoBk);
    // Pixel 20, 150 lies on the frame around the screen.
    QCOMPARE(empty.pixel(20, 150), fixture.form.palette().color(QPalette::Button).rgb());

    fixture.PutFrame(0);
    ChannelRecord& record = fixture.form.State().Slots[0];
    record.SetHorizontalScale(128); // 1.5 pixels per sample
    // A horizontal scale of 128 and a flat value of 128 put the line at y = 5 + 255 - 128 = 132.
    // So pixel 200, 132 is red and the row above it still shows the background.
    std::ranges::fill(record.Samples(), std::uint8_t{128}); // a flat line at y = 5 + 255 - 128
    fixture.form.Host().DrawScreen();
    const QImage withTrace = fixture.form.ScreenBuffer();
    QCOMPARE(withTrace.pixel(200, 132), red);
    QCOMPARE(withTrace.pixel(200, 131), infoBk);

    // Each box adds its texts in the text column (x = 33 + 7 x 48 + 2) and changes nothing else.
    const auto withTexts = [&](QRgb colour, const QList<std::pair<QPoint, QString>>& texts) {
        QImage image = withTrace;
        RasterCanvas canvas(image);
        canvas.SetFont(QStringLiteral("Arial"), 8);
        canvas.SetBrushColor(QColor::fromRgb(infoBk));
        canvas.SetFontColor(QColor::fromRgb(colour));
        for (const auto& [at, text] : texts)
            canvas.TextOut(at.x(), at.y(), text);
        return image;
    };
    Part<QCheckBox>(fixture.form, "CheckBoxShowScales")->setChecked(true);
    // The time and range texts are drawn in red at y 7 and 18 in the text column. Unchecking the
    // box gives back the exact trace image.
    QCOMPARE(fixture.form.ScreenBuffer(), withTexts(red, {{{371, 7}, "100us"}, {{371, 18}, "5V"}}));
    Part<QCheckBox>(fixture.form, "CheckBoxShowScales")->setChecked(false);
    QCOMPARE(fixture.form.ScreenBuffer(), withTrace);

    Part<QCheckBox>(fixture.form, "CheckBoxShowMse")->setChecked(true);
    // The expected texts come from MeasureSignal run on the same record.
    const MeasureTexts measured = MeasureSignal(record);
    const QStringList legend = {"T", "f", "Uavg", "Urms", "Upp"};
    QList<std::pair<QPoint, QString>> rows;
    // Five rows 11 px apart, at y 40, 51, 62, 73 and 84. Each value is at x 371 and its legend 47
    // px further left, at 324, all in grey 128.
    for (int row = 0; row < 5; ++row) {
        rows.append({{371, 40 + 11 * row}, QString::fromStdString(measured[static_cast<std::size_t>(row)])});
        rows.append({{371 - 47, 40 + 11 * row}, legend[row]});
    }
    QCOMPARE(fixture.form.ScreenBuffer(), withTexts(qRgb(128, 128, 128), rows));
}

void TestOscpnl::memSignalAndClear() {
    WindowFixture fixture;
    fixture.PutFrame(1);
    ChannelRecord& record = fixture.form.State().Slots[1];
    record.SetHorizontalScale(128);
    // The samples are flat at 100, so the line lies at y = 160.
    std::ranges::fill(record.Samples(), std::uint8_t{100}); // a flat line at y = 5 + 255 - 100
    // Mem Signal 1 copies slot 1's bytes into the reference and shows it. Clear hides it,
    // uncovering slot 1's own blue trace at the same pixel.
    fixture.form.findChild<QAction*>(QStringLiteral("MenuMemSignal1"))->trigger();
    QVERIFY(fixture.form.State().ReferenceShown);
    QCOMPARE(fixture.form.State().ReferenceSlot().bytes, record.bytes);
    // The reference, drawn last and in black, covers the blue trace it was copied from.
    QCOMPARE(fixture.form.ScreenBuffer().pixel(200, 160), qRgb(0, 0, 0));
    fixture.form.findChild<QAction*>(QStringLiteral("MenuClearSignal"))->trigger();
    QVERIFY(!fixture.form.State().ReferenceShown);
    QCOMPARE(fixture.form.ScreenBuffer().pixel(200, 160), qRgb(0, 0, 255));
}

void TestOscpnl::editNamesTakesTheDialogTexts() {
    WindowFixture fixture;
    fixture.form.State().SignalNames[0] = QStringLiteral("old");
    TFormEditNames& dialog = *Part<TFormEditNames>(fixture.form, "FormEditNames");
    QString shownFirst;
    // The dialog's actions are queued with a zero-delay timer. It fires once the event loop runs
    // while the dialog is up, which happens before trigger returns.
    QTimer::singleShot(0, &dialog, [&] {
        // If the dialog never becomes active, nothing is edited, and the checks that follow fail
        // instead of hanging.
        if (QTest::qWaitForWindowActive(&dialog)) {
            shownFirst = dialog.Edit1->text();
            dialog.Edit2->setText(QStringLiteral("Uout"));
            dialog.close(); // the close box keeps the edits
        }
        // If close did not hide the dialog, it is ended directly, so the test never waits forever.
        if (dialog.isVisible())
            dialog.done(-1);
    });
    fixture.form.findChild<QAction*>(QStringLiteral("MenuEditNames"))->trigger();
    QCOMPARE(shownFirst, QStringLiteral("old"));
    // Name 0 comes back unchanged and name 1 takes the text typed into Edit2.
    QCOMPARE(fixture.form.State().SignalNames[0], QStringLiteral("old"));
    QCOMPARE(fixture.form.State().SignalNames[1], QStringLiteral("Uout"));
}

// The rows test a name one character longer than 32767 and a name of kMaxNameBytes characters.
void TestOscpnl::longNamesPassThroughTheDialog_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("one past 32767") << 32768;
    QTest::newRow("the most a load keeps") << int(kMaxNameBytes);
}

// Opening and closing the names dialog gives every name back as it was, however long.
void TestOscpnl::longNamesPassThroughTheDialog() {
    QFETCH(int, length);
    WindowFixture fixture;
    // The name is filled with 'n' and ends in 'Z'.
    QString name(length, QLatin1Char('n'));
    name[length - 1] = QLatin1Char('Z'); // a cut anywhere loses this last character
    fixture.form.State().SignalNames[3] = name;
    TFormEditNames& dialog = *Part<TFormEditNames>(fixture.form, "FormEditNames");
    int shownLength = -1;
    QTimer::singleShot(0, &dialog, [&] {
        // Edit4 shows slot 3's name, and the whole name must be shown, not a shortened one.
        shownLength = static_cast<int>(dialog.Edit4->text().size());
        dialog.close();
        if (dialog.isVisible())
            dialog.done(-1);
    });
    fixture.form.findChild<QAction*>(QStringLiteral("MenuEditNames"))->trigger();
    QCOMPARE(shownLength, length);
    QCOMPARE(fixture.form.State().SignalNames[3], name);
}

void TestOscpnl::loadAllStopsPolling() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("all.sig"));
    WindowFixture fixture(true);
    fixture.PutFrame(0);
    fixture.PutFrame(2);
    fixture.form.State().SignalNames[2] = QStringLiteral("Uin");
    // The queued path is the file dialog's answer. The first window saves all scopes there, and
    // the file must hold at least 4096 bytes.
    fixture.files.answers << path;
    fixture.form.findChild<QAction*>(QStringLiteral("MenuSaveSignalAll"))->trigger();
    QVERIFY(QFileInfo(path).size() >= 4096);

    // A second window with an open port loads the file. This stops polling, presses stop, and
    // restores slot 2's bytes and name.
    WindowFixture loader(true);
    QVERIFY(loader.form.Host().TimerEnabled());
    loader.files.answers << path;
    loader.form.findChild<QAction*>(QStringLiteral("MenuLoadSignalAll"))->trigger();
    QVERIFY(loader.prompts.errors.isEmpty());
    QVERIFY(!loader.form.Host().TimerEnabled());
    QVERIFY(Part<SpeedButton>(loader.form, "SpeedButtonStop")->Down());
    QCOMPARE(loader.form.State().SignalNames[2], QStringLiteral("Uin"));
    QCOMPARE(loader.form.State().Slots[2].bytes, fixture.form.State().Slots[2].bytes);
    QCOMPARE(loader.files.titles, QStringList{QStringLiteral("Signal File Load")});

    // A cancelled dialog leaves polling running.
    WindowFixture cancelled(true);
    cancelled.form.findChild<QAction*>(QStringLiteral("MenuLoadSignalAll"))->trigger();
    QVERIFY(cancelled.form.Host().TimerEnabled());
    QVERIFY(!Part<SpeedButton>(cancelled.form, "SpeedButtonStop")->Down());
}

// Prints through the window's print command to a PDF file and reads the page back: one page,
// the job title, and the frame and a flat red trace where the page geometry puts them.
void TestOscpnl::printsToPdf() {
    // The test needs the external pdfinfo and pdftoppm programs and is skipped when either is
    // missing.
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdfinfo.isEmpty() || pdftoppm.isEmpty())
        QSKIP("pdfinfo and pdftoppm (poppler-utils, installed by scripts/test) are missing");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("screen.pdf"));
    WindowFixture fixture;
    fixture.prompts.errors.clear();
    ChannelRecord& record = fixture.form.State().Slots[0];
    record.SetTimeBase(7);
    record.SetInputRange(3);
    // A zero position of 60 and flat samples of 51 give the line at four fifths of the picture's
    // height, as the check below expects.
    record.SetZeroPosition(60);
    record.SetHorizontalScale(64); // the trace spans the page's width
    std::ranges::fill(record.Samples(), std::uint8_t{51}); // one flat line at 4/5 of the height
    int resolution = 0;
    // The dialog answer sends output to the PDF file with a full page and records the printer's
    // resolution, which is used later to convert device pixels.
    fixture.printDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setFullPage(true); // device pixels then count from the paper's corner
        resolution = printer.resolution();
        return true;
    };
    // Printing must ask for the dialog exactly once and raise no error box.
    fixture.form.findChild<QAction*>(QStringLiteral("Print1"))->trigger();
    QCOMPARE(fixture.printDialogs, 1);
    QVERIFY2(fixture.prompts.errors.isEmpty(), qPrintable(fixture.prompts.errors.join(QLatin1Char('\n'))));

    // pdfinfo reports the page count, the document title and the page size in points.
    QProcess info;
    info.start(pdfinfo, {path});
    QVERIFY(info.waitForFinished(30000));
    const QString about = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(about.contains(QRegularExpression(QStringLiteral("^Pages: +1$"), QRegularExpression::MultilineOption)),
             qPrintable(about));
    QVERIFY2(about.contains(QRegularExpression(QStringLiteral("^Title: +Desky smlouvy$"),
                                               QRegularExpression::MultilineOption)),
             qPrintable(about));
    // The paper width in points is read from the first number of the "Page size: W x H" line.
    const double paperWidthPoints =
        QRegularExpression(QStringLiteral("Page size: +([0-9.]+) x")).match(about).captured(1).toDouble();
    QVERIFY(paperWidthPoints > 0);

    constexpr int kDpi = 300;
    QProcess render;
    // The page is rendered at 300 dpi with antialiasing off, so line colours come out exact. With
    // -singlefile the output is named page.png, with no page number added.
    render.start(pdftoppm, {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-aa"), QStringLiteral("no"),
                            QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-png"),
                            QStringLiteral("-singlefile"), path, folder.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(60000));
    const QImage page(folder.filePath(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());

    // Page geometry in device pixels: left and top margin 2.5 %, width 95 %, height width / 1.5.
    QVERIFY(resolution > 0);
    // Points divided by 72 give inches, which times the resolution give device pixels. For
    // example, 600 points at 1200 dpi gives 10000, so left is 250, width 9500 and height about
    // 6333.
    const double pageWidth = paperWidthPoints / 72.0 * resolution;
    const double left = pageWidth * 0.025;
    const double width = pageWidth * 0.95;
    const double height = width / 1.5;
    // Converts device coordinates to pixels of the rendered image by the factor kDpi / resolution;
    // at 1200 dpi that is a quarter.
    const auto at = [&](double deviceX, double deviceY) {
        return QPoint(qRound(deviceX * kDpi / resolution), qRound(deviceY * kDpi / resolution));
    };
    // Whether a pixel of that colour lies within two pixels of p.
    const auto near = [&](QPoint p, QRgb colour) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (page.valid(p.x() + dx, p.y() + dy) && page.pixel(p.x() + dx, p.y() + dy) == colour)
                    return true;
        return false;
    };
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // The top margin equals the left one, so the line lies at left + 0.8 × height. In the 1200 dpi
    // example that is about 5317 device pixels, or 1329 in the image.
    const double traceY = left + 0.8 * height;
    for (double across : {0.1, 0.3, 0.55, 0.7, 0.9}) {
        const double x = left + across * width;
        QVERIFY2(near(at(x, traceY), red), qPrintable(QStringLiteral("no trace at %1 of the width").arg(across)));
        // The points 4 % of the height above and below the line are white, so the trace is a thin
        // line and not a filled band.
        QCOMPARE(page.pixel(at(x, traceY - 0.04 * height)), white);
        QCOMPARE(page.pixel(at(x, traceY + 0.04 * height)), white);
    }
    // A black pixel near the left edge at 60 % of the height shows the border, and a white pixel
    // at 120 % shows nothing is drawn below the picture.
    QVERIFY(near(at(left, left + 0.6 * height), qRgb(0, 0, 0))); // the heavy border
    QCOMPARE(page.pixel(at(left, left + 1.2 * height)), white);    // nothing below the picture
}

// QTEST_MAIN creates the QApplication the widgets need and runs every test slot in turn.
QTEST_MAIN(TestOscpnl)
#include "tst_Oscpnl.moc"
