// SPDX-License-Identifier: GPL-3.0-or-later
// The polling session and its subscribers: every view hears every frame once, a port failure
// reaches all of them, and a view on its own thread never holds the polling up.
#include "panel/PollSession.h"

#include "testing/DeviceBench.h"
#include "testing/SessionBench.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <map>
#include <vector>

namespace {

// One event as a view heard it: kind, address and the frame's time.
struct Heard {
    char kind; // 'F' frame, 'C' cycle end, 'P' port failure
    int address;
    std::int64_t time;
    bool operator==(const Heard&) const = default;
};

class RecordingView : public SessionSubscriber {
public:
    std::vector<Heard> heard;
    QStringList failures;
    std::vector<int> firstBytes; // byte 0 of each frame: whose frame it is

    void FrameStored(int address, const ChannelRecord& record, std::int64_t time) override {
        heard.push_back({'F', address, time});
        firstBytes.push_back(record.bytes[0]);
    }
    void CycleEnded() override { heard.push_back({'C', -1, 0}); }
    void SearchStarted() override { heard.push_back({'S', -1, 0}); }
    void SearchEnded(int found) override { heard.push_back({'E', found, 0}); }
    void PortFailed(const QString& text, std::int64_t /*timeUtcMs*/) override {
        heard.push_back({'P', -1, 0});
        failures << text;
    }
};

// A view on its own thread that stops at its first frame until the test lets it go on.
class BlockedView final : public RecordingView {
public:
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> frames{0};
    int snapshotsSeen = 0;

    void StateCopied(const PanelState&) override { ++snapshotsSeen; }
    void FrameStored(int address, const ChannelRecord& record, std::int64_t time) override {
        if (frames.fetch_add(1) == 0) {
            entered.release();
            release.acquire();
        }
        RecordingView::FrameStored(address, record, time);
    }
};

// Scopes 0, 1 and 3, each telling its address in its first byte.
std::map<int, SimScope> ThreeScopes() {
    std::map<int, SimScope> scopes;
    for (int address : {0, 1, 3}) {
        SimScope scope;
        scope.Settings().bytes[0] = static_cast<std::uint8_t>(0xA0 + address);
        scope.Settings().SetTimeBase(5);
        scopes.emplace(address, scope);
    }
    return scopes;
}

int Frames(const std::vector<Heard>& heard) {
    return static_cast<int>(std::count_if(heard.begin(), heard.end(), [](const Heard& h) { return h.kind == 'F'; }));
}

} // namespace

class TestPollSession : public QObject {
    Q_OBJECT

private slots:
    void everyViewHearsEveryFrameOnce();
    void aPortFailureReachesEveryView();
    void aViewOnItsOwnThreadNeverHoldsThePolling();
    void aViewThatLeavesHearsNothingMore();
    void theSearchWaitsForALinkToBeReady();
    void aViewThatOutlivesTheSessionIsTold();
};

void TestPollSession::everyViewHearsEveryFrameOnce() {
    SessionBench bench(ThreeScopes());
    RecordingView first;
    RecordingView second;
    bench.session.Subscribe(first);
    bench.session.Subscribe(second);
    bench.session.Subscribe(first); // a second subscription of the same view changes nothing
    bench.Run(400);

    int served = 0;
    for (int address : {0, 1, 3})
        served += bench.bus.FramesSent(address);
    QVERIFY(served > 40);
    QVERIFY(served - Frames(first.heard) <= 1); // the last may still be on the line
    QVERIFY(first.heard == second.heard);
    // Byte 0 names the sender: each frame was heard under its own address.
    for (std::size_t k = 0, f = 0; k < first.heard.size(); ++k) {
        if (first.heard[k].kind != 'F')
            continue;
        QCOMPARE(first.firstBytes[f++], 0xA0 + first.heard[k].address);
    }
    QCOMPARE(bench.session.Cycles(), static_cast<std::int64_t>(std::count(
                                         first.heard.begin(), first.heard.end(), Heard{'C', -1, 0})));
    QVERIFY(bench.session.Cycles() > 10);
    // One search, at the start, that found the three scopes: told once each, not at every tick.
    QCOMPARE(std::count(first.heard.begin(), first.heard.end(), Heard{'S', -1, 0}), 1);
    QCOMPARE(std::count(first.heard.begin(), first.heard.end(), Heard{'E', 3, 0}), 1);
}

void TestPollSession::aPortFailureReachesEveryView() {
    SessionBench bench(ThreeScopes());
    RecordingView first;
    RecordingView second;
    bench.session.Subscribe(first);
    bench.session.Subscribe(second);
    bench.Run(200);
    bench.port.Unplug();
    bench.Run(10);
    QCOMPARE(first.failures.size(), 1);
    QCOMPARE(second.failures, first.failures);
    QVERIFY(!first.failures[0].isEmpty());
    QVERIFY(bench.session.Stopped());
    QVERIFY(!bench.session.TimerRunning());
}

void TestPollSession::aViewOnItsOwnThreadNeverHoldsThePolling() {
    SessionBench bench(ThreeScopes());
    RecordingView direct;
    BlockedView blocked;
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    bench.session.Subscribe(direct);
    bench.session.Subscribe(blocked, &context);

    bench.Run(100);
    QVERIFY(blocked.entered.tryAcquire(1, 10000));
    // The view is stuck in its first frame; the polling goes on and the other view hears all.
    const int framesBefore = Frames(direct.heard);
    bench.Run(300);
    QVERIFY(Frames(direct.heard) > framesBefore + 20);
    QCOMPARE(blocked.frames.load(), 1);

    // Events reach the view in order, so once a marker queued last has run, it has heard all.
    // The main thread's events are not run meanwhile: the session's own timer stays out of it.
    blocked.release.release();
    std::atomic<bool> drained{false};
    QMetaObject::invokeMethod(&context, [&drained] { drained = true; }, Qt::QueuedConnection);
    QDeadlineTimer deadline(10000);
    while (!drained && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(drained);
    QCOMPARE(blocked.frames.load(), Frames(direct.heard));
    QVERIFY(blocked.heard == direct.heard);
    QVERIFY(blocked.snapshotsSeen >= Frames(direct.heard));
    bench.session.Unsubscribe(blocked);
    thread.quit();
    thread.wait();
}

void TestPollSession::aViewThatLeavesHearsNothingMore() {
    SessionBench bench(ThreeScopes());
    RecordingView staying;
    RecordingView leaving;
    bench.session.Subscribe(staying);
    bench.session.Subscribe(leaving);
    bench.Run(200);
    const std::size_t heardBefore = leaving.heard.size();
    QVERIFY(heardBefore > 0);
    bench.session.Unsubscribe(leaving);
    bench.Run(200);
    QCOMPARE(leaving.heard.size(), heardBefore);
    QVERIFY(staying.heard.size() > heardBefore);
}

// A link still connecting holds the steps back: nothing is sent into the handshake, and the
// search that follows finds every scope.
void TestPollSession::theSearchWaitsForALinkToBeReady() {
    SessionBench bench(ThreeScopes());
    bench.port.ready = false;
    bench.Run(60);
    QVERIFY(bench.port.sent.empty());
    QCOMPARE(bench.session.Step(), PollStep::SearchStart);
    bench.port.ready = true;
    bench.Run(100);
    for (int address : {0, 1, 3})
        QVERIFY2(bench.session.ScopeFound(address), qPrintable(QString::number(address)));
}

// A view that lives longer than its session hears that it has gone, and so never reaches back
// into it (the port chooser of the panel outlives the window).
void TestPollSession::aViewThatOutlivesTheSessionIsTold() {
    struct Outliving final : SessionSubscriber {
        PollSession* session = nullptr;
        void SessionGone() override { session = nullptr; }
        ~Outliving() override {
            if (session != nullptr)
                session->Unsubscribe(*this);
        }
    } view;
    {
        SessionBench bench(ThreeScopes());
        view.session = &bench.session;
        bench.session.Subscribe(view);
        bench.Run(10);
    }
    QCOMPARE(view.session, nullptr);
}

QTEST_GUILESS_MAIN(TestPollSession)
#include "tst_PollSession.moc"
