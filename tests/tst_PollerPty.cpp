// SPDX-License-Identifier: GPL-3.0-or-later
// The polling machine and the commands against simulated scopes: once end to end over a real
// pseudo-terminal, and the other scenarios on the scope bus itself with a simulated clock.

#include "testing/DeviceBench.h"

#include "device/Poller.h"
#include "device/QtSerialPortLink.h"
#include "panel/Commands.h"
#include "panel/ControlPanel.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"

#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// A serial port wired straight to a scope bus on a clock that the test advances: a tick finds
// waiting exactly what the 57600-baud line could have carried by then.
class BusPort final : public SerialPort {
public:
    explicit BusPort(ScopeBus& bus) : m_bus(bus) {}

    double now = 0.0; // seconds
    std::vector<std::uint8_t> sent;

    void SetPort(const QString& name) override { m_name = name; }
    QString Port() const override { return m_name; }
    bool OpenPort() override { return true; }
    bool IsOpen() const override { return true; }
    bool RaiseDtr() override { return true; }
    bool RaiseRts() override { return true; }
    bool DiscardBuffers() override {
        Pull();
        m_received.clear();
        return true;
    }
    std::optional<int> BytesWaiting() override {
        Pull();
        return static_cast<int>(m_received.size());
    }
    bool SendByte(std::uint8_t value) override {
        sent.push_back(value);
        m_bus.Receive(value, now);
        return true;
    }
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override {
        Pull();
        const auto got = std::min(static_cast<std::size_t>(std::max(count, 0)), m_received.size());
        std::copy_n(m_received.begin(), got, buffer);
        m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(got));
        return static_cast<int>(got);
    }
    void ClosePort() override {}
    QString ErrorString() const override { return {}; }

    int Count(std::uint8_t value) const { return static_cast<int>(std::count(sent.begin(), sent.end(), value)); }

private:
    void Pull() {
        const auto due = m_bus.TakeDue(now);
        m_received.insert(m_received.end(), due.begin(), due.end());
    }

    ScopeBus& m_bus;
    std::vector<std::uint8_t> m_received;
    QString m_name = QStringLiteral("COM1");
};

// The polling machine on a bus of simulated scopes, ticked by hand: every tick moves the clock
// on by the polling timer's interval, as the real timer would.
struct BusRig {
    ScopeBus bus;
    BusPort port{bus};
    PanelState state;
    FakeHost host;


    void Tick() {
        if (!host.timerEnabled)
            return;
        port.now += host.interval / 1000.0;
        TimerTimer(state, port, host);
    }
    // Ticks until done holds, at most maxTicks times; whether it holds.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 400) {
        for (int i = 0; i < maxTicks && !done(); ++i)
            Tick();
        return done();
    }
};

ScopeBus OneScopeBus() {
    ScopeBus bus;
    bus.AddScope(1, SimScope{});
    return bus;
}

} // namespace

class PollerPtyTest : public QObject {
    Q_OBJECT

private slots:
    void endToEndOverTerminal();
    void searchThenTimeBaseCommands();
    void commandChosenWithoutScopeIsDropped();
};

// The whole road once over a real terminal: the search, a command reaching the scope, a cycle
// with a redraw; then the line goes away under a running poll (an unplugged adapter): one
// report, polling stops with the stop button down; once the device is back, releasing the
// button reopens it and polls on.
void PollerPtyTest::endToEndOverTerminal() {
    auto server = std::make_unique<PtyBusServer>(OneScopeBus());
    std::string error;
    if (!server->Start(error))
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal: %1").arg(QString::fromStdString(error))));
    QString path = QString::fromStdString(server->SlavePath());
    QtSerialPortLink port([&path](const QString&) { return path; });
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));
    QVERIFY(port.RaiseDtr());
    QVERIFY(port.RaiseRts());

    PanelState state;
    FakeHost host;
    // The search's answers need only a frame's time on the line, not the whole second.
    const auto tick = [&] {
        const int waitMs = host.interval == kSearchIntervalMs ? 200 : host.interval;
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        if (host.timerEnabled)
            TimerTimer(state, port, host);
    };
    const auto pollUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i)
            tick();
        return done();
    };

    for (int i = 0; i < 5; ++i)
        tick();
    QCOMPARE(host.tag, PollStep::PlainRequest);
    QCOMPARE(state.SelectedChannel, 1);
    QVERIFY(host.buttonDown[1]);

    ChooseTimeBase(state, 7);
    QVERIFY(pollUntil([&] { return state.Slots[1].TimeBase() == 7 && host.draws >= 2; }));
    QCOMPARE(state.PendingCommand, -1);
    int simulated = -1;
    server->WithBus([&](ScopeBus& bus) { simulated = bus.Scope(1)->Settings().TimeBase(); });
    QCOMPARE(simulated, 7);
    QVERIFY(host.failures.isEmpty());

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
    SetPollingStopped(state, port, host, false);
    QVERIFY2(port.IsOpen(), qPrintable(port.ErrorString()));
    QVERIFY(host.timerEnabled);
    const int drawsBefore = host.draws;
    QVERIFY(pollUntil([&] { return host.draws >= drawsBefore + 2; }));
    QCOMPARE(host.failures.size(), 1);
    QCOMPARE(state.SelectedChannel, 1);
}

// Two scopes; time-base choices reach the selected one and its side panel follows; the other
// scope is driven to EXT on the rising edge and the cycle ends with a redraw.
void PollerPtyTest::searchThenTimeBaseCommands() {
    BusRig rig;
    QVERIFY(rig.bus.AddScope(0, SimScope{}));
    QVERIFY(rig.bus.AddScope(2, SimScope{}));

    for (int i = 0; i < 5; ++i)
        rig.Tick();
    QCOMPARE(rig.host.tag, PollStep::PlainRequest);
    QCOMPARE(rig.state.SelectedChannel, 0);
    QCOMPARE(rig.host.buttonDown, (std::array<bool, 4>{true, false, false, false}));
    QCOMPARE(rig.host.buttonEnabled, (std::array<bool, 4>{true, false, true, false}));
    QCOMPARE(rig.port.sent, (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03}));
    QCOMPARE(int(rig.state.Slots[0].TimeBase()), 10);
    QCOMPARE(rig.state.Slots[1].IsPresent(), false);

    for (int timeBase : {7, 0}) {
        ChooseTimeBase(rig.state, timeBase);
        QVERIFY(rig.TickUntil([&] { return rig.state.Slots[0].TimeBase() == timeBase; }));
        QCOMPARE(rig.state.PendingCommand, -1);
        QCOMPARE(int(rig.bus.Scope(0)->Settings().TimeBase()), timeBase);
        QCOMPARE(rig.port.Count(static_cast<std::uint8_t>(0x40 + timeBase)), 1);
        // The side panel shows what the scope now reports.
        QCOMPARE(ControlPanelFor(rig.state.Slots[0]).ScaleTimeText,
                 QString::fromLatin1(kTimeBaseLabels[static_cast<std::size_t>(timeBase)]));
    }
    QVERIFY(rig.TickUntil([&] { return rig.host.draws >= 2; }));
    QVERIFY(rig.host.failures.isEmpty());
    QCOMPARE(rig.state.Slots[2].TriggerModeCode(), kExtRisingModeCode);
    QCOMPARE(rig.bus.Scope(2)->Settings().TriggerModeCode(), kExtRisingModeCode);
    QCOMPARE(rig.bus.Scope(0)->Settings().TriggerModeCode(), rig.state.WantedSyncMode);
}

// Nothing is plugged in when the user presses AUTO scale; a scope plugged in minutes later is
// found by a repeated search and must not receive the old command. One pressed once the scope
// is selected does reach it.
void PollerPtyTest::commandChosenWithoutScopeIsDropped() {
    BusRig rig;
    for (int i = 0; i < 5; ++i)
        rig.Tick();
    QCOMPARE(rig.host.tag, PollStep::NoScopeWait);
    AutoScale(rig.state);
    QCOMPARE(rig.state.PendingCommand, int(CommandByte::AutoScale));

    const double pluggedAt = 3 * 60.0;
    QVERIFY(rig.TickUntil([&] { return rig.port.now >= pluggedAt; }, 10000));
    QVERIFY(rig.bus.AddScope(2, SimScope{}));
    const int timeBase = rig.bus.Scope(2)->Settings().TimeBase();
    // A key pressed while the repeated search is under way is dropped as well.
    QVERIFY(rig.TickUntil([&] { return rig.host.tag == PollStep::SearchAnswer1; }, 10000));
    AutoScale(rig.state);
    QCOMPARE(rig.state.PendingCommand, int(CommandByte::AutoScale));
    QVERIFY(rig.TickUntil([&] { return rig.state.SelectedChannel == 2 && rig.host.draws >= 3; }));
    QCOMPARE(rig.port.Count(CommandByte::AutoScale), 0);
    QCOMPARE(int(rig.bus.Scope(2)->Settings().TimeBase()), timeBase);

    AutoScale(rig.state);
    QVERIFY(rig.TickUntil([&] { return rig.state.PendingCommand == -1; }));
    QCOMPARE(rig.port.Count(CommandByte::AutoScale), 1);
}

QTEST_GUILESS_MAIN(PollerPtyTest)
#include "tst_PollerPty.moc"
