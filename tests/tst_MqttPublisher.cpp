// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT publisher: its options, its messages against the CSV rows, and its behaviour with a
// real mosquitto on 127.0.0.1: order, QoS, status and last will, the queue while the broker is
// away, the full queue, a password file, TLS with a throw-away CA, the retained screen and state,
// the lab's ACL refusing a bench; and with brokers that are not mosquitto: one of MQTT 3.1.1
// only, and a hostile one that pushes QoS 2 messages it never releases.

#include "core/ChannelRecord.h"
#include "panel/MeasurementRow.h"
#include "panel/ScreenPicture.h"
#include "panel/StateJson.h"
#include "publish/MeasurementMessage.h"
#include "publish/MqttLink.h"
#include "publish/MqttOptions.h"
#include "publish/MqttPublisher.h"
#include "testing/FakeMqttBroker.h"
#include "testing/MosquittoBroker.h"
#include "testing/MqttSubscriber.h"
#include "sim/SimScope.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr std::int64_t kNoon = 1797328800123; // 2026-12-15T10:00:00.123Z

ChannelRecord RecordOf(const SignalSource& source, int timeBase = 5) {
    SimScope scope(source);
    scope.Settings().SetTimeBase(static_cast<std::uint8_t>(timeBase));
    ChannelRecord record;
    record.StoreFrame(scope.Frame(0.25));
    return record;
}

// The fields of one CSV row, quotes undone.
QStringList CsvFields(const std::string& row) {
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromStdString(row).trimmed();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted && c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
            field += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QJsonObject Json(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

MqttOptions OptionsFor(quint16 port, const QString& prefix, bool tls = false) {
    MqttOptions options;
    options.enabled = true;
    options.host = QStringLiteral("127.0.0.1");
    options.port = port;
    options.tls = tls;
    options.prefix = prefix;
    return options;
}

// A publisher with its reports gathered.
struct Bench {
    QStringList reports;
    std::unique_ptr<MqttPublisher> publisher;
    ChannelRecord record = RecordOf({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0});

    explicit Bench(const MqttOptions& options, const QString& password = {}) {
        publisher = std::make_unique<MqttPublisher>(
            options, password, [](int address) { return QStringLiteral("probe %1").arg(address); },
            [this](const QString& text) { reports << text; }, [] { return kNoon; });
        QString error;
        if (!publisher->Start(error))
            reports << error;
    }
    // Frames numbered first..first+count-1 by their time, to address.
    void Frames(int first, int count, int address = 0) {
        for (int i = first; i < first + count; ++i)
            publisher->FrameStored(address, record, kNoon + i);
    }
};

// The times (ms after kNoon) of the measurement messages received on topic.
std::vector<int> Numbers(MqttSubscriber& subscriber, const QString& topic) {
    std::vector<int> numbers;
    for (const QByteArray& payload : subscriber.On(topic)) {
        const QDateTime time = QDateTime::fromString(
            Json(payload).value(QStringLiteral("time_utc")).toString(), Qt::ISODateWithMs);
        numbers.push_back(static_cast<int>(time.toMSecsSinceEpoch() - kNoon));
    }
    return numbers;
}

std::vector<int> Range(int first, int count) {
    std::vector<int> numbers;
    for (int i = first; i < first + count; ++i)
        numbers.push_back(i);
    return numbers;
}

// The retained message on topic now, read by a fresh client.
QByteArray Retained(quint16 port, const QString& topic, const QStringList& extra = {}) {
    QProcess reader;
    reader.start(QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")),
                 QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                             QString::number(port), QStringLiteral("-t"), topic, QStringLiteral("-C"),
                             QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("5"),
                             QStringLiteral("--retained-only")} +
                     extra);
    reader.waitForFinished(10000);
    return reader.readAllStandardOutput().trimmed();
}

// Two scopes with records and names, as the screen shows them.
PanelState ScreenState() {
    PanelState state;
    state.Slots[0] = RecordOf({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0});
    state.Slots[1] = RecordOf({SignalShape::Square, 250.0, 5.0, 1.0, 0.0}, 4);
    state.SignalNames[0] = QStringLiteral("probe A");
    state.SignalNames[1] = QString::fromUtf8("Spannung µ");
    state.SelectedChannel = 1;
    state.ShowScales = true;
    return state;
}

// The picture in a PNG, in the screen's pixel format; a null image when it is no PNG.
QImage Decoded(const QByteArray& png) {
    QImage image;
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || !image.loadFromData(png, "PNG"))
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

// The retained state and screen under prefix, read by a fresh subscriber.
struct RetainedScreen {
    QJsonObject state;
    QImage screen;
    QByteArray png;
};
RetainedScreen ReadRetainedScreen(quint16 port, const QString& prefix) {
    MqttSubscriber reader;
    static int readers = 0;
    if (!reader.Start(port, prefix + QStringLiteral("/+"), QStringLiteral("screen-reader-%1").arg(++readers)))
        return {};
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() &&
           (reader.On(prefix + QStringLiteral("/state")).empty() || reader.On(prefix + QStringLiteral("/screen")).empty()))
        QTest::qWait(20);
    const auto states = reader.On(prefix + QStringLiteral("/state"));
    const auto screens = reader.On(prefix + QStringLiteral("/screen"));
    if (states.empty() || screens.empty())
        return {};
    return {Json(states.back()), Decoded(screens.back()), screens.back()};
}

// The resident memory of this process in KB (0 when unknown).
qint64 ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

class TestMqttPublisher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (MosquittoBroker::Program().isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")).isEmpty())
            QSKIP("mosquitto and mosquitto-clients are not installed (scripts/setup.sh installs them)");
    }

    void messageHoldsTheRowsValues_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("timeBase");
        QTest::addColumn<QString>("name");
        QTest::newRow("sine") << int(SignalShape::Sine) << 440.0 << 0.0 << 5 << QString("in");
        QTest::newRow("square, offset, quoted name")
            << int(SignalShape::Square) << 250.0 << 1.0 << 4 << QString("a,\"b\"");
        QTest::newRow("dc: no period")
            << int(SignalShape::Dc) << 0.0 << 2.5 << 5 << QString::fromUtf8("Spannung µ");
        QTest::newRow("fast time base") << int(SignalShape::Triangle) << 70000.0 << 0.0 << 0 << QString();
    }
    void messageHoldsTheRowsValues() {
        QFETCH(int, shape);
        QFETCH(double, frequency);
        QFETCH(double, offset);
        QFETCH(int, timeBase);
        QFETCH(QString, name);
        const ChannelRecord record = RecordOf({SignalShape(shape), frequency, 3.0, offset, 0.0}, timeBase);
        const QStringList row = CsvFields(MeasurementRow(kNoon, 2, name, record));
        const QByteArray payload = MeasurementMessage(kNoon, 2, name, record);
        const QJsonObject message = Json(payload);
        const QStringList keys{"time_utc", "address", "name",   "time_base", "input_range",
                               "T_s",      "f_Hz",    "Uavg_V", "Urms_V",    "Upp_V"};
        QCOMPARE(row.size(), keys.size());
        qsizetype at = 0; // the members come in the CSV's order
        for (const QString& key : keys) {
            const qsizetype next = payload.indexOf(QByteArray("\"") + key.toUtf8() + "\":", at);
            QVERIFY2(next >= at, qPrintable(key));
            at = next;
        }
        QCOMPARE(message.size(), keys.size());
        QCOMPARE(message.value("time_utc").toString(), QString("2026-12-15T10:00:00.123Z"));
        QCOMPARE(message.value("address").toInt(-1), 2);
        for (int i = 0; i < keys.size(); ++i) {
            const QJsonValue value = message.value(keys[i]);
            if (i == 1)
                continue;
            if (i < 5) {
                QCOMPARE(value.toString(), row[i]);
            } else if (row[i].isEmpty()) {
                QVERIFY2(value.isNull(), qPrintable(keys[i]));
            } else {
                QVERIFY2(value.isDouble(), qPrintable(keys[i]));
                QCOMPARE(value.toDouble(), row[i].toDouble()); // the same double, bit for bit
            }
        }
        if (shape == int(SignalShape::Dc))
            QVERIFY(message.value("T_s").isNull());
    }

    void gapMessage() {
        QCOMPARE(GapMessage(kNoon), QByteArray(R"({"time_utc":"2026-12-15T10:00:00.123Z"})"));
    }

    void reconnectDelayGrows_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        const std::pair<int, int> table[] = {{1, 1},  {2, 2},  {3, 4},  {4, 8},
                                             {5, 16}, {6, 30}, {7, 30}, {1000, 30}};
        for (const auto& [failures, seconds] : table)
            QTest::addRow("%d", failures) << failures << seconds;
    }
    void reconnectDelayGrows() {
        QFETCH(int, failures);
        QFETCH(int, seconds);
        QCOMPARE(MqttLink::DelaySeconds(failures), seconds);
    }

    // Online after connecting, every message in order with its frame, offline after a clean stop.
    void publishesInOrder() {
        constexpr std::int64_t kLostAtMs = 1797328800000; // 2026-12-15T10:00:00Z
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttOptions options = OptionsFor(broker.Port(), QStringLiteral("lab/b1"));
        options.frames = true;
        Bench bench(options);
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
        MqttSubscriber subscriber;
        QVERIFY(subscriber.Start(broker.Port(), QStringLiteral("lab/b1/#"), QStringLiteral("order")));
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.On("lab/b1/status"), std::vector<QByteArray>{"online"}, 10000);
        bench.Frames(0, 100);
        bench.publisher->PortFailed(QStringLiteral("gone"), kLostAtMs);
        bench.publisher->PortFailed(QStringLiteral("still gone"), kLostAtMs + 2000); // one gap per loss
        bench.Frames(100, 1, 3);
        QTRY_COMPARE_WITH_TIMEOUT(Numbers(subscriber, "lab/b1/scope/0/measurement"), Range(0, 100), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Numbers(subscriber, "lab/b1/scope/3/measurement"), Range(100, 1), 10000);
        QCOMPARE(subscriber.On("lab/b1/gap").size(), std::size_t(1));
        // The gap carries the time the session lost the port, not the publisher's own clock.
        QVERIFY2(subscriber.On("lab/b1/gap").front().contains("\"2026-12-15T10:00:00.000Z\""),
                 subscriber.On("lab/b1/gap").front().constData());
        const std::vector<QByteArray> frames = subscriber.On("lab/b1/scope/0/frame");
        QVERIFY(!frames.empty());
        QCOMPARE(frames.front(),
                 QByteArray(reinterpret_cast<const char*>(bench.record.bytes.data()), kFrameSize));
        // Measurements, gaps and the status at QoS 1, frames at 0 (the subscription is QoS 1).
        for (const auto& [topic, qos] :
             {std::pair{"lab/b1/scope/0/measurement", 1}, std::pair{"lab/b1/scope/3/measurement", 1},
              std::pair{"lab/b1/gap", 1}, std::pair{"lab/b1/status", 1},
              std::pair{"lab/b1/scope/0/frame", 0}}) {
            const std::vector<int> levels = subscriber.QosOn(topic);
            QVERIFY2(!levels.empty(), topic);
            QVERIFY2(std::all_of(levels.begin(), levels.end(), [qos](int level) { return level == qos; }),
                     topic);
        }
        const QJsonObject first = Json(subscriber.On("lab/b1/scope/0/measurement").front());
        QCOMPARE(first.value("name").toString(), QString("probe 0"));
        QTRY_COMPARE(bench.publisher->Delivered(), 102);
        bench.publisher->Stop();
        QCOMPARE(Retained(broker.Port(), "lab/b1/status"), QByteArray("offline"));
        QVERIFY2(bench.reports.isEmpty(), qPrintable(bench.reports.join('\n')));
    }

    // Stopped broker (persistence on): the messages wait and reach the persistent subscriber in
    // order when it is back; with a queue of 3, only the newest 3 do, and the loss is told once.
    void brokerAway_data() {
        QTest::addColumn<qint64>("queue");
        QTest::addColumn<int>("arriving");
        QTest::newRow("default queue") << qint64(MqttOptions::kDefaultQueue) << 10;
        QTest::newRow("queue of 3") << qint64(3) << 3;
    }
    void brokerAway() {
        QFETCH(qint64, queue);
        QFETCH(int, arriving);
        MosquittoBroker::Setup setup;
        setup.persistence = true;
        MosquittoBroker broker(setup);
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttOptions options = OptionsFor(broker.Port(), QStringLiteral("away"));
        options.queueLimit = queue;
        Bench bench(options);
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
        MqttSubscriber subscriber;
        QVERIFY(subscriber.Start(broker.Port(), QStringLiteral("away/#"), QStringLiteral("away-reader")));
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.On("away/status").size(), std::size_t(1), 10000);
        bench.Frames(0, 3);
        QTRY_COMPARE_WITH_TIMEOUT(Numbers(subscriber, "away/scope/0/measurement"), Range(0, 3), 10000);

        broker.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!bench.publisher->Connected(), 10000);
        bench.Frames(3, 10);
        QCOMPARE(bench.publisher->Waiting(), std::min<qint64>(10, queue));
        QVERIFY2(broker.Start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            Numbers(subscriber, "away/scope/0/measurement"),
            [&] {
                auto all = Range(0, 3);
                for (int n : Range(13 - arriving, arriving))
                    all.push_back(n);
                return all;
            }(),
            20000);
        QCOMPARE(bench.publisher->Dropped(), 10 - arriving);
        QCOMPARE(bench.reports.filter("queue is full").size(), arriving < 10 ? 1 : 0);
        QCOMPARE(bench.reports.filter("lost the broker").size(), 1);
    }

    // A password file: the right password connects; a wrong one is told once, clearly, without the
    // password, while the tries go on.
    void passwordFile_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "Good-pa55" << true;
        QTest::newRow("wrong") << "bad-pa55" << false;
    }
    void passwordFile() {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        MosquittoBroker::Setup setup;
        setup.user = QStringLiteral("bench");
        setup.password = QStringLiteral("Good-pa55");
        MosquittoBroker broker(setup);
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttOptions options = OptionsFor(broker.Port(), QStringLiteral("pw"));
        options.user = QStringLiteral("bench");
        Bench bench(options, password);
        if (accepted) {
            QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
            QCOMPARE(Retained(broker.Port(), "pw/status", {"-u", "bench", "-P", "Good-pa55"}),
                     QByteArray("online"));
            QVERIFY(bench.reports.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Attempts() >= 3, 20000);
        QCOMPARE(bench.reports.size(), 1);
        QVERIFY2(bench.reports[0].contains("refused the login"), qPrintable(bench.reports[0]));
        QVERIFY(bench.reports[0].contains("ZORVEL_MQTT_PASSWORD"));
        QVERIFY(!bench.reports[0].contains(password));
        QVERIFY(!bench.publisher->Connected());
        bench.Frames(0, 3);
        QCOMPARE(bench.publisher->Waiting(), 3);
    }

    // TLS with the test's CA connects; another CA, or the system's store, is refused clearly.
    void tls_data() {
        QTest::addColumn<QString>("ca"); // "right", "other" or "" (the system's store)
        QTest::newRow("test CA") << "right";
        QTest::newRow("another CA") << "other";
        QTest::newRow("system store") << "";
    }
    void tls() {
        QFETCH(QString, ca);
        MosquittoBroker::Setup setup;
        setup.tls = true;
        MosquittoBroker broker(setup);
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttOptions options = OptionsFor(broker.Port(), QStringLiteral("tls"), true);
        if (ca == "right") {
            options.caFile = broker.CaFile();
        } else if (ca == "other") {
            QVERIFY2(MosquittoBroker::MakeCa(broker.Folder(), "other", error), qPrintable(error));
            options.caFile = broker.Folder() + "/other.pem";
        }
        Bench bench(options);
        if (ca == "right") {
            QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
            QCOMPARE(Retained(broker.Port(), "tls/status", {"--cafile", broker.CaFile()}),
                     QByteArray("online"));
            QVERIFY(bench.reports.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Attempts() >= 2, 20000);
        QCOMPARE(bench.reports.size(), 1);
        QVERIFY2(bench.reports[0].contains("TLS") && bench.reports[0].contains("certificate verify failed"),
                 qPrintable(bench.reports[0]));
        QVERIFY(!bench.publisher->Connected());
    }

    // Nothing listens: told once; the messages wait.
    void unreachableBroker() {
        Bench bench(OptionsFor(MosquittoBroker::FreePort(), QStringLiteral("none")));
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Attempts() >= 2, 10000);
        bench.Frames(0, 4);
        QCOMPARE(bench.publisher->Waiting(), 4);
        QCOMPARE(bench.reports.size(), 1);
        QVERIFY2(bench.reports[0].contains("cannot reach the broker at 127.0.0.1:"),
                 qPrintable(bench.reports[0]));
    }

    // The lab's broker from docs/: benches write under lab/USER, viewers read lab/ and write nothing;
    // the WebSocket listener listens. The same with the viewer login of the ACL's comment.
    void labRecipe_data() {
        QTest::addColumn<bool>("viewerLogin");
        QTest::newRow("anonymous viewers") << false;
        QTest::newRow("viewer login") << true;
    }
    void labRecipe() {
        QFETCH(bool, viewerLogin);
        MosquittoBroker broker;
        quint16 port = 0;
        StartLabBroker(broker, viewerLogin, port);
        if (QTest::currentTestFailed())
            return;
        const QStringList viewerArguments =
            viewerLogin ? QStringList{"-u", "viewer", "-P", "vpw"} : QStringList{};
        MqttSubscriber viewer;
        QVERIFY(viewer.Start(port, "lab/#", "viewer", viewerArguments));
        const auto publish = [port](const QStringList& extra, const QString& topic, const QString& text) {
            QProcess::execute(
                QStandardPaths::findExecutable("mosquitto_pub"),
                QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-m", text} + extra);
        };
        const QStringList bench1{"-u", "bench1", "-P", "pw1"};
        QTRY_VERIFY_WITH_TIMEOUT(
            (publish(bench1, "lab/bench1/probe", "1"), !viewer.On("lab/bench1/probe").empty()), 10000);
        publish({}, "lab/bench1/intruder", "anonymous");
        publish(viewerArguments, "lab/bench1/intruder", "a viewer");
        publish(bench1, "lab/bench2/intruder", "bench1 on bench2");
        publish(bench1, "lab/bench1/marker", "after");
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.On("lab/bench1/marker").empty(), 10000);
        QVERIFY(viewer.On("lab/bench1/intruder").empty());
        QVERIFY(viewer.On("lab/bench2/intruder").empty());
    }

    // The lab's broker drops what its ACL forbids and, to an MQTT 5 client, says so: an anonymous
    // bench is told once, with the broker's reason, and nothing counts as delivered; bench1,
    // logged in, writes under its name.
    void labBrokerRefusals_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("anonymous bench") << "" << false;
        QTest::newRow("bench1 logged in") << "bench1" << true;
    }
    void labBrokerRefusals() {
        QFETCH(QString, user);
        QFETCH(bool, allowed);
        MosquittoBroker broker;
        quint16 port = 0;
        StartLabBroker(broker, false, port);
        if (QTest::currentTestFailed())
            return;
        MqttSubscriber viewer;
        QVERIFY(viewer.Start(port, "lab/#", "refusal-viewer"));
        const auto marker = [port](const QString& text) {
            QProcess::execute(QStandardPaths::findExecutable("mosquitto_pub"),
                              {"-h", "127.0.0.1", "-p", QString::number(port), "-t", "lab/bench1/marker",
                               "-m", text, "-u", "bench1", "-P", "pw1"});
        };
        QTRY_VERIFY_WITH_TIMEOUT((marker("before"), !viewer.On("lab/bench1/marker").empty()), 10000);

        MqttOptions options = OptionsFor(port, QStringLiteral("lab/bench1"));
        options.user = user;
        Bench bench(options, user.isEmpty() ? QString() : QStringLiteral("pw1"));
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
        QVERIFY(bench.publisher->Confirms());
        bench.Frames(0, 35);
        bench.publisher->PortLost(kNoon + 35);
        if (allowed) {
            QTRY_COMPARE_WITH_TIMEOUT(bench.publisher->Delivered(), 36, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(Numbers(viewer, "lab/bench1/scope/0/measurement"), Range(0, 35), 10000);
            QCOMPARE(bench.publisher->Summary(),
                     QString("messages delivered 36, refused 0, waiting 0, dropped 0"));
            QVERIFY2(bench.reports.isEmpty(), qPrintable(bench.reports.join('\n')));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(bench.publisher->Refused(), 36, 10000);
        QCOMPARE(bench.publisher->Delivered(), 0);
        QCOMPARE(bench.publisher->Waiting(), 0);
        QCOMPARE(bench.publisher->Summary(),
                 QString("messages delivered 0, refused 36, waiting 0, dropped 0"));
        QCOMPARE(bench.reports.size(), 1);
        QVERIFY2(bench.reports[0].contains("refused a message to lab/bench1/") &&
                     bench.reports[0].contains("Not authorized (0x87)") &&
                     bench.reports[0].contains("anonymous clients"),
                 qPrintable(bench.reports[0]));
        // The broker kept none of them: a marker after them comes alone.
        marker("after");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.On("lab/bench1/marker").size() > 1, true, 10000);
        QVERIFY(viewer.On("lab/bench1/scope/0/measurement").empty());
        QVERIFY(viewer.On("lab/bench1/gap").empty());
    }

    // A broker of MQTT 3.1.1 only refuses the MQTT 5 CONNECT: the bench connects again at once in
    // 3.1.1, says once (not again after a reconnect) that delivery cannot be confirmed, and its
    // summary does not call the messages delivered.
    void mqtt311Broker() {
        FakeMqttBroker::Setup setup;
        setup.acceptsV5 = false;
        FakeMqttBroker old(setup);
        QString error;
        QVERIFY2(old.Start(error), qPrintable(error));
        Bench bench(OptionsFor(old.Port(), QStringLiteral("old")));
        QTRY_VERIFY2_WITH_TIMEOUT(bench.publisher->Connected(), qPrintable(bench.reports.join('\n')), 10000);
        QCOMPARE(bench.publisher->Attempts(), 2);
        QVERIFY(!bench.publisher->Confirms());
        bench.Frames(0, 3);
        QTRY_COMPARE_WITH_TIMEOUT(bench.publisher->Delivered(), 3, 10000);
        QCOMPARE(old.Topics(), QStringList({"old/status", "old/scope/0/measurement",
                                            "old/scope/0/measurement", "old/scope/0/measurement"}));
        old.Kick();
        QTRY_VERIFY_WITH_TIMEOUT(!bench.publisher->Connected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
        QCOMPARE(old.Connects(), (std::vector<int>{5, 4, 4}));
        QCOMPARE(bench.reports.filter("delivery cannot be confirmed").size(), 1);
        QVERIFY2(bench.reports[0].contains("speaks MQTT 3.1.1 only"), qPrintable(bench.reports[0]));
        QCOMPARE(bench.publisher->Summary(),
                 QString("messages sent unconfirmed 3 (MQTT 3.1.1), waiting 0, dropped 0"));
    }

    // A hostile broker pushes QoS 2 messages of a megabyte and never releases them (2000 of them
    // would be 2 GB). The bench subscribes to nothing and holds at most one: its memory stays
    // within 20 MB of quiet. With MQTT 5 the connection drops at the second and the tries go on;
    // with MQTT 3.1.1 (the broker refuses 5), which bounds nothing, the link ends at the first.
    void hostileBrokerHeldAtBay_data() {
        QTest::addColumn<bool>("acceptsV5");
        QTest::newRow("MQTT 5") << true;
        QTest::newRow("MQTT 3.1.1") << false;
    }
    void hostileBrokerHeldAtBay() {
        QFETCH(bool, acceptsV5);
        // AddressSanitizer keeps freed memory in quarantine, so its figure says nothing of what is held.
#if defined(__SANITIZE_ADDRESS__)
        constexpr qint64 kBoundKb = 100 * 1024;
#else
        constexpr qint64 kBoundKb = 20 * 1024;
#endif
        qint64 quiet = 0;
        qint64 peak = 0;
        const auto sample = [&peak] {
            const qint64 now = ResidentKb();
            peak = std::max(peak, now);
            return now;
        };
        FakeMqttBroker::Setup setup;
        setup.acceptsV5 = acceptsV5;
        setup.flood = true;
        // A slip must not take the machine's memory: the flood holds back past twice the bound.
        setup.mayFlood = [&] { return sample() < quiet + 3 * kBoundKb; };
        FakeMqttBroker hostile(setup);
        QString error;
        QVERIFY2(hostile.Start(error), qPrintable(error));
        quiet = ResidentKb();
        QVERIFY(quiet > 0);
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, sample);
        sampler.start(5);
        Bench bench(OptionsFor(hostile.Port(), QStringLiteral("hostile")));
        if (acceptsV5) {
            QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Attempts() >= 3, 20000);
            QVERIFY2(!bench.reports.filter("more QoS 2 messages than this bench").isEmpty(),
                     qPrintable(bench.reports.join('\n')));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!bench.reports.filter("never subscribed to").isEmpty(), 20000);
            QTest::qWait(2500); // no more tries
            QCOMPARE(hostile.Connects(), (std::vector<int>{5, 4}));
            QVERIFY(!bench.publisher->Connected());
        }
        sampler.stop();
        QVERIFY2(hostile.Flooded() >= 2, qPrintable(QString::number(hostile.Flooded())));
        qInfo("%lld KB over quiet at the most; %d messages pushed", peak - quiet, hostile.Flooded());
        QVERIFY2(peak - quiet < kBoundKb, qPrintable(QStringLiteral("%1 KB over quiet").arg(peak - quiet)));
        bench.Frames(0, 3); // the measurements wait
        QCOMPARE(bench.publisher->Waiting(), 3);
    }

    // With --mqtt-screen each redraw leaves PREFIX/state (the page's state.json) and PREFIX/screen
    // (the page's PNG) retained: a viewer that comes later gets the newest of both. Without the
    // option, neither is published.
    void screenRetained_data() {
        QTest::addColumn<bool>("screen");
        QTest::newRow("--mqtt-screen") << true;
        QTest::newRow("without it") << false;
    }
    void screenRetained() {
        QFETCH(bool, screen);
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttOptions options = OptionsFor(broker.Port(), QStringLiteral("lab/scr"));
        options.screen = screen;
        Bench bench(options);
        PanelState state = ScreenState();
        bench.publisher->PublishScreenOf(state);
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
        MqttSubscriber all;
        QVERIFY(all.Start(broker.Port(), QStringLiteral("lab/scr/#"), QStringLiteral("everything")));
        QTRY_COMPARE_WITH_TIMEOUT(all.On("lab/scr/status").size(), std::size_t(1), 10000);
        bench.publisher->CycleEnded();
        if (!screen) {
            // Nor after a reconnect, which sends the newest screen when there is one.
            broker.Stop();
            QTRY_VERIFY_WITH_TIMEOUT(!bench.publisher->Connected(), 10000);
            QVERIFY2(broker.Start(error), qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 20000);
            bench.Frames(0, 1); // a marker that comes after anything the redraw sent
            QTRY_COMPARE_WITH_TIMEOUT(all.On("lab/scr/scope/0/measurement").size(), std::size_t(1), 10000);
            QVERIFY(all.On("lab/scr/state").empty());
            QVERIFY(all.On("lab/scr/screen").empty());
            QCOMPARE(bench.publisher->ScreensSent(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(all.On("lab/scr/screen").size(), std::size_t(1), 10000);
        RetainedScreen got = ReadRetainedScreen(broker.Port(), "lab/scr");
        QVERIFY(!got.screen.isNull());
        QCOMPARE(got.screen, ScreenPicture(state, 1));
        QCOMPARE(got.png, PngBytes(ScreenPicture(state, 1))); // the bytes of the page's /screen.png
        QCOMPARE(got.state, Json(StateJson(state, 1)));
        QCOMPARE(got.state.value("redraw").toInt(), 1);
        const QJsonArray scopes = got.state.value("scopes").toArray();
        QCOMPARE(scopes.size(), 4);
        QCOMPARE(scopes[1].toObject().value("name").toString(), QString::fromUtf8("Spannung µ"));
        QCOMPARE(got.state.value("selected").toInt(-1), 1);

        // A load changes the screen: the next retained pair is the new one.
        state.Slots[0] = RecordOf({SignalShape::Triangle, 1000.0, 2.0, 0.0, 0.0}, 3);
        state.ShowScales = false;
        bench.publisher->ScreenChanged();
        QTRY_COMPARE_WITH_TIMEOUT(all.On("lab/scr/screen").size(), std::size_t(2), 10000);
        got = ReadRetainedScreen(broker.Port(), "lab/scr");
        QCOMPARE(got.state.value("redraw").toInt(), 2);
        QCOMPARE(got.state, Json(StateJson(state, 2)));
        QCOMPARE(got.screen, ScreenPicture(state, 1));
        QVERIFY(got.screen != ScreenPicture(ScreenState(), 1));
        // The state goes before its screen, as on the page's /live.
        QStringList order;
        for (const MqttSubscriber::Message& message : all.Messages())
            if (message.topic.endsWith("/state") || message.topic.endsWith("/screen"))
                order << message.topic.section('/', -1);
        QCOMPARE(order, QStringList({"state", "screen", "state", "screen"}));
        QVERIFY2(bench.reports.isEmpty(), qPrintable(bench.reports.join('\n')));
    }

    // Redraws faster than the screen goes out are not queued: each waits for the one being
    // written and only the newest follows it; while the broker is away nothing is encoded, and
    // the newest goes out as soon as it is back, with or without a redraw since.
    void screenNeverQueued() {
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttOptions options = OptionsFor(broker.Port(), QStringLiteral("burst"));
        options.screen = true;
        Bench bench(options);
        PanelState state = ScreenState();
        bench.publisher->PublishScreenOf(state);
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 10000);
        MqttSubscriber all;
        QVERIFY(all.Start(broker.Port(), QStringLiteral("burst/#"), QStringLiteral("burst-reader")));
        QTRY_COMPARE_WITH_TIMEOUT(all.On("burst/status").size(), std::size_t(1), 10000);
        for (int i = 0; i < 50; ++i)
            bench.publisher->CycleEnded(); // no event loop in between: nothing is written yet
        QCOMPARE(bench.publisher->ScreensSent(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(bench.publisher->ScreensSent(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ReadRetainedScreen(broker.Port(), "burst").state.value("redraw").toInt(), 50,
                                  10000);
        QCOMPARE(bench.publisher->ScreensSent(), 2);
        QCOMPARE(all.On("burst/screen").size(), std::size_t(2));

        broker.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!bench.publisher->Connected(), 10000);
        for (int i = 0; i < 10; ++i)
            bench.publisher->CycleEnded();
        QCOMPARE(bench.publisher->ScreensSent(), 2);
        state.ShowMse = true;
        bench.publisher->ScreenChanged();
        QVERIFY2(broker.Start(error), qPrintable(error)); // no persistence: nothing retained now
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 20000);
        const RetainedScreen got = ReadRetainedScreen(broker.Port(), "burst");
        QCOMPARE(got.state.value("redraw").toInt(), 61);
        QCOMPARE(got.screen, ScreenPicture(state, 1));
        QCOMPARE(bench.publisher->ScreensSent(), 3);

        // A broker that lost its retained messages gets the screen again, without a redraw.
        broker.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!bench.publisher->Connected(), 10000);
        QVERIFY2(broker.Start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(bench.publisher->Connected(), 20000);
        QCOMPARE(ReadRetainedScreen(broker.Port(), "burst").state.value("redraw").toInt(), 61);
    }

    void unreadableCaFile() {
        MqttOptions options = OptionsFor(8883, QStringLiteral("x"), true);
        options.caFile = QStringLiteral("/nonexistent/ca.pem");
        MqttPublisher publisher(options, {}, {}, {});
        QString error;
        QVERIFY(!publisher.Start(error));
        QVERIFY2(error.startsWith("--mqtt-ca /nonexistent/ca.pem: "), qPrintable(error));
    }

private:
    // The lab's broker from docs/, started (MosquittoBroker::UseLabConfig).
    void StartLabBroker(MosquittoBroker& broker, bool viewerLogin, quint16& port) {
        QString error;
        QVERIFY2(broker.UseLabConfig(ZORVEL_LAB_CONF, ZORVEL_LAB_ACL, viewerLogin, error), qPrintable(error));
        QVERIFY2(broker.Start(error), qPrintable(error));
        QTRY_VERIFY2(MosquittoBroker::Accepts(broker.WebSocketPort()), qPrintable(broker.Output()));
        port = broker.Port();
    }
};

// The screen with Show Scales draws text, which needs the fonts of a QGuiApplication (offscreen).
QTEST_MAIN(TestMqttPublisher)
#include "tst_MqttPublisher.moc"
