// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log: polls the scopes without a window, as the panel does, and appends a measurement row
// (and, when asked, the frame itself) for every frame taken.
#include "app/Bench.h"
#include "app/BenchOptions.h"
#include "app/ScopeSource.h"
#include "device/PortList.h"
#include "packaging/VersionText.h"
#include "tools/log/LogSession.h"
#include "tools/log/LogViews.h"
#include "tools/log/ProcessSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: zorvel-log [/COM2|/COM3|/COM4] [--port PATH | --demo | --replay FILE [--speed X] [--loop]]\n"
    "                  [--seconds N] [--csv FILE|-] [--frames FILE] [--trigger MODE] [--quiet]\n"
    "                  [--mqtt URL [--mqtt-ca FILE] [--mqtt-frames] [--mqtt-screen] [--mqtt-queue N]]\n"
    "                  [--serve [ADDR:]PORT [--control-token-file FILE] [--no-control] [--max-viewers N]\n"
    "                   [--no-metrics]]\n"
    "       zorvel-log --list-ports | --help | --version\n"
    "Polls up to four pocket scopes on one serial line without a window, exactly as zorvel-panel\n"
    "does, and records every frame taken. /COM2 /COM3 /COM4 choose that serial port (COM1\n"
    "otherwise); ZORVEL_COMn names its device. Every option takes its value\n"
    "after a space or after \"=\".\n";

constexpr const char* kEpilogue =
    "A lost port is reported and reopened every 2 s. SIGHUP searches for scopes again, keeping the\n"
    "records: a scope switched on later is found. SIGINT or SIGTERM ends the run with a summary\n"
    "on standard error and exit status 0; a write that fails (a full disk) ends it with status 1.\n"
    "The end of a replayed recording ends the run. An argument it does not know ends it at once\n"
    "with status 2.\n";

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const BenchOptions options = ParseBenchOptions(QCoreApplication::arguments(), BenchProgram::Log);
    const ProgramOptions& o = options.program;
    // Help and version are answered before the error check, so either works even alongside a bad
    // argument.
    if (o.help) {
        Print(stdout, QString::fromLatin1(kUsage) + BenchHelpText(BenchProgram::Log) + QString::fromLatin1(kEpilogue));
        return kExitOk;
    }
    if (o.version) {
        std::fputs(VersionText("zorvel-log").c_str(), stdout);
        return kExitOk;
    }
    if (!o.error.isEmpty()) {
        Print(stderr, QStringLiteral("zorvel-log: %1\nTry 'zorvel-log --help'.\n").arg(o.error));
        return kExitUsage;
    }
    if (o.listPorts) {
        Print(stdout, PortListText(ListSerialPorts()));
        return kExitOk;
    }
    // When views must be handed over, this call replaces the process and does not return. It comes
    // before the signals, the source and the files are set up.
    if (QString error; !HandOverForViews(options, argv, error)) {
        Print(stderr, QStringLiteral("zorvel-log: %1\n").arg(error));
        return kExitFailure;
    }
    ProcessSignals processSignals;
    if (QString error; !processSignals.Catch(error)) {
        Print(stderr, QStringLiteral("zorvel-log: cannot catch SIGINT, SIGTERM and SIGHUP: %1\n").arg(error));
        return kExitFailure;
    }
    ScopeSource source(o);
    if (QString error; !source.Prepare(error)) {
        Print(stderr, QStringLiteral("zorvel-log: %1\n").arg(error));
        return kExitFailure;
    }
    if (!o.replayPath.isEmpty()) {
        Print(stderr, QStringLiteral("zorvel-log: replaying %1: %2\n").arg(o.replayPath, source.ReplaySummary()));
        for (const std::string& note : source.ReplayNotes())
            Print(stderr, QStringLiteral("zorvel-log: %1: %2\n").arg(o.replayPath, QString::fromStdString(note)));
    }
    // said stays null until the session exists, so bench messages before that go straight to
    // standard error with the program prefix.
    LogSession* said = nullptr;
    Bench bench(
        BenchProgram::Log, options,
        [&said](const QString& text) {
            if (said != nullptr)
                said->Say(text);
            else
                Print(stderr, QStringLiteral("zorvel-log: %1\n").arg(text));
        },
        LogViewsMaker());
    if (!bench.OpenFiles())
        return kExitFailure;

    LogSession session(source.Port(), source.Description(), o, bench.Log());
    said = &session;
    // From here on, port notices go through the session, so they do not break into the status
    // line.
    source.Port().SetNoticeHandler([&session](const QString& text) { session.Say(text); });
    int exitCode = kExitOk;
    // Reported once; the log writes nothing after its first failed write.
    bench.Log().SetFailureReport([&](const QString& text) {
        session.Say(QStringLiteral("%1; stopping").arg(text));
        exitCode = kExitFailure;
        // exit makes exec() below return, so the shutdown steps and the summary still run, with
        // status 1.
        QCoreApplication::exit(kExitFailure);
    });
    bench.Log().SetNotice([&session](const QString& text) { session.Say(text); });
    processSignals.onStop = [&](const QString& name) {
        session.Say(QStringLiteral("%1 received; stopping").arg(name));
        QCoreApplication::exit(kExitOk);
    };
    processSignals.onSearchAgain = [&] {
        session.Say(QStringLiteral("SIGHUP received; searching for scopes again"));
        session.SearchAgain();
    };
    // The end of a replayed recording ends the event loop. ReplayEnded is checked after the loop
    // to say why the run ended.
    source.OnReplayEnded([] { QCoreApplication::exit(kExitOk); });
    if (!bench.StartViews(session.Session()))
        return kExitFailure;
    // Without any output file and without publishing, frames are only counted; the run says so
    // once, before it starts.
    if (o.csvPath.isEmpty() && o.framesPath.isEmpty() && !bench.Publishing())
        session.Say(QStringLiteral("neither --csv nor --frames given: frames are counted, nothing is written"));
    if (o.seconds)
        QTimer::singleShot(static_cast<int>(*o.seconds * 1000.0), Qt::PreciseTimer, [] { QCoreApplication::exit(kExitOk); });

    // Started only after every handler is in place, so early port failures and notices are
    // reported through the session.
    session.Start();
    application.exec();
    // The session is stopped first, ending the status line, so the later messages and the summary
    // stand on lines of their own. The port is closed after the bench stops.
    session.Stop();
    bench.Stop();
    source.Port().ClosePort();
    if (source.ReplayEnded()) {
        if (const QString fault = source.ReplayFault(); !fault.isEmpty())
            session.Say(QStringLiteral("%1: the recording can no longer be read: %2").arg(o.replayPath, fault));
        session.Say(QStringLiteral("the recording has ended; stopping"));
    }
    const QString mqtt = bench.MqttSummary();
    const std::int64_t lost = bench.Log().LostRows();
    // Lost rows and the MQTT summary are added only when present: nothing when no row was lost and
    // the MQTT summary is empty.
    session.Say(session.Summary() + (lost > 0 ? QStringLiteral("; rows lost %1").arg(lost) : QString()) +
                (mqtt.isEmpty() ? QString() : QStringLiteral("; MQTT %1").arg(mqtt)));
    // Stays 0 unless the log's failure report ran, even when a signal or the timer ended the run.
    return exitCode;
}
