// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/PortLink.h"
#include "device/PortList.h"
#include "packaging/VersionText.h"
#include "panel/MeasurementLog.h"
#include "publish/MqttPublisher.h"
#include "panel/MeasurementLogView.h"
#include "panel/PortChooser.h"
#include "panel/ProgramOptions.h"
#include "panel/StartUp.h"
#include "storage/WriteSignals.h"
#include "tools/scope-sim/DemoBus.h"
#include "tools/scope-sim/ReplayBus.h"
#include "web/ServeOptions.h"
#include "web/WebService.h"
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

// The value of a hidden "--name=value" option, or an empty text.
QString OptionValue(const QStringList& arguments, const QString& name) {
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString& argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return {};
}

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
    "Usage: zorvel-panel [/COM2|/COM3|/COM4] [--port PATH] [--demo] [--log FILE] [--list-ports] [--help]\n"
    "                    [--version] [--replay FILE [--speed X] [--loop]]\n"
    "                    [--mqtt URL [--mqtt-ca FILE] [--mqtt-frames] [--mqtt-queue N]]\n"
    "                    [--serve [ADDR:]PORT] [--control-token-file FILE] [--no-control]\n"
    "                    [--max-viewers N]\n"
    "The front panel of up to four pocket scopes on one serial line (COM1 unless a switch names another).\n"
    "  /COM2 /COM3 /COM4  use that serial port; ZORVEL_COMn names the device behind COMn\n"
    "  --port PATH        the device of the chosen port, before ZORVEL_COMn: a serial device\n"
    "                     (/dev/ttyUSB0, a /dev/serial/by-id/... link), tcp://HOST:PORT (raw TCP,\n"
    "                     e.g. ser2net) or rfc2217://HOST:PORT (telnet COM-PORT-OPTION; the panel\n"
    "                     sets 57600 8N1 itself)\n"
    "  --list-ports       list the serial ports (path, by-id link, description, manufacturer,\n"
    "                     VID:PID, serial number, busy or free; tab-separated) and exit\n"
    "  --demo             poll three simulated scopes on a pseudo-terminal in place of the port\n"
    "  --replay FILE      poll the scopes of a frame capture file (zorvel-log --frames), each\n"
    "                     answering with its recorded frames at the pace they were taken\n"
    "  --speed X          replay X times as fast (default 1); 0: the next frame at every request\n"
    "  --loop             start the recording again at its end\n"
    "  --log FILE         append a measurement row per frame taken to FILE (- for standard output),\n"
    "                     the CSV of zorvel-log; the window stays as it is\n"
    "  --serve [ADDR:]PORT  serve the bench to browsers at http://ADDR:PORT/ (ADDR 127.0.0.1\n"
    "                     unless given; 0.0.0.0 or [::] opens it to the network; PORT 0: any free\n"
    "                     port); the viewing and control addresses are printed on standard error\n"
    "  --control-token-file FILE  keep the control token in FILE (created with mode 0600 when\n"
    "                     missing), so the control address survives restarts\n"
    "  --no-control       serve viewing only: no keys in the page, every control message refused\n"
    "  --max-viewers N    at most N viewers at once (default 100); the next one gets 503\n"
    "%1"
    "  --help             show this text\n"
    "  --version          show the version\n"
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
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(qPrintable(QString::fromLatin1(kUsage).arg(MqttOptionsHelp())), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(VersionText("zorvel-panel").c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--list-ports") == 0) {
            std::fputs(qPrintable(PortListText(ListSerialPorts())), stdout);
            return 0;
        }
    }
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    // Malformed --mqtt and --serve options end the program before anything opens.
    QString mqttError;
    const MqttOptions mqttOptions = TakeMqttOptions(commandLine, mqttError);
    QString serveError;
    const std::optional<ServeOptions> serve = ParseServeOptions(commandLine, serveError);
    ProgramOptions options = ParseProgramOptions(WithoutServeOptions(commandLine), Program::Panel);
    // An option the broker's or the page's parser refused is named by that parser.
    if (!mqttError.isEmpty())
        options.error = mqttError;
    else if (!serveError.isEmpty())
        options.error = serveError;
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "zorvel-panel: %s\nTry 'zorvel-panel --help'.\n", qPrintable(options.error));
        return 2;
    }
    if (!options.ignored.isEmpty())
        std::fprintf(stderr, "zorvel-panel: ignored: %s\n", qPrintable(options.ignored.join(QLatin1Char(' '))));

    QApplication application(argc, argv);
    const QStringList arguments = WithoutServeOptions(QCoreApplication::arguments());

    std::optional<QString> portPath;
    if (!options.portPath.isEmpty())
        portPath = options.portPath;
    DemoBus demo;
    // The simulated scopes stand behind whichever port the switches chose; started once.
    const auto startDemo = [&demo]() -> std::optional<QString> {
        std::string error;
        if (demo.Running() || demo.Start(error))
            return QString::fromStdString(demo.SlavePath());
        std::fprintf(stderr, "zorvel-panel: the simulated scopes cannot start: %s\n", error.c_str());
        return std::nullopt;
    };
    if (options.demo) {
        if (const std::optional<QString> path = startDemo())
            portPath = *path;
    }
    ReplayBus replay(options.replayPath.toStdString(), ReplayPace{options.replaySpeed, options.replayLoop});
    if (!options.replayPath.isEmpty()) {
        std::string error;
        if (!replay.Start(error)) {
            std::fprintf(stderr, "zorvel-panel: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "zorvel-panel: replaying %s: %s\n", qPrintable(options.replayPath), replay.Summary().c_str());
        for (const std::string& note : replay.Notes())
            std::fprintf(stderr, "zorvel-panel: %s\n", note.c_str());
        portPath = QString::fromStdString(replay.SlavePath());
    }

    // --log FILE: the rows of zorvel-log for every frame the window takes. The file is opened
    // before the window, so its error is told before a port's error box can hold the start; a
    // failure is told on the standard error stream once and the window goes on without the log.
    MeasurementLog log;
    bool logOpen = false;
    if (!options.logPath.isEmpty()) {
        const QString& logPath = options.logPath;
        IgnoreWriteSignals();
        QString note;
        const FileResult opened = log.OpenCsv(logPath, note);
        if (!note.isEmpty())
            std::fprintf(stderr, "zorvel-panel: %s: %s\n", qPrintable(logPath), qPrintable(note));
        logOpen = opened.Ok();
        if (logOpen) {
            log.SetFailureReport([](const QString& text) {
                std::fprintf(stderr, "zorvel-panel: %s; logging stops\n", qPrintable(text));
            });
        } else {
            std::fprintf(stderr, "zorvel-panel: %s: %s; running without the log\n", qPrintable(logPath),
                         qPrintable(opened.error));
        }
    }

    const QString screenshot = OptionValue(arguments, QStringLiteral("screenshot"));
    const QString menuShot = OptionValue(arguments, QStringLiteral("screenshot-menu"));
    const QString portChoiceShot = OptionValue(arguments, QStringLiteral("screenshot-port-choice"));
    // The port as the user chose it: an option or ZORVEL_COMn, else the choice saved from the port
    // dialog (a saved device that is gone counts as not chosen), else the platform's device.
    const QString portName = QStringLiteral("COM%1").arg(PortNumberFromArguments(commandLine));
    const bool portNamed = options.demo || !options.portPath.isEmpty() || !options.replayPath.isEmpty() ||
                           !qEnvironmentVariable(qPrintable(QStringLiteral("ZORVEL_") + portName)).isEmpty();
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("zorvel"),
                       QStringLiteral("zorvel-panel"));
    StartPort startPort = ChooseStartPort(portNamed, portNamed ? QString() : SavedPortChoice(settings, portName),
                                          SavedDevicePresent);
    if (portPath)
        startPort.path = *portPath;
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen") ||
                          QGuiApplication::platformName() == QLatin1String("minimal");
    QtPortChoicePrompt portDialog;
    ConsolePortChoicePrompt portConsole;
    QWidget* window = nullptr;
    ScreenshotPortChoicePrompt portPhoto(portChoiceShot, window);
    PortChoicePrompt& portPrompt = !portChoiceShot.isEmpty() ? static_cast<PortChoicePrompt&>(portPhoto)
                                   : headless               ? static_cast<PortChoicePrompt&>(portConsole)
                                                            : portDialog;
    PortChooser chooser(portName, startPort, portPrompt, settings, startDemo);
    PortLink serialCom([&chooser](const QString& name) { return chooser.Resolve(name); });
    MessageBoxPrompts boxes;
    ConsolePrompts console;
    const bool unattended = headless || !screenshot.isEmpty() || !portChoiceShot.isEmpty();
    UserPrompts& prompts = unattended ? static_cast<UserPrompts&>(console) : boxes;
    QtFilePrompts files;
    TFormLcdOSC formLcdOSC(serialCom, prompts, files, arguments);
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

    std::unique_ptr<MeasurementLogView> logView;
    if (logOpen)
        logView = std::make_unique<MeasurementLogView>(formLcdOSC.Session(), log, MeasurementLogView::Gaps::Left);

    // --mqtt URL: every frame to the broker as well, with the time of its CSV row.
    std::unique_ptr<MqttPublisher> publisher;
    if (mqttOptions.enabled) {
        publisher = std::make_unique<MqttPublisher>(
            mqttOptions, qEnvironmentVariable("ZORVEL_MQTT_PASSWORD"),
            [&formLcdOSC](int address) {
                return formLcdOSC.Session().State().SignalNames.at(static_cast<std::size_t>(address));
            },
            [](const QString& text) { std::fprintf(stderr, "zorvel-panel: %s\n", qPrintable(text)); });
        QString error;
        if (publisher->Start(error)) {
            if (mqttOptions.screen)
                publisher->PublishScreenOf(formLcdOSC.Session().State());
            formLcdOSC.Session().Subscribe(*publisher);
        } else {
            std::fprintf(stderr, "zorvel-panel: %s; running without the broker\n", qPrintable(error));
            publisher.reset();
        }
    }

    // --serve: the page of the window's polling, side by side with the window.
    std::unique_ptr<WebService> web;
    if (serve) {
        web = std::make_unique<WebService>(formLcdOSC.Session(), *serve, QStringLiteral("zorvel-panel"));
        if (QString why; !web->Start(why)) {
            std::fprintf(stderr, "zorvel-panel: %s\n", qPrintable(why));
            return 1;
        }
        if (logView && options.logPath != QStringLiteral("-"))
            web->Server().SetCsvPath(options.logPath);
    }

    if (!portChoiceShot.isEmpty()) {
        const int delay = OptionValue(arguments, QStringLiteral("screenshot-delay")).toInt();
        QTimer::singleShot(std::max(delay, 0), &formLcdOSC, [&chooser] { chooser.Offer(); });
    }
    if (!screenshot.isEmpty()) {
        formLcdOSC.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowScales"))->setChecked(true);
        formLcdOSC.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowMse"))->setChecked(true);
        const int delay = OptionValue(arguments, QStringLiteral("screenshot-delay")).toInt();
        QTimer::singleShot(delay, &formLcdOSC, [&] {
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
    if (publisher) {
        formLcdOSC.Session().Unsubscribe(*publisher);
        publisher->Stop();
    }
    return status;
}
