// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT publisher's costs, with a real mosquitto on 127.0.0.1:
//  1. zorvel-log's cadence against simulated scopes without --mqtt, with a dead broker (nothing
//     listens) and with a live one;
//  2. CPU and memory of the publisher itself: many measurement messages to a live broker, and
//     the same number queued for a dead one;
//  3. N zorvel-log --demo processes (20 simulated benches) into one broker: every CSV row
//     delivered to a persistent subscriber;
//  4. --mqtt-screen: CPU per redraw of the state JSON and the screen PNG to a live broker.
//   bench_Mqtt [--sim PATH] [--log PATH] [--seconds S] [--benches N] [--messages M]
//              [--only cadence|publisher|benches|screen]

#include "bench/BenchProcesses.h"
#include "panel/ScreenPicture.h"
#include "panel/StateJson.h"
#include "publish/MqttPublisher.h"
#include "testing/MosquittoBroker.h"
#include "testing/MqttSubscriber.h"
#include "sim/SimScope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Rows per second per address in a CSV, leaving out the first skipMs of rows (the search).
std::array<double, 4> RatesOf(const QString& csv, qint64 skipMs) {
    // Returns one list of row times per address 0..3; addresses without rows give whatever rate
    // RateOf makes of an empty list.
    const auto times = RowTimesByAddress(csv, skipMs);
    std::array<double, 4> rates{};
    for (std::size_t a = 0; a < 4; ++a)
        rates[a] = RateOf(times[a]);
    return rates;
}

int CountRows(const QString& csv) {
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Counts newlines and subtracts the header line: a header plus three rows, each ending in a
    // newline, gives 4 - 1 = 3; a file that cannot be opened gives 0.
    return static_cast<int>(file.readAll().count('\n')) - 1;
}

// zorvel-log on four simulated scopes for seconds, with extra arguments: frames/s per scope.
std::array<double, 4> Cadence(const QString& simulator, const QString& logger, const QStringList& extra,
                              int seconds, double& cpuSeconds) {
    // A fresh folder per run gives each run its own link and CSV; RatesOf reads the CSV before the
    // folder is removed on return.
    QTemporaryDir folder;
    const QString link = folder.filePath("scope");
    const QString csv = folder.filePath("rows.csv");
    QProcess sim;
    // Returns four zero rates when the scopes cannot start.
    if (!StartSimulatedScopes(sim, simulator, link, 4))
        return {};
    QProcess log;
    log.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    log.start(logger, QStringList{"--port", link, "--csv", csv, "--quiet"} + extra);
    log.waitForStarted(5000);
    // The same 4500 ms of search is skipped in the CPU baseline here and in the rows passed to
    // RatesOf below.
    QThread::msleep(4500);
    const double cpuAtStart = ProcessCpuSeconds(log.processId());
    // CPU is taken across exactly this sleep, which is why PrintCadence divides by seconds.
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    cpuSeconds = ProcessCpuSeconds(log.processId()) - cpuAtStart;
    log.terminate();
    log.waitForFinished(10000);
    sim.terminate();
    sim.waitForFinished(3000);
    return RatesOf(csv, 4500);
}

void PrintCadence(const char* what, const std::array<double, 4>& rates, double cpu, int seconds) {
    std::printf("  %-26s", what);
    for (double rate : rates)
        std::printf(" %.3f", rate);
    // The share is cpu divided by seconds: 0.3 s of CPU in a 30 s run prints 1.00%.
    std::printf("  frames/s per scope; CPU %.2f%% of one core\n", 100.0 * cpu / seconds);
}

// Checks done before each round of events, so a condition that is already true runs no events; on
// timeout it returns without saying so, and callers read the outcome themselves.
void RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The publisher alone: CPU per 1000 messages delivered, and memory per message queued.
void PublisherCosts(int messages) {
    MosquittoBroker broker;
    QString error;
    if (!broker.Start(error)) {
        std::printf("  no broker: %s\n", qPrintable(error));
        return;
    }
    // One record is reused for every message, so each message carries the same frame and only the
    // address and time change.
    SimScope scope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0});
    ChannelRecord record;
    record.StoreFrame(scope.Frame(0.25));
    MqttOptions options;
    options.enabled = true;
    options.host = "127.0.0.1";
    options.port = broker.Port();
    options.prefix = "bench/cost";
    {
        // The live publisher sits in its own block, so it is destroyed before the second publisher
        // is made.
        MqttPublisher publisher(
            options, {}, [](int) { return QString(); }, [](const QString&) {});
        publisher.Start(error);
        RunEventsUntil([&] { return publisher.Connected(); }, 10000);
        const double cpuAtStart = ProcessCpuSeconds(QCoreApplication::applicationPid());
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < messages; ++i) {
            // Addresses cycle 0..3, and times step 1 ms from a fixed start, so no two messages
            // share a time.
            publisher.FrameStored(i % 4, record, 1797328800000 + i);
            // Running events every 100 messages lets the publisher's queued work proceed while the
            // loop is still filling it.
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        // Waits up to 120 s for every delivery; the CPU below includes this wait, so work on both
        // threads is counted.
        RunEventsUntil([&] { return publisher.Delivered() >= messages; }, 120000);
        const double cpu = ProcessCpuSeconds(QCoreApplication::applicationPid()) - cpuAtStart;
        std::printf(
            "  %lld of %d messages delivered in %.2f s: CPU %.1f ms per 1000 messages (both threads)\n",
            static_cast<long long>(publisher.Delivered()), messages,
            static_cast<double>(clock.elapsed()) / 1000.0, cpu * 1000.0 * 1000.0 / messages);
        publisher.Stop();
    }
    // A port that nothing listens on stands in for the dead broker, so every message stays queued.
    options.port = MosquittoBroker::FreePort();
    MqttPublisher away(
        options, {}, [](int) { return QString(); }, [](const QString&) {});
    away.Start(error);
    // ResidentKb without a pid measures this bench's own process, where the second publisher
    // queues its messages.
    const long before = ResidentKb();
    for (int i = 0; i < messages; ++i)
        away.FrameStored(i % 4, record, 1797328800000 + i);
    // Growth in bytes per message: 100000 messages that add 50000 kB give 50000 × 1024 / 100000 =
    // 512 bytes each.
    const auto grown = static_cast<double>(ResidentKb() - before) * 1024.0;
    std::printf("  %lld messages queued for a dead broker: %.0f bytes each; the default queue of %lld would "
                "take %.0f MB\n",
                static_cast<long long>(away.Waiting()), grown / messages,
                static_cast<long long>(MqttOptions::kDefaultQueue),
                grown / messages * static_cast<double>(MqttOptions::kDefaultQueue) / 1e6);
    away.Stop(100);
}

// --mqtt-screen alone: redraws of four changing scopes as zorvel-log draws them, each published
// before the next; CPU of both threads per redraw, and the encoding's share on the polling's thread.
void ScreenCosts(int redraws) {
    MosquittoBroker broker;
    QString error;
    if (!broker.Start(error)) {
        std::printf("  no broker: %s\n", qPrintable(error));
        return;
    }
    PanelState state;
    std::array<SimScope, 4> scopes{SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}),
                                   SimScope({SignalShape::Square, 250.0, 5.0, 1.0, 0.0}),
                                   SimScope({SignalShape::Triangle, 1000.0, 2.0, 0.0, 0.0}),
                                   SimScope({SignalShape::Sine, 50.0, 10.0, 2.0, 0.0})};
    MqttOptions options;
    options.enabled = true;
    options.host = "127.0.0.1";
    options.port = broker.Port();
    options.prefix = "bench/screen";
    options.screen = true;
    MqttPublisher publisher(options, {}, [](int) { return QString(); }, [](const QString&) {});
    // The publisher is given the state before Start; newFrames then changes that same state in
    // place before each CycleEnded.
    publisher.PublishScreenOf(state);
    publisher.Start(error);
    RunEventsUntil([&] { return publisher.Connected(); }, 10000);
    const auto newFrames = [&](int redraw) {
        for (std::size_t a = 0; a < scopes.size(); ++a)
            state.Slots[a].StoreFrame(scopes[a].Frame(0.45 * redraw));
    };
    // The slots are filled before the baseline, so the timed loop always draws four frames.
    newFrames(0);
    const double cpuAtStart = ProcessCpuSeconds(QCoreApplication::applicationPid());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < redraws; ++i) {
        newFrames(i + 1);
        publisher.CycleEnded();
        // Waits up to 10 s until redraw i has gone out (ScreensSent reaches i + 1), so redraws
        // never pile up.
        RunEventsUntil([&] { return publisher.ScreensSent() > i; }, 10000);
    }
    RunEventsUntil([&] { return publisher.ScreensSent() >= redraws; }, 10000);
    const double cpu = ProcessCpuSeconds(QCoreApplication::applicationPid()) - cpuAtStart;
    // What the polling's thread spends of it: the state JSON and the PNG, made as SendScreen makes them.
    QElapsedTimer encode;
    encode.start();
    qint64 pngBytes = 0;
    qint64 jsonBytes = 0;
    for (int i = 0; i < redraws; ++i) {
        newFrames(i + 1);
        jsonBytes += StateJson(state, i).size();
        pngBytes += PngBytes(ScreenPicture(state, 1)).size();
    }
    const qint64 encodeNs = encode.nsecsElapsed();
    // Averages use integer division of the byte totals by redraws.
    std::printf("  %lld redraws published in %.2f s (PNG %lld bytes, state %lld bytes on average): CPU %.2f ms "
                "per redraw (both threads), of which %.2f ms encoding on the polling's thread\n",
                static_cast<long long>(publisher.ScreensSent()), static_cast<double>(clock.elapsed()) / 1000.0,
                static_cast<long long>(pngBytes / redraws), static_cast<long long>(jsonBytes / redraws),
                cpu * 1000.0 / redraws, static_cast<double>(encodeNs) / 1e6 / redraws);
    publisher.Stop();
}

// benches zorvel-log --demo processes into one broker; every row must arrive.
void ManyBenches(const QString& logger, int benches, int seconds) {
    MosquittoBroker broker;
    QString error;
    if (!broker.Start(error)) {
        std::printf("  no broker: %s\n", qPrintable(error));
        return;
    }
    MqttSubscriber subscriber;
    // The wildcards match every bench prefix lab/b<i> and every scope address, so one subscription
    // sees all the benches' measurements.
    subscriber.Start(broker.Port(), "lab/+/scope/+/measurement", "bench-reader");
    // Half a second of events lets the subscriber's session be set up before any logger publishes.
    RunEventsUntil([] { return false; }, 500); // the subscriber's session before the first message
    QTemporaryDir folder;
    std::vector<std::unique_ptr<QProcess>> logs;
    for (int i = 0; i < benches; ++i) {
        auto log = std::make_unique<QProcess>();
        log->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each logger gets its own CSV and its own prefix lab/b<i> on the same broker.
        log->start(logger,
                   {"--demo", "--quiet", "--csv", folder.filePath(QStringLiteral("%1.csv").arg(i)), "--mqtt",
                    QStringLiteral("mqtt://127.0.0.1:%1/lab/b%2").arg(broker.Port()).arg(i)});
        logs.push_back(std::move(log));
    }
    // Events keep running for the whole time, so the subscriber receives messages while the
    // loggers run.
    RunEventsUntil([] { return false; }, seconds * 1000);
    // All loggers are terminated before any is waited for, so they shut down together.
    for (auto& log : logs)
        log->terminate();
    for (auto& log : logs)
        log->waitForFinished(20000);
    int rows = 0;
    for (int i = 0; i < benches; ++i)
        rows += CountRows(folder.filePath(QStringLiteral("%1.csv").arg(i)));
    // Waits up to 20 s for stragglers; "every one" needs the message count to equal the CSV rows
    // exactly.
    RunEventsUntil([&] { return static_cast<int>(subscriber.Messages().size()) >= rows; }, 20000);
    const auto received = static_cast<int>(subscriber.Messages().size());
    std::printf("  %d benches for %d s: %d CSV rows, %d messages received by one subscriber (%s)\n", benches,
                seconds, rows, received, received == rows ? "every one" : "MISSING SOME");
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString bin = QCoreApplication::applicationDirPath();
    const QString simulator = ArgumentAfter(arguments, "--sim", bin + "/zorvel-scope-sim");
    const QString logger = ArgumentAfter(arguments, "--log", bin + "/zorvel-log");
    // Floors: at least 5 seconds, 1 bench and 1000 messages, whatever is given.
    const int seconds = qMax(5, ArgumentAfter(arguments, "--seconds", "30").toInt());
    const int benches = qMax(1, ArgumentAfter(arguments, "--benches", "20").toInt());
    const int messages = qMax(1000, ArgumentAfter(arguments, "--messages", "100000").toInt());

    const QString only = ArgumentAfter(arguments, "--only", QString());
    // An empty --only runs every part; a name that matches none runs nothing.
    const auto part = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    if (part("cadence")) {
        // 1000 / 450 is the four-scope cycle of 450 ms, or 2.222 frames/s.
        std::printf("zorvel-log on four simulated scopes, %d s each (designed: %.3f frames/s per scope)\n",
                    seconds, 1000.0 / 450);
        double cpu = 0;
        PrintCadence("without --mqtt", Cadence(simulator, logger, {}, seconds, cpu), cpu, seconds);
        const QString dead = QStringLiteral("mqtt://127.0.0.1:%1/dead").arg(MosquittoBroker::FreePort());
        PrintCadence("dead broker", Cadence(simulator, logger, {"--mqtt", dead}, seconds, cpu), cpu, seconds);
        {
            // The broker lives only in this block; if it cannot start, the three live-broker runs
            // are skipped without a line.
            MosquittoBroker broker;
            QString error;
            if (broker.Start(error)) {
                const QString live = QStringLiteral("mqtt://127.0.0.1:%1/live").arg(broker.Port());
                PrintCadence("live broker", Cadence(simulator, logger, {"--mqtt", live}, seconds, cpu), cpu,
                             seconds);
                PrintCadence("live broker, frames",
                             Cadence(simulator, logger, {"--mqtt", live, "--mqtt-frames"}, seconds, cpu), cpu,
                             seconds);
                PrintCadence("live broker, screen",
                             Cadence(simulator, logger, {"--mqtt", live, "--mqtt-screen"}, seconds, cpu), cpu,
                             seconds);
            }
        }
    }
    if (part("publisher")) {
        std::printf("the publisher alone\n");
        PublisherCosts(messages);
    }
    if (part("screen")) {
        std::printf("--mqtt-screen alone, four scopes\n");
        // One redraw per 100 messages, at least 100: the default 100000 messages give 1000
        // redraws.
        ScreenCosts(qMax(100, messages / 100));
    }
    if (part("benches")) {
        std::printf("one broker, many benches\n");
        ManyBenches(logger, benches, seconds);
    }
    return 0;
}
