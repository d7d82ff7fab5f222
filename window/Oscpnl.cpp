// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Oscpnl.h"

#include "window/Fonts.h"

#include "core/Protocol.h"
#include "device/Poller.h"
#include "device/SerialPort.h"
#include "display/Colours.h"
#include "display/DeviceScale.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"
#include "panel/Commands.h"
#include "panel/ControlPanel.h"
#include "panel/PrintCommand.h"
#include "panel/SignalCommands.h"
#include "panel/StartUp.h"
#include "panel/TriggerMenu.h"
#include "panel/UserPrompts.h"
#include "window/AnalysisWindow.h"
#include "window/BitBtn.h"
#include "window/ImageBox.h"
#include "window/Panel.h"
#include "window/Pictures.h"
#include "window/QtPrintSink.h"
#include "window/SpeedButton.h"
#include "window/UnitEditNames.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QShortcut>
#include <QTimer>

#include <array>
#include <utility>

namespace {

// The client area is fixed at 549 by 294 and cannot be resized, and every geometry below is laid
// out against it. For example, Panel1 at x 419 with width 130 ends exactly at 549.
constexpr int kClientWidth = 549;
constexpr int kClientHeight = 294;
// The window's first position on the desktop, applied by move() in the constructor.
constexpr QPoint kDesignedPlace{166, 161};

const QColor kClSilver(Colours::Silver);
const QColor kClBlack(Colours::Black);

// The length is passed explicitly, so the string_view need not be zero-terminated. Its bytes are
// read as Latin-1.
QString Caption(std::string_view label) { return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())); }

// Every control gets an object name, because WireControls and the constructor find controls again
// by that name.
Panel* MakePanel(QWidget* parent, const char* name, QRect geometry, BevelKind bevel, const QColor& colour = {},
                 const QString& caption = {}, const QFont& font = ArialFont(), const QColor& fontColour = {}) {
    auto* panel = new Panel(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(geometry);
    panel->SetBevel(bevel);
    panel->SetColor(colour);
    panel->SetCaption(caption);
    panel->setFont(font);
    panel->SetFontColor(fontColour);
    return panel;
}

SpeedButton* MakeSpeedButton(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                             const QFont& font) {
    auto* button = new SpeedButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setText(caption);
    button->setFont(font);
    return button;
}

// A null glyph gives a caption-only button. Otherwise the disabled image is derived from the glyph
// by DisabledGlyph.
BitBtn* MakeBitBtn(QWidget* parent, const char* name, QRect geometry, const QString& caption, const QImage& glyph) {
    auto* button = new BitBtn(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setText(caption);
    button->setFont(ArialFont());
    if (!glyph.isNull())
        button->SetGlyph(glyph, DisabledGlyph(glyph));
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setFont(ArialFont());
    return box;
}

// Only the ticked entry is checkable: a checkable entry without its tick would show an empty box.
void SetTick(QAction* item, bool ticked) {
    item->setCheckable(ticked);
    item->setChecked(ticked);
}

} // namespace

// The window flags give a fixed-size window whose title bar shows only the title and the close
// button. CustomizeWindowHint drops the other default buttons.
TFormLcdOSC::TFormLcdOSC(PollSession& session, UserPrompts& prompts, FilePrompts& files, const QStringList& arguments,
                         QWidget* parent, std::function<bool(QPrinter&)> printDialog)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      m_port(session.Port()), m_prompts(prompts), m_files(files), m_session(session), m_state(m_session.State()),
      m_appTitle(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()) {
    // With no print dialog given, printing asks through the window's own QPrintDialog.
    if (!printDialog)
        printDialog = [this](QPrinter& printer) { return RunPrintDialog(printer); };
    // The print sink owns the dialog function and calls it each time Print1Click prints.
    m_printSink = std::make_unique<QtPrintSink>(std::move(printDialog));
    setObjectName(QStringLiteral("FormLcdOSC"));
    setWindowTitle(QStringLiteral("Pocket digital scope ZORVEL 5Ms"));
    setFixedSize(kClientWidth, kClientHeight);
    move(kDesignedPlace);
    QFont windowFont = ArialFont();
    setFont(windowFont);
    QPalette colours = palette();
    // The window background takes the palette's button colour, and auto-fill paints it under the
    // children.
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);

    // WireControls runs inside BuildControls and needs the controls. RefreshControlPanel needs the
    // menus. Subscribing before FormCreate means the session started there reports to a window
    // whose controls, menus and timer all exist.
    BuildControls();
    BuildMenus();
    BuildTimers();
    BuildKeys();
    m_session.Subscribe(*this);
    FormCreate(arguments);
    // The name editor is a child of this window, made once and reused by every MenuEditNamesClick.
    m_formEditNames = new TFormEditNames(this);
    // BitBtn1 is a local of BuildControls, so it is looked up again by name to get the starting
    // focus.
    findChild<BitBtn*>(QStringLiteral("BitBtn1"))->setFocus(Qt::OtherFocusReason);
    // The screen buffer is drawn once before the first paint.
    DrawScreen();
}

TFormLcdOSC::~TFormLcdOSC() { m_session.Unsubscribe(*this); }

void TFormLcdOSC::BuildControls() {
    auto* Image1 = new ImageBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 4, 29, 286);
    // TitleStripPicture itself is given as the per-ratio painter, so the strip is drawn again for
    // each device pixel ratio instead of being stretched.
    Image1->SetPicture(TitleStripPicture(), &TitleStripPicture);

    BitBtn* BitBtn5 = MakeBitBtn(this, "BitBtn5", {33, 265, 60, 25}, QStringLiteral("Func"), FuncGlyph());
    BitBtn* BitBtn1 = MakeBitBtn(this, "BitBtn1", {101, 265, 30, 25}, {}, HandGlyph(HandDirection::Left));
    BitBtn* BitBtn2 = MakeBitBtn(this, "BitBtn2", {131, 265, 30, 25}, {}, HandGlyph(HandDirection::Right));
    BitBtn* BitBtn3 = MakeBitBtn(this, "BitBtn3", {161, 265, 30, 25}, {}, HandGlyph(HandDirection::Up));
    BitBtn* BitBtn4 = MakeBitBtn(this, "BitBtn4", {191, 265, 30, 25}, {}, HandGlyph(HandDirection::Down));
    BitBtn* BitBtn6 = MakeBitBtn(this, "BitBtn6", {231, 265, 50, 25}, QStringLiteral("Select"), {});

    // The address buttons sit 30 pixels apart from x 294; address 2, for example, lands at 354.
    // Each starts disabled until SelectionChanged finds its scope. Each caption takes that slot's
    // colour.
    for (int address = 0; address < kAddressCount; ++address) {
        const QByteArray name = "SpeedButtonAddr" + QByteArray::number(address);
        SpeedButton* button = MakeSpeedButton(this, name.constData(), {294 + 30 * address, 265, 30, 25},
                                              QString::number(address), CupertinoFont(16));
        button->SetCaptionColor(QColor(SlotColours[static_cast<std::size_t>(address)]));
        button->SetGroupIndex(10);
        button->SetAllowAllUp(true);
        button->setEnabled(false);
        // Each lambda captures its own address by value, so every button reports its own index.
        connect(button, &QAbstractButton::clicked, this, [this, address] { SpeedButtonAddrClick(address); });
        SpeedButtonAddr[static_cast<std::size_t>(address)] = button;
    }

    // Panel1 is the side panel, running the full height of the client area at its right edge.
    Panel* Panel1 = MakePanel(this, "Panel1", {419, 0, 130, 294}, BevelKind::Raised);

    Panel* Panel2 = MakePanel(Panel1, "Panel2", {4, 5, 122, 60}, BevelKind::Lowered, kClSilver);
    MakePanel(Panel2, "PanelScale", {1, 1, 120, 18}, BevelKind::None, {}, QStringLiteral("Scale /DIV"),
              ArialFont(true), kClBlack);
    // The value panels are kept as members because RefreshControlPanel rewrites their captions and
    // colours.
    PanelScaleTime = MakePanel(Panel2, "PanelScaleTime", {1, 19, 59, 18}, BevelKind::Lowered);
    PanelScaleInput = MakePanel(Panel2, "PanelScaleInput", {61, 19, 60, 18}, BevelKind::Lowered);
    MakeSpeedButton(Panel2, "SpeedButton5", {2, 37, 118, 22}, QStringLiteral("AUTO scale"), ArialFont());

    Panel* Panel3 = MakePanel(Panel1, "Panel3", {4, 69, 122, 20}, BevelKind::Lowered, kClSilver);
    MakePanel(Panel3, "PanelSynch", {1, 1, 29, 18}, BevelKind::None, {}, QStringLiteral("Syn"),
              ArialFont(true), kClBlack);
    PanelSynchValue = MakePanel(Panel3, "PanelSynchValue", {30, 1, 63, 18}, BevelKind::Lowered);
    MakeSpeedButton(Panel3, "SpeedButton1", {93, 2, 13, 16}, QStringLiteral("+"), ArialFont());
    MakeSpeedButton(Panel3, "SpeedButton2", {107, 2, 13, 16}, QStringLiteral("-"), ArialFont());

    Panel* Panel4 = MakePanel(Panel1, "Panel4", {4, 93, 122, 20}, BevelKind::Lowered, kClSilver);
    MakePanel(Panel4, "PanelInput", {1, 1, 29, 18}, BevelKind::None, {}, QStringLiteral("In"),
              ArialFont(true), kClBlack);
    PanelInputValue = MakePanel(Panel4, "PanelInputValue", {30, 1, 63, 18}, BevelKind::Lowered);
    MakeSpeedButton(Panel4, "SpeedButton3", {93, 2, 13, 16}, QStringLiteral("+"), ArialFont());
    MakeSpeedButton(Panel4, "SpeedButton4", {107, 2, 13, 16}, QStringLiteral("-"), ArialFont());

    CheckBoxShowScales = MakeCheckBox(Panel1, "CheckBoxShowScales", {5, 120, 113, 17}, QStringLiteral("Show Scales"));
    CheckBoxShowMse = MakeCheckBox(Panel1, "CheckBoxShowMse", {5, 135, 113, 17}, QStringLiteral("Show Mse"));

    // The stop button is in group 20, apart from group 10 of the address buttons.
    SpeedButtonStop = MakeSpeedButton(Panel1, "SpeedButtonStop", {5, 161, 41, 20}, {}, ArialFont());
    SpeedButtonStop->SetGlyph(PauseGlyph(), DisabledGlyph(PauseGlyph()));
    SpeedButtonStop->SetGroupIndex(20);
    SpeedButtonStop->SetAllowAllUp(true);

    // Each row names its frame panel, title panel, caption and value panel, plus the slot in
    // MeasurePanels. The rows step 21 pixels from top 186, so the last spans 270 to 290 inside the
    // 294-pixel height.
    struct MeasureRow {
        const char* row;
        int top;
        const char* title;
        const char* caption;
        const char* value;
        std::size_t index;
    };
    const std::array<MeasureRow, 5> rows = {{{"Panel5", 186, "Panel7", "T", "PanelPerioda", 0},
                                             {"Panel6", 207, "Panel9", "f", "PanelFreq", 1},
                                             {"Panel8", 228, "Panel11", "Uavg", "PanelUavg", 2},
                                             {"Panel10", 249, "Panel13", "Urms", "PanelUrms", 3},
                                             {"Panel14", 270, "Panel16", "Upp", "PanelUpp", 4}}};
    for (const MeasureRow& row : rows) {
        Panel* rowPanel = MakePanel(Panel1, row.row, {5, row.top, 122, 20}, BevelKind::Lowered, kClSilver);
        MakePanel(rowPanel, row.title, {1, 1, 39, 18}, BevelKind::None, {}, QLatin1String(row.caption),
                  ArialFont(true), kClBlack);
        // The index matches view.Texts in TimerSetMseTimer: 0 is T, 1 is f, 2 is Uavg, 3 is Urms
        // and 4 is Upp.
        MeasurePanels[row.index] = MakePanel(rowPanel, row.value, {41, 1, 80, 18}, BevelKind::Lowered);
    }

    // Tab runs through the arrow buttons first, then Func, Select and the two check boxes,
    // although Func stands left of the arrows on screen.
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, BitBtn5);
    setTabOrder(BitBtn5, BitBtn6);
    setTabOrder(BitBtn6, CheckBoxShowScales);
    setTabOrder(CheckBoxShowScales, CheckBoxShowMse);

    // Wiring comes last because it finds each control by the object name given above.
    WireControls();
}

// The one table of the window's keys and side panel: each control, by the name the window's
// designer gave it, and what its click does. A check box acts when it is ticked or cleared, a
// button or a panel when it is clicked; the address buttons are wired where they are made.
void TFormLcdOSC::WireControls() {
    const std::array<std::pair<const char*, std::function<void()>>, 18> table = {{
        {"BitBtn1", [this] { ::PressKeyLeft(m_state); }},
        {"BitBtn2", [this] { ::PressKeyRight(m_state); }},
        {"BitBtn3", [this] { ::PressKeyUp(m_state); }},
        {"BitBtn4", [this] { ::PressKeyDown(m_state); }},
        {"BitBtn5", [this] { ::PressKeyFunc(m_state); }},
        {"BitBtn6", [this] { ::PressKeySelect(m_state); }},
        {"PanelScaleTime", [this] { PanelScaleTimeClick(); }},
        {"PanelScaleInput", [this] { PanelScaleInputClick(); }},
        {"SpeedButton5", [this] { ::AutoScale(m_state); }},
        {"PanelSynchValue", [this] { PanelSynchValueClick(); }},
        {"SpeedButton1", [this] { ::PressSyncPlus(m_state); }},
        {"SpeedButton2", [this] { ::PressSyncMinus(m_state); }},
        {"PanelInputValue", [this] { ::ToggleInputCoupling(m_state); }},
        {"SpeedButton3", [this] { ::PressInputPlus(m_state); }},
        {"SpeedButton4", [this] { ::PressInputMinus(m_state); }},
        {"CheckBoxShowScales", [this] { CheckBoxShowScalesClick(); }},
        {"CheckBoxShowMse", [this] { CheckBoxShowMseClick(); }},
        {"SpeedButtonStop", [this] { SpeedButtonStopClick(); }},
    }};
    for (const auto& [name, action] : table) {
        QObject* control = findChild<QObject*>(QLatin1String(name));
        // QCheckBox is tested before QAbstractButton because a check box is also an abstract
        // button. toggled also fires when the tick is set from code, where clicked would not.
        if (auto* box = qobject_cast<QCheckBox*>(control))
            connect(box, &QCheckBox::toggled, this, action);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::clicked, this, action);
        else if (auto* panel = qobject_cast<Panel*>(control))
            connect(panel, &Panel::Clicked, this, action);
        else
            qFatal("the window has no control named %s", name);
    }
}

QAction* TFormLcdOSC::AddMenuItem(QMenu* menu, const QString& name, const QString& caption,
                                  std::function<void()> onClick) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    // A tick shows what the scope reports, not the last click, so a click leaves it standing.
    connect(item, &QAction::triggered, this, [item, onClick = std::move(onClick)] {
        if (item->isCheckable())
            item->setChecked(true);
        onClick();
    });
    return item;
}

void TFormLcdOSC::BuildMenus() {
    PopupMenuScaleTime = new QMenu(this);
    PopupMenuScaleTime->setObjectName(QStringLiteral("PopupMenuScaleTime"));
    // The tag is both the menu index and the value passed to ChooseTimeBase. RefreshControlPanel
    // ticks these items by the same index.
    for (int tag = 0; tag < kTimeBaseCount; ++tag)
        MenuScaleTime[static_cast<std::size_t>(tag)] =
            AddMenuItem(PopupMenuScaleTime, QStringLiteral("MenuScaleTime%1").arg(tag),
                        Caption(kTimeBaseLabels[static_cast<std::size_t>(tag)]),
                        [this, tag] { ::ChooseTimeBase(m_state, tag); });

    PopupMenuScaleInput = new QMenu(this);
    PopupMenuScaleInput->setObjectName(QStringLiteral("PopupMenuScaleInput"));
    for (int tag = 0; tag < kInputRangeCount; ++tag)
        MenuScaleInput[static_cast<std::size_t>(tag)] =
            AddMenuItem(PopupMenuScaleInput, QStringLiteral("MenuScaleInput%1").arg(tag),
                        Caption(kInputRangeLabels[static_cast<std::size_t>(tag)]),
                        [this, tag] { ::ChooseInputRange(m_state, tag); });

    PopupMenuSyn = new QMenu(this);
    PopupMenuSyn->setObjectName(QStringLiteral("PopupMenuSyn"));
    // The trigger items are not kept in any member, so RefreshControlPanel never sets their ticks.
    for (const TriggerMenuEntry& item : kTriggerMenu)
        AddMenuItem(PopupMenuSyn, QLatin1String(item.name), QLatin1String(item.caption),
                    [this, code = item.tag] { ::ChooseTriggerMode(m_state, code); });

    PopupMenuFile = new QMenu(this);
    PopupMenuFile->setObjectName(QStringLiteral("PopupMenuFile"));
    // One Mem and one Save item per address. FormMouseDown hides the ones whose address button is
    // disabled before each popup.
    for (int k = 0; k < kAddressCount; ++k)
        MenuMemSignal[static_cast<std::size_t>(k)] =
            AddMenuItem(PopupMenuFile, QStringLiteral("MenuMemSignal%1").arg(k), QStringLiteral("Mem Signal %1").arg(k),
                        [this, k] { MenuMemSignalClick(k); });
    for (int k = 0; k < kAddressCount; ++k)
        MenuSaveSignal[static_cast<std::size_t>(k)] =
            AddMenuItem(PopupMenuFile, QStringLiteral("MenuSaveSignal%1").arg(k), QStringLiteral("Save Signal %1").arg(k),
                        [this, k] { MenuSaveSignalClick(k); });
    // Address -1 asks SaveSignals for all signals at once.
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuSaveSignalAll"), QStringLiteral("Save All Signals"),
                [this] { MenuSaveSignalClick(-1); });
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuLoadSignal"), QStringLiteral("Load Signal"),
                [this] { MenuLoadSignalClick(); });
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuLoadSignalAll"), QStringLiteral("Load All Siglans"),
                [this] { MenuLoadSignalAllClick(); });
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuClearSignal"), QStringLiteral("Clear"),
                [this] { MenuClearSignalClick(); });
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuEditNames"), QStringLiteral("Edit Signal names"),
                [this] { MenuEditNamesClick(); });
    AddMenuItem(PopupMenuFile, QStringLiteral("Print1"), QStringLiteral("Print"), [this] { Print1Click(); });
}

// The polling timer belongs to the session; the window keeps the measurement-panel timer.
void TFormLcdOSC::BuildTimers() {
    // Each second the measurement panels move on to the next measurement.
    auto* TimerSetMse = new QTimer(this);
    TimerSetMse->setObjectName(QStringLiteral("TimerSetMse"));
    TimerSetMse->setInterval(1000);
    connect(TimerSetMse, &QTimer::timeout, this, &TFormLcdOSC::TimerSetMseTimer);
    TimerSetMse->start();
}

// Keys of the whole window that show nowhere on it: F2 asks for the port, F3 opens the analysis
// window, F5 searches for scopes again, keeping the records.
void TFormLcdOSC::BuildKeys() {
    auto* choosePort = new QShortcut(QKeySequence(Qt::Key_F2), this);
    choosePort->setObjectName(QStringLiteral("KeyChoosePort"));
    connect(choosePort, &QShortcut::activated, this, &TFormLcdOSC::PortChoiceAsked);
    auto* analysis = new QShortcut(QKeySequence(Qt::Key_F3), this);
    analysis->setObjectName(QStringLiteral("KeyAnalysis"));
    connect(analysis, &QShortcut::activated, this, &TFormLcdOSC::ShowAnalysis);
    auto* searchAgain = new QShortcut(QKeySequence(Qt::Key_F5), this);
    searchAgain->setObjectName(QStringLiteral("KeySearchAgain"));
    connect(searchAgain, &QShortcut::activated, this, [this] { m_session.SearchAgain(); });
}

void TFormLcdOSC::ShowAnalysis() {
    // The window is created on the first F3 and kept as a child of this one. Later presses only
    // show it, raise it and activate it.
    if (!m_analysis)
        m_analysis = new AnalysisWindow(m_session, m_prompts, m_files, this);
    m_analysis->show();
    m_analysis->raise();
    m_analysis->activateWindow();
}

void TFormLcdOSC::FormCreate(const QStringList& arguments) {
    // Polling starts only when start-up succeeds; after a failed start-up the session is never
    // started here.
    if (RunStartUp(m_state, m_port, arguments, m_prompts, m_appTitle))
        m_session.Start();
}

void TFormLcdOSC::SettingsChanged(int) {
    // The argument is ignored: any settings change redraws the whole control panel.
    RefreshControlPanel();
}

// The address buttons and the stop button follow the session's flags where these changed, so a
// button's own click (a second click releasing it) is left as it stands.
void TFormLcdOSC::SelectionChanged() {
    // m_shownFlags holds what the buttons last showed. A button is touched only when the session's
    // flag differs from it. For example, if down for address 1 is still false, a user's own press
    // of that button is left standing.
    for (int address = 0; address < kAddressCount; ++address) {
        const auto index = static_cast<std::size_t>(address);
        SpeedButton* button = SpeedButtonAddr[index];
        if (const bool found = m_session.ScopeFound(address); found != m_shownFlags.found[index]) {
            m_shownFlags.found[index] = found;
            button->setEnabled(found);
        }
        if (const bool down = m_session.AddressDown(address); down != m_shownFlags.down[index]) {
            m_shownFlags.down[index] = down;
            button->SetDown(down);
        }
    }
    // The stop button follows the same rule: it changes only when the session's stopped flag
    // differs from the last one shown.
    if (m_session.Stopped() != m_shownFlags.stopped) {
        m_shownFlags.stopped = m_session.Stopped();
        SpeedButtonStop->SetDown(m_shownFlags.stopped);
    }
}

// The box waits for the event loop, so the other views hear of the failure while it is open;
// polling has stopped before, so no tick runs meanwhile. A port that still cannot be opened when
// polling resumes is reported as at start.
void TFormLcdOSC::PortFailed(const QString& text, std::int64_t /*timeUtcMs*/) {
    // When the session reports that the port could not be opened, the box from start-up is shown
    // instead of the passed text.
    if (m_session.OpenFailed()) {
        // A zero-delay single shot defers the box until control is back in the event loop.
        QTimer::singleShot(0, this, [this] { ReportOpenFailure(m_port, m_prompts, m_appTitle); });
        return;
    }
    // The text is captured by value because the box opens after this call has returned.
    QTimer::singleShot(0, this, [this, text] { m_prompts.ShowError(m_appTitle, WithFullStop(text)); });
}

void TFormLcdOSC::RefreshControlPanel() {
    // A CurrentChannel below 0, or at kAddressCount or above, leaves the panels and ticks as they
    // stand.
    const int channel = m_state.CurrentChannel;
    if (channel < 0 || channel >= kAddressCount)
        return;
    const ControlPanelView view = ControlPanelFor(m_state.Slots[static_cast<std::size_t>(channel)]);
    PanelScaleTime->SetCaption(view.ScaleTimeText);
    PanelScaleTime->SetColor(view.ScaleTimeColour);
    PanelScaleInput->SetCaption(view.ScaleInputText);
    PanelScaleInput->SetColor(view.ScaleInputColour);
    PanelSynchValue->SetCaption(view.SynchText);
    PanelSynchValue->SetColor(view.SynchColour);
    PanelInputValue->SetCaption(view.InputText);
    PanelInputValue->SetColor(view.InputColour);
    // Exactly the item whose index equals the ticked value carries a tick. A value outside the
    // menu's range leaves every item unticked and uncheckable.
    for (std::size_t tag = 0; tag < MenuScaleTime.size(); ++tag)
        SetTick(MenuScaleTime[tag], view.TickedTimeBase == static_cast<int>(tag));
    for (std::size_t tag = 0; tag < MenuScaleInput.size(); ++tag)
        SetTick(MenuScaleInput[tag], view.TickedInputRange == static_cast<int>(tag));
}

void TFormLcdOSC::TimerSetMseTimer() {
    // NextMeasurement picks what the panels show from the slots and MeasureChannel.
    const MeasurePanelView view = NextMeasurement(m_state.Slots, m_state.MeasureChannel);
    // A blank view, or one without a valid colour, paints every value panel silver. A blank view
    // also empties their captions.
    const QColor colour = view.Blank || !view.Colour.isValid() ? kClSilver : view.Colour;
    for (std::size_t k = 0; k < MeasurePanels.size(); ++k) {
        MeasurePanels[k]->SetColor(colour);
        MeasurePanels[k]->SetCaption(view.Blank ? QString() : view.Texts[k]);
    }
}

void TFormLcdOSC::TimerTimer() {
    // Each call runs one polling step of the session.
    m_session.Tick();
}

void TFormLcdOSC::DrawScreen() {
    // The screen's two colours come from the palette's tooltip base and button roles.
    const ScreenColours colours{palette().color(QPalette::ToolTipBase), palette().color(QPalette::Button)};
    const ScreenRectangle& rect = m_state.ScreenRect;
    // The frame covers the whole buffer, so the one back buffer is simply drawn over.
    const QSize size = WindowFrameSize(rect);
    // The buffer is reallocated only when the frame size changes; otherwise it is reused.
    if (m_screen.size() != size)
        m_screen = QImage(size, QImage::Format_RGB32);
    m_shown = QImage(); // at ratio 1 it shares the buffer, which would then be copied
    RasterCanvas canvas(m_screen);
    DrawWindowFrame(canvas, rect, colours);
    const ScreenInputs inputs = CurrentScreen();
    ::DrawScreen(canvas, inputs, colours);
    // m_shown is the buffer prepared for the current device pixel ratio, and paintEvent draws it.
    m_shown = ScreenForRatio(m_screen, inputs, colours, devicePixelRatioF());
    // Only the buffer's area is repainted, not the side panel.
    update(m_screen.rect());
}

void TFormLcdOSC::paintEvent(QPaintEvent*) {
    FormPaint();
}

void TFormLcdOSC::FormPaint() {
    // A window moved to a screen of another pixel ratio is drawn again for that screen.
    if (m_shown.isNull() || m_shown.devicePixelRatio() != devicePixelRatioF())
        DrawScreen();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_shown);
}

void TFormLcdOSC::FormMouseDown(Qt::MouseButton, int x, int y) {
    // The file menu's per-address items follow which address buttons are currently enabled.
    std::array<bool, kAddressCount> enabled{};
    for (int k = 0; k < kAddressCount; ++k)
        enabled[static_cast<std::size_t>(k)] = SpeedButtonAddr[static_cast<std::size_t>(k)]->isEnabled();
    const FileMenuItems items = FileMenuVisibility(enabled);
    for (int k = 0; k < kAddressCount; ++k) {
        MenuMemSignal[static_cast<std::size_t>(k)]->setVisible(items.memSignalVisible[static_cast<std::size_t>(k)]);
        MenuSaveSignal[static_cast<std::size_t>(k)]->setVisible(items.saveSignalVisible[static_cast<std::size_t>(k)]);
    }
    // Any mouse button opens the file menu; the button pressed is not used. The place is worked
    // out from the frame's top-left corner and the press point.
    PopupMenuFile->popup(FileMenuPoint(frameGeometry().topLeft(), QPoint(x, y)));
}

void TFormLcdOSC::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // position() is fractional, and toPoint rounds it to the nearest whole pixel.
    const QPoint at = event->position().toPoint();
    FormMouseDown(event->button(), at.x(), at.y());
}

QImage TFormLcdOSC::Grab() {
    // The grab covers the window and all its children as they are painted.
    return grab().toImage();
}

bool TFormLcdOSC::RunPrintDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    // Only an accepted dialog lets printing go on; a cancel returns false.
    return dialog.exec() == QDialog::Accepted;
}

ScreenInputs TFormLcdOSC::CurrentScreen() const {
    // The screen inputs come from the shared state, so drawing and printing show the same thing.
    return FromState(m_state);
}

void TFormLcdOSC::PanelScaleTimeClick() {
    // The menu opens at a fixed place relative to the window frame, not at the mouse.
    PopupMenuScaleTime->popup(ScaleTimeMenuPoint(frameGeometry().topLeft()));
}

void TFormLcdOSC::PanelScaleInputClick() {
    PopupMenuScaleInput->popup(ScaleInputMenuPoint(frameGeometry().topLeft()));
}

void TFormLcdOSC::PanelSynchValueClick() {
    PopupMenuSyn->popup(SynMenuPoint(frameGeometry().topLeft()));
}

void TFormLcdOSC::SpeedButtonAddrClick(int address) {
    // The button's state after the click tells the session whether that scope is now chosen.
    m_session.ChooseScope(address, SpeedButtonAddr[static_cast<std::size_t>(address)]->Down());
}

void TFormLcdOSC::SpeedButtonStopClick() {
    // A pressed stop button stops polling, and a released one resumes it.
    m_session.SetStopped(SpeedButtonStop->Down());
}

void TFormLcdOSC::CheckBoxShowScalesClick() {
    // The state changes first; the notice then makes the session's subscribers redraw.
    m_state.ShowScales = CheckBoxShowScales->isChecked();
    m_session.NotifyScreenChanged();
}

void TFormLcdOSC::CheckBoxShowMseClick() {
    m_state.ShowMse = CheckBoxShowMse->isChecked();
    m_session.NotifyScreenChanged();
}

void TFormLcdOSC::MenuMemSignalClick(int address) {
    // The screen is redrawn only when the action reports a change.
    if (::CopyToReference(m_state, address))
        m_session.NotifyScreenChanged();
}

void TFormLcdOSC::MenuSaveSignalClick(int address) {
    if (::SaveSignals(m_state, address, m_files, m_prompts, m_appTitle))
        m_session.NotifyScreenChanged();
}

void TFormLcdOSC::MenuLoadSignalClick() {
    if (::LoadSignal(m_state, m_files, m_prompts, m_appTitle))
        m_session.NotifyScreenChanged();
}

void TFormLcdOSC::MenuLoadSignalAllClick() {
    const LoadAllOutcome outcome = ::LoadAllSignals(m_state, m_files, m_prompts, m_appTitle);
    // Polling is stopped before the redraw notice, so the redraw sees the loaded signals with
    // polling already halted.
    if (outcome.stopPolling)
        m_session.SetStopped(true);
    if (outcome.redraw)
        m_session.NotifyScreenChanged();
}

void TFormLcdOSC::MenuClearSignalClick() {
    if (::HideReference(m_state))
        m_session.NotifyScreenChanged();
}

void TFormLcdOSC::MenuEditNamesClick() {
    if (::EditSignalNames(m_state, *m_formEditNames))
        m_session.NotifyScreenChanged();
}

void TFormLcdOSC::Print1Click() {
    ::PrintScreen(*m_printSink, CurrentScreen(), m_prompts, m_appTitle);
}
