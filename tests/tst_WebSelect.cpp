// SPDX-License-Identifier: GPL-3.0-or-later
// The token holder cannot stop the logging: selections from the page, however fast, are taken at
// most once per polling cycle, so every scope is still asked and every cycle still ends.
#include "app/ScopeSource.h"
#include "panel/PollSession.h"
#include "web/WebService.h"

#include <QtTest>
#include <QWebSocket>

#include <array>
#include <cstdio>

namespace {

class FrameCounter final : public SessionSubscriber {
public:
    void FrameStored(int address, const ChannelRecord&, std::int64_t) override { ++frames[static_cast<std::size_t>(address)]; }
    void CycleEnded() override { ++cycles; }
    std::array<int, kAddressCount> frames{};
    int cycles = 0;
};

} // namespace

class TestWebSelect : public QObject {
    Q_OBJECT

private slots:
    void selectionsTenTimesASecondKeepPolling();
};

void TestWebSelect::selectionsTenTimesASecondKeepPolling() {
    ProgramOptions options;
    options.demo = true;
    ScopeSource source(options);
    PollSession session(source.Port());
    QVERIFY(OpenAndRaiseLines(source.Port()));
    FrameCounter counter;
    session.Subscribe(counter);
    ServeOptions serve;
    std::FILE* quiet = std::fopen("/dev/null", "w");
    QVERIFY(quiet != nullptr);
    WebService web(session, serve, QStringLiteral("zorvel-log"), quiet);
    QString error;
    QVERIFY2(web.Start(error), qPrintable(error));
    session.Start();
    QTRY_VERIFY_WITH_TIMEOUT(counter.cycles >= 1, 10000);

    QWebSocket socket;
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(web.Server().Port())));
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState, 5000);
    const int cyclesBefore = counter.cycles;
    const auto framesBefore = counter.frames;
    // The selected scope over and over, and a change every time, ten times a second for 4 s.
    for (int i = 0; i < 40; ++i) {
        const int address = (i % 4 == 0) ? 1 : (i % 4 == 2 ? 3 : session.State().SelectedChannel);
        socket.sendTextMessage(QStringLiteral("{\"token\": \"%1\", \"select\": %2}").arg(web.Token()).arg(address));
        QTest::qWait(100);
    }
    const int cycles = counter.cycles - cyclesBefore;
    QVERIFY2(cycles >= 5, qPrintable(QString::number(cycles)));
    for (const int address : {0, 1, 3})
        QVERIFY2(counter.frames[static_cast<std::size_t>(address)] - framesBefore[static_cast<std::size_t>(address)] >= 3,
                 qPrintable(QString::number(address)));
    socket.close();
    session.Unsubscribe(counter);
    std::fclose(quiet);
}

QTEST_GUILESS_MAIN(TestWebSelect)
#include "tst_WebSelect.moc"
