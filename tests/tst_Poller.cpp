// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DeviceBench.h"

#include "device/Poller.h"
#include "panel/Commands.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <functional>
#include <tuple>

// Lets the data functions hold PollStep values in QTest columns, which QFETCH then reads back.
// Without it the PollStep and QList<PollStep> columns would not compile.
Q_DECLARE_METATYPE(PollStep)

namespace {

// Bytes as "00 01 11" so a failing comparison shows the whole traffic.
QByteArray Hex(const std::vector<std::uint8_t>& bytes) {
    // Reads the raw bytes as chars and uses toHex(' '), which writes lower-case pairs split by
    // single spaces, so {0x00, 0x91} becomes "00 91".
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex(' ');
}

// Turns a list of ints into bytes so the expected traffic can be written inline. Each value is
// cast to uint8_t, so only 0 to 255 keep their value.
QByteArray Hex(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> v;
    for (int b : bytes)
        v.push_back(static_cast<std::uint8_t>(b));
    // Goes through the vector overload, so expected and actual text are built the same way and
    // QCOMPARE shows both in the same form.
    return Hex(v);
}

// Compares only the bytes of each slot, pair by pair, and stops at the first slot that differs; b
// is indexed over a's size.
bool SameBytes(const ChannelSlots& a, const ChannelSlots& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes)
            return false;
    return true;
}

// Bytes that are not a frame: count copies of 0x55. The callers use it for line leftovers and for
// answers of the wrong length.
std::vector<std::uint8_t> Filled(int count) { return std::vector<std::uint8_t>(static_cast<std::size_t>(count), 0x55); }

// What the line and the screen saw, tick by tick: "1200>01" for byte 0x01 sent at 1200 ms,
// "1550:draw" for a redraw. Ticks up to untilMs; afterTick runs after every tick.
QStringList Traffic(Bench& bench, int untilMs, const std::function<void()>& afterTick = {}) {
    // Each event is "<ms>><hex>" for a byte sent or "<ms>:draw" for a redraw, stamped with the
    // port clock after the tick.
    QStringList events;
    // A tick runs only if its time, the current clock plus the host's interval, does not pass
    // untilMs. With 50 ms ticks from 1000 and untilMs 1100, ticks run at 1050 and 1100 and then
    // the loop stops.
    while (bench.port.nowMs + bench.host.interval <= untilMs) {
        const std::size_t sent = bench.port.sent.size();
        const int draws = bench.host.draws;
        // Tick returns false once polling is stopped, so the loop ends instead of spinning on a
        // frozen clock.
        if (!bench.Tick())
            break;
        // Only the bytes this tick added are logged, each as two lower-case hex digits: 0x10 at
        // 1600 ms gives "1600>10".
        for (std::size_t i = sent; i < bench.port.sent.size(); ++i)
            events << QStringLiteral("%1>%2").arg(bench.port.nowMs).arg(uint{bench.port.sent[i]}, 2, 16, QLatin1Char('0'));
        // At most one draw entry is logged per tick, even if the draw count rose by more.
        if (bench.host.draws > draws)
            events << QStringLiteral("%1:draw").arg(bench.port.nowMs);
        // Runs after the tick's events are logged, so a fault the callback sets in one tick first
        // shows in the next tick's traffic.
        if (afterTick)
            afterTick();
    }
    return events;
}

// The events at fromMs and later.
QStringList From(const QStringList& events, int fromMs) {
    QStringList out;
    // Splits each event at its first '>' or ':' and keeps it if that leading time is fromMs or
    // later: "1550:draw" passes for 1100, "1050>01" does not.
    for (const QString& event : events)
        if (event.section(QRegularExpression(QStringLiteral("[>:]")), 0, 0).toInt() >= fromMs)
            out << event;
    return out;
}

} // namespace

// Drives the polling state machine through Bench. Each test ticks a simulated clock and compares
// the bytes sent, their times, the host's step tag, redraws and the panel state.
class PollerTest : public QObject {
    Q_OBJECT

private slots:
    void search_data();
    void search();
    void searchThenPolling_data();
    void searchThenPolling();
    void triggerModeEnforcement_data();
    void triggerModeEnforcement();
    void timeouts_data();
    void timeouts();
    void pendingCommandWhileOtherScopeSilent();
    void pendingCommandCutsCycleShort();
    void onlyExactFrameLengthIsStored_data();
    void onlyExactFrameLengthIsStored();
    void addressButtonInAwaitStep_data();
    void addressButtonInAwaitStep();
    void addressButtonDuringSearch();
    void stopAndResume();
    void loadedSlotWithoutScope();
    void silentScopeIsPassedOver_data();
    void silentScopeIsPassedOver();
    void commandWaitsWhileSelectedScopeIsSilent();
    void portFailureStopsPollingAndReportsOnce_data();
    void portFailureStopsPollingAndReportsOnce();
    void unpluggedAdapterComesBack();
    void portNeverOpenedIsOpenedOnResume();
    void noScopeFoundSearchesAgain();
    void unknownStepSearchesAgain_data();
    void unknownStepSearchesAgain();
    void noScopeSelectedNeverRequests_data();
    void noScopeSelectedNeverRequests();
    void researchKeepsLoadedSlots();
    void heldKeyNeverStarvesTheCycle_data();
    void heldKeyNeverStarvesTheCycle();
    void searchAgainBesidePolling_data();
    void searchAgainBesidePolling();
    void searchAgainAskDrainedByAButtonIsRepeated();
};

// scopeMask bit a puts a scope at address a; refreshes is the number of scopes the search should
// store a frame from.
void PollerTest::search_data() {
    QTest::addColumn<int>("scopeMask");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("refreshes");

    // 0b0110 sets bits 1 and 2: two scopes, so two refreshes, and the lower one is the selected
    // one.
    QTest::newRow("scopes at 1 and 2") << 0b0110 << 1 << 2;
    QTest::newRow("one scope at 3") << 0b1000 << 3 << 1;
    QTest::newRow("all four") << 0b1111 << 0 << 4;
}

// Runs a full search over addresses 0 to 3 with scopes from the mask, after the slots are filled
// as if a file had been loaded.
void PollerTest::search() {
    QFETCH(int, scopeMask);
    QFETCH(int, selected);
    QFETCH(int, refreshes);

    Bench bench;
    for (int a = 0; a < 4; ++a)
        if (scopeMask & (1 << a))
            bench.AddScope(a, a == selected ? 1 : 3, true);
    for (std::size_t a = 0; a < 4; ++a) { // left from a load: the search starts afresh
        bench.state.Slots[a].StoreFrame(MakeFrame(static_cast<int>(a), 3, true));
        // 0x11 in byte 0 marks the loaded data. A scope found overwrites it with its own 0xA0 +
        // address, and a slot with no scope keeps 0x11.
        bench.state.Slots[a].bytes[0] = 0x11;
        bench.host.buttonEnabled[a] = true;
    }
    bench.state.Slots[4].SetTimeBase(7); // the reference slot is left alone

    // Five ticks: one request per address 0 to 3, and a fifth tick that ends the search.
    bench.Run(5);

    QCOMPARE(Hex(bench.port.sent), Hex({0x00, 0x01, 0x02, 0x03}));
    // The first request goes out at 25 ms and each later one 1000 ms after the one before, which
    // is the spacing of the search ticks.
    QCOMPARE(bench.port.sentAtMs, (std::vector<int>{25, 1025, 2025, 3025}));
    QCOMPARE(bench.state.SelectedChannel, selected);
    QCOMPARE(bench.host.refreshes, refreshes);
    QCOMPARE(bench.host.tag, PollStep::PlainRequest);
    QCOMPARE(bench.host.interval, kPollIntervalMs);
    // After the search the host has switched to the polling interval, and the elapsed count starts
    // from zero.
    QCOMPARE(bench.state.ElapsedMs, 0);
    for (int a = 0; a < 4; ++a) {
        const bool there = (scopeMask & (1 << a)) != 0;
        QCOMPARE(bench.state.Slots[static_cast<std::size_t>(a)].IsPresent(), there);
        QCOMPARE(bench.host.buttonEnabled[static_cast<std::size_t>(a)], there);
        QCOMPARE(bench.host.buttonDown[static_cast<std::size_t>(a)], a == selected);
        // A slot whose address gave no answer is marked absent, yet its loaded bytes stay as they
        // were.
        QCOMPARE(int(bench.state.Slots[static_cast<std::size_t>(a)].bytes[0]), there ? 0xA0 + a : 0x11);
    }
    // Slot 4 is past the four addresses, so the search leaves its time base of 7 alone.
    QCOMPARE(int(bench.state.Slots[4].TimeBase()), 7);
}

// expected is the hex traffic after the search; draws is the number of cycles those bytes
// complete, one redraw each.
void PollerTest::searchThenPolling_data() {
    QTest::addColumn<int>("scopeMask");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("draws");

    // After the search: step 9's plain request, then one cycle-start request per cycle.
    QTest::newRow("scopes at 1 and 2") << 0b0110 << Hex({0x01, 0x02, 0x11, 0x02, 0x11, 0x02, 0x11}) << 3;
    // One scope at 0: the plain request 00, then a cycle-start request 0x10 | 0 = 0x10 for every
    // cycle, and four redraws.
    QTest::newRow("single scope") << 0b0001 << Hex({0x00, 0x10, 0x10, 0x10, 0x10}) << 4;
    // Scopes 0, 1 and 3: the cycle runs 01, 03 and skips the empty address 2; it starts again with
    // 0x10 for the selected scope 0.
    QTest::newRow("0, 1 and 3, wrapping") << 0b1011 << Hex({0x00, 0x01, 0x03, 0x10, 0x01, 0x03, 0x10}) << 2;
}

// The selected scope is the lowest address in the mask, as the search picks it, so the cycle-start
// byte matches the table.
void PollerTest::searchThenPolling() {
    QFETCH(int, scopeMask);
    QFETCH(QByteArray, expected);
    QFETCH(int, draws);

    Bench bench;
    int selected = -1;
    for (int a = 0; a < 4; ++a) {
        if (scopeMask & (1 << a)) {
            if (selected < 0)
                selected = a;
            bench.AddScope(a, a == selected ? 1 : 3, true);
        }
    }
    bench.Run(5);
    const std::size_t afterSearch = bench.port.sent.size();
    // The expected string has one space between bytes, so "01 02 11" gives 3 bytes to wait for.
    const auto count = static_cast<std::size_t>(expected.count(' ') + 1);
    // Ticks until that many bytes have gone out, capped at 100 ticks so a machine that stops
    // sending fails the comparison instead of hanging.
    for (int i = 0; i < 100 && bench.port.sent.size() < afterSearch + count; ++i)
        bench.Tick();

    QCOMPARE(Hex(bench.SentFrom(afterSearch)), expected);
    QCOMPARE(bench.host.draws, draws);
    // The scopes were already in the modes the panel wants, so no trigger command was sent to any
    // address.
    for (int a = 0; a < kAddressCount; ++a)
        QVERIFY(bench.Commands(a).empty());
}

// wanted is the trigger code for the selected scope. The row names read it as mode + 16 when
// rising, so 17 is AUTO rising. A command byte is 0x80 + code: 0x91 carries 17, and 0x93 carries
// 19, EXT rising, for the other scope.
void PollerTest::triggerModeEnforcement_data() {
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("selectedMode");
    QTest::addColumn<bool>("selectedRising");
    QTest::addColumn<int>("otherMode");
    QTest::addColumn<bool>("otherRising");
    QTest::addColumn<bool>("obeys");
    QTest::addColumn<QByteArray>("expected");

    // Scope 0 reports AUTO falling (code 1) while 17 is wanted. After its frame it gets 0x91, then
    // scope 1 is asked, and the next cycle starts with 0x10.
    QTest::newRow("selected in AUTO falling, takes 0x91")
        << 17 << 1 << false << 3 << true << true << Hex({0x00, 0x91, 0x01, 0x10});
    // A scope that ignores the command still reports the wrong mode, so each of its frames brings
    // another 0x91. The pending command ends the cycle early every time, and scope 1 is not asked.
    QTest::newRow("selected keeps AUTO falling: no other request")
        << 17 << 1 << false << 3 << true << false << Hex({0x00, 0x91, 0x91, 0x91, 0x91});
    QTest::newRow("other in NORM rising, takes 0x93")
        << 17 << 1 << true << 2 << true << true << Hex({0x00, 0x01, 0x93, 0x10, 0x01, 0x10});
    QTest::newRow("other keeps EXT falling: 0x93 until its 200 ms run out")
        << 17 << 1 << true << 3 << false << false << Hex({0x00, 0x01, 0x93, 0x93, 0x10});
    // A wanted code of 0 against a scope that reports 16 does not match, so 0x80 is sent after
    // every frame.
    QTest::newRow("OFF with the rising bit is code 16, 0x80 each time")
        << 0 << 0 << true << 3 << true << false << Hex({0x00, 0x80, 0x80, 0x80});
    QTest::newRow("NORM falling wanted and shown")
        << 2 << 2 << false << 3 << true << true << Hex({0x00, 0x01, 0x10, 0x01});
}

// Both scopes answer from the start, so only a mismatch between the reported and the wanted mode
// makes a command go out.
void PollerTest::triggerModeEnforcement() {
    QFETCH(int, wanted);
    QFETCH(int, selectedMode);
    QFETCH(bool, selectedRising);
    QFETCH(int, otherMode);
    QFETCH(bool, otherRising);
    QFETCH(bool, obeys);
    QFETCH(QByteArray, expected);

    Bench bench;
    // ScopeFaults uses designated initializers; ignoreTriggerCommands makes a scope answer as
    // before whatever command it gets.
    bench.AddScope(0, selectedMode, selectedRising, ScopeFaults{.ignoreTriggerCommands = !obeys});
    bench.AddScope(1, otherMode, otherRising, ScopeFaults{.ignoreTriggerCommands = !obeys});
    bench.AsAfterSearch(0);
    bench.state.WantedSyncMode = wanted;
    const auto count = static_cast<std::size_t>(expected.count(' ') + 1);
    for (int i = 0; i < 100 && bench.port.sent.size() < count; ++i)
        bench.Tick();

    QCOMPARE(Hex(bench.port.sent), expected);
    // Sending the command clears PendingCommand to -1; a mismatch seen in the next frame queues it
    // again.
    QCOMPARE(bench.state.PendingCommand, -1);
}

// tickOfTimeout counts 50 ms ticks from the request: tick 61 is 3050 ms and passes the 3000 ms
// limit; tick 5 is 250 ms and passes the 200 ms limit.
void PollerTest::timeouts_data() {
    QTest::addColumn<bool>("otherScope");
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("tickOfTimeout");
    QTest::addColumn<PollStep>("nextStep");
    QTest::addColumn<QByteArray>("atTimeout"); // sent by the tick that sees the time-out
    QTest::addColumn<QByteArray>("nextTick");  // sent by the tick after it
    QTest::addColumn<int>("draws");

    // Scopes 0 (selected) and 1, both silent: the selected one's time-out goes on with 1, and
    // 1's time-out ends the cycle with a redraw.
    QTest::newRow("selected, no command: 3050 > 3000")
        << false << -1 << 61 << PollStep::AwaitFrameAfterMiss << Hex({0x01}) << QByteArray() << 0;
    QTest::newRow("selected, command pending: 250 > 200")
        << false << 0x22 << 5 << PollStep::AwaitFrameAfterMiss << Hex({0x01}) << QByteArray() << 0;
    // Scope 0 answers and 1 is silent. When 1 times out the cycle ends: a redraw at that tick, and
    // the next tick sends 0x10 for scope 0.
    QTest::newRow("other, no command: 250 > 200")
        << true << -1 << 5 << PollStep::CycleStart << QByteArray() << Hex({0x10}) << 1;
    // A pending command turns the end of the cycle into a plain request to the selected scope, so
    // no redraw happens and 0x00 goes out instead of 0x10.
    QTest::newRow("other, command pending")
        << true << 0x22 << 5 << PollStep::PlainRequest << QByteArray() << Hex({0x00}) << 0;
    // The pending value 0x00 is a real command, since -1 stands for none, so the selected scope's
    // limit is 200 ms, not 3000 ms.
    QTest::newRow("command 0x00 counts as pending")
        << false << 0x00 << 5 << PollStep::AwaitFrameAfterMiss << Hex({0x01}) << QByteArray() << 0;
}

// With otherScope false, both scopes are silent and the time-out falls on selected scope 0. With
// it true, scope 0 answers and the time-out falls on scope 1.
void PollerTest::timeouts() {
    QFETCH(bool, otherScope);
    QFETCH(int, pending);
    QFETCH(int, tickOfTimeout);
    QFETCH(PollStep, nextStep);
    QFETCH(QByteArray, atTimeout);
    QFETCH(QByteArray, nextTick);
    QFETCH(int, draws);

    Bench bench;
    bench.AddScope(0, 1, true, ScopeFaults{.silent = !otherScope});
    bench.AddScope(1, 3, true, ScopeFaults{.silent = true});
    bench.AsAfterSearch(0);
    // Waits for the request to the scope under test; from that point the elapsed count runs toward
    // its limit.
    QVERIFY(bench.RunUntilSent(otherScope ? 0x01 : 0x00));
    bench.state.PendingCommand = pending;

    // One tick short of the limit, the machine is still waiting, and the elapsed time is the ticks
    // so far times 50 ms.
    bench.Run(tickOfTimeout - 1);
    QCOMPARE(bench.host.tag, PollStep::AwaitFrame);
    QCOMPARE(bench.state.ElapsedMs, (tickOfTimeout - 1) * kPollIntervalMs);
    // Ten 0x55 bytes are not a frame, so the wait still ends in a time-out and the bytes stay in
    // the buffer.
    bench.port.Arrive(Filled(10)); // leftovers: no frame, so the time-outs apply
    std::size_t before = bench.port.sent.size();
    bench.Tick();
    QCOMPARE(bench.host.tag, nextStep);
    QCOMPARE(bench.host.draws, draws);
    QCOMPARE(Hex(bench.SentFrom(before)), atTimeout);

    // The next request throws away what waits and restarts the count.
    before = bench.port.sent.size();
    // Whichever tick sends the next request first empties the receive buffer of the leftovers.
    bench.Tick();
    QCOMPARE(Hex(bench.SentFrom(before)), nextTick);
    QCOMPARE(bench.port.received.size(), std::size_t{0});
    // If the request went out at the time-out tick, one 50 ms tick has passed since; if it goes
    // out now, the count restarts at 0.
    QCOMPARE(bench.state.ElapsedMs, atTimeout.isEmpty() ? 0 : kPollIntervalMs);
    QCOMPARE(bench.state.PendingCommand, pending);
}

// A command that waits while another scope is silent cuts that wait from the 3000 ms limit to the
// 250 ms tick, then goes to the selected scope.
void PollerTest::pendingCommandWhileOtherScopeSilent() {
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AddScope(1, 3, true, ScopeFaults{.silent = true});
    bench.AsAfterSearch(0);
    QVERIFY(bench.RunUntilSent(0x01));
    // PressKeyUp queues 0x22, which the selected scope 0 must get after its next frame.
    PressKeyUp(bench.state);

    bench.Run(4);
    QCOMPARE(bench.host.tag, PollStep::AwaitFrame);
    // The fifth tick, at 250 ms, passes the 200 ms limit. Because a command waits, the next step
    // is a plain request, not a move on through the cycle.
    bench.Tick();
    QCOMPARE(bench.host.tag, PollStep::PlainRequest);

    const std::size_t before = bench.port.sent.size();
    bench.Run(3); // request, a tick in flight, the frame
    QCOMPARE(Hex(bench.SentFrom(before)), Hex({0x00, 0x22}));
    QCOMPARE(bench.state.PendingCommand, -1);
    QCOMPARE(bench.Commands(0), (std::vector<std::uint8_t>{0x22}));
}

// A command that waits when a frame arrives ends the cycle there: no redraw, no request to address
// 2, and a cycle start for the selected scope carries the command.
void PollerTest::pendingCommandCutsCycleShort() {
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AddScope(1, 3, true);
    bench.AddScope(2, 3, true);
    bench.AsAfterSearch(0);
    QVERIFY(bench.RunUntilSent(0x01));
    // AutoScale queues 0xE6, as the expected traffic shows.
    AutoScale(bench.state);

    bench.Run(2); // the frame of 1 arrives: EXT rising, a command waits
    QCOMPARE(bench.host.tag, PollStep::CycleStart);
    QCOMPARE(bench.host.draws, 0);
    const std::size_t before = bench.port.sent.size();
    bench.Run(3);
    QCOMPARE(Hex(bench.SentFrom(before)), Hex({0x10, 0xE6}));
    // Scope 2 never got a request in that cycle, so it sent no frame.
    QCOMPARE(bench.bus.FramesSent(2), 0); // address 2 was skipped in that cycle
}

// Tick counts at 50 ms: 1 refills the key on every tick, 2 refills it every 100 ms.
void PollerTest::heldKeyNeverStarvesTheCycle_data() {
    QTest::addColumn<int>("refillEveryTicks"); // 1: a held key's auto-repeat; more: a burst of clicks
    QTest::newRow("key held") << 1;
    QTest::newRow("clicks every 100 ms") << 2;
}

// A key held for 5 s: every cycle still asks each scope and ends with its redraw, and the
// key's bytes still reach the selected scope.
void PollerTest::heldKeyNeverStarvesTheCycle() {
    QFETCH(int, refillEveryTicks);
    // Runs 100 ticks (5 s) on three scopes, with or without the key, and returns the redraws, the
    // frames of scopes 1 and 3, and the commands scope 0 received.
    const auto run = [refillEveryTicks](bool held) {
        Bench bench;
        bench.AddScope(0, 1, true);
        bench.AddScope(1, 3, true);
        bench.AddScope(3, 3, true);
        bench.AsAfterSearch(0);
        for (int tick = 0; tick < 100; ++tick) {
            // PressKeyRight queues 0x20 again on the refill ticks, so a command is waiting almost
            // all the time.
            if (held && tick % refillEveryTicks == 0)
                PressKeyRight(bench.state);
            bench.Tick();
        }
        // std::tuple lets both runs be unpacked and compared side by side.
        return std::tuple{bench.host.draws, bench.bus.FramesSent(1), bench.bus.FramesSent(3), bench.Commands(0)};
    };
    const auto [quietDraws, quiet1, quiet3, quietCommands] = run(false);
    const auto [draws, frames1, frames3, commands] = run(true);
    QVERIFY(quietCommands.empty());
    // With the key held, the run must keep at least half the redraws of the quiet run, so the
    // commands cannot take the place of whole cycles.
    QVERIFY2(draws * 2 >= quietDraws, qPrintable(QStringLiteral("%1 redraws, %2 without the key").arg(draws).arg(quietDraws)));
    QVERIFY(frames1 * 2 >= quiet1);
    QVERIFY(frames3 * 2 >= quiet3);
    // Roughly one 0x20 must reach scope 0 per cycle. The -1 allows for a last command still
    // waiting.
    QVERIFY(commands.size() >= static_cast<std::size_t>(draws) - 1);
    QVERIFY(std::ranges::all_of(commands, [](std::uint8_t byte) { return byte == 0x20; }));
}

// Lengths one short, exact and one over the frame size; only 544 bytes are stored.
void PollerTest::onlyExactFrameLengthIsStored_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stored");

    QTest::newRow("543") << 543 << false;
    QTest::newRow("544") << 544 << true;
    QTest::newRow("545") << 545 << false;
}

// Scope 0 is silent, so the only bytes that arrive are the ones the test adds.
void PollerTest::onlyExactFrameLengthIsStored() {
    QFETCH(int, length);
    QFETCH(bool, stored);

    Bench bench;
    bench.AddScope(0, 1, true, ScopeFaults{.silent = true});
    bench.AsAfterSearch(0);
    bench.Tick();
    const auto before = bench.state.Slots[0].bytes;
    auto bytes = Filled(length);
    // The bytes report mode 1 with the rising flag, which matches what the selected scope should
    // show, so a stored frame brings no trigger command.
    bytes[FieldOffset::SyncMode] = 1;
    bytes[FieldOffset::SyncFlags] = kSyncFlagRising;
    bench.port.Arrive(bytes);
    bench.Tick();

    QCOMPARE(bench.state.Slots[0].bytes != before, stored);
    // A stored frame causes exactly one refresh; a rejected one causes none.
    QCOMPARE(bench.host.refreshes, stored ? 1 : 0);
    if (stored)
        return;
    // A rejected answer does not end the wait: 59 more ticks bring the count to 61 ticks, 3050 ms,
    // and the bytes are still in the buffer.
    bench.Run(59);
    QCOMPARE(bench.host.tag, PollStep::AwaitFrame);
    QCOMPARE(bench.port.received.size(), static_cast<std::size_t>(length));
    // 1 + 1 + 59 + 2 ticks: the time-out at tick 61, then 0x10 at tick 62, which discards the
    // rejected bytes.
    bench.Run(2); // time-out at 3050 ms, then the cycle-start request clears the leftovers
    QCOMPARE(bench.port.sent.back(), std::uint8_t{0x10});
    QCOMPARE(bench.port.received.size(), std::size_t{0});
    QCOMPARE(bench.state.Slots[0].bytes, before);
}

// steps is the step tag expected after each tick that follows the address button.
void PollerTest::addressButtonInAwaitStep_data() {
    QTest::addColumn<bool>("frameInFlight");
    QTest::addColumn<QList<PollStep>>("steps");

    // The frame of the old scope lands during the drain and is thrown away.
    QTest::newRow("frame arrives while draining") << true << QList<PollStep>{PollStep::DrainUntilQuiet, PollStep::DrainUntilQuiet, PollStep::PlainRequest, PollStep::AwaitFrame};
    // With nothing on the line, a single quiet tick ends the drain.
    QTest::newRow("nothing arrives") << false << QList<PollStep>{PollStep::DrainUntilQuiet, PollStep::PlainRequest, PollStep::AwaitFrame};
}

// Clicks address 1 while scope 0's frame is awaited; the panel must throw the old answer away and
// ask the new scope.
void PollerTest::addressButtonInAwaitStep() {
    QFETCH(bool, frameInFlight);
    QFETCH(QList<PollStep>, steps);

    Bench bench;
    // frameInFlight makes scope 0 answer, so its frame arrives during the drain.
    bench.AddScope(0, 1, true, ScopeFaults{.silent = !frameInFlight});
    bench.AddScope(1, 3, true);
    bench.AsAfterSearch(0);
    bench.Tick();
    QCOMPARE(bench.host.tag, PollStep::AwaitFrame);
    PressKeyLeft(bench.state);
    // Choosing a scope clears the key's pending command and switches to the drain step at once,
    // without waiting for a tick.
    ChooseScope(bench.state, bench.host, 1);
    QCOMPARE(bench.host.tag, PollStep::Drain);
    QCOMPARE(bench.state.PendingCommand, -1);

    const std::size_t before = bench.port.sent.size();
    // The drain step repeats while bytes keep coming in and moves on after one quiet tick.
    for (PollStep step : steps) {
        bench.Tick();
        QCOMPARE(bench.host.tag, step);
    }
    QCOMPARE(Hex(bench.SentFrom(before)), Hex({0x01}));
    QCOMPARE(bench.state.CurrentChannel, 1);
    // A refresh count of 0 shows the frame drained away was never stored.
    QCOMPARE(bench.host.refreshes, 0);
    bench.Run(2);
    QCOMPARE(bench.host.refreshes, 1); // the new selected scope's frame
    QCOMPARE(int(bench.state.Slots[1].bytes[0]), 0xA1);
}

// A scope chosen during the search is kept when the search ends, instead of the first scope that
// answered.
void PollerTest::addressButtonDuringSearch() {
    Bench bench;
    bench.AddScope(1, 3, true);
    bench.AddScope(3, 1, true);
    // The first tick sends the request for address 0 and the second the one for 1, so the machine
    // now expects the answer to the second request.
    bench.Run(2); // step 0, then step 1
    QCOMPARE(bench.host.tag, PollStep::SearchAnswer1);
    ChooseScope(bench.state, bench.host, 3);
    QCOMPARE(bench.host.tag, PollStep::SearchAnswer1);
    QCOMPARE(bench.state.SelectedChannel, 3);

    bench.Run(3);
    QCOMPARE(bench.state.SelectedChannel, 3);
    // Scope 1 answered first but is not pressed; its button is enabled only because it was found.
    QVERIFY(!bench.host.buttonDown[1]); // the first answer is no longer made the selected one
    QVERIFY(bench.host.buttonEnabled[1]);
    QCOMPARE(bench.host.tag, PollStep::PlainRequest);
    bench.Tick();
    QCOMPARE(bench.port.sent.back(), std::uint8_t{0x03});
}

// Stopping keeps the step, the elapsed time and the open port. A key pressed while stopped is sent
// after the first frame once polling resumes.
void PollerTest::stopAndResume() {
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AsAfterSearch(0);
    bench.Tick();
    const int elapsed = bench.state.ElapsedMs;
    SetPollingStopped(bench.state, bench.port, bench.host, true);
    // A stopped machine does nothing on a tick, and Tick returns false.
    QVERIFY(!bench.Tick());
    PressKeyDown(bench.state); // taken while stopped, sent after resuming

    SetPollingStopped(bench.state, bench.port, bench.host, false);
    QVERIFY(bench.host.timerEnabled);
    QCOMPARE(bench.host.tag, PollStep::AwaitFrame);
    // The wait for the frame goes on from where it stopped instead of starting again.
    QCOMPARE(bench.state.ElapsedMs, elapsed);
    QVERIFY(bench.port.calls.isEmpty()); // the open port is not reopened
    bench.Run(2);
    // 0x00 is the request sent before the stop. After the resume, the frame arrives and 0x23 from
    // PressKeyDown follows.
    QCOMPARE(Hex(bench.port.sent), Hex({0x00, 0x23}));
}

// A slot filled from a file where no scope answers is asked in each cycle. The silence passes it
// by, and its loaded data, including bytes past the frame, stay as they were.
void PollerTest::loadedSlotWithoutScope() {
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AsAfterSearch(0);
    bench.state.Slots[2].StoreFrame(MakeFrame(2, 3, true));
    // Index 1000 is beyond the frame's bytes, so only a whole-slot copy from somewhere else could
    // change it.
    bench.state.Slots[2].bytes[1000] = 0x5A; // from the file, beyond the frame
    const auto loaded = bench.state.Slots[2].bytes;

    // 0x00, frame, 0x02; five ticks of silence; 0x10, frame, 0x02 ...
    bench.Run(1 + 2 + 5 + 1 + 2 + 5);
    // The silent address 2 is asked once per cycle, and each cycle starts again with 0x10.
    QCOMPARE(Hex(bench.port.sent), Hex({0x00, 0x02, 0x10, 0x02}));
    QCOMPARE(bench.host.draws, 2); // each cycle ends past the silent address
    QCOMPARE(bench.state.Slots[2].bytes, loaded);
}

// fromMs and untilMs bound the window of traffic compared with expected; silent is the address
// that stops answering.
void PollerTest::silentScopeIsPassedOver_data() {
    QTest::addColumn<int>("scopeMask");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("silent");       // falls silent after framesBefore frames
    QTest::addColumn<int>("framesBefore"); // -1: no scope there, its slot was loaded from a file
    QTest::addColumn<int>("fromMs");
    QTest::addColumn<int>("untilMs");
    QTest::addColumn<QString>("expected");

    // A frame takes 94 ms, so it is taken two ticks after its request; a silent scope is
    // passed over at the fifth tick (250 ms), the selected one at the sixty-first (3050 ms).
    QTest::newRow("1 of 0, 1, 2 falls silent")
        << 0b0111 << 0 << 1 << 3 << 1100 << 2100
        << "1100>10 1200>01 1450>02 1550:draw 1600>10 1700>01 1950>02 2050:draw 2100>10";
    // Selected scope 0 falls silent after the 1100 ms cycle start. Its 3000 ms limit passes at
    // 4150 (1100 + 3050), then 1 and 2 are asked and the cycle ends.
    QTest::newRow("selected 0 of 0, 1, 2 falls silent")
        << 0b0111 << 0 << 0 << 3 << 1100 << 7700
        << "1100>10 4150>01 4250>02 4350:draw 4400>10 7450>01 7550>02 7650:draw 7700>10";
    QTest::newRow("the last of the cycle falls silent")
        << 0b0111 << 0 << 2 << 3 << 1100 << 2100
        << "1100>10 1200>01 1300>02 1550:draw 1600>10 1700>01 1800>02 2050:draw 2100>10";
    QTest::newRow("cycle 2, 3, 0 wraps past silent 3")
        << 0b1101 << 2 << 3 << 3 << 1100 << 2100
        << "1100>12 1200>03 1450>00 1550:draw 1600>12 1700>03 1950>00 2050:draw 2100>12";
    // Address 1 has no scope, but its slot holds a loaded frame, so it is asked: 150>01, then 250
    // ms of silence, and 02 goes out at 400.
    QTest::newRow("slot 1 loaded, no scope there")
        << 0b0101 << 0 << 1 << -1 << 0 << 1050
        << "50>00 150>01 400>02 500:draw 550>10 650>01 900>02 1000:draw 1050>10";
}

// Makes one scope go silent after a set number of frames and checks the cycle's timing against the
// expected events. Its slot keeps the last frame it sent and stays present.
void PollerTest::silentScopeIsPassedOver() {
    QFETCH(int, scopeMask);
    QFETCH(int, selected);
    QFETCH(int, silent);
    QFETCH(int, framesBefore);
    QFETCH(int, fromMs);
    QFETCH(int, untilMs);
    QFETCH(QString, expected);

    Bench bench;
    for (int a = 0; a < 4; ++a)
        if (scopeMask & (1 << a))
            bench.AddScope(a, a == selected ? 1 : 3, true);
    bench.AsAfterSearch(selected);
    auto& silentSlot = bench.state.Slots[static_cast<std::size_t>(silent)];
    // framesBefore -1 means no scope at that address, so its slot is loaded from a file instead.
    if (framesBefore < 0) {
        silentSlot.StoreFrame(MakeFrame(silent, 3, true));
        silentSlot.bytes[700] = 0x5A; // from the file, beyond the frame
    }

    // With no scope on the bus at that address, there is nothing to silence and the callback does
    // nothing.
    const bool onBus = bench.bus.Scope(silent) != nullptr;
    const auto fallSilent = [&] {
        if (onBus && bench.bus.FramesSent(silent) >= framesBefore)
            bench.bus.SetFaults(silent, ScopeFaults{.silent = true});
    };
    // Stops one tick before fromMs so the slot's bytes can be recorded before the window that is
    // compared.
    const QStringList before = Traffic(bench, fromMs - 1, fallSilent);
    // Copies the silent slot's bytes after the last frame the scope sent, or the loaded bytes when
    // no scope is there.
    const auto lastFrame = silentSlot.bytes;
    const QStringList after = Traffic(bench, untilMs, fallSilent);

    // The two parts together form one unbroken timeline; From drops the events before fromMs.
    QCOMPARE(From(before + after, fromMs), expected.split(QLatin1Char(' ')));
    QVERIFY(silentSlot.IsPresent());
    QCOMPARE(silentSlot.bytes, lastFrame);
    QCOMPARE(bench.state.SelectedChannel, selected);
}

// The command waits for the selected scope; meanwhile the cycle goes on without it.
void PollerTest::commandWaitsWhileSelectedScopeIsSilent() {
    // A command for a silent selected scope waits in PendingCommand without holding up the cycle.
    // The scope gets it after its first frame once it answers again.
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AddScope(1, 3, true);
    bench.AddScope(2, 3, true);
    bench.AsAfterSearch(0);
    // 21 ticks are three cycles of 00/10, 01, 02, so 9 bytes have been sent; the tick after them,
    // at 1100 ms, is byte 9.
    bench.Run(21); // three cycles
    bench.bus.SetFaults(0, ScopeFaults{.silent = true});
    bench.Tick(); // the cycle start at 1100 ms goes unanswered
    QCOMPARE(Hex(bench.SentFrom(9)), Hex({0x10}));
    QCOMPARE(bench.port.sentAtMs.back(), 1100);
    PressKeyUp(bench.state);

    // Collects the step tag after each tick from 1150 to 1600 ms.
    QList<PollStep> steps;
    QStringList events = Traffic(bench, 1600, [&] { steps << bench.host.tag; });
    // 200 ms without a frame, then 1 and 2 in turn; a command no longer cuts the cycle short.
    const PollStep await = PollStep::AwaitFrame;
    const PollStep afterMiss = PollStep::AwaitFrameAfterMiss;
    QCOMPARE(steps, (QList<PollStep>{await, await, await, await, afterMiss, afterMiss, afterMiss, afterMiss,
                                     PollStep::CycleStart, await}));
    events += Traffic(bench, 2050);
    // The selected scope's wait ends at 1350 (250 ms after 1100, with the command pending). The
    // second cycle's wait ends at 1850, and the command is still waiting after both.
    QCOMPARE(events, QString("1350>01 1450>02 1550:draw 1600>10 1850>01 1950>02 2050:draw").split(' '));
    QCOMPARE(bench.state.PendingCommand, 0x22);

    bench.bus.SetFaults(0, ScopeFaults{}); // back, and takes the command after its next frame
    events = Traffic(bench, 2550);
    // The frame at 2200 lets 0x22 go out in the same tick; 1 and 2 follow, and the cycle ends with
    // the draw at 2500.
    QCOMPARE(events, QString("2100>10 2200>22 2300>01 2400>02 2500:draw 2550>10").split(' '));
    QCOMPARE(bench.state.PendingCommand, -1);
    QCOMPARE(bench.Commands(0), (std::vector<std::uint8_t>{0x22}));
}

// op picks the port operation that fails; nextStep is where the same step goes once the port works
// again.
void PollerTest::portFailureStopsPollingAndReportsOnce_data() {
    QTest::addColumn<PollStep>("step");
    QTest::addColumn<int>("op");
    QTest::addColumn<PollStep>("nextStep");

    QTest::newRow("search start, discard") << PollStep::SearchStart << int(PortOp::Discard) << PollStep::SearchAnswer0;
    QTest::newRow("search answer, bytes waiting") << PollStep::SearchAnswer1 << int(PortOp::Waiting) << PollStep::SearchAnswer2;
    QTest::newRow("drain, discard") << PollStep::Drain << int(PortOp::Discard) << PollStep::DrainUntilQuiet;
    QTest::newRow("cycle start, send") << PollStep::CycleStart << int(PortOp::Send) << PollStep::AwaitFrame;
    // The frame is read and the pending command goes out; the machine still awaits the answer.
    QTest::newRow("await frame, read") << PollStep::AwaitFrame << int(PortOp::Read) << PollStep::AwaitFrame;
}

// A port call that fails stops polling and shows one error. The step, the pending command and the
// slots stay as they were, and the resume runs the same step again.
void PollerTest::portFailureStopsPollingAndReportsOnce() {
    QFETCH(PollStep, step);
    QFETCH(int, op);
    QFETCH(PollStep, nextStep);

    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AsAfterSearch(0);
    // Setting the tag directly starts the machine in the step under test, without running up to
    // it.
    bench.host.tag = step;
    bench.state.CurrentChannel = 0;
    bench.state.PendingCommand = 0x24;
    // A frame in the buffer gives the read and the discard something to act on.
    if (step == PollStep::AwaitFrame || step == PollStep::Drain)
        bench.port.Arrive(MakeFrame(0, 1, true));
    bench.port.failing.insert(PortOp(op));
    // Copies every slot now so any change made during the failing tick can be found.
    const auto slotsBefore = bench.state.Slots;

    QVERIFY(bench.Tick());
    QCOMPARE(bench.host.failures, QStringList{QStringLiteral("I/O error")});
    // The host checks that while the error is shown the timer is off and the stop button is down,
    // so no tick can run during the report.
    QVERIFY(!bench.host.timerEnabledDuringReport);
    QVERIFY(bench.host.stopDownDuringReport);
    QCOMPARE(bench.host.tag, step);
    QCOMPARE(bench.state.PendingCommand, 0x24);
    // SearchStart is left out of the slot check.
    if (step != PollStep::SearchStart)
        QVERIFY(SameBytes(bench.state.Slots, slotsBefore));
    QVERIFY(!bench.Tick()); // no more ticks, no more boxes
    QCOMPARE(bench.host.failures.size(), 1);

    bench.port.failing.clear();
    SetPollingStopped(bench.state, bench.port, bench.host, false);
    QVERIFY(bench.host.timerEnabled);
    QCOMPARE(bench.host.failures.size(), 1);
    // The failed step was not left, so the resume runs it again from the start.
    QVERIFY(bench.Tick()); // the same step runs again, now through to its next step
    QCOMPARE(bench.host.tag, nextStep);
    // Only the frame that the retried read takes lets the waiting command go out.
    QCOMPARE(bench.state.PendingCommand, step == PollStep::AwaitFrame ? -1 : 0x24);
    QCOMPARE(bench.host.failures.size(), 1);
}

// After the adapter is unplugged, polling stops with one error. Releasing stop while it is still
// absent reports again; once it is back, releasing stop opens the port and the cycle goes on.
void PollerTest::unpluggedAdapterComesBack() {
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.AsAfterSearch(0);
    bench.Run(3);
    // With one scope: request, a tick in flight, the frame and the redraw.
    QCOMPARE(bench.host.draws, 1);
    bench.port.Unplug();
    bench.Run(10);
    QCOMPARE(bench.host.failures.size(), 1);
    QCOMPARE(bench.host.tag, PollStep::CycleStart);

    // Released while still unplugged: reported once more, stays stopped.
    bench.host.stopDown = false;
    // The port cannot open, so a second error is shown and the stop button is pushed down again.
    SetPollingStopped(bench.state, bench.port, bench.host, false);
    QCOMPARE(bench.host.failures.size(), 2);
    QVERIFY(bench.host.stopDown);
    QVERIFY(!bench.host.timerEnabled);

    // The device is back and the call log is cleared, so only the reopening is recorded.
    bench.port.devicePresent = true;
    bench.host.stopDown = false;
    bench.port.calls.clear();
    SetPollingStopped(bench.state, bench.port, bench.host, false);
    // Reopening sets DTR and then RTS after opening, in that order.
    QCOMPARE(bench.port.calls, (QStringList{"open", "dtr", "rts"}));
    QVERIFY(bench.host.timerEnabled);
    const std::size_t before = bench.port.sent.size();
    bench.Run(3);
    QCOMPARE(Hex(bench.SentFrom(before)), Hex({0x10}));
    QCOMPARE(bench.host.draws, 2);
    QCOMPARE(bench.host.failures.size(), 2);
}

// A port that never opened is opened when stop is released, without an error, and the search
// starts from its first request.
void PollerTest::portNeverOpenedIsOpenedOnResume() {
    Bench bench;
    bench.AddScope(2, 1, true);
    bench.port.open = false;
    // The timer starts off, so only the resume can start the ticks.
    bench.host.timerEnabled = false; // as after a failed start

    SetPollingStopped(bench.state, bench.port, bench.host, true);
    SetPollingStopped(bench.state, bench.port, bench.host, false);
    QCOMPARE(bench.port.calls, (QStringList{"open", "dtr", "rts"}));
    QVERIFY(bench.host.failures.isEmpty());
    bench.Run(5);
    QCOMPARE(Hex(bench.port.sent), Hex({0x00, 0x01, 0x02, 0x03}));
    QCOMPARE(bench.state.SelectedChannel, 2);
}

// A search that finds nothing waits and then searches again; a scope that appears meanwhile is
// found by that second search and polled.
void PollerTest::noScopeFoundSearchesAgain() {
    Bench bench;
    bench.Run(5);
    QCOMPARE(Hex(bench.port.sent), Hex({0x00, 0x01, 0x02, 0x03}));
    QCOMPARE(bench.host.tag, PollStep::NoScopeWait);
    QCOMPARE(bench.state.SelectedChannel, -1);

    // 99 more ticks without a byte show that the machine is still in the pause.
    bench.Run(99);
    QCOMPARE(bench.port.sent.size(), std::size_t{4});
    // Mode 1 falling, while AUTO rising is wanted, so the scope gets a trigger command once it is
    // polled.
    bench.AddScope(2, 1, false); // plugged in while waiting
    bench.Tick();
    QCOMPARE(bench.port.sent.size(), std::size_t{5});
    // The gap between the two searches is one search interval plus the pause after an empty
    // search.
    QCOMPARE(bench.port.sentAtMs.back() - bench.port.sentAtMs[3], kSearchIntervalMs + kNoScopeSearchPauseMs);
    QCOMPARE(bench.host.interval, kSearchIntervalMs);
    QCOMPARE(bench.host.tag, PollStep::SearchAnswer0);

    bench.Run(4);
    QCOMPARE(Hex(bench.port.sent), Hex({0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x02, 0x03}));
    QCOMPARE(bench.state.SelectedChannel, 2);
    QVERIFY(bench.host.buttonDown[2]);
    QCOMPARE(bench.host.tag, PollStep::PlainRequest);
    bench.Run(3);
    // 0x02 is the plain request and 0x91 the command for AUTO rising (code 17, 0x80 + 17), sent
    // after the first frame.
    QCOMPARE(Hex(bench.SentFrom(8)), Hex({0x02, 0x91}));
    QCOMPARE(bench.host.refreshes, 2);
}

// Tag values that fall outside the PollStep steps.
void PollerTest::unknownStepSearchesAgain_data() {
    QTest::addColumn<int>("tag");
    QTest::newRow("6, between the steps") << 6;
    QTest::newRow("14, past the last step") << 14;
    QTest::newRow("-1") << -1;
}

// A Tag that names no step starts the search as at start instead of leaving polling frozen.
void PollerTest::unknownStepSearchesAgain() {
    QFETCH(int, tag);

    Bench bench;
    bench.AddScope(1, 1, true);
    bench.AsAfterSearch(1);
    bench.state.PendingCommand = 0x22;
    // Any int can be cast into the enum, so the machine must cope with a tag that names no step.
    bench.host.tag = static_cast<PollStep>(tag);
    bench.Tick();
    QCOMPARE(Hex(bench.port.sent), Hex({0x00}));
    QCOMPARE(bench.host.tag, PollStep::SearchAnswer0);
    QCOMPARE(bench.host.interval, kSearchIntervalMs);
    QVERIFY(bench.host.timerEnabled);
    // The new search marks the slot absent before its scope answers again.
    QVERIFY(!bench.state.Slots[1].IsPresent());

    bench.Run(4);
    QCOMPARE(Hex(bench.port.sent), Hex({0x00, 0x01, 0x02, 0x03}));
    QCOMPARE(bench.state.SelectedChannel, 1);
    QVERIFY(bench.state.Slots[1].IsPresent());
    QCOMPARE(bench.host.tag, PollStep::PlainRequest);
}

// The four steps that would send a request to a scope.
void PollerTest::noScopeSelectedNeverRequests_data() {
    QTest::addColumn<PollStep>("step");
    QTest::newRow("plain request") << PollStep::PlainRequest;
    QTest::newRow("cycle start") << PollStep::CycleStart;
    QTest::newRow("await frame") << PollStep::AwaitFrame;
    QTest::newRow("await frame after a miss") << PollStep::AwaitFrameAfterMiss;
}

// With no selected or current scope, none of the four request steps sends a byte or stores the
// waiting frame. The machine goes to the no-scope wait and then searches again.
void PollerTest::noScopeSelectedNeverRequests() {
    QFETCH(PollStep, step);

    Bench bench;
    bench.host.tag = step;
    bench.host.interval = kPollIntervalMs;
    bench.state.SelectedChannel = -1;
    bench.state.CurrentChannel = -1;
    bench.state.PendingCommand = 0x21;
    // A frame already waiting would be stored if any of these steps read it.
    bench.port.Arrive(MakeFrame(0, 1, true));
    const auto slotsBefore = bench.state.Slots;

    // 100 ticks with no byte sent; the pending 0x21 is never sent.
    bench.Run(100);
    QVERIFY(bench.port.sent.empty());
    QVERIFY(SameBytes(bench.state.Slots, slotsBefore));
    QCOMPARE(bench.host.tag, PollStep::NoScopeWait);
    // The wait is over, and the next tick starts a search with 0x00.
    bench.Tick();
    QCOMPARE(Hex(bench.port.sent), Hex({0x00}));
}

// A search that finds nothing leaves slots loaded in the meantime alone, and a click on a disabled
// address does not select it.
void PollerTest::researchKeepsLoadedSlots() {
    Bench bench;
    bench.Run(5);
    QCOMPARE(bench.host.tag, PollStep::NoScopeWait);
    // Loaded while no scope answers; the stop button is then released.
    bench.state.Slots[1].StoreFrame(MakeFrame(1, 3, true));
    const auto loaded = bench.state.Slots[1].bytes;
    // A click on a disabled button while waiting changes nothing lasting.
    ChooseScope(bench.state, bench.host, 3);
    QCOMPARE(bench.host.tag, PollStep::NoScopeWait);

    // 100 ticks of pause and 4 search requests: 4 bytes more, for 8 in all, and back to the
    // no-scope wait.
    bench.Run(100 + 4);
    QCOMPARE(bench.port.sent.size(), std::size_t{8});
    QCOMPARE(bench.state.SelectedChannel, -1);
    QCOMPARE(bench.state.Slots[1].bytes, loaded);
    QCOMPARE(bench.host.tag, PollStep::NoScopeWait);
}

// foundInCycle counts redraws: the number of completed cycles when the switched-on scope's button
// becomes enabled.
void PollerTest::searchAgainBesidePolling_data() {
    QTest::addColumn<int>("knownMask");  // the scopes the last search found
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("switchedOn"); // a scope switched on since, in AUTO rising; -1: none
    QTest::addColumn<int>("foundInCycle"); // the cycle whose ask finds it
    QTest::addColumn<QString>("expected"); // the traffic up to 1500 ms

    // After each redraw one unknown address is asked in the same tick; no answer within 250 ms
    // passes it by, and the next tick starts the next cycle. A scope found is in the next cycle
    // and is put into EXT rising there.
    QTest::newRow("0 alone, 2 switched on")
        << 0b0001 << 0 << 2 << 2
        << "50>00 150>01 150:draw 450>10 550>02 550:draw 700>10 800>02 900>93 1000>03 1000:draw 1300>10 1400>02 1500:draw";
    // The first unknown address is 1; the ask at 250 finds it, and in the next cycle it gets 0x93
    // after its frame at 700.
    QTest::newRow("3 selected, 0 known, 1 switched on: the first ask finds it")
        << 0b1001 << 3 << 1 << 1
        << "50>03 150>00 250>01 250:draw 400>13 500>00 600>01 700>93 800>02 800:draw 1100>13 1200>00 1300>01 1400:draw 1450>13";
    QTest::newRow("1 and 2 known, 3 switched on: the last ask finds it")
        << 0b0110 << 1 << 3 << 2
        << "50>01 150>02 250>00 250:draw 550>11 650>02 750>03 750:draw 900>11 1000>02 1100>03 1200>93 1300:draw 1350>11 1450>02";
    // Unknown addresses 1, 2 and 3 get one ask each, in three cycles, and each ask ends 250 ms
    // later with no answer; after that the cycle is just 0x10 and a redraw.
    QTest::newRow("nothing new: three asks pass by")
        << 0b0001 << 0 << -1 << -1
        << "50>00 150>01 150:draw 450>10 550>02 550:draw 850>10 950>03 950:draw 1250>10 1350:draw 1400>10 1500:draw";
    // With no unknown address, the search again does not start, and polling runs as before.
    QTest::newRow("all four known: nothing to ask")
        << 0b1111 << 0 << -1 << -1
        << "50>00 150>01 250>02 350>03 450:draw 500>10 600>01 700>02 800>03 900:draw 950>10 1050>01 1150>02 1250>03 1350:draw 1400>10 1500>01";
}

// A search again asks each unknown address once, one per cycle, while every scope found goes on
// being asked in every cycle; a scope switched on later is found within as many cycles as there
// are unknown addresses.
void PollerTest::searchAgainBesidePolling() {
    QFETCH(int, knownMask);
    QFETCH(int, selected);
    QFETCH(int, switchedOn);
    QFETCH(int, foundInCycle);
    QFETCH(QString, expected);

    // Builds the found array from knownMask; found addresses get a scope and an enabled button, as
    // a search would have left them.
    Bench bench;
    std::array<bool, kAddressCount> found{};
    for (int a = 0; a < kAddressCount; ++a) {
        if (knownMask & (1 << a)) {
            bench.AddScope(a, a == selected ? 1 : 3, true);
            found[static_cast<std::size_t>(a)] = true;
            bench.host.buttonEnabled[static_cast<std::size_t>(a)] = true;
        }
    }
    bench.AsAfterSearch(selected);
    // Added after AsAfterSearch, so the scope is on the bus but unknown to the panel.
    if (switchedOn >= 0)
        bench.AddScope(switchedOn, 1, true);
    const int unknown = static_cast<int>(std::count(found.begin(), found.end(), false));
    // Starts a search again for the addresses marked false in found.
    SearchAgainBesidePolling(bench.state, found);
    QCOMPARE(SearchingAgain(bench.state), unknown > 0);

    int foundAfterDraws = -1;
    int drawsWhenEnded = -1;
    // After each tick, records the redraw count when the new scope's button is enabled and when
    // the search again ends.
    QStringList events = Traffic(bench, 1500, [&] {
        if (switchedOn >= 0 && foundAfterDraws < 0 && bench.host.buttonEnabled[static_cast<std::size_t>(switchedOn)])
            foundAfterDraws = bench.host.draws;
        if (drawsWhenEnded < 0 && !SearchingAgain(bench.state))
            drawsWhenEnded = bench.host.draws;
    });
    QCOMPARE(events, expected.split(QLatin1Char(' ')));

    events += Traffic(bench, 5000);
    // Every cycle asks every scope found: between two redraws each of them gets its request.
    QStringList cycle;
    int cycles = 0;
    // Groups the sent bytes between two redraws into one cycle.
    for (const QString& event : events) {
        if (!event.endsWith(QLatin1String(":draw"))) {
            cycle << event.section(QLatin1Char('>'), 1);
            continue;
        }
        ++cycles;
        for (int a = 0; a < kAddressCount; ++a) {
            if (!found[static_cast<std::size_t>(a)])
                continue;
            // The first cycle starts with the plain request of the step after the search.
            const QString plain = QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0'));
            const QString start = QStringLiteral("%1").arg(a + 16, 2, 16, QLatin1Char('0'));
            // The selected scope can be asked by its cycle-start byte (a + 16) instead of its
            // plain request.
            const bool asked = cycle.contains(plain) || (a == selected && cycle.contains(start));
            QVERIFY2(asked, qPrintable(QStringLiteral("cycle %1: %2").arg(cycles).arg(cycle.join(' '))));
        }
        cycle.clear();
    }
    QVERIFY(cycles >= 10);
    // An unknown address where no scope answers was asked once, and never again.
    for (int a = 0; a < kAddressCount; ++a) {
        // Skips scopes already known and the one switched on.
        if (found[static_cast<std::size_t>(a)] || a == switchedOn)
            continue;
        // Sent events end in ">" and the byte, so endsWith matches that byte in any event,
        // whatever its time.
        const QString ask = QStringLiteral(">%1").arg(a, 2, 16, QLatin1Char('0'));
        QCOMPARE(std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.endsWith(ask); }), 1);
    }
    // Each cycle asks one unknown address, so the search again ends after as many redraws as there
    // were unknown addresses.
    QCOMPARE(drawsWhenEnded, unknown);
    QVERIFY(!SearchingAgain(bench.state));
    if (switchedOn >= 0) {
        QCOMPARE(foundAfterDraws, foundInCycle);
        QVERIFY(foundInCycle <= unknown);
        QVERIFY(bench.state.Slots[static_cast<std::size_t>(switchedOn)].IsPresent());
        // The found scope runs in AUTO but is not selected, so it gets one command for EXT rising
        // (0x93).
        QCOMPARE(bench.Commands(switchedOn), (std::vector<std::uint8_t>{0x93}));
    }
    QCOMPARE(bench.state.SelectedChannel, selected);
}

// An address button clicked while an unknown address is awaited drains its answer away; that
// address is asked again after the next cycle, and then the search again ends.
void PollerTest::searchAgainAskDrainedByAButtonIsRepeated() {
    // Address 2 is the only unknown one; it is switched on, and its ask is interrupted by a click
    // on address 0.
    Bench bench;
    bench.AddScope(0, 1, true);
    bench.host.buttonEnabled[0] = true;
    bench.AsAfterSearch(0);
    bench.AddScope(2, 3, true); // switched on since
    // Only address 2 is false, so it is the one address asked again.
    SearchAgainBesidePolling(bench.state, {true, true, false, true});
    QVERIFY(bench.RunUntilSent(0x02));
    QCOMPARE(bench.host.tag, PollStep::SearchAgainAnswer);
    // The click drains away the answer to the ask for address 2, so address 2 stays unknown.
    ChooseScope(bench.state, bench.host, 0);
    QCOMPARE(bench.host.tag, PollStep::Drain);
    bench.Run(4);
    QVERIFY(!bench.host.buttonEnabled[2]);
    QVERIFY(SearchingAgain(bench.state));

    // Four drain and request ticks after the click put the clock at 350 ms.
    QCOMPARE(bench.port.nowMs, 350);
    const QStringList events = Traffic(bench, 950);
    // Address 2 is asked again at the redraw tick, 450. Its answer makes it part of the cycle, so
    // from 700 on it gets plain requests.
    QCOMPARE(events, QString("450>02 450:draw 600>10 700>02 800:draw 850>10 950>02").split(' '));
    QVERIFY(bench.host.buttonEnabled[2]);
    QVERIFY(!SearchingAgain(bench.state));
}

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(PollerTest)
#include "tst_Poller.moc"
