// SPDX-License-Identifier: GPL-3.0-or-later
// The page and the broker send the same screen: with both, each redraw's PNG and state are made
// once, by the page, and the broker publishes those very bytes.
#include "app/ScopeSource.h"
#include "panel/PollSession.h"
#include "publish/MqttPublisher.h"
#include "testing/MosquittoBroker.h"
#include "testing/MqttSubscriber.h"
#include "web/WebService.h"

#include <QtTest>

#include <cstdio>

class TestScreenShared : public QObject {
    Q_OBJECT

private slots:
    void brokerSendsThePagesEncoding();
};

void TestScreenShared::brokerSendsThePagesEncoding() {
    MosquittoBroker broker;
    QString error;
    QVERIFY2(broker.Start(error), qPrintable(error));
    ProgramOptions options;
    options.demo = true;
    ScopeSource source(options);
    PollSession session(source.Port());
    QVERIFY(OpenAndRaiseLines(source.Port()));
    std::FILE* quiet = std::fopen("/dev/null", "w");
    QVERIFY(quiet != nullptr);
    WebService web(session, ServeOptions{}, QStringLiteral("zorvel-log"), quiet);
    QVERIFY2(web.Start(error), qPrintable(error));

    MqttOptions mqtt;
    QVERIFY2(ParseMqttUrl(QStringLiteral("mqtt://127.0.0.1:%1/shared").arg(broker.Port()), mqtt, error), qPrintable(error));
    mqtt.screen = true;
    QStringList reports;
    MqttPublisher publisher(mqtt, {}, [](int) { return QString(); }, [&reports](const QString& text) { reports << text; });
    QVERIFY2(publisher.Start(error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.Connected(), 10000);
    // Subscribed after the page, as the bench does: the page has made the redraw's pair first.
    publisher.PublishScreenOf(session.State(), &web.Server());
    session.Subscribe(publisher);
    MqttSubscriber screens;
    QVERIFY(screens.Start(broker.Port(), QStringLiteral("shared/screen"), QStringLiteral("screens")));

    session.Start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher.ScreensSent() >= 3, 20000);
    session.PausePolling();
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<std::int64_t>(screens.On(QStringLiteral("shared/screen")).size()),
                              publisher.ScreensSent(), 10000);
    // Nobody looked at the page: every PNG it made was one the broker sent.
    QCOMPARE(web.Server().PngEncodes(), publisher.ScreensSent());
    QCOMPARE(screens.On(QStringLiteral("shared/screen")).back(), web.Server().ScreenPng(1));
    QCOMPARE(web.Server().PngEncodes(), publisher.ScreensSent());
    session.Unsubscribe(publisher);
    publisher.Stop();
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    std::fclose(quiet);
}

QTEST_GUILESS_MAIN(TestScreenShared)
#include "tst_ScreenShared.moc"
