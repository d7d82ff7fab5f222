// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DeviceBench.h"

#include "device/Poller.h"
#include "panel/Commands.h"

#include <QTest>
#include <functional>
#include <map>

// Registering PollStep lets it serve as a QTest data column in addressButton_data.
Q_DECLARE_METATYPE(PollStep)

namespace {

using Handler = std::function<void(PanelState&, int tag)>;

// Maps widget names to panel actions so that data rows can name a handler. Key and button actions
// ignore the tag. The map is built once, on the first call.
const std::map<QString, Handler>& Handlers() {
    static const std::map<QString, Handler> handlers = {
        {"BitBtn1", [](PanelState& s, int) { PressKeyLeft(s); }},
        {"BitBtn2", [](PanelState& s, int) { PressKeyRight(s); }},
        {"BitBtn3", [](PanelState& s, int) { PressKeyUp(s); }},
        {"BitBtn4", [](PanelState& s, int) { PressKeyDown(s); }},
        {"BitBtn5", [](PanelState& s, int) { PressKeyFunc(s); }},
        {"BitBtn6", [](PanelState& s, int) { PressKeySelect(s); }},
        {"PanelInputValue", [](PanelState& s, int) { ToggleInputCoupling(s); }},
        {"SpeedButton1", [](PanelState& s, int) { PressSyncPlus(s); }},
        {"SpeedButton2", [](PanelState& s, int) { PressSyncMinus(s); }},
        {"SpeedButton3", [](PanelState& s, int) { PressInputPlus(s); }},
        {"SpeedButton4", [](PanelState& s, int) { PressInputMinus(s); }},
        {"SpeedButton5", [](PanelState& s, int) { AutoScale(s); }},
        {"MenuScaleTime", [](PanelState& s, int tag) { ChooseTimeBase(s, tag); }},
        {"MenuScaleInput", [](PanelState& s, int tag) { ChooseInputRange(s, tag); }},
        {"MenuSyn", [](PanelState& s, int tag) { ChooseTriggerMode(s, tag); }},
    };
    return handlers;
}

} // namespace

class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void commandByte_data();
    void commandByte();
    void lastActionWins();
    void triggerMenuActsTwice();
    void modeAlreadySetIsSentOnce();
    void addressButton_data();
    void addressButton();
    void addressButtonOutsideTheFour();
    void stopButton();
    void stopButtonReopenFailure_data();
    void stopButtonReopenFailure();
    void menuPoints();
};

void CommandsTest::commandByte_data() {
    QTest::addColumn<QString>("handler");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("pending"); // -1: nothing left behind
    QTest::addColumn<int>("wantedSyncMode");

    // Each key or button and the command byte it leaves pending. BitBtn2 gives 0x20 and BitBtn1
    // gives 0x21, as listed here.
    const struct {
        const char* handler;
        int byte;
    } keys[] = {{"BitBtn2", 0x20},         {"BitBtn1", 0x21},      {"BitBtn3", 0x22},      {"BitBtn4", 0x23},
                {"BitBtn5", 0x24},         {"BitBtn6", 0x25},      {"PanelInputValue", 0xE1}, {"SpeedButton3", 0xE2},
                {"SpeedButton4", 0xE3},    {"SpeedButton1", 0xE4}, {"SpeedButton2", 0xE5}, {"SpeedButton5", 0xE6}};
    for (const auto& key : keys)
        QTest::newRow(key.handler) << QString::fromLatin1(key.handler) << 0 << key.byte << 17;

    // Time base index n leaves 0x40 + n for 0..23, so 23 gives 0x57. An index outside that range
    // leaves nothing pending.
    QTest::newRow("500ns") << "MenuScaleTime" << 0 << 0x40 << 17;
    QTest::newRow("1us") << "MenuScaleTime" << 1 << 0x41 << 17;
    QTest::newRow("100us") << "MenuScaleTime" << 7 << 0x47 << 17;
    QTest::newRow("25s") << "MenuScaleTime" << 23 << 0x57 << 17;
    QTest::newRow("time base 24") << "MenuScaleTime" << 24 << -1 << 17;
    QTest::newRow("time base -1") << "MenuScaleTime" << -1 << -1 << 17;
    // Input range index n leaves 0x60 + n for 0..9, so 9 gives 0x69. Index 10 leaves nothing.
    QTest::newRow("150V") << "MenuScaleInput" << 0 << 0x60 << 17;
    QTest::newRow("5mV") << "MenuScaleInput" << 9 << 0x69 << 17;
    QTest::newRow("input range 10") << "MenuScaleInput" << 10 << -1 << 17;

    // Only modes 0..3 and 17..19 are menu entries. Each leaves 0x80 + mode and becomes the wanted
    // sync mode, so 19 gives 0x93. Any other tag changes neither value.
    for (int mode : {0, 1, 17, 2, 18, 3, 19})
        QTest::addRow("Syn %d", mode) << "MenuSyn" << mode << 0x80 + mode << mode;
    for (int mode : {4, 16, 20, -1})
        QTest::addRow("Syn %d is no entry", mode) << "MenuSyn" << mode << -1 << 17;
}

// Each handler runs on a fresh state. Apart from the pending command and the wanted mode, it must
// leave the selection and slot 0's record bytes as they were.
void CommandsTest::commandByte() {
    QFETCH(QString, handler);
    QFETCH(int, tag);
    QFETCH(int, pending);
    QFETCH(int, wantedSyncMode);

    PanelState state;
    const auto before = state.Slots[0].bytes;
    Handlers().at(handler)(state, tag);

    QCOMPARE(state.PendingCommand, pending);
    QCOMPARE(state.WantedSyncMode, wantedSyncMode);
    QCOMPARE(state.SelectedChannel, 0);
    QVERIFY(state.Slots[0].bytes == before);
}

// There is one pending command, so the later key press replaces the earlier one. Only 0x23 reaches
// scope 0.
void CommandsTest::lastActionWins() {
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AsAfterSearch(0);
    bench.Tick();
    PressKeyUp(bench.state);
    PressKeyDown(bench.state);
    bench.Run(6);
    QCOMPARE(bench.Commands(0), (std::vector<std::uint8_t>{0x23}));
}

// The scope reports mode 17 while 19 is wanted. The command 0x93 is sent, but it stays pending
// until a frame reports 19, and then it is sent once more and cleared.
void CommandsTest::triggerMenuActsTwice() {
    Bench bench;
    bench.AddScope(0, 1, true); // AUTO, rising edge
    bench.AsAfterSearch(0);
    bench.Tick();
    ChooseTriggerMode(bench.state, 19); // "EXT rise edge"
    QCOMPARE(bench.state.WantedSyncMode, 19);
    QCOMPARE(bench.state.PendingCommand, 0x93);

    bench.Run(2); // frame still shows 17: the trigger-mode command
    QCOMPARE(bench.state.PendingCommand, 0x93);
    bench.Run(2); // frame shows 19: now the waiting command
    QCOMPARE(bench.state.PendingCommand, -1);
    QCOMPARE(bench.Commands(0), (std::vector<std::uint8_t>{0x93, 0x93}));
    // The first byte written to the port is 0x00, before any command byte.
    QCOMPARE(bench.port.sent.front(), std::uint8_t{0x00});
}

// When the scope already reports the chosen mode 17, 0x91 is sent only once over 12 runs.
void CommandsTest::modeAlreadySetIsSentOnce() {
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AsAfterSearch(0);
    bench.Tick();
    ChooseTriggerMode(bench.state, 17);
    bench.Run(12);
    QCOMPARE(bench.Commands(0), (std::vector<std::uint8_t>{0x91}));
}

// After ChooseScope, the search steps, NoScopeWait and Drain are kept. Steps from DrainUntilQuiet
// through AwaitFrameAfterMiss go back to Drain.
void CommandsTest::addressButton_data() {
    QTest::addColumn<PollStep>("stepBefore");
    QTest::addColumn<PollStep>("stepAfter");

    for (PollStep step : {PollStep::SearchStart, PollStep::SearchAnswer0, PollStep::SearchAnswer1, PollStep::SearchAnswer2,
                          PollStep::SearchAnswer3, PollStep::NoScopeWait, PollStep::Drain})
        QTest::addRow("step %d kept", int(step)) << step << step;
    for (PollStep step : {PollStep::DrainUntilQuiet, PollStep::PlainRequest, PollStep::CycleStart, PollStep::AwaitFrame,
                          PollStep::AwaitFrameAfterMiss})
        QTest::addRow("step %d back to drain", int(step)) << step << PollStep::Drain;
}

// Choosing a scope always drops the pending command and keeps the wanted sync mode. Choosing the
// scope already selected keeps it selected.
void CommandsTest::addressButton() {
    QFETCH(PollStep, stepBefore);
    QFETCH(PollStep, stepAfter);

    PanelState state;
    FakeHost host;
    host.tag = stepBefore;
    state.SelectedChannel = 2;
    state.PendingCommand = 0x22;
    state.WantedSyncMode = 18;

    ChooseScope(state, host, 2); // the button that is down: released, selection kept
    QCOMPARE(state.SelectedChannel, 2);
    QCOMPARE(state.PendingCommand, -1);
    QCOMPARE(host.tag, stepAfter);

    state.PendingCommand = 0x60;
    ChooseScope(state, host, 0);
    QCOMPARE(state.SelectedChannel, 0);
    QCOMPARE(state.PendingCommand, -1);
    QCOMPARE(state.WantedSyncMode, 18);
    QCOMPARE(host.tag, stepAfter);
}

// Tags outside 0..3 change nothing: not the selection, not the pending command, not the poll step.
void CommandsTest::addressButtonOutsideTheFour() {
    PanelState state;
    FakeHost host;
    host.tag = PollStep::AwaitFrame;
    state.PendingCommand = 0x22;
    for (int tag : {-1, 4, 255}) {
        ChooseScope(state, host, tag);
        QCOMPARE(state.SelectedChannel, 0);
        QCOMPARE(state.PendingCommand, 0x22);
        QCOMPARE(host.tag, PollStep::AwaitFrame);
    }
}

// Stopping turns the host timer off, and releasing turns it on again. With the port open,
// releasing makes no port calls, reports no failure, and keeps the poll step and elapsed time.
void CommandsTest::stopButton() {
    PanelState state;
    FakeSerialPort port;
    FakeHost host;
    host.tag = PollStep::AwaitFrame;
    state.ElapsedMs = 150;

    SetPollingStopped(state, port, host, true);
    QVERIFY(!host.timerEnabled);
    SetPollingStopped(state, port, host, false);
    QVERIFY(host.timerEnabled);
    QCOMPARE(host.tag, PollStep::AwaitFrame);
    QCOMPARE(state.ElapsedMs, 150);
    QVERIFY(port.calls.isEmpty());
    QVERIFY(host.failures.isEmpty());
}

// op is the first port call that fails. The calls run open, dtr, rts in that order and stop at the
// failing one.
void CommandsTest::stopButtonReopenFailure_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("open") << int(PortOp::Open) << QStringList{"open"};
    QTest::newRow("DTR") << int(PortOp::Dtr) << QStringList{"open", "dtr"};
    QTest::newRow("RTS") << int(PortOp::Rts) << QStringList{"open", "dtr", "rts"};
}

// A closed port that cannot be reopened gives exactly one reported failure. The stop button stays
// down, the timer stays off and the poll step is unchanged.
void CommandsTest::stopButtonReopenFailure() {
    QFETCH(int, op);
    QFETCH(QStringList, calls);

    PanelState state;
    FakeSerialPort port;
    port.open = false;
    port.failing.insert(PortOp(op));
    FakeHost host;
    host.timerEnabled = false;
    host.tag = PollStep::CycleStart;

    SetPollingStopped(state, port, host, false);
    QCOMPARE(port.calls, calls);
    QCOMPARE(host.failures.size(), 1);
    QVERIFY(host.stopDown);
    QVERIFY(!host.timerEnabled);
    QCOMPARE(host.tag, PollStep::CycleStart);
}

// Each menu point is a fixed offset from the frame's corner: (480, 55) for the time menu, (540,
// 55) for the input menu and (540, 100) for the trigger menu.
void CommandsTest::menuPoints() {
    const QPoint frame(100, 200);
    QCOMPARE(ScaleTimeMenuPoint(frame), QPoint(580, 255));
    QCOMPARE(ScaleInputMenuPoint(frame), QPoint(640, 255));
    QCOMPARE(SynMenuPoint(frame), QPoint(640, 300));
}

QTEST_GUILESS_MAIN(CommandsTest)
#include "tst_Commands.moc"
