// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/QtSerialPortLink.h"
#include "measure/MeasureSignal.h"
#include "panel/Commands.h"
#include "storage/FrameCapture.h"
#include "testing/DeviceBench.h"
#include "testing/FileFixtures.h"
#include "sim/DemoScopes.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "sim/RecordedBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace {
// Lower bound for a whole frame's arrival: 544 bytes × 10 bits = 5440 bits, and 5440 / 57600 baud
// = 0.094444 s, so an answer that completes sooner was not paced like the real line.
constexpr qint64 kFrameLineNs = 94'444'444; // 544 bytes of 10 bits at 57600 baud

// What the panel sees after sending one byte: the bytes that arrived, and when.
struct Reply {
    // Everything read once the line went quiet, which can be more than `expected` when the answer
    // runs longer; empty when nothing arrived or the send failed.
    std::vector<std::uint8_t> bytes;
    qint64 completeNs = -1; // time from the send until `expected` bytes were waiting
    // Cleared when any poll saw more bytes than 57600 baud could have carried since the send;
    // stays true when nothing at all arrived.
    bool pacedLikeTheLine = true;
};

// Sends one byte as the poller does (discard, then send) and waits for `expected` bytes, at most
// until the deadline; every count seen on the way must fit the line time passed since the send.
Reply Exchange(QtSerialPortLink& link, std::uint8_t byte, int expected, int deadlineMs = 1000) {
    // Returned as it stands if discarding or sending fails: no bytes, completeNs still -1.
    Reply reply;
    QElapsedTimer clock; // started before the send: the answer cannot begin earlier
    clock.start();
    // Discarding first drops leftovers of an earlier exchange, so every byte counted below belongs
    // to this answer.
    if (!link.DiscardBuffers() || !link.SendByte(byte))
        return reply;
    int waiting = 0;
    while (clock.elapsed() < deadlineMs) {
        // A failed query counts as -1, which never reaches `expected` and never trips the pacing
        // check.
        waiting = link.BytesWaiting().value_or(-1);
        const qint64 elapsed = clock.nsecsElapsed();
        // The line carries 5760 bytes a second, so 50 ms after the send at most 288 bytes may be
        // waiting; a larger count means the bytes came faster than the line could carry them.
        if (waiting > 0 && static_cast<double>(waiting) > static_cast<double>(elapsed) * 57600.0 / 10.0 / 1e9)
            reply.pacedLikeTheLine = false;
        // If the deadline passes without a full count, completeNs stays -1, but whatever arrived
        // is still read below.
        if (waiting >= expected) {
            reply.completeNs = elapsed;
            break;
        }
        QThread::msleep(2);
    }
    // The answer is over once the line has been quiet for 25 byte times; a longer answer would
    // have shown its next byte by then.
    QElapsedTimer quiet;
    quiet.start();
    // The quiet phase runs at most 100 ms past the deadline; 5 ms covers 25 byte times of 173.6 µs
    // each, 4.34 ms in all.
    while (clock.elapsed() < deadlineMs + 100 && quiet.elapsed() < 5) {
        // If the query fails the last count is kept, so a failure does not restart the quiet
        // timer.
        const int now = link.BytesWaiting().value_or(waiting);
        if (now != waiting)
            quiet.restart();
        waiting = now;
        QThread::msleep(1);
    }
    // Queried again after the quiet phase; a failure here reads nothing.
    waiting = link.BytesWaiting().value_or(0);
    reply.bytes.resize(static_cast<std::size_t>(std::max(waiting, 0)));
    if (waiting > 0)
        [[maybe_unused]] const auto got = link.ReadBytes(reply.bytes.data(), waiting);
    return reply;
}

// Copies at most kFrameSize bytes; a shorter reply fills only the front of the record and the rest
// keeps what a fresh ChannelRecord holds.
ChannelRecord RecordOf(const std::vector<std::uint8_t>& bytes) {
    ChannelRecord record;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kFrameSize), record.bytes.begin());
    return record;
}

// Returns the average distance in samples between upward crossings of the level halfway between
// the lowest and highest sample. Rises at 10, 76 and 143 give (143 − 10) / 2 = 66.5; fewer than
// two rises give 0.
double MeanPeriod(const ChannelRecord& record) {
    const auto s = record.Samples();
    const auto [low, high] = std::minmax_element(s.begin(), s.end());
    const double level = 0.5 * (*low + *high);
    std::vector<std::size_t> rises;
    for (std::size_t i = 1; i < s.size(); ++i) {
        // A rise counts only where the previous sample is below the level and this one reaches it,
        // so a flat signal yields no rises.
        if (s[i - 1] < level && s[i] >= level)
            rises.push_back(i);
    }
    return rises.size() < 2 ? 0.0
                            : static_cast<double>(rises.back() - rises.front()) / static_cast<double>(rises.size() - 1);
}

std::unique_ptr<QtSerialPortLink> LinkTo(const QString& path) {
    // The lambda ignores the name it is given and always resolves to `path`, so the link opens
    // exactly the terminal or symbolic link passed in.
    auto link = std::make_unique<QtSerialPortLink>([path](const QString&) { return path; });
    // A failed open is only logged; the link is returned anyway and each caller checks IsOpen.
    if (!link->OpenPort())
        qWarning("%s", qPrintable(link->ErrorString()));
    return link;
}

// Polls every 5 ms. The condition is tried before the deadline, so it runs at least once, and one
// that holds at once returns true even with a zero deadline.
bool WaitFor(const std::function<bool()>& condition, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // Only a false condition past the deadline gives up; the wait can overrun by one sleep
        // plus the condition's own time.
        if (clock.elapsed() > deadlineMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The polling steps ticked as the window's timer would, over a real link. Ticks come at the
// timer's interval, but at most 150 ms apart: the steps count ticks, not time.
struct PollingPanel {
    // Held by reference, so the link passed in must outlive the panel.
    QtSerialPortLink& link;
    PanelState state;
    // Holds the timer switch and interval that TickUntil obeys, and the draw and failure counts
    // the tests read back.
    FakeHost host;

    explicit PollingPanel(QtSerialPortLink& port) : link(port) {}

    // WaitFor calls the lambda as its condition, so every round ticks first (only while
    // host.timerEnabled is set), sleeps the interval capped at 150 ms, then tests `done`; even a
    // condition already true costs one tick.
    bool TickUntil(const std::function<bool()>& done, int deadlineMs) {
        return WaitFor(
            [&] {
                if (host.timerEnabled)
                    TimerTimer(state, link, host);
                QThread::msleep(static_cast<unsigned long>(std::min(host.interval, 150)));
                return done();
            },
            deadlineMs);
    }
};
// A capture file of frames taken from simulated scopes: address 1 at 0, 100 and 200 ms, address 0
// at 50 ms, each scope's frames at the time they stand for.
QByteArray RecordedScopes(std::vector<DeviceFrame>& frames) {
    SimScope sine({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 1);
    SimScope square({SignalShape::Square, 1000.0, 2.0, 0.0, 0.0}, 2);
    frames = {sine.Frame(0.0), square.Frame(0.05), sine.Frame(0.1), sine.Frame(0.2)};
    // Each stamp pairs with the frame at the same index: its first number is the time and its
    // second the address, so the sine sits at 1 and the square at 0; 1000 to 1200 spans the 0.2 s
    // the recording's summary reports.
    const std::vector<std::pair<std::int64_t, int>> stamps = {{1000, 1}, {1050, 0}, {1100, 1}, {1200, 1}};
    // The header comes first and each frame is appended after it as one record, in stamp order.
    QByteArray file = CaptureHeaderBytes();
    for (std::size_t i = 0; i < frames.size(); ++i)
        file += CaptureRecordBytes(stamps[i].first, stamps[i].second, frames[i].bytes);
    return file;
}

// Copies a frame's bytes into the form Reply::bytes has, so replies can be compared with ==.
std::vector<std::uint8_t> BytesOf(const DeviceFrame& frame) { return {frame.bytes.begin(), frame.bytes.end()}; }
} // namespace

// Each private slot is one test; QtTest calls init before and cleanup after every one, so each
// starts with a fresh simulated bus holding a square at 0 and a sine at 2, plus an open link to
// its terminal. Tests that need another bus or the standalone program build their own beside it.
class TestScopeSimPty : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void frameMatchesSignalAndIsPaced();
    void absentAddressStaysQuiet();
    void commandReachesOnlyScopeThatAnsweredLast();
    void squareMeasuresOneMillisecond();
    void reopenedTerminalStillAnswers();
    void faultsReachThePanel();
    void demoBusAnswersAtItsAddresses();
    void pollerRunsOnDemoBus();
    void pollerPassesOverScopeThatFallsSilent();
    void programServesLinkUntilTerminated();
    void replayBusServesRecordedFrames();
    void programReplaysToTheEndAndSaysSo();
    void programRefusesBadArguments_data();
    void programRefusesBadArguments();
    void helpShowsTheFormOfEachOption();

private:
    // Serves the bus at SlavePath; tests change the bus only through WithBus while it runs.
    std::unique_ptr<PtyBusServer> m_server;
    std::unique_ptr<QtSerialPortLink> m_link;
};

void TestScopeSimPty::init() {
    ScopeBus bus;
    bus.AddScope(0, SimScope({SignalShape::Square, 1000.0, 2.0, 0.0, 0.0}));
    bus.AddScope(2, SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}));
    m_server = std::make_unique<PtyBusServer>(bus);
    std::string error;
    // A failed start fails init with the server's message, and QtTest then skips the test body.
    QVERIFY2(m_server->Start(error), error.c_str());
    m_link = LinkTo(QString::fromStdString(m_server->SlavePath()));
    QVERIFY(m_link->IsOpen());
}

void TestScopeSimPty::cleanup() {
    // The link is closed first, while the server's terminal still exists.
    m_link.reset();
    m_server.reset();
}

void TestScopeSimPty::frameMatchesSignalAndIsPaced() {
    const Reply reply = Exchange(*m_link, 0x12, 544);
    QCOMPARE(reply.bytes.size(), kFrameSize);
    QVERIFY(reply.pacedLikeTheLine);
    // The message shows the measured nanoseconds when the frame arrived sooner than 94.44 ms.
    QVERIFY2(reply.completeNs >= kFrameLineNs, qPrintable(QString::number(reply.completeNs)));
    const ChannelRecord record = RecordOf(reply.bytes);
    QCOMPARE(int(record.TimeBase()), 10);
    QCOMPARE(record.TriggerModeCode(), 17);
    // 440 Hz at 34.13 us per sample; 8 V at 0.15625 V per count around sample 128.
    QVERIFY(std::abs(MeanPeriod(record) - 66.58) < 0.6);
    const auto s = record.Samples();
    // An amplitude of 8 V is 8 / 0.15625 = 51.2 counts, so the peaks land at 128 + 51.2 ≈ 179 and
    // 128 − 51.2 ≈ 77.
    QCOMPARE(int(*std::max_element(s.begin(), s.end())), 179);
    QCOMPARE(int(*std::min_element(s.begin(), s.end())), 77);

    const Reply square = Exchange(*m_link, 0x00, 544);
    QCOMPARE(square.bytes.size(), kFrameSize);
    const ChannelRecord squareRecord = RecordOf(square.bytes);
    const auto q = squareRecord.Samples();
    // The square's 2 V is 12.8 counts, so every sample sits at 128 + 12.8 ≈ 141 or 128 − 12.8 ≈
    // 115, with no value in between.
    QVERIFY(std::all_of(q.begin(), q.end(), [](std::uint8_t v) { return v == 141 || v == 115; }));
}

void TestScopeSimPty::absentAddressStaysQuiet() {
    // Neither byte draws an answer from this bus, whose scopes sit at 0 and 2; a single byte would
    // be enough to fail.
    for (const std::uint8_t request : std::vector<std::uint8_t>{0x01, 0x13}) {
        const Reply reply = Exchange(*m_link, request, 1, 150); // the poller gives up after 200 ms
        QVERIFY(reply.bytes.empty());
    }
}

void TestScopeSimPty::commandReachesOnlyScopeThatAnsweredLast() {
    // Asking 0 and then 2 leaves 2 as the scope that answered last.
    QCOMPARE(Exchange(*m_link, 0x00, 544).bytes.size(), kFrameSize);
    QCOMPARE(Exchange(*m_link, 0x02, 544).bytes.size(), kFrameSize);
    const Reply answer = Exchange(*m_link, 0x47, 544); // "100us"
    QCOMPARE(answer.bytes.size(), kFrameSize);
    // The command is answered at once with a frame already carrying time base 7.
    QCOMPARE(int(RecordOf(answer.bytes).TimeBase()), 7);
    // Scope 0 still reports 10 and 2 keeps 7 when asked again, so only the last answerer obeyed.
    QCOMPARE(int(RecordOf(Exchange(*m_link, 0x10, 544).bytes).TimeBase()), 10);
    QCOMPARE(int(RecordOf(Exchange(*m_link, 0x02, 544).bytes).TimeBase()), 7);
}

void TestScopeSimPty::squareMeasuresOneMillisecond() {
    // A 1 kHz period spans 29.3 samples at "1ms", too few to measure; "500us" gives 125.
    QCOMPARE(MeasureSignal(RecordOf(Exchange(*m_link, 0x10, 544).bytes))[0], std::string("?"));
    // With the finer time base the 1 kHz square yields a measurable period.
    const Reply reply = Exchange(*m_link, 0x49, 544);
    QCOMPARE(reply.bytes.size(), kFrameSize);
    const MeasureTexts texts = MeasureSignal(RecordOf(reply.bytes));
    QCOMPARE(texts[0], std::string("1.00ms"));
    QCOMPARE(texts[1], std::string("1.00kHz"));
}

void TestScopeSimPty::reopenedTerminalStillAnswers() {
    QCOMPARE(Exchange(*m_link, 0x10, 544).bytes.size(), kFrameSize);
    // Closing and reopening by path checks that the server keeps serving after its terminal has
    // been closed once.
    m_link->ClosePort();
    m_link = LinkTo(QString::fromStdString(m_server->SlavePath()));
    QVERIFY(m_link->IsOpen());
    QCOMPARE(Exchange(*m_link, 0x10, 544).bytes.size(), kFrameSize);
}

void TestScopeSimPty::faultsReachThePanel() {
    // Faults are set under WithBus while the server runs: scope 0 cuts its frames to 543 bytes and
    // scope 2 waits 0.1 s before answering.
    m_server->WithBus([](ScopeBus& bus) {
        ScopeFaults shortFrames;
        shortFrames.frameLength = 543;
        bus.SetFaults(0, shortFrames);
        ScopeFaults late;
        late.answerDelaySeconds = 0.1;
        bus.SetFaults(2, late);
    });
    // Expecting 543 stops the wait at the cut length; the quiet phase then confirms that no 544th
    // byte follows.
    const Reply cut = Exchange(*m_link, 0x10, 543);
    QCOMPARE(cut.bytes.size(), std::size_t{543});
    const Reply delayed = Exchange(*m_link, 0x02, 544);
    QCOMPARE(delayed.bytes.size(), kFrameSize);
    // The delay adds to the line time: at least 94.44 ms + 100 ms = 194.44 ms.
    QVERIFY(delayed.completeNs >= kFrameLineNs + 100'000'000);

    // The buffers are cleared first, so the count below is exactly the injected bytes.
    QVERIFY(m_link->DiscardBuffers());
    m_server->WithBus([this](ScopeBus& bus) { bus.InjectGarbage(50, m_server->Now()); });
    // The garbage arrives without any request from the panel, so it is awaited directly instead of
    // through Exchange.
    QVERIFY(WaitFor([this] { return m_link->BytesWaiting().value_or(0) == 50; }, 1000));
}

void TestScopeSimPty::demoBusAnswersAtItsAddresses() {
    PtyBusServer demo(DemoScopes());
    // Before Start the server has no terminal and reports an empty path.
    QVERIFY(demo.SlavePath().empty());
    std::string error;
    QVERIFY2(demo.Start(error), error.c_str());
    auto link = LinkTo(QString::fromStdString(demo.SlavePath()));
    QVERIFY(link->IsOpen());
    for (const std::uint8_t address : std::vector<std::uint8_t>{0, 1, 3}) {
        const Reply reply = Exchange(*link, address, 544);
        QCOMPARE(reply.bytes.size(), kFrameSize);
        QVERIFY(MeasureSignal(RecordOf(reply.bytes))[0] != "?"); // measurable from the start
    }
    // The demo bus leaves 2 empty: no byte arrives within 150 ms.
    QVERIFY(Exchange(*link, 0x02, 1, 150).bytes.empty());
    // The link is closed before Stop, and after Stop Running is false.
    link.reset();
    demo.Stop();
    QVERIFY(!demo.Running());
}

void TestScopeSimPty::pollerRunsOnDemoBus() {
    PtyBusServer demo(DemoScopes());
    std::string error;
    QVERIFY2(demo.Start(error), error.c_str());
    auto link = LinkTo(QString::fromStdString(demo.SlavePath()));
    QVERIFY(link->IsOpen());
    PollingPanel panel(*link);
    auto& state = panel.state;
    auto& host = panel.host;
    const auto tickUntil = [&](const std::function<bool()>& done, int deadlineMs) {
        return panel.TickUntil(done, deadlineMs);
    };
    // Three draws mean the poller has gone round the bus repeatedly; by then it must have found 0,
    // 1 and 3 and missed 2.
    QVERIFY(tickUntil([&] { return host.draws >= 3; }, 8000));
    QVERIFY(host.failures.isEmpty());
    QCOMPARE(state.SelectedChannel, 0);
    QVERIFY(state.Slots[0].IsPresent() && state.Slots[1].IsPresent() && state.Slots[3].IsPresent());
    QVERIFY(!state.Slots[2].IsPresent());
    QCOMPARE(state.Slots[0].TriggerModeCode(), 17);
    // Scopes 1 and 3 reach trigger code 19 only after further ticks, while 0 already reports 17.
    QVERIFY(tickUntil([&] { return state.Slots[1].TriggerModeCode() == 19 && state.Slots[3].TriggerModeCode() == 19; },
                      3000));
    QVERIFY(MeasureSignal(state.Slots[0])[0] != "?");

    // The choice reaches slot 0 only through later ticks over the link, so the wait below allows 3
    // s.
    ChooseTimeBase(state, 7);
    QVERIFY(tickUntil([&] { return state.Slots[0].TimeBase() == 7; }, 3000));
    const int draws = host.draws;
    QVERIFY(tickUntil([&] { return host.draws > draws; }, 3000));
    // After one more full draw, 1 and 3 still report 10: the choice went only to the selected
    // scope.
    QCOMPARE(int(state.Slots[1].TimeBase()), 10);
    QCOMPARE(int(state.Slots[3].TimeBase()), 10);
}

void TestScopeSimPty::pollerPassesOverScopeThatFallsSilent() {
    ScopeBus bus;
    bus.AddScope(0, SimScope({SignalShape::Square, 1000.0, 2.0, 0.0, 0.0}));
    bus.AddScope(1, SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}));
    // Three scopes, so a full cycle sends three requests.
    bus.AddScope(2, SimScope({SignalShape::Triangle, 700.0, 4.0, 0.0, 0.0}));
    // The log outlives the server, whose thread writes to it until it stops.
    std::mutex logMutex;
    QByteArray fromPanel;
    PtyBusServer server(bus);
    // Called for bytes in both directions; only the panel's bytes are kept.
    server.SetByteLog([&](double, bool panelSent, std::span<const std::uint8_t> bytes) {
        const std::lock_guard lock(logMutex);
        if (panelSent)
            fromPanel.append(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    });
    std::string error;
    QVERIFY2(server.Start(error), error.c_str());
    auto link = LinkTo(QString::fromStdString(server.SlavePath()));
    QVERIFY(link->IsOpen());
    PollingPanel panel(*link);
    const auto& records = panel.state.Slots;
    // Waiting until 1 and 2 report trigger code 19 makes sure the poller has already gone round
    // them before the fault is set.
    QVERIFY(panel.TickUntil(
        [&] { return panel.host.draws >= 2 && records[1].TriggerModeCode() == 19 && records[2].TriggerModeCode() == 19; },
        10000));

    server.WithBus([](ScopeBus& b) {
        ScopeFaults silent;
        silent.silent = true;
        b.SetFaults(1, silent);
    });
    // One whole cycle later no answer of 1 can still be on its way.
    int draws = panel.host.draws;
    QVERIFY(panel.TickUntil([&] { return panel.host.draws > draws; }, 5000));
    draws = panel.host.draws;
    // Slot 1's last frame, kept to show that later cycles leave it untouched.
    const auto lastFrame = records[1].bytes;
    int framesOf1 = 0;
    int framesOf2 = 0;
    // Baselines of the frames sent so far, read under WithBus; the differences below count only
    // the next three cycles.
    server.WithBus([&](ScopeBus& b) {
        framesOf1 = b.FramesSent(1);
        framesOf2 = b.FramesSent(2);
    });
    qsizetype logged = 0;
    QVERIFY(WaitFor([&] { // the last request of the cycle has reached the bus
        const std::lock_guard lock(logMutex);
        logged = fromPanel.size();
        // A log ending in 0x02 means the current cycle's last request has gone out, so `logged`
        // marks a cycle boundary.
        return fromPanel.endsWith('\x02');
    }, 1000));

    QVERIFY(panel.TickUntil([&] { return panel.host.draws >= draws + 3; }, 10000));
    QVERIFY(WaitFor([&] { // the last request of the third cycle has reached the bus
        const std::lock_guard lock(logMutex);
        // Three cycles of three requests each add nine bytes.
        return fromPanel.size() >= logged + 9;
    }, 1000));
    // Every cycle still asks 0, 1 and 2, and ends with a redraw.
    {
        const std::lock_guard lock(logMutex);
        QCOMPARE(fromPanel.mid(logged).toHex(' '), QByteArray::fromHex("100102100102100102").toHex(' '));
    }
    server.WithBus([&](ScopeBus& b) {
        framesOf1 = b.FramesSent(1) - framesOf1;
        framesOf2 = b.FramesSent(2) - framesOf2;
    });
    // Over those three cycles the silent scope sent nothing, while 2 answered once per cycle.
    QCOMPARE(framesOf1, 0);
    QCOMPARE(framesOf2, 3);
    QVERIFY(records[1].IsPresent());
    // The slot keeps its last frame and stays present instead of being cleared; the selection and
    // failure list are untouched too.
    QVERIFY(records[1].bytes == lastFrame);
    QCOMPARE(panel.state.SelectedChannel, 0);
    QVERIFY(panel.host.failures.isEmpty());
}

void TestScopeSimPty::programServesLinkUntilTerminated() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("scope"));
    QProcess program;
    // Scope arguments take the ADDR:SHAPE:FREQ:AMPL form the help shows, so this puts a 700 Hz
    // triangle of amplitude 12 at address 1.
    program.start(QStringLiteral(ZORVEL_SCOPE_SIM), {"--link", linkPath, "--scope", "1:triangle:700:12"});
    QVERIFY(program.waitForStarted());
    // The link path turns into a symbolic link once the program is ready, so the wait polls for
    // that.
    QVERIFY(WaitFor([&] { return QFileInfo(linkPath).isSymLink(); }, 5000));
    {
        // The link lives in this block, so it is closed before the program is terminated.
        auto link = LinkTo(linkPath);
        QVERIFY(link->IsOpen());
        // This run has no scope at 0, so the request stays unanswered.
        QVERIFY(Exchange(*link, 0x00, 1, 150).bytes.empty());
        QCOMPARE(Exchange(*link, 0x11, 544).bytes.size(), kFrameSize);
    }
    program.terminate(); // SIGTERM
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // After a clean exit the symbolic link is gone.
    QVERIFY(!QFileInfo(linkPath).isSymLink() && !QFileInfo::exists(linkPath));
}

// The recording's own bytes reach the panel through the terminal, paced as a live scope's.
void TestScopeSimPty::replayBusServesRecordedFrames() {
    QTemporaryDir dir;
    std::vector<DeviceFrame> frames;
    const QString capture = dir.filePath(QStringLiteral("scopes.zvcap"));
    // `frames` receives the frames written, for byte-for-byte comparison with the answers.
    WriteAll(capture, RecordedScopes(frames));
    auto recording = std::make_shared<Recording>();
    std::string error;
    QVERIFY2(recording->Open(capture.toStdString(), error), error.c_str());
    QCOMPARE(recording->Summary(), std::string("4 frames of addresses 0 and 1 over 0.2 s"));
    QVERIFY(recording->Notes().empty());
    // `served` keeps a reference to the bus after ownership moves into the server, so its served
    // count can be read later.
    auto bus = std::make_unique<RecordedBus>(recording, ReplayPace{0.0, false});
    const RecordedBus& served = *bus;
    PtyBusServer replay(std::move(bus));
    std::atomic<int> ends{0};
    // Counted in an atomic so the test can read it while the server runs.
    replay.SetEndHandler([&] { ++ends; });
    QVERIFY2(replay.Start(error), error.c_str());
    auto link = LinkTo(QString::fromStdString(replay.SlavePath()));
    QVERIFY(link->IsOpen());

    // Address 1's first recorded frame comes back byte for byte, paced at line speed.
    const Reply first = Exchange(*link, 0x11, 544);
    QVERIFY(first.bytes == BytesOf(frames[0]));
    QVERIFY(first.pacedLikeTheLine);
    QVERIFY2(first.completeNs >= kFrameLineNs, qPrintable(QString::number(first.completeNs)));
    QVERIFY(Exchange(*link, 0x02, 1, 150).bytes.empty()); // not in the recording
    QVERIFY(Exchange(*link, 0x00, 544).bytes == BytesOf(frames[1]));
    // A command for 0, whose frames are all served: unanswered, and 1 goes on where it was.
    QVERIFY(Exchange(*link, CommandByte::SyncModeBase + kExtRisingModeCode, 1, 150).bytes.empty());
    // Scope 1 resumes with its second recorded frame.
    QVERIFY(Exchange(*link, 0x01, 544).bytes == BytesOf(frames[2]));
    // A command byte sent after 1 answered last is answered with 1's next frame, the last in the
    // recording.
    QVERIFY(Exchange(*link, CommandByte::KeyFunc, 544).bytes == BytesOf(frames[3]));
    std::size_t framesServed = 0;
    // The served count is read inside WithLine's callback.
    replay.WithLine([&](SimulatedLine&) { framesServed = served.FramesServed(); });
    QCOMPARE(framesServed, std::size_t{4});
    // Serving the last frame does not end the replay; only the next request, which finds nothing
    // left, does.
    QVERIFY(!replay.Ended());
    QVERIFY(Exchange(*link, 0x10, 1, 150).bytes.empty()); // the panel moved on: the end
    QVERIFY(WaitFor([&] { return replay.Ended(); }, 2000));
    // The end handler runs exactly once.
    QCOMPARE(ends.load(), 1);
    // After the end, requests stay unanswered.
    QVERIFY(Exchange(*link, 0x11, 1, 150).bytes.empty());
    link.reset();
    replay.Stop();
    QVERIFY(!replay.Running());
}

void TestScopeSimPty::programReplaysToTheEndAndSaysSo() {
    QTemporaryDir dir;
    std::vector<DeviceFrame> frames;
    const QString capture = dir.filePath(QStringLiteral("scopes.zvcap"));
    WriteAll(capture, RecordedScopes(frames));
    const QString linkPath = dir.filePath(QStringLiteral("scope"));
    QProcess program;
    // Speed 0 and -v; the standard error read below comes from this run.
    program.start(QStringLiteral(ZORVEL_SCOPE_SIM), {"--link", linkPath, "--replay", capture, "--speed", "0", "-v"});
    QVERIFY(program.waitForStarted());
    QVERIFY(WaitFor([&] { return QFileInfo(linkPath).isSymLink(); }, 5000));
    {
        auto link = LinkTo(linkPath);
        QVERIFY(link->IsOpen());
        QVERIFY(Exchange(*link, 0x01, 544).bytes == BytesOf(frames[0]));
        // Frames are served per address in recorded order, whatever order the panel asks in: this
        // command for 1 is answered with 1's second frame (100 ms) before 0's only frame (50 ms)
        // is asked for.
        QVERIFY(Exchange(*link, CommandByte::TimeBaseBase + 2, 544).bytes == BytesOf(frames[2]));
        QVERIFY(Exchange(*link, 0x10, 544).bytes == BytesOf(frames[1]));
        QVERIFY(Exchange(*link, 0x01, 544).bytes == BytesOf(frames[3]));
        // Nothing is left for 0, so this request ends the run.
        QVERIFY(Exchange(*link, 0x10, 1, 150).bytes.empty());
        // The end of the recording ends the run by itself.
        QVERIFY(program.waitForFinished(5000));
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString log = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(log.contains(QLatin1String("replaying ") + capture + QLatin1String(": 4 frames of addresses 0 and 1")),
             qPrintable(log));
    // The command sent to 1 appears both as a decision and as raw panel traffic.
    QVERIFY2(log.contains(QLatin1String("command 0x42 for address 1 heard, not obeyed")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("panel> 42")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("the recording has ended: 4 frames served; stopping")), qPrintable(log));
    QVERIFY(!QFileInfo(linkPath).isSymLink() && !QFileInfo::exists(linkPath));
}

void TestScopeSimPty::programRefusesBadArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Each row gives the arguments, the exit code expected and text that standard error must
    // contain; the test replaces each '@' with the temporary directory's path. Argument errors
    // exit with 2, file problems with 1.
    QTest::newRow("bad scope") << QStringList{"--link", "@", "--scope", "0:sine"} << 2 << "bad scope";
    QTest::newRow("missing link") << QStringList{} << 2 << "--link PATH is required";
    // A link path naming an existing regular file is refused, and the test checks that the file
    // survives.
    QTest::newRow("regular file") << QStringList{"--link", "@file"} << 1 << "is not a symbolic link";
    QTest::newRow("no such capture") << QStringList{"--link", "@scope", "--replay", "@none"} << 1 << "none: File not found";
    QTest::newRow("not a capture") << QStringList{"--link", "@scope", "--replay", "@file"} << 1
                                   << "file: not a frame capture file";
    QTest::newRow("replay and scope") << QStringList{"--link", "@scope", "--replay", "@file", "--scope", "0:dc:0:1"}
                                      << 2 << "does not go with --scope";
}

void TestScopeSimPty::programRefusesBadArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    QFile keep(file);
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("keep me");
    keep.close();
    // Each '@' becomes the directory path plus a slash, so "@file" names the file written above.
    for (QString& argument : arguments)
        argument.replace(QLatin1Char('@'), dir.path() + QLatin1Char('/'));

    QProcess program;
    program.start(QStringLiteral(ZORVEL_SCOPE_SIM), arguments);
    // Each refused run must end by itself within 5 s.
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY2(program.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
    // The file is reread after every row, not only the regular-file one, so no refused run may
    // touch it.
    QVERIFY(keep.open(QIODevice::ReadOnly));
    QCOMPARE(keep.readAll(), QByteArray("keep me"));
}

// Every option line shows what its argument looks like, not a bare placeholder.
void TestScopeSimPty::helpShowsTheFormOfEachOption() {
    QProcess program;
    program.start(QStringLiteral(ZORVEL_SCOPE_SIM), {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList options;
    // Option lines start with two spaces and "--"; simplified collapses the spacing, so the first
    // two space-separated fields are the option and its argument form, for example "--link PATH".
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("  --")))
            options << line.simplified().section(QLatin1Char(' '), 0, 1);
    // Only the first two options are compared, in the order the help prints them.
    QCOMPARE(options.mid(0, 2), (QStringList{"--link PATH", "--scope ADDR:SHAPE:FREQ:AMPL[:OFFSET]"}));
}

// Runs the tests without a GUI application; the moc include supplies Q_OBJECT's code for a class
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestScopeSimPty)
#include "tst_ScopeSimPty.moc"
