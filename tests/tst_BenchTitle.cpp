// SPDX-License-Identifier: GPL-3.0-or-later
// The window's title says where the scopes come from and what is happening, after its own text.
#include "app/BenchTitle.h"
#include "device/PortLink.h"

#include <QtTest>

class TestBenchTitle : public QObject {
    Q_OBJECT

private slots:
    void saysSourceAndState_data();
    void saysSourceAndState();
};

void TestBenchTitle::saysSourceAndState_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("events"); // s: a search found no scope, f: the port failed, e: the replay ended
    QTest::addColumn<QString>("title");
    // Each expected title starts with the text given to the keeper ("Scope") and " - ", and the
    // row's own part follows.
    const QString base = QStringLiteral("Scope - ");
    QTest::newRow("demo") << "demo" << "" << base + "simulated scopes";
    QTest::newRow("replay") << "replay:night.zvcap" << "" << base + "replay of night.zvcap";
    QTest::newRow("replay ended") << "replay:night.zvcap" << "e" << base + "replay of night.zvcap ended";
    // A device path shows as a COM name with the path in brackets, and the search and failure rows
    // build on that same name.
    QTest::newRow("a device") << "/dev/ttyUSB0" << "" << base + "COM1 (/dev/ttyUSB0)";
    QTest::newRow("nobody answers") << "/dev/ttyUSB0" << "s" << base + "no scope answers on COM1: F2 to choose a port";
    QTest::newRow("lost") << "/dev/ttyUSB0" << "f"
                          << base + "COM1 (/dev/ttyUSB0) lost: release the stop button to reopen it";
}

void TestBenchTitle::saysSourceAndState() {
    QFETCH(QString, path);
    QFETCH(QString, events);
    QFETCH(QString, title);
    // The link's function ignores its argument and returns the row's path, so each row's source
    // depends only on the data.
    PortLink port([path](const QString&) { return path; });
    PollSession session(port);
    QStringList shown;
    // Every text the keeper shows is collected, so the test can compare the last one shown with
    // Title().
    BenchTitle keeper(session, port, QStringLiteral("Scope"), [&shown](const QString& text) { shown << text; });
    // Events run in the order written, with zero as the numeric argument; characters other than s,
    // f and e do nothing.
    for (const QChar event : events) {
        if (event == 's')
            keeper.SearchEnded(0);
        else if (event == 'f')
            keeper.PortFailed(QStringLiteral("gone"), 0);
        else if (event == 'e')
            keeper.ReplayEnded();
    }
    QCOMPARE(keeper.Title(), title);
    // Rows with no events still expect a shown title, so one must be shown before any event
    // arrives.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.back(), title);
}

QTEST_GUILESS_MAIN(TestBenchTitle)
#include "tst_BenchTitle.moc"
