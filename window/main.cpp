// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Bench.h"
#include "app/BenchTitle.h"
#include "app/BenchOptions.h"
#include "app/ScopeSource.h"
#include "device/PortList.h"
#include "packaging/VersionText.h"
#include "panel/PortChooser.h"
#include "panel/StartUp.h"
#include "window/MessageBoxPrompts.h"
#include "window/Oscpnl.h"
#include "window/QtFilePrompts.h"
#include "window/QtPortChoicePrompt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Error boxes of an unattended run or of a panel without a display, where nobody could press OK:
// the text goes to the standard error stream and the program goes on as after OK. The start's
// open failure (caption "Error") is written there by the start itself, so it is not repeated.
class ConsolePrompts final : public UserPrompts {
public:
    void ShowError(const QString& caption, const QString& text, const QString& detail = {}) override {
        if (caption == QLatin1String("Error"))
            return;
        std::fprintf(stderr, "%s: %s%s%s\n", qPrintable(caption), qPrintable(text), detail.isEmpty() ? "" : " ",
                     qPrintable(detail));
    }
};

// The port dialog of a panel without a display: the question and the ports present go to the
// standard error stream, and the answer is "Keep searching". ZORVEL_PORT_CHOICE, a hidden hook
// for unattended checks of a first start, answers "simulated" or names a device instead.
class ConsolePortChoicePrompt final : public PortChoicePrompt {
public:
    PortChoice AskPort(const PortChoiceQuestion& question) override {
        std::fprintf(stderr, "zorvel-panel: %s\nzorvel-panel: the serial ports present:\n%s", qPrintable(question.situation),
                     qPrintable(PortListText(question.ports)));
        const QString answer = qEnvironmentVariable("ZORVEL_PORT_CHOICE");
        if (answer == QLatin1String(kSimulatedPortChoice)) {
            std::fprintf(stderr, "zorvel-panel: %s: simulated scopes chosen\n", qPrintable(question.portName));
            return PortChoice::Simulated();
        }
        if (!answer.isEmpty() && answer != QLatin1String("keep")) {
            std::fprintf(stderr, "zorvel-panel: %s: %s chosen\n", qPrintable(question.portName), qPrintable(answer));
            return PortChoice::Device(answer);
        }
        std::fprintf(stderr, "zorvel-panel: name the port with --port PATH, or try --demo\n");
        return PortChoice::KeepSearching();
    }
};

// The port dialog photographed instead of asked: shown with the question it was given, saved as
// a PNG file, and the program ends; the answer is "Keep searching".
class ScreenshotPortChoicePrompt final : public PortChoicePrompt {
public:
    ScreenshotPortChoicePrompt(QString file, QWidget*& parent) : m_file(std::move(file)), m_parent(parent) {}

    PortChoice AskPort(const PortChoiceQuestion& question) override {
        PortChoiceDialog dialog(question, m_parent);
        dialog.show();
        QCoreApplication::processEvents();
        const bool saved = dialog.grab().toImage().save(m_file, "PNG");
        if (!saved)
            std::fprintf(stderr, "zorvel-panel: cannot write %s\n", qPrintable(m_file));
        QTimer::singleShot(0, [saved] { QCoreApplication::exit(saved ? 0 : 1); });
        return PortChoice::KeepSearching();
    }

private:
    QString m_file;
    QWidget*& m_parent;
};

// The window with its open pop-up menu painted where it stands, on a canvas holding both.
QImage GrabWithOpenMenu(TFormLcdOSC& window) {
    const QImage client = window.Grab();
    QMenu* open = nullptr;
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->isVisible())
            open = menu;
    if (open == nullptr)
        return client;
    const QImage menuImage = open->grab().toImage();
    const QPoint menuAt = open->pos() - window.mapToGlobal(QPoint(0, 0));
    const QRect area = QRect(QPoint(0, 0), client.size()).united(QRect(menuAt, menuImage.size()));
    QImage shot(area.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.drawImage(-area.topLeft(), client);
    painter.drawImage(menuAt - area.topLeft(), menuImage);
    painter.end();
    open->close();
    return shot;
}

constexpr const char* kUsage =
    "Usage: zorvel-panel [/COM2|/COM3|/COM4] [--port PATH | --demo | --replay FILE [--speed X] [--loop]]\n"
    "                    [--log FILE]\n"
    "                    [--mqtt URL [--mqtt-ca FILE] [--mqtt-frames] [--mqtt-screen] [--mqtt-queue N]]\n"
    "                    [--serve [ADDR:]PORT [--control-token-file FILE] [--no-control] [--max-viewers N]]\n"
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
    "window, F2 opens the port dialog at any time and F5 searches for scopes again.\n"
    "A port that cannot be opened is explained in the error box's details and on standard error.\n"
    "An unplugged USB adapter is reopened when the stop button is released, under whatever name it\n"
    "comes back, and never another adapter in its place.\n"
    "Serial permissions on Linux: the ports belong to the group dialout; add yourself once with\n"
    "  sudo usermod -aG dialout $USER\n"
    "and log in again.\n";

// Says once on standard error which scopes the first search found, or that none answered.
class FoundScopesReport final : public SessionSubscriber {
public:
    FoundScopesReport(PollSession& session, std::function<QString()> port) : m_session(session), m_port(std::move(port)) {
        m_session.Subscribe(*this);
    }
    ~FoundScopesReport() override { m_session.Unsubscribe(*this); }
    FoundScopesReport(const FoundScopesReport&) = delete;
    FoundScopesReport& operator=(const FoundScopesReport&) = delete;

    void SearchEnded(int scopesFound) override {
        if (m_said)
            return;
        m_said = true;
        const QString port = m_port();
        if (scopesFound == 0) {
            m_said = false; // the scopes are named when a later search finds them
            if (!m_silenceSaid)
                std::fprintf(stderr, "zorvel-panel: no scope answered on %s; searching again\n", qPrintable(port));
            m_silenceSaid = true;
            return;
        }
        QStringList addresses;
        for (int address = 0; address < kAddressCount; ++address)
            if (m_session.ScopeFound(address))
                addresses << QString::number(address);
        std::fprintf(stderr, "zorvel-panel: scopes found on %s at address %s\n", qPrintable(port),
                     qPrintable(addresses.join(QStringLiteral(", "))));
    }

private:
    PollSession& m_session;
    std::function<QString()> m_port;
    bool m_said = false;
    bool m_silenceSaid = false;
};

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
    Bench bench(BenchProgram::Panel, options, say);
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
        foundReport = std::make_unique<FoundScopesReport>(formLcdOSC.Session(), [&chooser, portName] {
            const QString path = chooser.Resolve(portName);
            return chooser.Simulated() ? path + QStringLiteral(" (simulated scopes)") : path;
        });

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
    if (!screenshot.isEmpty()) {
        formLcdOSC.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowScales"))->setChecked(true);
        formLcdOSC.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowMse"))->setChecked(true);
        QTimer::singleShot(options.screenshotDelayMs, &formLcdOSC, [&] {
            bool saved = formLcdOSC.Grab().save(screenshot, "PNG");
            if (saved && !menuShot.isEmpty()) {
                // The file menu as a right press on the screen opens it, over the window.
                formLcdOSC.FormMouseDown(Qt::RightButton, 220, 60);
                QCoreApplication::processEvents();
                saved = GrabWithOpenMenu(formLcdOSC).save(menuShot, "PNG");
            }
            if (!saved)
                std::fprintf(stderr, "zorvel-panel: cannot write the screenshots\n");
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    const int status = application.exec();
    // The polling ends first, then the views, each flushing what it holds.
    formLcdOSC.Session().SetStopped(true);
    bench.Stop();
    return status;
}
