/*
 * The main scope window as a Qt widget. The constructor builds the controls, then the menus, then
 * the timers, then runs the start-up on the port, and finally draws the screen once. Most clicks,
 * menu picks and timer ticks go straight to a free function of the same name, which works on
 * m_state, and sometimes also on the port or on this window as its PollHost. The window redraws
 * when such a function returns true. Each menu item and address button carries an integer "Tag",
 * which TagOf reads so that one handler can tell which entry was chosen. Drawing goes into the
 * back buffer m_screen; a copy matched to the device pixel ratio is kept in m_shown, and
 * paintEvent paints that copy.
 */
#include "app/Oscpnl.h"

#include "app/BitBtn.h"
#include "app/ImageBox.h"
#include "app/QtFilePrompts.h"
#include "app/Panel.h"
#include "app/Pictures.h"
#include "app/SpeedButton.h"
#include "app/StartUp.h"
#include "app/UnitEditNames.h"
#include "app/UserPrompts.h"
#include "device/Commands.h"
#include "device/Poller.h"
#include "device/SerialPort.h"
#include "display/ControlPanel.h"
#include "display/DeviceScale.h"
#include "display/Printout.h"
#include "display/QtPrintSink.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"
#include "panel/TriggerMenu.h"
#include "storage/SignalCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include <utility>

namespace {

// The client area is fixed at this size by setFixedSize. The right-hand column Panel1 starts at x
// 419 and is 130 wide, so it ends exactly at 549, and it is exactly 294 tall.
constexpr int kClientWidth = 549;
constexpr int kClientHeight = 294;
// The window's top-left position at construction, applied through move() before any control is
// built.
constexpr QPoint kDesignedPlace{166, 161};

const QColor kClRed(255, 0, 0);
const QColor kClBlue(0, 0, 255);
const QColor kClGreen(0, 128, 0);
const QColor kClGray(128, 128, 128);
const QColor kClSilver(192, 192, 192);
const QColor kClBlack(0, 0, 0);

// The index of each caption becomes its menu item's Tag. RefreshControlPanel compares that Tag
// with TickedTimeBase, and MenuScaleTimeClick is passed it, so changing the order changes both
// which entry is ticked and what a click sends.
constexpr std::array<const char*, 24> kTimeBaseCaptions = {
    "500ns", "1us",  "2.5us", "5us",  "10us",  "25us",  "50us", "100us", "250us", "500us", "1ms", "2.5ms",
    "5ms",   "10ms", "25ms",  "50ms", "100ms", "250ms", "500ms", "1s",   "2.5s",  "5s",    "10s", "25s"};
// Indexed the same way as the time bases: tag 0 is "150V" and tag 9 is "5mV", and TickedInputRange
// is matched against these tags.
constexpr std::array<const char*, 10> kInputRangeCaptions = {"150V", "50V",   "15V",  "5V",   "1.5V",
                                                             "0.5V", "150mV", "50mV", "15mV", "5mV"};

// The panel is a Qt child of parent, so the parent deletes it. Panels nest, for example Panel1
// holds Panel2, which holds PanelScaleTime.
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

// Only the address buttons pass a non-zero tag: their address.
SpeedButton* MakeSpeedButton(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                             const QFont& font, int tag = 0) {
    auto* button = new SpeedButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setText(caption);
    button->setFont(font);
    button->SetTag(tag);
    return button;
}

// A null glyph leaves the button with text only, as with "Select". Otherwise a disabled look is
// derived from the same image.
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

// The Tag is set explicitly so that TagOf reads 0 for the check boxes, just as it does for
// anything without a Tag.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setFont(ArialFont());
    box->setProperty("Tag", 0);
    return box;
}

// Only the ticked entry is checkable: a checkable entry without its tick would show an empty box.
void SetTick(QAction* item, bool ticked) {
    // setChecked only takes effect on a checkable action, so the entry is made checkable first
    // when it is to be ticked.
    item->setCheckable(ticked);
    item->setChecked(ticked);
}

} // namespace

// A pixel size, rather than a point size, keeps the text at the laid-out size whatever the
// screen's DPI setting. The style hint lets Qt fall back to another sans-serif font when Arial is
// absent.
QFont ArialFont(bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    font.setBold(bold);
    return font;
}

// Always bold. The address buttons use it at 16 pixels.
QFont CupertinoFont(int pixelSize) {
    QFont font{QString::fromLatin1(kCupertinoFallback)};
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

// A null object, or one with no "Tag" property, yields 0, because an invalid QVariant converts to
// 0.
int TagOf(const QObject* object) {
    return object == nullptr ? 0 : object->property("Tag").toInt();
}

TFormLcdOSC::TFormLcdOSC(SerialPort& port, UserPrompts& prompts, const QStringList& arguments, QWidget* parent,
                         FilePrompts* files, std::function<bool(QPrinter&)> printDialog)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      m_port(port), m_prompts(prompts), m_files(files),
      m_appTitle(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()) {
    // With no FilePrompts given, the window makes its own and owns it; m_files then points either
    // to the caller's prompts or to this one.
    if (m_files == nullptr) {
        m_ownFiles = std::make_unique<QtFilePrompts>(this);
        m_files = m_ownFiles.get();
    }
    // The default dialog captures this, so m_printSink, which holds it, must not outlive the
    // window. As a member it does not.
    if (!printDialog)
        printDialog = [this](QPrinter& printer) { return RunPrintDialog(printer); };
    m_printSink = std::make_unique<QtPrintSink>(std::move(printDialog));
    setObjectName(QStringLiteral("FormLcdOSC"));
    setWindowTitle(QStringLiteral("Pocket digital scope ZORVEL 5Ms"));
    setFixedSize(kClientWidth, kClientHeight);
    move(kDesignedPlace);
    QFont windowFont = ArialFont();
    setFont(windowFont);
    // The window background takes the button colour. autoFillBackground is needed for that Window
    // colour to actually be painted.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);

    // The order matters. FormCreate may enable Timer, so BuildTimers must come first. DrawScreen
    // reads the two check boxes, so it comes after BuildControls.
    BuildControls();
    BuildMenus();
    BuildTimers();
    FormCreate(arguments);
    // The edit-names form is created only after start-up; MenuEditNamesClick later uses it through
    // m_formEditNames.
    m_formEditNames = new TFormEditNames(this);
    BitBtn1->setFocus(Qt::OtherFocusReason);
    DrawScreen();
}

TFormLcdOSC::~TFormLcdOSC() = default;

void TFormLcdOSC::BuildControls() {
    // A picture strip 29 pixels wide down the left edge, beside the scope screen.
    Image1 = new ImageBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 4, 29, 286);
    Image1->SetPicture(TitleStripPicture(), &TitleStripPicture);

    // The bottom row runs left to right. Func sits at x 33. The four hand buttons are each 30
    // wide, side by side from 101 to 221. Select sits at 231.
    BitBtn5 = MakeBitBtn(this, "BitBtn5", {33, 265, 60, 25}, QStringLiteral("Func"), FuncGlyph());
    BitBtn1 = MakeBitBtn(this, "BitBtn1", {101, 265, 30, 25}, {}, HandGlyph(HandDirection::Left));
    BitBtn2 = MakeBitBtn(this, "BitBtn2", {131, 265, 30, 25}, {}, HandGlyph(HandDirection::Right));
    BitBtn3 = MakeBitBtn(this, "BitBtn3", {161, 265, 30, 25}, {}, HandGlyph(HandDirection::Up));
    BitBtn4 = MakeBitBtn(this, "BitBtn4", {191, 265, 30, 25}, {}, HandGlyph(HandDirection::Down));
    BitBtn6 = MakeBitBtn(this, "BitBtn6", {231, 265, 50, 25}, QStringLiteral("Select"), {});
    connect(BitBtn1, &QPushButton::clicked, this, &TFormLcdOSC::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormLcdOSC::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TFormLcdOSC::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TFormLcdOSC::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TFormLcdOSC::BitBtn5Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TFormLcdOSC::BitBtn6Click);

    const std::array<QColor, kAddressCount> addressColours = {kClRed, kClBlue, kClGreen, kClGray};
    // Address k sits at x 294 + 30k: address 0 at 294 and address 3 at 384, ending at 414, just
    // left of Panel1 at 419. Its caption is the address in that address's colour.
    for (int address = 0; address < kAddressCount; ++address) {
        const QByteArray name = "SpeedButtonAddr" + QByteArray::number(address);
        SpeedButton* button = MakeSpeedButton(this, name.constData(), {294 + 30 * address, 265, 30, 25},
                                              QString::number(address), CupertinoFont(16), address);
        button->SetCaptionColor(addressColours[static_cast<std::size_t>(address)]);
        // The four address buttons share group 10, a group kept apart from the stop button's group
        // 20.
        button->SetGroupIndex(10);
        button->SetAllowAllUp(true);
        // Each starts disabled; SetAddressButtonEnabled turns it on. FormMouseDown reads this
        // enabled state to decide which file menu entries are shown.
        button->setEnabled(false);
        connect(button, &QAbstractButton::clicked, this, &TFormLcdOSC::SpeedButtonAddrClick);
        SpeedButtonAddr[address] = button;
    }

    Panel1 = MakePanel(this, "Panel1", {419, 0, 130, 294}, BevelKind::Raised);

    Panel2 = MakePanel(Panel1, "Panel2", {4, 5, 122, 60}, BevelKind::Lowered, kClSilver);
    PanelScale = MakePanel(Panel2, "PanelScale", {1, 1, 120, 18}, BevelKind::None, {}, QStringLiteral("Scale /DIV"),
                           ArialFont(true), kClBlack);
    PanelScaleTime = MakePanel(Panel2, "PanelScaleTime", {1, 19, 59, 18}, BevelKind::Lowered);
    PanelScaleInput = MakePanel(Panel2, "PanelScaleInput", {61, 19, 60, 18}, BevelKind::Lowered);
    SpeedButton5 = MakeSpeedButton(Panel2, "SpeedButton5", {2, 37, 118, 22}, QStringLiteral("AUTO scale"), ArialFont());
    // These panels act as buttons: a click opens the popup menu beside them.
    connect(PanelScaleTime, &Panel::Clicked, this, &TFormLcdOSC::PanelScaleTimeClick);
    connect(PanelScaleInput, &Panel::Clicked, this, &TFormLcdOSC::PanelScaleInputClick);
    connect(SpeedButton5, &QAbstractButton::clicked, this, &TFormLcdOSC::SpeedButton5Click);

    Panel3 = MakePanel(Panel1, "Panel3", {4, 69, 122, 20}, BevelKind::Lowered, kClSilver);
    PanelSynch = MakePanel(Panel3, "PanelSynch", {1, 1, 29, 18}, BevelKind::None, {}, QStringLiteral("Syn"),
                           ArialFont(true), kClBlack);
    PanelSynchValue = MakePanel(Panel3, "PanelSynchValue", {30, 1, 63, 18}, BevelKind::Lowered);
    SpeedButton1 = MakeSpeedButton(Panel3, "SpeedButton1", {93, 2, 13, 16}, QStringLiteral("+"), ArialFont());
    SpeedButton2 = MakeSpeedButton(Panel3, "SpeedButton2", {107, 2, 13, 16}, QStringLiteral("-"), ArialFont());
    connect(PanelSynchValue, &Panel::Clicked, this, &TFormLcdOSC::PanelSynchValueClick);
    connect(SpeedButton1, &QAbstractButton::clicked, this, &TFormLcdOSC::SpeedButton1Click);
    connect(SpeedButton2, &QAbstractButton::clicked, this, &TFormLcdOSC::SpeedButton2Click);

    Panel4 = MakePanel(Panel1, "Panel4", {4, 93, 122, 20}, BevelKind::Lowered, kClSilver);
    PanelInput = MakePanel(Panel4, "PanelInput", {1, 1, 29, 18}, BevelKind::None, {}, QStringLiteral("In"),
                           ArialFont(true), kClBlack);
    PanelInputValue = MakePanel(Panel4, "PanelInputValue", {30, 1, 63, 18}, BevelKind::Lowered);
    SpeedButton3 = MakeSpeedButton(Panel4, "SpeedButton3", {93, 2, 13, 16}, QStringLiteral("+"), ArialFont());
    SpeedButton4 = MakeSpeedButton(Panel4, "SpeedButton4", {107, 2, 13, 16}, QStringLiteral("-"), ArialFont());
    connect(PanelInputValue, &Panel::Clicked, this, &TFormLcdOSC::PanelInputValueClick);
    connect(SpeedButton3, &QAbstractButton::clicked, this, &TFormLcdOSC::SpeedButton3Click);
    connect(SpeedButton4, &QAbstractButton::clicked, this, &TFormLcdOSC::SpeedButton4Click);

    CheckBoxShowScales = MakeCheckBox(Panel1, "CheckBoxShowScales", {5, 120, 113, 17}, QStringLiteral("Show Scales"));
    CheckBoxShowMse = MakeCheckBox(Panel1, "CheckBoxShowMse", {5, 135, 113, 17}, QStringLiteral("Show Mse"));
    connect(CheckBoxShowScales, &QCheckBox::toggled, this, &TFormLcdOSC::CheckBoxShowScalesClick);
    // Both boxes go to one slot because each only changes what FromState hands to the drawing, so
    // a redraw is all either needs.
    connect(CheckBoxShowMse, &QCheckBox::toggled, this, &TFormLcdOSC::CheckBoxShowScalesClick);

    // The stop button carries a pause glyph and no text. SpeedButtonStopClick reads its Down state
    // after each click.
    SpeedButtonStop = MakeSpeedButton(Panel1, "SpeedButtonStop", {5, 161, 41, 20}, {}, ArialFont());
    SpeedButtonStop->SetGlyph(PauseGlyph(), DisabledGlyph(PauseGlyph()));
    SpeedButtonStop->SetGroupIndex(20);
    SpeedButtonStop->SetAllowAllUp(true);
    connect(SpeedButtonStop, &QAbstractButton::clicked, this, &TFormLcdOSC::SpeedButtonStopClick);

    // Each measurement row is an outer panel, a caption panel and a value panel. Only the value
    // panel is kept, through target, for TimerSetMseTimer to fill.
    struct MeasureRow {
        const char* row;
        int top;
        const char* title;
        const char* caption;
        const char* value;
        Panel** target;
    };
    // The rows are 20 tall and placed 21 apart, from 186 to 270; the last one ends at 290, inside
    // Panel1's 294.
    const std::array<MeasureRow, 5> rows = {{{"Panel5", 186, "Panel7", "T", "PanelPerioda", &PanelPerioda},
                                             {"Panel6", 207, "Panel9", "f", "PanelFreq", &PanelFreq},
                                             {"Panel8", 228, "Panel11", "Uavg", "PanelUavg", &PanelUavg},
                                             {"Panel10", 249, "Panel13", "Urms", "PanelUrms", &PanelUrms},
                                             {"Panel14", 270, "Panel16", "Upp", "PanelUpp", &PanelUpp}}};
    for (const MeasureRow& row : rows) {
        Panel* rowPanel = MakePanel(Panel1, row.row, {5, row.top, 122, 20}, BevelKind::Lowered, kClSilver);
        MakePanel(rowPanel, row.title, {1, 1, 39, 18}, BevelKind::None, {}, QLatin1String(row.caption),
                  ArialFont(true), kClBlack);
        *row.target = MakePanel(rowPanel, row.value, {41, 1, 80, 18}, BevelKind::Lowered);
    }

    // The tab order covers the bottom buttons and then the two check boxes; the address and stop
    // buttons are left out of the chain.
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, BitBtn5);
    setTabOrder(BitBtn5, BitBtn6);
    setTabOrder(BitBtn6, CheckBoxShowScales);
    setTabOrder(CheckBoxShowScales, CheckBoxShowMse);
}

QAction* TFormLcdOSC::AddMenuItem(QMenu* menu, const QString& name, const QString& caption, int tag,
                                  MenuHandler handler, const char* handlerName) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    // TagOf reads this property back when the handler runs, so it is the only way the handler
    // learns which entry was chosen.
    item->setProperty("Tag", tag);
    item->setProperty("OnClick", QLatin1String(handlerName));
    // A tick shows what the scope reports, not the last click, so a click leaves it standing.
    connect(item, &QAction::triggered, this, [this, item, handler] {
        // A triggered checkable action has already toggled itself; a ticked entry clicked again
        // would lose its tick without this.
        if (item->isCheckable())
            item->setChecked(true);
        // The handler is optional; a null one makes the item a no-op apart from its tick.
        if (handler != nullptr)
            (this->*handler)(item);
    });
    return item;
}

void TFormLcdOSC::BuildMenus() {
    PopupMenuScaleTime = new QMenu(this);
    PopupMenuScaleTime->setObjectName(QStringLiteral("PopupMenuScaleTime"));
    // Tags run from 0 to 23, one for each caption in kTimeBaseCaptions.
    for (int tag = 0; tag < static_cast<int>(kTimeBaseCaptions.size()); ++tag)
        AddMenuItem(PopupMenuScaleTime, QStringLiteral("MenuScaleTime%1").arg(tag),
                    QLatin1String(kTimeBaseCaptions[static_cast<std::size_t>(tag)]), tag,
                    &TFormLcdOSC::MenuScaleTimeClick, "MenuScaleTimeClick");

    PopupMenuScaleInput = new QMenu(this);
    PopupMenuScaleInput->setObjectName(QStringLiteral("PopupMenuScaleInput"));
    for (int tag = 0; tag < static_cast<int>(kInputRangeCaptions.size()); ++tag)
        AddMenuItem(PopupMenuScaleInput, QStringLiteral("MenuScaleInput%1").arg(tag),
                    QLatin1String(kInputRangeCaptions[static_cast<std::size_t>(tag)]), tag,
                    &TFormLcdOSC::MenuScaleInputClick, "MenuScaleInputClick");

    PopupMenuSyn = new QMenu(this);
    PopupMenuSyn->setObjectName(QStringLiteral("PopupMenuSyn"));
    // The trigger entries bring their own object name, caption and tag, so their tags need not
    // follow their order.
    for (const TriggerMenuEntry& item : kTriggerMenu)
        AddMenuItem(PopupMenuSyn, QLatin1String(item.name), QLatin1String(item.caption), item.tag,
                    &TFormLcdOSC::MenuSynClick, "MenuSynClick");

    PopupMenuFile = new QMenu(this);
    PopupMenuFile->setObjectName(QStringLiteral("PopupMenuFile"));
    // The per-address entries are kept in arrays because FormMouseDown shows or hides each one by
    // address.
    for (int k = 0; k < kAddressCount; ++k)
        MenuMemSignal[k] = AddMenuItem(PopupMenuFile, QStringLiteral("MenuMemSignal%1").arg(k),
                                       QStringLiteral("Mem Signal %1").arg(k), k, &TFormLcdOSC::MenuMemSignalClick,
                                       "MenuMemSignalClick");
    for (int k = 0; k < kAddressCount; ++k)
        MenuSaveSignal[k] = AddMenuItem(PopupMenuFile, QStringLiteral("MenuSaveSignal%1").arg(k),
                                        QStringLiteral("Save Signal %1").arg(k), k, &TFormLcdOSC::MenuSaveSignalClick,
                                        "MenuSaveSignalClick");
    // Tag -1 marks "all signals" for the same handler that saves a single address k under tag k.
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuSaveSignalAll"), QStringLiteral("Save All Signals"), -1,
                &TFormLcdOSC::MenuSaveSignalClick, "MenuSaveSignalClick");
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuLoadSignal"), QStringLiteral("Load Signal"), 0,
                &TFormLcdOSC::MenuLoadSignalClick, "MenuLoadSignalClick");
    // The load-all entry likewise uses tag -1, here with its own handler.
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuLoadSignalAll"), QStringLiteral("Load All Siglans"), -1,
                &TFormLcdOSC::MenuLoadSignalAllClick, "MenuLoadSignalAllClick");
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuClearSignal"), QStringLiteral("Clear"), 0,
                &TFormLcdOSC::MenuClearSignalClick, "MenuClearSignalClick");
    AddMenuItem(PopupMenuFile, QStringLiteral("MenuEditNames"), QStringLiteral("Edit Signal names"), 0,
                &TFormLcdOSC::MenuEditNamesClick, "MenuEditNamesClick");
    AddMenuItem(PopupMenuFile, QStringLiteral("Print1"), QStringLiteral("Print"), 0, &TFormLcdOSC::Print1Click,
                "Print1Click");
}

void TFormLcdOSC::BuildTimers() {
    // The polling timer is set up but not started. FormCreate starts it only if start-up succeeds,
    // and its interval can later change through SetTimerInterval.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setTimerType(Qt::PreciseTimer);
    Timer->setInterval(25);
    connect(Timer, &QTimer::timeout, this, &TFormLcdOSC::TimerTimer);

    // The measurement timer starts at once and ticks every second whether or not a port was
    // opened.
    TimerSetMse = new QTimer(this);
    TimerSetMse->setObjectName(QStringLiteral("TimerSetMse"));
    TimerSetMse->setInterval(1000);
    connect(TimerSetMse, &QTimer::timeout, this, &TFormLcdOSC::TimerSetMseTimer);
    TimerSetMse->start();
}

void TFormLcdOSC::FormCreate(const QStringList& arguments) {
    // The polling timer runs only when RunStartUp reports success; on failure the window still
    // opens, without polling.
    if (RunStartUp(m_state, m_port, arguments, m_prompts, m_appTitle))
        SetTimerEnabled(true);
}

bool TFormLcdOSC::TimerEnabled() const {
    return Timer->isActive();
}

void TFormLcdOSC::SetTimerEnabled(bool enabled) {
    // Returning early matters, because QTimer::start on a running timer restarts its interval,
    // which would shift the polling phase.
    if (enabled == Timer->isActive())
        return;
    if (enabled)
        Timer->start();
    else
        Timer->stop();
}

int TFormLcdOSC::TimerInterval() const {
    return Timer->interval();
}

void TFormLcdOSC::SetTimerInterval(int milliseconds) {
    Timer->setInterval(milliseconds);
}

void TFormLcdOSC::SetAddressButtonEnabled(int address, bool enabled) {
    // Out-of-range addresses are ignored rather than indexing past the button array.
    if (address >= 0 && address < kAddressCount)
        SpeedButtonAddr[address]->setEnabled(enabled);
}

void TFormLcdOSC::SetAddressButtonDown(int address, bool down) {
    if (address >= 0 && address < kAddressCount)
        SpeedButtonAddr[address]->SetDown(down);
}

bool TFormLcdOSC::StopButtonDown() const {
    return SpeedButtonStop->Down();
}

void TFormLcdOSC::SetStopButtonDown(bool down) {
    SpeedButtonStop->SetDown(down);
}

void TFormLcdOSC::ReportPortFailure(const QString& text) {
    // The text gets a full stop and the program's title as its caption; the detail is left empty.
    m_prompts.ShowError(m_appTitle, WithFullStop(text));
}

void TFormLcdOSC::FrameStored(int slot) {
    // Without an observer, a stored frame has no effect here.
    if (m_frameObserver)
        m_frameObserver(slot);
}

void TFormLcdOSC::RefreshControlPanel() {
    const int channel = m_state.CurrentChannel;
    // An out-of-range CurrentChannel leaves the panel and the ticks exactly as they were.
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
    // Exactly the entries whose Tag equals the reported value are ticked. A value that no tag
    // matches leaves every entry unticked.
    for (QAction* item : PopupMenuScaleTime->actions())
        SetTick(item, view.TickedTimeBase == TagOf(item));
    for (QAction* item : PopupMenuScaleInput->actions())
        SetTick(item, view.TickedInputRange == TagOf(item));
}

void TFormLcdOSC::TimerSetMseTimer() {
    // The view is built from all slots and MeasureChannel. A blank view, or one without a valid
    // colour, paints the five value panels silver.
    const MeasurePanelView view = NextMeasurement(m_state.Slots, m_state.MeasureChannel);
    const QColor colour = view.Blank || !view.Colour.isValid() ? kClSilver : view.Colour;
    Panel* panels[] = {PanelPerioda, PanelFreq, PanelUavg, PanelUrms, PanelUpp};
    // The panels are listed in the order of view.Texts: 0 period, 1 frequency, 2 average, 3 RMS, 4
    // peak-to-peak. A blank view empties all five captions.
    for (std::size_t k = 0; k < std::size(panels); ++k) {
        panels[k]->SetColor(colour);
        panels[k]->SetCaption(view.Blank ? QString() : view.Texts[k]);
    }
}

void TFormLcdOSC::TimerTimer() {
    ::TimerTimer(m_state, m_port, *this);
}

void TFormLcdOSC::DrawScreen() {
    const ScreenColours colours{palette().color(QPalette::ToolTipBase), palette().color(QPalette::Button)};
    const ScreenRectangle& rect = m_state.ScreenRect;
    // The frame covers the whole buffer, so the one back buffer is simply drawn over.
    const QSize size(rect.Left + rect.Width + 5, rect.Top + rect.Height + 34);
    // The buffer is reallocated only when the size changes; otherwise it is reused.
    if (m_screen.size() != size)
        m_screen = QImage(size, QImage::Format_RGB32);
    m_shown = QImage(); // at ratio 1 it shares the buffer, which would then be copied
    RasterCanvas canvas(m_screen);
    DrawWindowFrame(canvas, rect, colours);
    const ScreenInputs inputs = FromState(m_state, CheckBoxShowScales->isChecked(), CheckBoxShowMse->isChecked());
    ::DrawScreen(canvas, inputs, colours);
    // m_shown is rebuilt for the current device pixel ratio after every draw, so paintEvent never
    // shows an old frame.
    m_shown = ScreenForRatio(m_screen, inputs, colours, devicePixelRatioF());
    // Only the buffer's area is scheduled for repainting; the controls beside it are left alone.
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
    // The ratio-matched copy, not m_screen, is painted, so the screen stays sharp at ratios above
    // 1.
    painter.drawImage(QPoint(0, 0), m_shown);
}

void TFormLcdOSC::FormMouseDown(Qt::MouseButton, int x, int y) {
    // A scope counts as present when its address button is enabled, and FileMenuVisibility turns
    // that into per-entry visibility.
    std::array<bool, kAddressCount> enabled{};
    for (int k = 0; k < kAddressCount; ++k)
        enabled[static_cast<std::size_t>(k)] = SpeedButtonAddr[k]->isEnabled();
    const FileMenuItems items = FileMenuVisibility(enabled);
    for (int k = 0; k < kAddressCount; ++k) {
        MenuMemSignal[k]->setVisible(items.memSignalVisible[static_cast<std::size_t>(k)]);
        MenuSaveSignal[k]->setVisible(items.saveSignalVisible[static_cast<std::size_t>(k)]);
    }
    // The popup position comes from the window frame's top-left and the client point of the press.
    // The mouse button itself does not affect anything.
    PopupMenuFile->popup(FileMenuPoint(frameGeometry().topLeft(), QPoint(x, y)));
}

void TFormLcdOSC::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from going on to a parent widget.
    event->accept();
    const QPoint at = event->position().toPoint();
    FormMouseDown(event->button(), at.x(), at.y());
}

QImage TFormLcdOSC::Grab() {
    return grab().toImage();
}

// The dialog is modal; only OK returns true, and cancelling or closing returns false.
bool TFormLcdOSC::RunPrintDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

// These slots pass only the state; any redraw these buttons need is left to the polling step's
// DrawScreen.
void TFormLcdOSC::BitBtn1Click() { ::BitBtn1Click(m_state); }
void TFormLcdOSC::BitBtn2Click() { ::BitBtn2Click(m_state); }
void TFormLcdOSC::BitBtn3Click() { ::BitBtn3Click(m_state); }
void TFormLcdOSC::BitBtn4Click() { ::BitBtn4Click(m_state); }
void TFormLcdOSC::BitBtn5Click() { ::BitBtn5Click(m_state); }
void TFormLcdOSC::BitBtn6Click() { ::BitBtn6Click(m_state); }
void TFormLcdOSC::PanelInputValueClick() { ::PanelInputValueClick(m_state); }
void TFormLcdOSC::SpeedButton1Click() { ::SpeedButton1Click(m_state); }
void TFormLcdOSC::SpeedButton2Click() { ::SpeedButton2Click(m_state); }
void TFormLcdOSC::SpeedButton3Click() { ::SpeedButton3Click(m_state); }
void TFormLcdOSC::SpeedButton4Click() { ::SpeedButton4Click(m_state); }
void TFormLcdOSC::SpeedButton5Click() { ::SpeedButton5Click(m_state); }

// The popups open at points worked out from the frame's top-left, so they land beside their panels
// wherever the window is.
void TFormLcdOSC::PanelScaleTimeClick() {
    PopupMenuScaleTime->popup(ScaleTimeMenuPoint(frameGeometry().topLeft()));
}

void TFormLcdOSC::PanelScaleInputClick() {
    PopupMenuScaleInput->popup(ScaleInputMenuPoint(frameGeometry().topLeft()));
}

void TFormLcdOSC::PanelSynchValueClick() {
    PopupMenuSyn->popup(SynMenuPoint(frameGeometry().topLeft()));
}

void TFormLcdOSC::SpeedButtonAddrClick() {
    ::SpeedButtonAddrClick(m_state, *this, TagOf(sender()));
}

void TFormLcdOSC::SpeedButtonStopClick() {
    ::SpeedButtonStopClick(m_state, m_port, *this, SpeedButtonStop->Down());
}

void TFormLcdOSC::CheckBoxShowScalesClick() {
    DrawScreen();
}

void TFormLcdOSC::MenuScaleTimeClick(QAction* sender) { ::MenuScaleTimeClick(m_state, TagOf(sender)); }
void TFormLcdOSC::MenuScaleInputClick(QAction* sender) { ::MenuScaleInputClick(m_state, TagOf(sender)); }
void TFormLcdOSC::MenuSynClick(QAction* sender) { ::MenuSynClick(m_state, TagOf(sender)); }

void TFormLcdOSC::MenuMemSignalClick(QAction* sender) {
    // The screen is redrawn only when the core function reports a change.
    if (::MenuMemSignalClick(m_state, TagOf(sender)))
        DrawScreen();
}

void TFormLcdOSC::MenuSaveSignalClick(QAction* sender) {
    if (::MenuSaveSignalClick(m_state, TagOf(sender), *m_files, m_prompts, m_appTitle))
        DrawScreen();
}

void TFormLcdOSC::MenuLoadSignalClick(QAction*) {
    if (::MenuLoadSignalClick(m_state, *m_files, m_prompts, m_appTitle))
        DrawScreen();
}

void TFormLcdOSC::MenuLoadSignalAllClick(QAction*) {
    const LoadAllOutcome outcome = ::MenuLoadSignalAllClick(m_state, *m_files, m_prompts, m_appTitle);
    // After a load-all that asks for polling to stop, the stop button is shown down and the
    // polling timer is stopped, matching what the button would show after a manual stop.
    if (outcome.stopPolling) {
        SetStopButtonDown(true);
        SetTimerEnabled(false);
    }
    if (outcome.redraw)
        DrawScreen();
}

void TFormLcdOSC::MenuClearSignalClick(QAction*) {
    if (::MenuClearSignalClick(m_state))
        DrawScreen();
}

void TFormLcdOSC::MenuEditNamesClick(QAction*) {
    if (::MenuEditNamesClick(m_state, *m_formEditNames))
        DrawScreen();
}

void TFormLcdOSC::Print1Click(QAction*) {
    ::Print1Click(*m_printSink, FromState(m_state, CheckBoxShowScales->isChecked(), CheckBoxShowMse->isChecked()),
                  m_prompts, m_appTitle);
}
