// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Protocol.h"
#include "core/WindowState.h"
#include "device/PollHost.h"
#include "display/ScopeScreen.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class FilePrompts;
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

// The main window: the front of the pocket scope. It owns the state, the controls, the two timers
// and the menus, and hands every event to the core functions; it decides nothing itself. Its
// controls are its own: tests reach them by their object names, as the window's designer named
// them, and the polling machine through PollHost.
class TFormLcdOSC : public QWidget, private PollHost {
    Q_OBJECT

public:
    // Runs FormCreate: the state's first values, the port chosen by arguments opened through
    // port, failures shown through prompts, and the polling timer enabled when that succeeded.
    // files answers the open and save dialogs of the file menu. printDialog runs the print
    // dialog on the printer; without it the window shows Qt's.
    TFormLcdOSC(SerialPort& port, UserPrompts& prompts, FilePrompts& files, const QStringList& arguments,
                QWidget* parent = nullptr, std::function<bool(QPrinter&)> printDialog = {});
    ~TFormLcdOSC() override;

    WindowState& State() { return m_state; }
    const WindowState& State() const { return m_state; }
    // What the polling steps see of the window: the polling timer, the buttons and the redraws.
    PollHost& Host() { return *this; }

    // Called with the address of every frame the polling steps store (zorvel-panel --log).
    void SetFrameObserver(std::function<void(int slot)> observer) { m_frameObserver = std::move(observer); }

    // The title of error boxes: the program file's name without extension.
    QString AppTitle() const { return m_appTitle; }
    // The left part of the window as last drawn: frame and scope screen.
    const QImage& ScreenBuffer() const { return m_screen; }

    // A press of any mouse button on the bare window background at client point (x, y): shows
    // the items of the present scopes and opens the file menu below the point.
    void FormMouseDown(Qt::MouseButton button, int x, int y);

    // The window as it stands, client area only.
    QImage Grab();

    // The handlers of the polling timer and of the measurement-panel timer.
    void TimerTimer();
    void TimerSetMseTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // PollHost: the polling timer, whose Tag holds the polling step, the buttons and the redraws.
    bool TimerEnabled() const override;
    void SetTimerEnabled(bool enabled) override;
    int TimerInterval() const override;
    void SetTimerInterval(int milliseconds) override;
    PollStep TimerTag() const override { return m_timerTag; }
    void SetTimerTag(PollStep step) override { m_timerTag = step; }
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

    void FormCreate(const QStringList& arguments);
    void BuildControls();
    void BuildMenus();
    void BuildTimers();
    QAction* AddMenuItem(QMenu* menu, const QString& name, const QString& caption, std::function<void()> onClick);
    void FormPaint();
    bool RunPrintDialog(QPrinter& printer);
    ScreenInputs CurrentScreen() const;

    void PanelScaleTimeClick();
    void PanelScaleInputClick();
    void PanelSynchValueClick();
    void SpeedButtonAddrClick(int address);
    void SpeedButtonStopClick();
    void CheckBoxShowScalesClick();
    void MenuMemSignalClick(int address);
    void MenuSaveSignalClick(int address);
    void MenuLoadSignalClick();
    void MenuLoadSignalAllClick();
    void MenuClearSignalClick();
    void MenuEditNamesClick();
    void Print1Click();

    // The controls, named as the window's designer named them.
    std::array<SpeedButton*, kAddressCount> SpeedButtonAddr{};
    Panel* PanelScaleTime = nullptr;
    Panel* PanelScaleInput = nullptr;
    Panel* PanelSynchValue = nullptr;
    Panel* PanelInputValue = nullptr;
    QCheckBox* CheckBoxShowScales = nullptr;
    QCheckBox* CheckBoxShowMse = nullptr;
    SpeedButton* SpeedButtonStop = nullptr;
    std::array<Panel*, 5> MeasurePanels{}; // PanelPerioda, PanelFreq, PanelUavg, PanelUrms, PanelUpp
    QTimer* Timer = nullptr;
    QMenu* PopupMenuScaleTime = nullptr;
    QMenu* PopupMenuScaleInput = nullptr;
    QMenu* PopupMenuSyn = nullptr;
    QMenu* PopupMenuFile = nullptr;
    std::array<QAction*, kTimeBaseCount> MenuScaleTime{};
    std::array<QAction*, kInputRangeCount> MenuScaleInput{};
    std::array<QAction*, kAddressCount> MenuMemSignal{};
    std::array<QAction*, kAddressCount> MenuSaveSignal{};

    SerialPort& m_port;
    UserPrompts& m_prompts;
    FilePrompts& m_files;
    std::unique_ptr<QtPrintSink> m_printSink;
    WindowState m_state;
    PollStep m_timerTag = PollStep::SearchStart;
    QString m_appTitle;
    QImage m_screen;
    // m_screen as shown at the window's device pixel ratio.
    QImage m_shown;
    TFormEditNames* m_formEditNames = nullptr;
    std::function<void(int slot)> m_frameObserver;
};
