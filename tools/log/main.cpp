// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log: polls the scopes without a window, as the panel does, and appends a measurement row
// (and, when asked, the frame itself) for every frame taken.
#include "device/PortLink.h"
#include "device/PortList.h"
#include "device/PortNaming.h"
#include "packaging/VersionText.h"
#include "panel/MeasurementLog.h"
#include "panel/StartUp.h"
#include "panel/ProgramOptions.h"
#include "publish/MqttPublisher.h"
#include "storage/WriteSignals.h"
#include "tools/log/LogSession.h"
#include "tools/log/ProcessSignals.h"
#include "tools/scope-sim/DemoBus.h"
#include "tools/scope-sim/ReplayBus.h"
#include "web/ServeOptions.h"
#include "web/WebService.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: zorvel-log [/COM2|/COM3|/COM4] [--port PATH] [--demo] [--seconds N] [--csv FILE|-]\n"
    "                  [--frames FILE] [--trigger MODE] [--quiet] [--list-ports] [--help] [--version]\n"
    "                  [--replay FILE [--speed X] [--loop]]\n"
    "                  [--mqtt URL [--mqtt-ca FILE] [--mqtt-frames] [--mqtt-queue N]]\n"
    "                  [--serve [ADDR:]PORT [--control-token-file FILE] [--no-control] [--max-viewers N]]\n"
    "Polls up to four pocket scopes on one serial line without a window, exactly as zorvel-panel\n"
    "does, and records every frame taken.\n"
    "  /COM2 /COM3 /COM4  use that serial port (COM1 otherwise); ZORVEL_COMn names its device\n"
    "  --port PATH        use this device instead, whatever the switches say: a serial device,\n"
    "                     tcp://HOST:PORT (raw TCP, e.g. ser2net) or rfc2217://HOST:PORT\n"
    "  --demo             poll the three built-in simulated scopes (addresses 0, 1 and 3)\n"
    "  --replay FILE      poll the scopes of a frame capture file (--frames), each answering\n"
    "                     with its recorded frames at the pace they were taken; the end of the\n"
    "                     recording ends the run\n"
    "  --speed X          replay X times as fast (default 1); 0: the next frame at every request\n"
    "  --loop             start the recording again at its end\n"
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
    "%2"
    "  --help, --version  show this text, or the version\n"
    "A lost port is reported and reopened every 2 s. SIGHUP searches for scopes again, keeping the\n"
    "records: a scope switched on later is found. SIGINT or SIGTERM ends the run with a summary\n"
    "on standard error and exit status 0; a write that fails (a full disk) ends it with status 1.\n"
    "An argument it does not know ends it at once with status 2.\n";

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
    QStringList arguments = QCoreApplication::arguments();
    QString mqttError;
    const MqttOptions mqttOptions = TakeMqttOptions(arguments, mqttError);
    QString serveError;
    const std::optional<ServeOptions> serve = ParseServeOptions(arguments, serveError);
    ProgramOptions options = ParseProgramOptions(WithoutServeOptions(arguments), Program::Log);
    // An option the broker's or the page's parser refused is named by that parser.
    if (!mqttError.isEmpty())
        options.error = mqttError;
    else if (!serveError.isEmpty())
        options.error = serveError;
    if (options.help) {
        Print(stdout, QString::fromLatin1(kUsage).arg(TriggerModeChoices(), MqttOptionsHelp()));
        return kExitOk;
    }
    if (options.version) {
        std::fputs(VersionText("zorvel-log").c_str(), stdout);
        return kExitOk;
    }
    if (!options.error.isEmpty()) {
        Print(stderr, QStringLiteral("zorvel-log: %1\nTry 'zorvel-log --help'.\n").arg(options.error));
        return kExitUsage;
    }
    if (options.listPorts) {
        ListPorts();
        return kExitOk;
    }
    IgnoreWriteSignals();
    ProcessSignals processSignals;
    if (QString error; !processSignals.Catch(error)) {
        Print(stderr, QStringLiteral("zorvel-log: cannot catch SIGINT, SIGTERM and SIGHUP: %1\n").arg(error));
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
    ReplayBus replay(options.replayPath.toStdString(), {options.replaySpeed, options.replayLoop});
    QString portName;
    PortLink::PathResolver resolver;
    if (!options.portPath.isEmpty()) {
        resolver = [path = options.portPath](const QString&) { return path; };
        portName = options.portPath;
    } else if (!options.replayPath.isEmpty()) {
        std::string error;
        // Posted to the event loop: the handler runs on the replay's own thread.
        replay.SetEndHandler([&application] {
            QMetaObject::invokeMethod(&application, [] { QCoreApplication::exit(kExitOk); }, Qt::QueuedConnection);
        });
        if (!replay.Start(error)) {
            Print(stderr, QStringLiteral("zorvel-log: %1\n").arg(QString::fromStdString(error)));
            return kExitFailure;
        }
        Print(stderr, QStringLiteral("zorvel-log: replaying %1: %2\n")
                          .arg(options.replayPath, QString::fromStdString(replay.Summary())));
        for (const std::string& note : replay.Notes())
            Print(stderr, QStringLiteral("zorvel-log: %1: %2\n").arg(options.replayPath, QString::fromStdString(note)));
        resolver = [path = QString::fromStdString(replay.SlavePath())](const QString&) { return path; };
        portName = QStringLiteral("the recording %1 (%2)").arg(options.replayPath, QString::fromStdString(replay.SlavePath()));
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
    port.SetNoticeHandler([&session](const QString& text) { session.Say(text); });
    int exitCode = kExitOk;
    // Reported once; the log writes nothing after its first failed write.
    log.SetFailureReport([&](const QString& text) {
        session.Say(QStringLiteral("%1; stopping").arg(text));
        exitCode = kExitFailure;
        QCoreApplication::exit(kExitFailure);
    });
    processSignals.onStop = [&](const QString& name) {
        session.Stop();
        session.Say(QStringLiteral("%1 received; stopping").arg(name));
        QCoreApplication::exit(kExitOk);
    };
    processSignals.onSearchAgain = [&] {
        session.Say(QStringLiteral("SIGHUP received; searching for scopes again"));
        session.SearchAgain();
    };
    // The broker, when asked for: one more view of the polling, which never waits for it.
    std::unique_ptr<MqttPublisher> publisher;
    if (mqttOptions.enabled) {
        publisher = std::make_unique<MqttPublisher>(
            mqttOptions, qEnvironmentVariable("ZORVEL_MQTT_PASSWORD"),
            [&session](int address) { return session.Session().State().SignalNames.at(static_cast<std::size_t>(address)); },
            [&session](const QString& text) { session.Say(text); });
        QString error;
        if (!publisher->Start(error)) {
            Print(stderr, QStringLiteral("zorvel-log: %1\n").arg(error));
            return kExitFailure;
        }
        if (mqttOptions.screen)
            publisher->PublishScreenOf(session.Session().State());
        session.Session().Subscribe(*publisher);
    }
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
    if (publisher) {
        session.Session().Unsubscribe(*publisher);
        publisher->Stop();
    }
    if (replay.Ended())
        session.Say(QStringLiteral("the recording has ended; stopping"));
    session.Say(session.Summary() + (publisher ? QStringLiteral("; MQTT %1").arg(publisher->Summary()) : QString()));
    return exitCode;
}
