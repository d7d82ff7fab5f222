// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Protocol.h"
#include "core/PanelState.h"
#include "panel/PollSession.h"
#include "display/ScopeScreen.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class AnalysisWindow;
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

// The main window: the front of the pocket scope. It owns the polling session, the controls, the
// measurement-panel timer and the menus; it is one view of the session and hands every event to
// the core functions, deciding nothing itself. Its controls are its own: tests reach them by
// their object names, as the window's designer named them, and the polling through Session().
class TFormLcdOSC : public QWidget, private SessionSubscriber {
    Q_OBJECT

public:
    // Runs FormCreate: the state's first values, the port chosen by arguments opened through
    // port, failures shown through prompts, and the polling timer enabled when that succeeded.
    // files answers the open and save dialogs of the file menu. printDialog runs the print
    // dialog on the printer; without it the window shows Qt's.
    TFormLcdOSC(PollSession& session, UserPrompts& prompts, FilePrompts& files, const QStringList& arguments,
                QWidget* parent = nullptr, std::function<bool(QPrinter&)> printDialog = {});
    ~TFormLcdOSC() override;

    PanelState& State() { return m_session.State(); }
    const PanelState& State() const { return m_session.State(); }
    // The polling that this window shows; other views subscribe to it beside the window.
    PollSession& Session() { return m_session; }
    // What the polling steps see of the session: the polling timer, the buttons and the redraws.
    PollHost& Host() { return m_session.Host(); }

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

signals:
    // The key F2: the user asks to choose the port.
    void PortChoiceAsked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // SessionSubscriber: the window follows the polling.
    void CycleEnded() override { DrawScreen(); }
    void ScreenChanged() override { DrawScreen(); }
    void SettingsChanged(int address) override;
    void SelectionChanged() override;
    void PortFailed(const QString& text, std::int64_t timeUtcMs) override;

    // Shows the settings of the slot CurrentChannel in the side panel and the menu ticks.
    void RefreshControlPanel();
    // Redraws the whole scope screen into the back buffer and has it shown.
    void DrawScreen();

    void FormCreate(const QStringList& arguments);
    void BuildControls();
    void WireControls();
    void BuildMenus();
    void BuildTimers();
    void BuildKeys();
    // F3: the analysis window, made at its first opening.
    void ShowAnalysis();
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
    void CheckBoxShowMseClick();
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
    PollSession& m_session;
    PanelState& m_state; // the session's
    // The session's button flags as the buttons last took them.
    struct {
        std::array<bool, kAddressCount> found{};
        std::array<bool, kAddressCount> down{};
        bool stopped = false;
    } m_shownFlags;
    QString m_appTitle;
    QImage m_screen;
    // m_screen as shown at the window's device pixel ratio.
    QImage m_shown;
    TFormEditNames* m_formEditNames = nullptr;
    AnalysisWindow* m_analysis = nullptr;
};
