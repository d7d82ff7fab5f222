// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Bench.h"
#include "app/BenchTitle.h"
#include "app/BenchOptions.h"
#include "app/ConsolePrompts.h"
#include "app/FoundScopesReport.h"
#include "app/NetworkViews.h"
#include "app/ScopeSource.h"
#include "device/PortList.h"
#include "packaging/VersionText.h"
#include "panel/PortChooser.h"
#include "panel/StartUp.h"
#include "window/MessageBoxPrompts.h"
#include "window/Oscpnl.h"
#include "window/QtFilePrompts.h"
#include "window/QtPortChoicePrompt.h"
#include "window/Screenshots.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kUsage =
    "Usage: zorvel-panel [/COM2|/COM3|/COM4] [--port PATH | --demo | --replay FILE [--speed X] [--loop]]\n"
    "                    [--log FILE]\n"
    "                    [--mqtt URL [--mqtt-ca FILE] [--mqtt-frames] [--mqtt-screen] [--mqtt-queue N]]\n"
    "                    [--serve [ADDR:]PORT [--control-token-file FILE] [--no-control] [--max-viewers N]\n"
    "                     [--no-metrics]]\n"
    "       zorvel-panel --list-ports | --help | --version\n"
    "The front panel of up to four pocket scopes on one serial line (COM1 unless a switch names another).\n"
    "/COM2 /COM3 /COM4 choose that serial port; ZORVEL_COMn names the device behind COMn. Every\n"
    "option takes its value after a space or after \"=\".\n";

constexpr const char* kEpilogue =
    "ZORVEL_COM1..ZORVEL_COM4 name the device behind COM1..COM4 (unset: /dev/ttyS0../dev/ttyS3),\n"
    "for example ZORVEL_COM1=/dev/ttyUSB0 zorvel-panel; they take the same paths as --port.\n"
    "Any other argument is ignored and named on standard error.\n"
    "Without --port, --demo, --replay or ZORVEL_COMn, a port that cannot be opened or on which the\n"
    "first search finds no scope brings up the port dialog: the serial ports present, simulated\n"
    "scopes, or keep searching. The choice is kept per user and used at the next start. In the\n"
    "window, F2 opens the port dialog at any time, F3 the analysis window, and F5 searches for\n"
    "scopes again.\n"
    "A port that cannot be opened is explained in the error box's details and on standard error.\n"
    "An unplugged USB adapter is reopened when the stop button is released, under whatever name it\n"
    "comes back, and never another adapter in its place.\n"
    "Serial permissions on Linux: the ports belong to the group dialout; add yourself once with\n"
    "  sudo usermod -aG dialout $USER\n"
    "and log in again.\n";

} // namespace

// zorvel-panel [/COM2|/COM3|/COM4] [--port PATH] [--demo] [--replay FILE] [--log FILE] [--list-ports]
// [--help] [--version]; any other argument is ignored and named.
// Hidden: --screenshot=FILE [--screenshot-delay=MS] [--screenshot-menu=FILE] ticks "Show Scales" and
// "Show Mse", waits, saves the window's client area (and then the window with its file menu open)
// as PNG files and quits; error boxes then go to the standard error stream, as they always do
// without a display.
// Hidden: --screenshot-port-choice=FILE saves the port dialog as a PNG file when it first comes
// (at the latest after --screenshot-delay=MS, as F2 opens it) and quits.
int main(int argc, char* argv[]) {
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    // Answered before any window system is needed.
    const BenchOptions options = ParseBenchOptions(commandLine, BenchProgram::Panel);
    const ProgramOptions& o = options.program;
    if (o.help) {
        std::fputs(qPrintable(QString::fromLatin1(kUsage) + BenchHelpText(BenchProgram::Panel) +
                              QString::fromLatin1(kEpilogue)),
                   stdout);
        return 0;
    }
    if (o.version) {
        std::fputs(VersionText("zorvel-panel").c_str(), stdout);
        return 0;
    }
    if (!o.error.isEmpty()) {
        std::fprintf(stderr, "zorvel-panel: %s\nTry 'zorvel-panel --help'.\n", qPrintable(o.error));
        return 2;
    }
    if (o.listPorts) {
        std::fputs(qPrintable(PortListText(ListSerialPorts())), stdout);
        return 0;
    }
    if (!o.ignored.isEmpty())
        std::fprintf(stderr, "zorvel-panel: ignored: %s\n", qPrintable(o.ignored.join(QLatin1Char(' '))));

    QApplication application(argc, argv);
    const auto say = [](const QString& text) { std::fprintf(stderr, "zorvel-panel: %s\n", qPrintable(text)); };
    // --log FILE is opened before the window, so its error is told before a port's error box can
    // hold the start; the window goes on without the log when it cannot be opened.
    Bench bench(BenchProgram::Panel, options, say, MakeNetworkViews);
    static_cast<void>(bench.OpenFiles());

    // The port as the user chose it: an option or ZORVEL_COMn, else the choice saved from the port
    // dialog (a saved device that is gone counts as not chosen), else the platform's device.
    PortChooser* chooserOf = nullptr;
    ScopeSource source(o, [&chooserOf](const QString& name) { return chooserOf->Resolve(name); });
    if (QString error; !source.Prepare(error)) {
        say(error);
        return 1;
    }
    if (!o.replayPath.isEmpty()) {
        say(QStringLiteral("replaying %1: %2").arg(o.replayPath, source.ReplaySummary()));
        for (const std::string& note : source.ReplayNotes())
            say(QString::fromStdString(note));
    }
    const QString portName = QStringLiteral("COM%1").arg(o.portNumber);
    const bool portNamed = source.FixedPath().has_value() ||
                           !qEnvironmentVariable(qPrintable(QStringLiteral("ZORVEL_") + portName)).isEmpty();
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("zorvel"),
                       QStringLiteral("zorvel-panel"));
    StartPort startPort = ChooseStartPort(portNamed, portNamed ? QString() : SavedPortChoice(settings, portName),
                                          SavedDevicePresent);
    if (const auto fixed = source.FixedPath())
        startPort.path = *fixed;
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen") ||
                          QGuiApplication::platformName() == QLatin1String("minimal");
    const QString& screenshot = options.screenshot;
    const QString& menuShot = options.screenshotMenu;
    const QString& portChoiceShot = options.screenshotPortChoice;
    QtPortChoicePrompt portDialog;
    ConsolePortChoicePrompt portConsole;
    QWidget* window = nullptr;
    ScreenshotPortChoicePrompt portPhoto(portChoiceShot, window);
    PortChoicePrompt& portPrompt = !portChoiceShot.isEmpty() ? static_cast<PortChoicePrompt&>(portPhoto)
                                   : headless               ? static_cast<PortChoicePrompt&>(portConsole)
                                                            : portDialog;
    PortChooser chooser(portName, startPort, portPrompt, settings,
                        []() -> std::optional<QString> { return ScopeSource::DemoPath(); });
    chooserOf = &chooser;
    const QStringList arguments = QCoreApplication::arguments();
    MessageBoxPrompts boxes;
    ConsolePrompts console;
    const bool unattended = headless || !screenshot.isEmpty() || !portChoiceShot.isEmpty();
    UserPrompts& prompts = unattended ? static_cast<UserPrompts&>(console) : boxes;
    QtFilePrompts files;
    PollSession session(source.Port());
    TFormLcdOSC formLcdOSC(session, prompts, files, arguments);
    boxes.SetParent(&formLcdOSC);
    files.SetParent(&formLcdOSC);
    portDialog.SetParent(&formLcdOSC);
    window = &formLcdOSC;
    formLcdOSC.show();
    chooser.Attach(formLcdOSC.Session());
    QObject::connect(&formLcdOSC, &TFormLcdOSC::PortChoiceAsked, &formLcdOSC, [&chooser] { chooser.Offer(); });

    // Without a display nobody sees the screen: say which scopes the first search found.
    std::unique_ptr<FoundScopesReport> foundReport;
    if (headless)
        foundReport = std::make_unique<FoundScopesReport>(
            formLcdOSC.Session(),
            [&chooser, portName] { return ScopeSource::DescribePath(chooser.Resolve(portName)); },
            say);

    // The title says where the scopes come from and what is happening, after its own text.
    BenchTitle title(formLcdOSC.Session(), source.Port(), formLcdOSC.windowTitle(),
                     [&formLcdOSC](const QString& text) { formLcdOSC.setWindowTitle(text); });
    source.OnReplayEnded([&title, &say] {
        title.ReplayEnded();
        say(QStringLiteral("the recording has ended"));
    });

    // --log, --mqtt and --serve: views of the window's polling, side by side with the window.
    if (!bench.StartViews(formLcdOSC.Session()))
        return 1;

    if (!portChoiceShot.isEmpty()) {
        QTimer::singleShot(options.screenshotDelayMs, &formLcdOSC, [&chooser] { chooser.Offer(); });
    }
    if (!screenshot.isEmpty())
        ScheduleScreenshots(formLcdOSC, screenshot, menuShot, options.screenshotDelayMs);
    const int status = application.exec();
    // The polling ends first, then the views, each flushing what it holds.
    formLcdOSC.Session().SetStopped(true);
    bench.Stop();
    return status;
}
