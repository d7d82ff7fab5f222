// The polling machine and the commands over a real pseudo-terminal, against simulated scopes.

#include "testing/DeviceBench.h"

#include "device/Poller.h"
#include "device/QtSerialPortLink.h"
#include "panel/Commands.h"
#include "panel/ControlPanel.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "tools/scope-sim/ScopeBus.h"
#include "tools/scope-sim/SimScope.h"

#include <QTest>
#include <chrono>
#include <thread>

class PollerPtyTest : public QObject {
    Q_OBJECT

private slots:
    void searchThenTimeBaseCommand();
    void unpluggedLineComesBack();
};

void PollerPtyTest::searchThenTimeBaseCommand() {
    ScopeBus bus;
    QVERIFY(bus.AddScope(0, SimScope{}));
    QVERIFY(bus.AddScope(2, SimScope{}));
    PtyBusServer server(std::move(bus));
    std::string error;
    if (!server.Start(error))
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal: %1").arg(QString::fromStdString(error))));

    const QString path = QString::fromStdString(server.SlavePath());
    QtSerialPortLink port([path](const QString&) { return path; });
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));
    QVERIFY(port.RaiseDtr());
    QVERIFY(port.RaiseRts());

    WindowState state;
    FakeHost host;
    // The search's answers need only a frame's time on the line, not the whole second.
    const auto tick = [&] {
        const int waitMs = host.interval == kSearchIntervalMs ? 200 : host.interval;
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        TimerTimer(state, port, host);
    };

    for (int i = 0; i < 5; ++i)
        tick();
    QCOMPARE(host.tag, PollStep::PlainRequest);
    QCOMPARE(state.SelectedChannel, 0);
    QVERIFY(host.buttonDown[0]);
    QVERIFY(host.buttonEnabled[2]);
    QVERIFY(!host.buttonEnabled[1] && !host.buttonEnabled[3]);
    QVERIFY(state.Slots[0].IsPresent() && state.Slots[2].IsPresent());
    QVERIFY(!state.Slots[1].IsPresent() && !state.Slots[3].IsPresent());
    QCOMPARE(int(state.Slots[0].TimeBase()), 10);

    for (int timeBase : {7, 0}) {
        MenuScaleTimeClick(state, timeBase);
        for (int i = 0; i < 200 && state.Slots[0].TimeBase() != timeBase; ++i)
            tick();
        QCOMPARE(int(state.Slots[0].TimeBase()), timeBase);
        QCOMPARE(state.PendingCommand, -1);
        int simulated = -1;
        server.WithBus([&](ScopeBus& b) { simulated = b.Scope(0)->Settings().TimeBase(); });
        QCOMPARE(simulated, timeBase);
        // The side panel shows what the scope now reports.
        QCOMPARE(ControlPanelFor(state.Slots[0]).ScaleTimeText,
                 QString::fromLatin1(kTimeBaseLabels[static_cast<std::size_t>(timeBase)]));
    }
    // The cycle then goes on to the other scope, drives it to EXT rising and redraws.
    for (int i = 0; i < 40 && host.draws < 2; ++i)
        tick();
    QCOMPARE(host.draws, 2);
    QVERIFY(host.failures.isEmpty());
    QCOMPARE(state.Slots[2].TriggerModeCode(), kExtRisingModeCode);
}

namespace {
ScopeBus OneScopeBus() {
    ScopeBus bus;
    bus.AddScope(1, SimScope{});
    return bus;
}
} // namespace

// The line goes away under a running poll (an unplugged adapter): one report, polling stops with
// the stop button down; once the device is back, releasing the button reopens it and polls on.
void PollerPtyTest::unpluggedLineComesBack() {
    auto server = std::make_unique<PtyBusServer>(OneScopeBus());
    std::string error;
    if (!server->Start(error))
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal: %1").arg(QString::fromStdString(error))));
    QString path = QString::fromStdString(server->SlavePath());
    QtSerialPortLink port([&path](const QString&) { return path; });
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));

    WindowState state;
    FakeHost host;
    const auto tick = [&] {
        const int waitMs = host.interval == kSearchIntervalMs ? 200 : host.interval;
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        if (host.timerEnabled)
            TimerTimer(state, port, host);
    };
    const auto pollUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i)
            tick();
        return done();
    };
    QVERIFY(pollUntil([&] { return host.draws >= 2; }));
    QCOMPARE(state.SelectedChannel, 1);

    server.reset(); // the device disappears
    QVERIFY(pollUntil([&] { return !host.failures.isEmpty(); }));
    for (int i = 0; i < 5; ++i)
        tick();
    QCOMPARE(host.failures.size(), 1);
    QVERIFY(host.stopDown);
    QVERIFY(!host.timerEnabled);
    QVERIFY(!port.IsOpen());

    server = std::make_unique<PtyBusServer>(OneScopeBus());
    QVERIFY(server->Start(error));
    path = QString::fromStdString(server->SlavePath());
    host.stopDown = false;
    SpeedButtonStopClick(state, port, host, false);
    QVERIFY2(port.IsOpen(), qPrintable(port.ErrorString()));
    QVERIFY(host.timerEnabled);
    const int drawsBefore = host.draws;
    QVERIFY(pollUntil([&] { return host.draws >= drawsBefore + 2; }));
    QCOMPARE(host.failures.size(), 1);
    QCOMPARE(state.SelectedChannel, 1);
}

QTEST_GUILESS_MAIN(PollerPtyTest)
#include "tst_PollerPty.moc"
