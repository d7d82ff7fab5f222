// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/PortLink.h"
#include "device/PortList.h"
#include "packaging/VersionText.h"
#include "panel/MeasurementLog.h"
#include "panel/MeasurementLogView.h"
#include "panel/StartUp.h"
#include "tools/scope-sim/DemoBus.h"
#include "web/ServeOptions.h"
#include "web/WebService.h"
#include "window/MessageBoxPrompts.h"
#include "window/Oscpnl.h"
#include "window/QtFilePrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <csignal>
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

// Error boxes of an unattended run: the text goes to the standard error stream instead.
class ConsolePrompts final : public UserPrompts {
public:
    void ShowError(const QString& caption, const QString& text, const QString& detail = {}) override {
        std::fprintf(stderr, "%s: %s%s%s\n", qPrintable(caption), qPrintable(text), detail.isEmpty() ? "" : " ",
                     qPrintable(detail));
    }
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
    "                    [--version] [--serve [ADDR:]PORT] [--control-token-file FILE] [--no-control]\n"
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
    "  --log FILE         append a measurement row per frame taken to FILE (- for standard output),\n"
    "                     the CSV of zorvel-log; the window stays as it is\n"
    "  --serve [ADDR:]PORT  serve the bench to browsers at http://ADDR:PORT/ (ADDR 127.0.0.1\n"
    "                     unless given; 0.0.0.0 or [::] opens it to the network; PORT 0: any free\n"
    "                     port); the viewing and control addresses are printed on standard error\n"
    "  --control-token-file FILE  keep the control token in FILE (created with mode 0600 when\n"
    "                     missing), so the control address survives restarts\n"
    "  --no-control       serve viewing only: no keys in the page, every control message refused\n"
    "  --max-viewers N    at most N viewers at once (default 100); the next one gets 503\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "ZORVEL_COM1..ZORVEL_COM4 name the device behind COM1..COM4 (unset: /dev/ttyS0../dev/ttyS3),\n"
    "for example ZORVEL_COM1=/dev/ttyUSB0 zorvel-panel; they take the same paths as --port.\n"
    "A port that cannot be opened is explained in the error box's details and on standard error.\n"
    "An unplugged USB adapter is reopened when the stop button is released, under whatever name it\n"
    "comes back, and never another adapter in its place.\n"
    "Serial permissions on Linux: the ports belong to the group dialout; add yourself once with\n"
    "  sudo usermod -aG dialout $USER\n"
    "and log in again.\n";

} // namespace

// zorvel-panel [/COM2|/COM3|/COM4] [--port PATH] [--demo] [--log FILE] [--list-ports] [--help]
// [--version]; any other argument is ignored.
// Hidden: --screenshot=FILE [--screenshot-delay=MS] [--screenshot-menu=FILE] ticks "Show Scales" and
// "Show Mse", waits, saves the window's client area (and then the window with its file menu open)
// as PNG files and quits; error boxes then go to the standard error stream.
int main(int argc, char* argv[]) {
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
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
    // Malformed serving options end the run before anything opens.
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    QString serveError;
    const std::optional<ServeOptions> serve = ParseServeOptions(commandLine, serveError);
    if (!serveError.isEmpty()) {
        std::fprintf(stderr, "zorvel-panel: %s\nTry 'zorvel-panel --help'.\n", qPrintable(serveError));
        return 2;
    }
    QApplication application(argc, argv);
    const QStringList arguments = WithoutServeOptions(QCoreApplication::arguments());

    std::optional<QString> portPath = PortOptionFromArguments(arguments);
    DemoBus demo;
    if (arguments.contains(QStringLiteral("--demo"))) {
        std::string error;
        // The simulated scopes stand behind whichever port the switches chose.
        if (demo.Start(error))
            portPath = QString::fromStdString(demo.SlavePath());
        else
            std::fprintf(stderr, "zorvel-panel: the simulated scopes cannot start: %s\n", error.c_str());
    }

    const QString screenshot = OptionValue(arguments, QStringLiteral("screenshot"));
    const QString menuShot = OptionValue(arguments, QStringLiteral("screenshot-menu"));
    PortLink serialCom(portPath ? PortLink::PathResolver([path = *portPath](const QString&) { return path; })
                                : PortLink::PathResolver{});
    MessageBoxPrompts boxes;
    ConsolePrompts console;
    UserPrompts& prompts = screenshot.isEmpty() ? static_cast<UserPrompts&>(boxes) : console;
    QtFilePrompts files;
    TFormLcdOSC formLcdOSC(serialCom, prompts, files, arguments);
    boxes.SetParent(&formLcdOSC);
    files.SetParent(&formLcdOSC);
    formLcdOSC.show();

    // --log FILE: the rows of zorvel-log for every frame the window takes. A failure is told on
    // the standard error stream once; the window goes on without the log.
    MeasurementLog log;
    std::unique_ptr<MeasurementLogView> logView;
    const qsizetype logAt = arguments.indexOf(QStringLiteral("--log"));
    if (logAt > 0 && logAt + 1 < arguments.size()) {
        const QString logPath = arguments[logAt + 1];
        std::signal(SIGXFSZ, SIG_IGN);
        QString note;
        const FileResult opened = log.OpenCsv(logPath, note);
        if (!note.isEmpty())
            std::fprintf(stderr, "zorvel-panel: %s: %s\n", qPrintable(logPath), qPrintable(note));
        if (opened.Ok()) {
            log.SetFailureReport([](const QString& text) {
                std::fprintf(stderr, "zorvel-panel: %s; logging stops\n", qPrintable(text));
            });
            logView = std::make_unique<MeasurementLogView>(formLcdOSC.Session(), log, MeasurementLogView::Gaps::Left);
        } else {
            std::fprintf(stderr, "zorvel-panel: %s: %s; running without the log\n", qPrintable(logPath),
                         qPrintable(opened.error));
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
        if (logView && logAt > 0 && arguments[logAt + 1] != QStringLiteral("-"))
            web->Server().SetCsvPath(arguments[logAt + 1]);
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
    return application.exec();
}
