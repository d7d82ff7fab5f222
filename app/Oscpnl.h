#pragma once

#include "app/WindowState.h"
#include "device/PollHost.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class BitBtn;
class ImageBox;
class Panel;
class QAction;
class QCheckBox;
class QMenu;
class QPrinter;
class QTimer;
class QtPrintSink;
class SerialPort;
class SpeedButton;
class TFormEditNames;
class UserPrompts;
class FilePrompts;

// The main window: the front of the pocket scope. It owns the state, the controls, the two timers
// and the menus, and hands every event to the core functions; it decides nothing itself.
class TFormLcdOSC : public QWidget, public PollHost {
    Q_OBJECT

public:
    // Runs FormCreate: the state's first values, the port chosen by arguments opened through
    // port, failures shown through prompts, and the polling timer enabled when that succeeded.
    // files answers the open and save dialogs; without it the window shows real file dialogs.
    // printDialog runs the print dialog on the printer; without it the window shows Qt's.
    TFormLcdOSC(SerialPort& port, UserPrompts& prompts, const QStringList& arguments, QWidget* parent = nullptr,
                FilePrompts* files = nullptr, std::function<bool(QPrinter&)> printDialog = {});
    ~TFormLcdOSC() override;

    WindowState& State() { return m_state; }
    const WindowState& State() const { return m_state; }
    TFormEditNames& FormEditNames() { return *m_formEditNames; }

    // The polling timer, whose Tag holds the polling step.
    bool TimerEnabled() const override;
    void SetTimerEnabled(bool enabled) override;
    int TimerInterval() const override;
    void SetTimerInterval(int milliseconds) override;
    int TimerTag() const override { return m_timerTag; }
    void SetTimerTag(int tag) override { m_timerTag = tag; }

    void SetAddressButtonEnabled(int address, bool enabled) override;
    void SetAddressButtonDown(int address, bool down) override;
    bool StopButtonDown() const override;
    void SetStopButtonDown(bool down) override;
    // Shows the settings of the slot CurrentChannel in the side panel and the menu ticks.
    void RefreshControlPanel() override;
    // Redraws the whole scope screen into the back buffer and has it shown.
    void DrawScreen() override;
    void ReportPortFailure(const QString& text) override;
    // Hands every stored frame's address to the observer (zorvel-panel --log); nothing on screen.
    void FrameStored(int slot) override;
    void SetFrameObserver(std::function<void(int slot)> observer) { m_frameObserver = std::move(observer); }

    // The title of error boxes: the program file's name without extension.
    QString AppTitle() const { return m_appTitle; }
    // The left part of the window as last drawn: frame and scope screen.
    const QImage& ScreenBuffer() const { return m_screen; }

    // The controls, named as the window's designer named them.
    ImageBox* Image1 = nullptr;
    BitBtn* BitBtn1 = nullptr;
    BitBtn* BitBtn2 = nullptr;
    BitBtn* BitBtn3 = nullptr;
    BitBtn* BitBtn4 = nullptr;
    BitBtn* BitBtn5 = nullptr;
    BitBtn* BitBtn6 = nullptr;
    SpeedButton* SpeedButtonAddr[kAddressCount] = {};
    Panel* Panel1 = nullptr;
    Panel* Panel2 = nullptr;
    Panel* Panel3 = nullptr;
    Panel* Panel4 = nullptr;
    Panel* PanelScale = nullptr;
    Panel* PanelScaleTime = nullptr;
    Panel* PanelScaleInput = nullptr;
    SpeedButton* SpeedButton5 = nullptr;
    Panel* PanelSynch = nullptr;
    Panel* PanelSynchValue = nullptr;
    SpeedButton* SpeedButton1 = nullptr;
    SpeedButton* SpeedButton2 = nullptr;
    Panel* PanelInput = nullptr;
    Panel* PanelInputValue = nullptr;
    SpeedButton* SpeedButton3 = nullptr;
    SpeedButton* SpeedButton4 = nullptr;
    QCheckBox* CheckBoxShowScales = nullptr;
    QCheckBox* CheckBoxShowMse = nullptr;
    SpeedButton* SpeedButtonStop = nullptr;
    Panel* PanelPerioda = nullptr;
    Panel* PanelFreq = nullptr;
    Panel* PanelUavg = nullptr;
    Panel* PanelUrms = nullptr;
    Panel* PanelUpp = nullptr;

    QTimer* Timer = nullptr;
    QTimer* TimerSetMse = nullptr;

    QMenu* PopupMenuScaleTime = nullptr;
    QMenu* PopupMenuScaleInput = nullptr;
    QMenu* PopupMenuSyn = nullptr;
    QMenu* PopupMenuFile = nullptr;
    QAction* MenuMemSignal[kAddressCount] = {};
    QAction* MenuSaveSignal[kAddressCount] = {};

    // A press of any mouse button on the bare window background at client point (x, y): shows
    // the items of the present scopes and opens the file menu below the point.
    void FormMouseDown(Qt::MouseButton button, int x, int y);

    // The window as it stands, client area only.
    QImage Grab();

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void PanelScaleTimeClick();
    void PanelScaleInputClick();
    void PanelSynchValueClick();
    void PanelInputValueClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButtonAddrClick();
    void SpeedButtonStopClick();
    void CheckBoxShowScalesClick();
    void MenuScaleTimeClick(QAction* sender);
    void MenuScaleInputClick(QAction* sender);
    void MenuSynClick(QAction* sender);
    void MenuMemSignalClick(QAction* sender);
    void MenuSaveSignalClick(QAction* sender);
    void MenuLoadSignalClick(QAction* sender);
    void MenuLoadSignalAllClick(QAction* sender);
    void MenuClearSignalClick(QAction* sender);
    void MenuEditNamesClick(QAction* sender);
    void Print1Click(QAction* sender);
    void TimerTimer();
    void TimerSetMseTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    using MenuHandler = void (TFormLcdOSC::*)(QAction*);

    void FormCreate(const QStringList& arguments);
    void BuildControls();
    void BuildMenus();
    void BuildTimers();
    QAction* AddMenuItem(QMenu* menu, const QString& name, const QString& caption, int tag, MenuHandler handler,
                         const char* handlerName);
    void FormPaint();
    bool RunPrintDialog(QPrinter& printer);

    SerialPort& m_port;
    UserPrompts& m_prompts;
    std::unique_ptr<FilePrompts> m_ownFiles;
    FilePrompts* m_files = nullptr;
    std::unique_ptr<QtPrintSink> m_printSink;
    WindowState m_state;
    int m_timerTag = 0;
    QString m_appTitle;
    QImage m_screen;
    // m_screen as shown at the window's device pixel ratio.
    QImage m_shown;
    TFormEditNames* m_formEditNames = nullptr;
    std::function<void(int slot)> m_frameObserver;
};

// Fonts of the window: "Arial" and the bold sans-serif that stands in for "Cupertino".
QFont ArialFont(bool bold = false);
QFont CupertinoFont(int pixelSize);
// The family that takes the place of "Cupertino", which Linux systems lack.
inline constexpr const char* kCupertinoFallback = "DejaVu Sans";

// The integer Tag of a control or menu item; 0 when it has none.
int TagOf(const QObject* object);
