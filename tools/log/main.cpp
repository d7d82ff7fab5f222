// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log: polls the scopes without a window, as the panel does, and appends a measurement row
// (and, when asked, the frame itself) for every frame taken.
#include "device/PortLink.h"
#include "device/PortList.h"
#include "device/PortNaming.h"
#include "packaging/VersionText.h"
#include "panel/MeasurementLog.h"
#include "panel/StartUp.h"
#include "tools/log/LogArguments.h"
#include "tools/log/LogSession.h"
#include "tools/scope-sim/DemoBus.h"
#include "web/ServeOptions.h"
#include "web/WebService.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: zorvel-log [/COM2|/COM3|/COM4] [--port PATH] [--demo] [--seconds N] [--csv FILE|-]\n"
    "                  [--frames FILE] [--trigger MODE] [--quiet] [--serve [ADDR:]PORT]\n"
    "                  [--control-token-file FILE] [--no-control] [--max-viewers N]\n"
    "                  [--list-ports] [--help] [--version]\n"
    "Polls up to four pocket scopes on one serial line without a window, exactly as zorvel-panel\n"
    "does, and records every frame taken.\n"
    "  /COM2 /COM3 /COM4  use that serial port (COM1 otherwise); ZORVEL_COMn names its device\n"
    "  --port PATH        use this device instead, whatever the switches say: a serial device,\n"
    "                     tcp://HOST:PORT (raw TCP, e.g. ser2net) or rfc2217://HOST:PORT\n"
    "  --demo             poll the three built-in simulated scopes (addresses 0, 1 and 3)\n"
    "  --seconds N        stop after N seconds (default: run until SIGINT or SIGTERM)\n"
    "  --csv FILE         append one measurement row per frame to FILE, - for standard output:\n"
    "                     time_utc,address,name,time_base,input_range,T_s,f_Hz,Uavg_V,Urms_V,Upp_V\n"
    "                     (the header only when the file is new or empty; a lost port adds a row\n"
    "                     time_utc,gap,...)\n"
    "  --frames FILE      append every frame with its time and address to a frame capture file,\n"
    "                     which zorvel-sig reads\n"
    "  --trigger MODE     the trigger mode of the selected scope, as in the panel's trigger menu:\n"
    "                     %1\n"
    "                     (case ignored, \"-\" between words, \"edge\" optional; default \"AUTO rise edge\")\n"
    "  --quiet            no status line (it is shown only when standard error is a terminal)\n"
    "  --serve [ADDR:]PORT  serve the bench to browsers at http://ADDR:PORT/ (ADDR 127.0.0.1\n"
    "                     unless given; 0.0.0.0 or [::] opens it to the network; PORT 0: any free\n"
    "                     port); the viewing and control addresses are printed on standard error\n"
    "  --control-token-file FILE  keep the control token in FILE (created with mode 0600 when\n"
    "                     missing), so the control address survives restarts\n"
    "  --no-control       serve viewing only: no keys in the page, every control message refused\n"
    "  --max-viewers N    at most N viewers at once (default 100); the next one gets 503\n"
    "  --list-ports       list the serial ports (path, by-id link, description, manufacturer,\n"
    "                     VID:PID, serial number, busy or free; tab-separated) and exit\n"
    "  --help, --version  show this text, or the version\n"
    "A lost port is reported and reopened every 2 s. SIGINT or SIGTERM ends the run with a summary\n"
    "on standard error and exit status 0; a write that fails (a full disk) ends it with status 1.\n";

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int number) {
    const char byte = static_cast<char>(number);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    static_cast<void>(written);
}

// SIGINT and SIGTERM end the event loop from within it; the handler only writes a byte.
bool CatchStopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

void ListPorts() {
    std::fputs(qPrintable(PortListText(ListSerialPorts())), stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QString serveError;
    const std::optional<ServeOptions> serve = ParseServeOptions(QCoreApplication::arguments(), serveError);
    const LogOptions options = ParseLogArguments(WithoutServeOptions(QCoreApplication::arguments()));
    if (options.help) {
        Print(stdout, QString::fromLatin1(kUsage).arg(TriggerModeChoices()));
        return kExitOk;
    }
    if (options.version) {
        std::fputs(VersionText("zorvel-log").c_str(), stdout);
        return kExitOk;
    }
    if (!options.error.isEmpty() || !serveError.isEmpty()) {
        Print(stderr, QStringLiteral("zorvel-log: %1\nTry 'zorvel-log --help'.\n")
                          .arg(options.error.isEmpty() ? serveError : options.error));
        return kExitUsage;
    }
    if (options.listPorts) {
        ListPorts();
        return kExitOk;
    }
    // A full disk or a file-size limit must come back as a failed write, and a closed reader of
    // standard output as EPIPE, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (!CatchStopSignals()) {
        Print(stderr, QStringLiteral("zorvel-log: cannot catch SIGINT and SIGTERM: %1\n").arg(std::strerror(errno)));
        return kExitFailure;
    }

    MeasurementLog log;
    if (!options.csvPath.isEmpty()) {
        QString note;
        if (const FileResult opened = log.OpenCsv(options.csvPath, note); !opened.Ok()) {
            Print(stderr, QStringLiteral("zorvel-log: %1: %2\n").arg(options.csvPath, opened.error));
            return kExitFailure;
        }
        if (!note.isEmpty())
            Print(stderr, QStringLiteral("zorvel-log: %1: %2\n").arg(options.csvPath, note));
    }
    if (!options.framesPath.isEmpty()) {
        if (const FileResult opened = log.OpenFrames(options.framesPath); !opened.Ok()) {
            Print(stderr, QStringLiteral("zorvel-log: %1: %2\n").arg(options.framesPath, opened.error));
            return kExitFailure;
        }
    }

    DemoBus demo;
    QString portName;
    PortLink::PathResolver resolver;
    if (!options.portPath.isEmpty()) {
        resolver = [path = options.portPath](const QString&) { return path; };
        portName = options.portPath;
    } else if (options.demo) {
        std::string error;
        if (!demo.Start(error)) {
            Print(stderr, QStringLiteral("zorvel-log: the simulated scopes cannot start: %1\n")
                              .arg(QString::fromStdString(error)));
            return kExitFailure;
        }
        resolver = [path = QString::fromStdString(demo.SlavePath())](const QString&) { return path; };
        portName = QStringLiteral("the simulated scopes (%1)").arg(QString::fromStdString(demo.SlavePath()));
    } else {
        portName = QStringLiteral("COM%1 (%2)").arg(options.portNumber).arg(DevicePathForPort(options.portNumber));
    }
    PortLink port(resolver);

    LogSession session(port, portName, options, log);
    int exitCode = kExitOk;
    // Reported once; the log writes nothing after its first failed write.
    log.SetFailureReport([&](const QString& text) {
        session.Say(QStringLiteral("%1; stopping").arg(text));
        exitCode = kExitFailure;
        QCoreApplication::exit(kExitFailure);
    });
    QSocketNotifier stopSignals(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopSignals, &QSocketNotifier::activated, [&] {
        char number = 0;
        const ssize_t got = ::read(g_signalPipe[0], &number, 1);
        session.Stop();
        if (got == 1)
            session.Say(QStringLiteral("%1 received; stopping").arg(QString::fromLatin1(::strsignal(number))));
        QCoreApplication::exit(kExitOk);
    });
    if (options.seconds)
        QTimer::singleShot(static_cast<int>(*options.seconds * 1000.0), [] { QCoreApplication::exit(kExitOk); });
    if (options.csvPath.isEmpty() && options.framesPath.isEmpty())
        session.Say(QStringLiteral("neither --csv nor --frames given: frames are counted, nothing is written"));

    std::unique_ptr<WebService> web;
    if (serve) {
        web = std::make_unique<WebService>(session.Session(), *serve, QStringLiteral("zorvel-log"));
        if (QString why; !web->Start(why)) {
            Print(stderr, QStringLiteral("zorvel-log: %1\n").arg(why));
            return kExitFailure;
        }
        if (options.csvPath != QStringLiteral("-"))
            web->Server().SetCsvPath(options.csvPath);
    }

    session.Start();
    application.exec();
    web.reset();
    session.Stop();
    port.ClosePort();
    session.Say(session.Summary());
    return exitCode;
}
