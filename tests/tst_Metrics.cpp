// SPDX-License-Identifier: GPL-3.0-or-later
// /metrics of the page: the text read back with a strict reader of the exposition format (and
// Debian's promtool where installed), names escaped as label values, the measurements equal to
// the CSV's and absent where its fields are empty, the polling's counters as the scope bus saw
// them, the broker's queue, --no-metrics, and a real Prometheus scraping zorvel-log --demo.

#include "panel/MeasurementRow.h"
#include "panel/MetricsText.h"
#include "panel/PollSession.h"
#include "panel/SessionMetrics.h"
#include "publish/MqttPublisher.h"
#include "sim/SimScope.h"
#include "testing/DeviceBench.h"
#include "testing/SessionBench.h"
#include "web/WebServer.h"
#include "web/WebService.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(ChannelRecord)

namespace {

// The five gauges in the order of the CSV's measurement fields.
const QStringList kGauges = {"zorvel_period_seconds", "zorvel_frequency_hertz", "zorvel_uavg_volts",
                             "zorvel_urms_volts", "zorvel_upp_volts"};

struct Sample {
    QString name;
    std::map<QString, QString> labels;
    QString valueText;
    double value = 0;
};

// The exposition text as a scraper reads it. Strict where the format is: a family's HELP comes
// before its TYPE, both before its samples, a family only once, label values with the three
// escapes only, one value and no time stamp, every line ended.
struct Exposition {
    std::map<QString, QString> help;
    std::map<QString, QString> type;
    std::vector<Sample> samples;
    QString error; // empty when the whole text read

    std::vector<Sample> Of(const QString& name) const {
        std::vector<Sample> found;
        for (const Sample& sample : samples)
            if (sample.name == name)
                found.push_back(sample);
        return found;
    }
    std::optional<double> Value(const QString& name, const std::map<QString, QString>& labels = {}) const {
        for (const Sample& sample : samples) {
            if (sample.name != name)
                continue;
            bool all = true;
            for (const auto& [key, value] : labels)
                all = all && sample.labels.count(key) && sample.labels.at(key) == value;
            if (all)
                return sample.value;
        }
        return std::nullopt;
    }
};

Exposition Read(const QByteArray& bytes) {
    Exposition out;
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        out.error = "the last line is not ended";
        return out;
    }
    static const QRegularExpression metricName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
    static const QRegularExpression labelName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    QString family;
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = text.left(text.size() - 1).split('\n');
    for (const QString& line : lines) {
        const auto fail = [&](const QString& why) { out.error = why + ": " + line; };
        if (line.startsWith("# HELP ") || line.startsWith("# TYPE ")) {
            const QString rest = line.mid(7);
            const qsizetype space = rest.indexOf(' ');
            const QString name = rest.left(space);
            const QString what = space < 0 ? QString() : rest.mid(space + 1);
            if (!metricName.match(name).hasMatch())
                return fail("bad name"), out;
            if (line.startsWith("# HELP ")) {
                if (out.help.count(name))
                    return fail("family twice"), out;
                out.help[name] = what;
                family.clear();
            } else {
                if (!out.help.count(name) || out.type.count(name))
                    return fail("TYPE without HELP before it, or twice"), out;
                if (what != "counter" && what != "gauge")
                    return fail("unknown type"), out;
                out.type[name] = what;
                family = name;
            }
            continue;
        }
        if (line.startsWith('#') || line.isEmpty())
            return fail("unexpected line"), out;
        Sample sample;
        qsizetype at = 0;
        while (at < line.size() && line[at] != '{' && line[at] != ' ')
            ++at;
        sample.name = line.left(at);
        if (sample.name != family)
            return fail("sample outside its family"), out;
        if (at < line.size() && line[at] == '{') {
            ++at;
            while (at < line.size() && line[at] != '}') {
                const qsizetype equals = line.indexOf('=', at);
                if (equals < 0 || equals + 1 >= line.size() || line[equals + 1] != '"')
                    return fail("bad label"), out;
                const QString key = line.mid(at, equals - at);
                if (!labelName.match(key).hasMatch() || sample.labels.count(key))
                    return fail("bad or repeated label name"), out;
                QString value;
                qsizetype k = equals + 2;
                for (; k < line.size() && line[k] != '"'; ++k) {
                    if (line[k] != '\\') {
                        value += line[k];
                        continue;
                    }
                    if (++k >= line.size())
                        return fail("escape at the end"), out;
                    if (line[k] == 'n')
                        value += '\n';
                    else if (line[k] == '\\' || line[k] == '"')
                        value += line[k];
                    else
                        return fail("unknown escape"), out;
                }
                if (k >= line.size())
                    return fail("label value not closed"), out;
                sample.labels[key] = value;
                at = k + 1;
                if (at < line.size() && line[at] == ',')
                    ++at;
            }
            if (at >= line.size())
                return fail("labels not closed"), out;
            ++at;
        }
        if (at >= line.size() || line[at] != ' ')
            return fail("no value"), out;
        sample.valueText = line.mid(at + 1);
        bool ok = false;
        sample.value = sample.valueText.toDouble(&ok);
        if (!ok || sample.valueText.contains(' '))
            return fail("value not one number"), out;
        out.samples.push_back(sample);
    }
    return out;
}

// Debian's promtool judging the text as Prometheus's own parser and linter do; null where
// promtool is not installed, empty when it has nothing to say.
std::optional<QString> PromtoolComplaints(const QByteArray& text) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return std::nullopt;
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, {"check", "metrics"});
    if (!check.waitForStarted(10000))
        return QStringLiteral("promtool did not start");
    check.write(text);
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return QStringLiteral("promtool did not finish");
    const QString said = QString::fromUtf8(check.readAll()).trimmed();
    return check.exitCode() == 0 ? said : QStringLiteral("exit %1: %2").arg(check.exitCode()).arg(said);
}

ChannelRecord Frame(SignalSource source, unsigned seed = 1) {
    ChannelRecord record;
    record.StoreFrame(SimScope(source, seed).Frame(0.5));
    return record;
}

// Scopes 0, 1 and 3 with a sine, a square and a triangle.
std::map<int, SimScope> ShapedScopes() {
    const std::map<int, SignalSource> sources = {{0, {SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}},
                                                 {1, {SignalShape::Square, 250.0, 5.0, 1.0, 0.0}},
                                                 {3, {SignalShape::Triangle, 700.0, 12.0, 0.0, 0.3}}};
    std::map<int, SimScope> scopes;
    for (const auto& [address, source] : sources)
        scopes.emplace(address, SimScope(source, static_cast<std::uint32_t>(address + 1)));
    return scopes;
}

Exposition SessionExposition(const PollSession& session) {
    MetricsText text;
    SessionMetrics(session).WriteMetrics(text);
    return Read(text.Bytes());
}

std::int64_t Counter(const Exposition& e, const QString& name, int address) {
    return static_cast<std::int64_t>(e.Value(name, {{"address", QString::number(address)}}).value_or(-1));
}

struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// The last measurement row of address in a CSV the logger writes: its five measurement fields.
std::optional<QStringList> LastRowOf(const QString& csvPath, int address) {
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QStringList> last;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(',');
        // The name may hold quoted commas; the address is second and the measurements last.
        if (fields.size() >= 10 && fields[1] == QString::number(address))
            last = fields.mid(fields.size() - 5);
    }
    return last;
}

bool SameDouble(double a, double b) { return a == b || std::fabs(a - b) <= 1e-15 * std::max(std::fabs(a), std::fabs(b)); }

quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Starts zorvel-log with arguments (and --serve 127.0.0.1:0 --quiet) and reads its page's port.
quint16 StartLogTool(QProcess& log, QStringList arguments) {
    const QString logTool =
        qEnvironmentVariable("ZORVEL_LOG", QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log"));
    arguments << "--serve" << "127.0.0.1:0" << "--quiet";
    log.start(logTool, arguments);
    if (!log.waitForStarted(5000))
        return 0;
    QString messages;
    static const QRegularExpression viewing(QStringLiteral("viewing: http://127\\.0\\.0\\.1:(\\d+)/"));
    QRegularExpressionMatch match;
    if (!QTest::qWaitFor(
            [&] {
                messages += QString::fromUtf8(log.readAllStandardError());
                match = viewing.match(messages);
                return match.hasMatch() || log.state() == QProcess::NotRunning;
            },
            10000) ||
        !match.hasMatch())
        return 0;
    return static_cast<quint16>(match.captured(1).toUInt());
}

void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
}

} // namespace

class TestMetrics : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager m_network;

    Reply Get(const QUrl& url) {
        std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(url)));
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    }
    Reply Get(quint16 port, const QString& path) { return Get(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))); }

    // One request with the given Host, the status line's code.
    static int StatusWithHost(quint16 port, const QByteArray& host) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return -1;
        socket.write("GET /metrics HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        (void)QTest::qWaitFor([&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        }, 5000);
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
    }

    // The value of the one series an instant query of Prometheus's HTTP API gives, or nothing.
    std::optional<double> Query(quint16 port, const QString& expression) {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("query"), expression);
        url.setQuery(query);
        const Reply reply = Get(url);
        const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
        const QJsonArray result = root.value("data").toObject().value("result").toArray();
        if (reply.status != 200 || root.value("status").toString() != "success" || result.size() != 1)
            return std::nullopt;
        return result[0].toObject().value("value").toArray().at(1).toString().toDouble();
    }

private slots:
    // The whole text of a polling bench reads as the format wants it, every family is there
    // with its HELP and TYPE, and Prometheus's own linter has nothing to say.
    void textReadsBack() {
        SessionBench bench(ShapedScopes());
        ServeOptions options;
        std::FILE* quiet = std::fopen("/dev/null", "w");
        const auto close = qScopeGuard([quiet] { std::fclose(quiet); });
        WebService service(bench.session, options, QStringLiteral("test"), quiet);
        QString error;
        QVERIFY2(service.Start(error), qPrintable(error));
        bench.Run(300);
        const Reply reply = Get(service.Server().Port(), QStringLiteral("/metrics"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArray("text/plain; version=0.0.4; charset=utf-8"));
        const Exposition e = Read(reply.body);
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        const std::map<QString, QString> families = {
            {"zorvel_cycles_total", "counter"},   {"zorvel_frames_total", "counter"},
            {"zorvel_timeouts_total", "counter"}, {"zorvel_port_up", "gauge"},
            {"zorvel_port_losses_total", "counter"}, {"zorvel_period_seconds", "gauge"},
            {"zorvel_frequency_hertz", "gauge"},  {"zorvel_uavg_volts", "gauge"},
            {"zorvel_urms_volts", "gauge"},       {"zorvel_upp_volts", "gauge"},
            {"zorvel_viewers", "gauge"},          {"zorvel_redraws_total", "counter"}};
        QCOMPARE(e.type, families);
        for (const auto& [name, help] : e.help)
            QVERIFY2(!help.isEmpty(), qPrintable(name));
        // Counters are whole numbers; every address has its frame and time-out counters.
        for (const QString& name : {QStringLiteral("zorvel_frames_total"), QStringLiteral("zorvel_timeouts_total")})
            QCOMPARE(e.Of(name).size(), std::size_t{4});
        for (const Sample& sample : e.samples)
            if (e.type.at(sample.name) == "counter")
                QVERIFY2(sample.value >= 0 && sample.value == std::floor(sample.value), qPrintable(sample.valueText));
        // The scopes at 0, 1 and 3 have their measurements; 2 has none.
        for (const QString& gauge : kGauges) {
            QCOMPARE(e.Of(gauge).size(), std::size_t{3});
            QVERIFY(!e.Value(gauge, {{"address", "2"}}));
        }
        if (const auto complaints = PromtoolComplaints(reply.body))
            QVERIFY2(complaints->isEmpty(), qPrintable(*complaints));
    }

    // A signal name becomes a label value with backslash, quote and line feed escaped, and
    // reads back as the name; Prometheus's parser takes it.
    void namesEscaped_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain") << QStringLiteral("mains") << QByteArray("mains");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("quotes") << QStringLiteral("say \"hi\"") << QByteArray("say \\\"hi\\\"");
        QTest::newRow("backslash") << QStringLiteral("C:\\probe") << QByteArray("C:\\\\probe");
        QTest::newRow("backslash before quote") << QStringLiteral("a\\\"") << QByteArray("a\\\\\\\"");
        QTest::newRow("trailing backslash") << QStringLiteral("end\\") << QByteArray("end\\\\");
        QTest::newRow("line feed") << QStringLiteral("two\nlines") << QByteArray("two\\nlines");
        QTest::newRow("braces and commas") << QStringLiteral("x{a=\"1\",b} 2") << QByteArray("x{a=\\\"1\\\",b} 2");
        QTest::newRow("not ASCII") << QStringLiteral("Tür ½") << QStringLiteral("Tür ½").toUtf8();
    }
    void namesEscaped() {
        QFETCH(QString, name);
        QFETCH(QByteArray, escaped);
        QCOMPARE(MetricsText::LabelValue(name), escaped);
        PanelState state;
        state.SignalNames[1] = name;
        WebServer server(state, nullptr, {});
        server.FrameStored(1, Frame({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}), 0);
        const QByteArray text = server.MetricsBytes();
        QVERIFY(text.contains("zorvel_upp_volts{address=\"1\",name=\"" + escaped + "\"} "));
        const Exposition e = Read(text);
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        for (const QString& gauge : kGauges)
            for (const Sample& sample : e.Of(gauge))
                QCOMPARE(sample.labels.at("name"), name);
        if (const auto complaints = PromtoolComplaints(text))
            QVERIFY2(complaints->isEmpty(), qPrintable(*complaints));
    }

    // Each gauge is the CSV's field of the same frame, character for character; a field the CSV
    // leaves empty has no sample, and an address without a frame none at all.
    void measurementsAsTheCsv_data() {
        QTest::addColumn<ChannelRecord>("record");
        QTest::addColumn<int>("emptyFields"); // of the CSV row, so each row tries what it says
        QTest::newRow("sine") << Frame({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}) << 0;
        QTest::newRow("square with offset") << Frame({SignalShape::Square, 250.0, 5.0, 1.0, 0.0}, 2) << 0;
        QTest::newRow("dc: no period, no frequency") << Frame({SignalShape::Dc, 0.0, 0.0, 1.5, 0.0}) << 2;
        ChannelRecord unknownRange = Frame({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0});
        unknownRange.SetInputRange(0xEE);
        QTest::newRow("input range outside the table: no volts") << unknownRange << 3;
    }
    void measurementsAsTheCsv() {
        QFETCH(ChannelRecord, record);
        QFETCH(int, emptyFields);
        PanelState state;
        state.SignalNames[3] = QStringLiteral("probe");
        WebServer server(state, nullptr, {});
        server.FrameStored(3, record, 0);
        const Exposition e = Read(server.MetricsBytes());
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        const QStringList row = QString::fromStdString(MeasurementRow(0, 3, state.SignalNames[3], record)).trimmed().split(',');
        const QStringList fields = row.mid(row.size() - 5);
        QCOMPARE(fields.count(QString()), emptyFields);
        for (int k = 0; k < 5; ++k) {
            const std::vector<Sample> samples = e.Of(kGauges[k]);
            if (fields[k].isEmpty()) {
                QVERIFY2(samples.empty(), qPrintable(kGauges[k]));
                continue;
            }
            QCOMPARE(samples.size(), std::size_t{1});
            QCOMPARE(samples[0].valueText, fields[k]);
            QCOMPARE(samples[0].labels, (std::map<QString, QString>{{"address", "3"}, {"name", "probe"}}));
        }
    }

    // The counters of the polling grow with it and agree with what the scope bus sent: frames
    // per address, cycles, redraws; nothing timed out on a bus where every scope answers.
    void countersGrowWithThePolling() {
        SessionBench bench(ShapedScopes());
        ServeOptions options;
        std::FILE* quiet = std::fopen("/dev/null", "w");
        const auto close = qScopeGuard([quiet] { std::fclose(quiet); });
        WebService service(bench.session, options, QStringLiteral("test"), quiet);
        QString error;
        QVERIFY2(service.Start(error), qPrintable(error));
        const quint16 port = service.Server().Port();
        std::optional<Exposition> before;
        for (int round = 0; round < 3; ++round) {
            bench.Run(200);
            const Exposition e = Read(Get(port, QStringLiteral("/metrics")).body);
            QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
            QCOMPARE(e.Value("zorvel_cycles_total").value_or(-1), double(bench.session.Cycles()));
            QCOMPARE(e.Value("zorvel_redraws_total").value_or(-1), double(service.Server().Redraws()));
            for (int address = 0; address < kAddressCount; ++address) {
                const std::int64_t frames = Counter(e, "zorvel_frames_total", address);
                // The last frame sent may still be on the line.
                QVERIFY2(bench.bus.FramesSent(address) - frames <= 1 && frames <= bench.bus.FramesSent(address),
                         qPrintable(QStringLiteral("address %1: %2 counted, %3 sent").arg(address).arg(frames).arg(bench.bus.FramesSent(address))));
                QCOMPARE(Counter(e, "zorvel_timeouts_total", address), 0);
            }
            QCOMPARE(e.Value("zorvel_port_up").value_or(-1), 1.0);
            if (before) {
                QVERIFY(*e.Value("zorvel_cycles_total") > *before->Value("zorvel_cycles_total"));
                QVERIFY(*e.Value("zorvel_redraws_total") > *before->Value("zorvel_redraws_total"));
                for (int address : {0, 1, 3})
                    QVERIFY(Counter(e, "zorvel_frames_total", address) > Counter(*before, "zorvel_frames_total", address));
            }
            before = e;
        }
        QVERIFY(*before->Value("zorvel_cycles_total") > 10);
    }

    // A scope that falls silent is counted as a time-out of its own address each time it is
    // passed over, the others as none: the selected scope (the longer time-out, asked again at
    // each cycle start) and one asked in the cycle's turn.
    void timeoutsOfTheirAddress_data() {
        QTest::addColumn<int>("silent");
        QTest::newRow("the selected scope") << 0;
        QTest::newRow("a scope in the cycle") << 1;
        QTest::newRow("the last scope of the cycle") << 3;
    }
    void timeoutsOfTheirAddress() {
        QFETCH(int, silent);
        ScopeFaults faults;
        faults.stopAfterFrames = 3;
        SessionBench bench(ShapedScopes(), {{silent, faults}});
        bench.Run(600);
        const Exposition first = SessionExposition(bench.session);
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QCOMPARE(Counter(first, "zorvel_frames_total", silent), 3);
        const std::int64_t timeouts = Counter(first, "zorvel_timeouts_total", silent);
        QVERIFY2(timeouts > 0, "no time-out counted");
        for (int address = 0; address < kAddressCount; ++address)
            if (address != silent)
                QCOMPARE(Counter(first, "zorvel_timeouts_total", address), 0);
        bench.Run(300);
        const Exposition later = SessionExposition(bench.session);
        QVERIFY(Counter(later, "zorvel_timeouts_total", silent) > timeouts);
        // The others go on being asked.
        for (int address : {0, 1, 3})
            if (address != silent)
                QVERIFY(Counter(later, "zorvel_frames_total", address) > Counter(first, "zorvel_frames_total", address));
    }

    // A lost port counts once, however often opening it again fails; zorvel_port_up follows it.
    void portLossesCountOnce() {
        SessionBench bench(ShapedScopes());
        bench.Run(200);
        QCOMPARE(SessionExposition(bench.session).Value("zorvel_port_up"), std::optional<double>(1));
        bench.port.Unplug();
        bench.Run(10);
        for (int attempt = 0; attempt < 3; ++attempt)
            bench.session.Reopen(); // the device is still away
        Exposition e = SessionExposition(bench.session);
        QCOMPARE(e.Value("zorvel_port_up"), std::optional<double>(0));
        QCOMPARE(e.Value("zorvel_port_losses_total"), std::optional<double>(1));

        bench.port.devicePresent = true;
        bench.session.Reopen();
        bench.Run(200);
        e = SessionExposition(bench.session);
        QCOMPARE(e.Value("zorvel_port_up"), std::optional<double>(1));
        QCOMPARE(e.Value("zorvel_port_losses_total"), std::optional<double>(1));
        bench.port.Unplug();
        bench.Run(10);
        e = SessionExposition(bench.session);
        QCOMPARE(e.Value("zorvel_port_up"), std::optional<double>(0));
        QCOMPARE(e.Value("zorvel_port_losses_total"), std::optional<double>(2));
    }

    // The broker's queue and drops as the page's families, after the session's: with no broker,
    // a queue of three keeps three and drops the rest.
    void brokerQueueAndDrops() {
        SessionBench bench(ShapedScopes());
        MqttOptions options;
        options.enabled = true;
        options.host = QStringLiteral("127.0.0.1");
        options.port = FreePort(); // nobody listens there
        options.prefix = QStringLiteral("lab/metrics");
        options.queueLimit = 3;
        MqttPublisher publisher(options, QString(), [](int) { return QString(); }, [](const QString&) {});
        QString error;
        QVERIFY2(publisher.Start(error), qPrintable(error));
        const ChannelRecord record = Frame({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0});
        for (int k = 0; k < 5; ++k)
            publisher.FrameStored(0, record, k);

        std::FILE* quiet = std::fopen("/dev/null", "w");
        const auto close = qScopeGuard([quiet] { std::fclose(quiet); });
        WebService service(bench.session, ServeOptions{}, QStringLiteral("test"), quiet);
        QVERIFY2(service.Start(error), qPrintable(error));
        service.AddMetricsSource(publisher);
        const Exposition e = Read(Get(service.Server().Port(), QStringLiteral("/metrics")).body);
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        QCOMPARE(e.type.at("zorvel_mqtt_queue_messages"), QStringLiteral("gauge"));
        QCOMPARE(e.type.at("zorvel_mqtt_dropped_total"), QStringLiteral("counter"));
        QCOMPARE(e.Value("zorvel_mqtt_queue_messages"), std::optional<double>(3));
        QCOMPARE(e.Value("zorvel_mqtt_dropped_total"), std::optional<double>(2));
        publisher.Stop(0);
    }

    // /metrics needs no token but passes the front door like every path: a foreign Host is
    // refused; --no-metrics leaves it unserved and the page as it was.
    void offAndBehindTheDoor_data() {
        QTest::addColumn<bool>("metrics");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        QTest::newRow("served") << true << QByteArray("127.0.0.1") << 200;
        QTest::newRow("by localhost") << true << QByteArray("localhost") << 200;
        QTest::newRow("foreign host") << true << QByteArray("evil.example") << 421;
        QTest::newRow("--no-metrics") << false << QByteArray("127.0.0.1") << 404;
    }
    void offAndBehindTheDoor() {
        QFETCH(bool, metrics);
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        PanelState state;
        WebServerSettings settings;
        settings.token = QStringLiteral("0123456789abcdef0123456789abcdef");
        settings.metrics = metrics;
        WebServer server(state, nullptr, settings);
        QString error;
        QVERIFY2(server.Listen(error), qPrintable(error));
        QCOMPARE(StatusWithHost(server.Port(), host + ':' + QByteArray::number(server.Port())), status);
        QCOMPARE(Get(server.Port(), QStringLiteral("/state.json")).status, 200);
    }

    // zorvel-log serves /metrics unless --no-metrics says not to.
    void logToolOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("default") << QStringList{"--demo"} << 200;
        QTest::newRow("--no-metrics") << QStringList{"--demo", "--no-metrics"} << 404;
    }
    void logToolOption() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QProcess log;
        const auto stop = qScopeGuard([&log] { Stop(log); });
        const quint16 port = StartLogTool(log, arguments);
        QVERIFY2(port != 0, "zorvel-log did not say where it serves");
        const Reply reply = Get(port, QStringLiteral("/metrics"));
        QCOMPARE(reply.status, status);
        if (status == 200)
            QVERIFY(Read(reply.body).type.count("zorvel_frames_total"));
    }

    // Debian's Prometheus, scraping zorvel-log --demo every second, answers through its HTTP API
    // a frame counter that grows and the last Upp of address 0 equal to the CSV's.
    void prometheusScrapesTheBench() {
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (prometheus.isEmpty())
            QSKIP("prometheus is not installed (scripts/setup.sh installs it)");
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("bench.csv"));
        QProcess log;
        const auto stopLog = qScopeGuard([&log] { Stop(log); });
        const quint16 benchPort = StartLogTool(log, {"--demo", "--csv", csv});
        QVERIFY2(benchPort != 0, "zorvel-log did not say where it serves");

        const quint16 apiPort = FreePort();
        QVERIFY(apiPort != 0);
        QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                    "scrape_configs:\n  - job_name: zorvel\n    static_configs:\n"
                                    "      - targets: ['127.0.0.1:%1']\n")
                         .arg(benchPort)
                         .toUtf8());
        config.close();
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        const auto stopServer = qScopeGuard([&server] { Stop(server); });
        server.start(prometheus, {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + dir.filePath("data"),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(apiPort), "--log.level=warn"});
        QVERIFY(server.waitForStarted(10000));
        const auto said = [&server] { return QString::fromUtf8(server.readAll().right(2000)); };

        // The first frames counted, then more: the counter grows from scrape to scrape.
        const QString frames = QStringLiteral("zorvel_frames_total{job=\"zorvel\",address=\"0\"}");
        std::optional<double> first;
        QVERIFY2(QTest::qWaitFor([&] { return (first = Query(apiPort, frames)).has_value(); }, 60000), qPrintable(said()));
        QVERIFY2(QTest::qWaitFor([&] { return Query(apiPort, frames).value_or(0) > *first; }, 30000), qPrintable(said()));
        QCOMPARE(Query(apiPort, QStringLiteral("up{job=\"zorvel\"}")), std::optional<double>(1));

        // The last row of address 0 and Prometheus's last scrape agree once no frame of address
        // 0 came between the scrape and the reading; every field must agree at once, so a value
        // repeated by chance cannot pass.
        QStringList fields;
        std::array<std::optional<double>, 5> scraped{};
        const bool agreed = QTest::qWaitFor(
            [&] {
                const auto before = LastRowOf(csv, 0);
                for (int k = 0; k < 5; ++k)
                    scraped[static_cast<std::size_t>(k)] =
                        Query(apiPort, kGauges[k] + QStringLiteral("{job=\"zorvel\",address=\"0\"}"));
                const auto after = LastRowOf(csv, 0);
                if (!before || before != after)
                    return false;
                fields = *before;
                for (int k = 0; k < 5; ++k) {
                    const auto& value = scraped[static_cast<std::size_t>(k)];
                    if (fields[k].isEmpty() != !value.has_value())
                        return false;
                    if (value && !SameDouble(*value, fields[k].toDouble()))
                        return false;
                }
                return true;
            },
            60000);
        QVERIFY2(agreed, qPrintable(QStringLiteral("CSV %1, Prometheus Upp %2")
                                        .arg(fields.join(','))
                                        .arg(scraped[4].value_or(qQNaN()), 0, 'g', 17)));
        QVERIFY(!fields[4].isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_Metrics.moc"
