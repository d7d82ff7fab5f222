// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log end to end against simulated scopes on a real pseudo-terminal, and zorvel-panel --log:
// rows and frames for every scope, numbers that agree with the panel's texts, the search after
// all scopes fell silent, SIGHUP's search, an unplugged and returning port, SIGTERM, a full disk,
// the options.

#include "measure/FormatValue.h"
#include "measure/MeasureSignal.h"
#include "panel/MeasurementRow.h"
#include "storage/FrameCapture.h"
#include "sim/DemoScopes.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <atomic>
#include <csignal>
#include <map>
#include <span>
#include <memory>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The scopes of the built-in demo: addresses 0, 1 and 3.
ScopeBus ThreeScopes() { return DemoScopes(); }

using Row = QStringList;

// The rows of a CSV file below its header (names are never quoted here: the logger has none).
std::vector<Row> Rows(const QString& path, QString* header = nullptr) {
    QFile file(path);
    std::vector<Row> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 0 && header != nullptr)
            *header = QString::fromUtf8(lines[i]);
        if (i == 0 || lines[i].isEmpty())
            continue;
        rows.push_back(QString::fromUtf8(lines[i]).split(QLatin1Char(',')));
    }
    return rows;
}

std::map<QString, int> CountByAddress(const std::vector<Row>& rows) {
    std::map<QString, int> counts;
    for (const Row& row : rows)
        ++counts[row.value(1)];
    return counts;
}

bool EachHas(const std::vector<Row>& rows, const QStringList& addresses, int atLeast) {
    const auto counts = CountByAddress(rows);
    for (const QString& address : addresses) {
        const auto found = counts.find(address);
        if (found == counts.end() || found->second < atLeast)
            return false;
    }
    return true;
}

// A program of the build run as a user would, its output gathered.
class Program {
public:
    explicit Program(const QString& name) : m_path(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name) {}
    bool Exists() const { return QFile::exists(m_path); }

    void Start(const QStringList& arguments, std::function<void()> inChild = {}) {
        if (inChild)
            m_process.setChildProcessModifier(inChild);
        m_process.start(m_path, arguments);
        QVERIFY2(m_process.waitForStarted(10000), qPrintable(m_path));
    }
    QString Err() {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    QString Out() {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    bool Finish(int timeoutMs) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs); }
    QProcess& Process() { return m_process; }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QString m_path;
    QProcess m_process;
    QString m_err;
    QString m_out;
};

// The pseudo-terminal of the simulated scopes behind a fixed path, so it can go and come back.
class LinkedBus {
public:
    explicit LinkedBus(QString link) : m_link(std::move(link)) {}
    bool Start(ScopeBus bus, QString& error) {
        m_server = std::make_unique<PtyBusServer>(std::move(bus));
        m_server->SetByteLog([this](double, bool fromPanel, std::span<const std::uint8_t> bytes) {
            for (const std::uint8_t byte : bytes) {
                if (fromPanel && (byte & ~0x13u) == 0) // address, or address + 16
                    ++m_requests[byte & 0x03u];
            }
        });
        std::string why;
        if (!m_server->Start(why)) {
            error = QString::fromStdString(why);
            return false;
        }
        QFile::remove(m_link);
        return QFile::link(QString::fromStdString(m_server->SlavePath()), m_link);
    }
    // The link goes first, so the logger's retries cannot reach a terminal that another program
    // opens under the old name meanwhile.
    void Unplug() {
        QFile::remove(m_link);
        m_server.reset();
    }
    PtyBusServer& Server() { return *m_server; }
    const QString& Path() const { return m_link; }
    // How often the panel has asked the scope at address for a frame, over every start.
    int Requests(int address) const { return m_requests[static_cast<std::size_t>(address)]; }

private:
    QString m_link;
    std::array<std::atomic<int>, 4> m_requests{};
    std::unique_ptr<PtyBusServer> m_server;
};

// An empty file whose opens are counted (through inotify), to see a program try it.
class OpenCounter {
public:
    explicit OpenCounter(QString path) : m_path(std::move(path)) {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watch >= 0 && inotify_add_watch(m_watch, QFile::encodeName(m_path).constData(), IN_OPEN) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    ~OpenCounter() {
        if (m_watch >= 0)
            ::close(m_watch);
    }
    bool Ok() const { return m_watch >= 0; }
    const QString& Path() const { return m_path; }
    int Opens() {
        alignas(inotify_event) char events[4096];
        ssize_t got;
        while (m_watch >= 0 && (got = ::read(m_watch, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                m_opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens;
    }

private:
    QString m_path;
    int m_watch = -1;
    int m_opens = 0;
};

void SetSilent(PtyBusServer& server, std::initializer_list<int> addresses, bool silent) {
    server.WithBus([&](ScopeBus& bus) {
        for (int address : addresses) {
            ScopeFaults faults = bus.Faults(address);
            faults.silent = silent;
            bus.SetFaults(address, faults);
        }
    });
}

} // namespace

class TestLogTool : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }

#define START_BUS(bus, scopes)                                                                                         \
    LinkedBus bus(Path(QStringLiteral("scope-%1").arg(QTest::currentTestFunction())));                                 \
    if (QString why; !bus.Start(scopes, why))                                                                          \
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal: %1").arg(why)));

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(Program(QStringLiteral("zorvel-log")).Exists());
    }

    // A line where no scope answers: said once on the error stream, naming the port, even with
    // --quiet and although the search is repeated; then SIGHUP searches again at once.
    void aSilentLineIsSaidOnce() {
        START_BUS(bus, ScopeBus{});
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--port", bus.Path(), "--quiet"});
        const QString said = QStringLiteral("no scope answered on %1; searching again").arg(bus.Path());
        QVERIFY2(QTest::qWaitFor([&] { return log.Err().contains(said); }, 15000), qPrintable(log.Err()));
        // The repeated search ends 9 s later; it finds nothing again and says nothing more.
        QVERIFY(!QTest::qWaitFor([&] { return log.Err().count(said) > 1; }, 11000));
        QCOMPARE(log.Err().count(said), 1);
        ::kill(static_cast<pid_t>(log.Process().processId()), SIGHUP);
        QVERIFY2(QTest::qWaitFor([&] { return log.Err().contains(QStringLiteral("searching for scopes again")); }, 5000),
                 qPrintable(log.Err()));
        log.Process().terminate();
        QVERIFY(log.Finish(10000));
        QCOMPARE(log.Process().exitCode(), 0);
        QVERIFY2(log.Err().contains(QStringLiteral("frames per scope none; rows written 0;")), qPrintable(log.Err()));
    }

    // A run stopped by SIGTERM: exit status 0, a summary that matches the files, and for every
    // frame a row whose numbers give the panel's texts for that frame.
    void everyFrameRecordedUntilSigterm() {
        START_BUS(bus, ThreeScopes());
        const QString csv = Path("run.csv");
        const QString frames = Path("run.cap");
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--port", bus.Path(), "--csv", csv, "--frames", frames});
        QVERIFY2(QTest::qWaitFor([&] { return EachHas(Rows(csv), {"0", "1", "3"}, 3); }, 20000), qPrintable(log.Err()));
        log.Process().terminate();
        QVERIFY(log.Finish(10000));
        QCOMPARE(log.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(log.Process().exitCode(), 0);

        QString header;
        const std::vector<Row> rows = Rows(csv, &header);
        QCOMPARE(header, QString::fromLatin1(kMeasurementHeader.data(), static_cast<qsizetype>(kMeasurementHeader.size())));
        QVERIFY(QFile(csv).open(QIODevice::ReadOnly));
        const auto counts = CountByAddress(rows);
        // Address 2, where no scope answered, is not named.
        QVERIFY2(log.Err().contains(QStringLiteral("frames per scope 0: %1, 1: %2, 3: %3; rows written %4; gaps 0")
                                        .arg(counts.at("0")).arg(counts.at("1")).arg(counts.at("3")).arg(rows.size())),
                 qPrintable(log.Err()));
        QVERIFY(!log.Err().contains(QLatin1Char('\r'))); // no status line off a terminal

        CaptureReader capture;
        QVERIFY(capture.Open(frames).Ok());
        QVERIFY(capture.Skipped().empty());
        QCOMPARE(capture.Frames().size(), rows.size());
        static constexpr std::array<std::string_view, 5> kUnits = {"s", "Hz", "V", "V", "V"};
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Row& row = rows[k];
            QCOMPARE(row.size(), 10);
            const CapturedFrame& frame = capture.Frames()[k];
            const ChannelRecord record = capture.Record(k);
            QCOMPARE(row[0], QString::fromStdString(UtcTimeText(frame.timeMs)));
            QCOMPARE(row[1], QString::number(frame.address));
            QCOMPARE(row[2], QString());
            QCOMPARE(row[3], QString::fromLatin1(TimeBaseLabelOf(record.TimeBase()).value_or("").data()));
            const MeasureTexts texts = MeasureSignal(record);
            for (std::size_t j = 0; j < texts.size(); ++j) {
                const QString field = row[static_cast<qsizetype>(5 + j)];
                const std::string shown = field.isEmpty() ? "?" : FormatValue(field.toDouble(), kUnits[j]);
                QCOMPARE(QString::fromStdString(shown), QString::fromStdString(texts[j]));
            }
        }
        // The simulated signals were measured, not left at "?".
        QVERIFY(std::any_of(rows.begin(), rows.end(), [](const Row& row) { return !row[6].isEmpty(); }));
    }

    // Scopes that are silent at start are found by the repeated search; scopes that all fall
    // silent later are polled again once they answer.
    void silentScopesAreFoundAgain() {
        ScopeBus scopes = ThreeScopes();
        scopes.RemoveScope(1);
        START_BUS(bus, std::move(scopes));
        SetSilent(bus.Server(), {0, 3}, true);
        const QString csv = Path("silent.csv");
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--port", bus.Path(), "--csv", csv});
        const auto silenceSaid = [&] { return log.Err().count(QStringLiteral("no scope answered on ")); };
        QVERIFY2(QTest::qWaitFor([&] { return silenceSaid() == 1; }, 15000), qPrintable(log.Err()));
        QVERIFY(Rows(csv).empty()); // the first search is over and found nothing
        SetSilent(bus.Server(), {0, 3}, false);
        QVERIFY2(QTest::qWaitFor([&] { return EachHas(Rows(csv), {"0", "3"}, 2); }, 25000), qPrintable(log.Err()));

        SetSilent(bus.Server(), {0, 3}, true);
        // Both fell silent: each is asked, and left without an answer, more than once.
        const int asked0 = bus.Requests(0);
        const int asked3 = bus.Requests(3);
        QVERIFY2(QTest::qWaitFor([&] { return bus.Requests(0) >= asked0 + 3 && bus.Requests(3) >= asked3 + 3; }, 15000),
                 qPrintable(log.Err()));
        const auto before = CountByAddress(Rows(csv));
        SetSilent(bus.Server(), {0, 3}, false);
        QVERIFY2(QTest::qWaitFor([&] {
                     const auto now = CountByAddress(Rows(csv));
                     return now.at("0") > before.at("0") + 1 && now.at("3") > before.at("3") + 1;
                 }, 25000),
                 qPrintable(log.Err()));
        log.Process().terminate();
        QVERIFY(log.Finish(10000));
        QCOMPARE(log.Process().exitCode(), 0);
    }

    // A scope switched on after the search is not found while another keeps answering; SIGHUP
    // searches again, the new scope is found and logged, and the first one goes on being logged:
    // in the 4 s after SIGHUP at least half as many rows are written as in the 4 s before.
    void sighupFindsAScopeSwitchedOnLater() {
        ScopeBus scopes;
        scopes.AddScope(0, SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 1));
        START_BUS(bus, std::move(scopes));
        const QString csv = Path("sighup.csv");
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--port", bus.Path(), "--csv", csv});
        QVERIFY2(QTest::qWaitFor([&] { return EachHas(Rows(csv), {"0"}, 2); }, 20000), qPrintable(log.Err()));

        bus.Server().WithBus([](ScopeBus& line) { line.AddScope(2, SimScope({SignalShape::Square, 250.0, 5.0, 1.0, 0.0}, 2)); });
        constexpr int kWindowMs = 4000;
        const auto before = Rows(csv).size();
        QTest::qWait(kWindowMs);
        const auto atSighup = Rows(csv).size();
        const int normal = static_cast<int>(atSighup - before);
        const int zeroAtSighup = CountByAddress(Rows(csv))["0"];
        QVERIFY2(normal >= 10, qPrintable(QStringLiteral("%1 rows in 4 s").arg(normal)));
        QCOMPARE(CountByAddress(Rows(csv)).count("2"), std::size_t{0});

        QCOMPARE(::kill(static_cast<pid_t>(log.Process().processId()), SIGHUP), 0);
        QTest::qWait(kWindowMs);
        const int during = static_cast<int>(Rows(csv).size() - atSighup);
        QVERIFY2(during * 2 >= normal, qPrintable(QStringLiteral("%1 rows in the 4 s after SIGHUP, %2 before").arg(during).arg(normal)));
        // Scope 0 shares its cycle with 2 once that is found, so its own rows may halve, no more.
        const int zeroDuring = CountByAddress(Rows(csv))["0"] - zeroAtSighup;
        QVERIFY2(zeroDuring * 4 >= normal, qPrintable(QStringLiteral("%1 rows of 0 after SIGHUP").arg(zeroDuring)));
        QVERIFY2(QTest::qWaitFor([&] { return EachHas(Rows(csv), {"2"}, 2); }, 20000), qPrintable(log.Err()));
        const int zeroAfter = CountByAddress(Rows(csv))["0"];
        QVERIFY2(QTest::qWaitFor([&] { return CountByAddress(Rows(csv))["0"] >= zeroAfter + 2; }, 20000), qPrintable(log.Err()));
        QVERIFY2(log.Err().contains(QStringLiteral("SIGHUP received; searching for scopes again")), qPrintable(log.Err()));
        log.Process().terminate();
        QVERIFY(log.Finish(10000));
        QCOMPARE(log.Process().exitCode(), 0);
    }

    // The device vanishes under the logger: the loss is reported with its reason, a gap row marks
    // it, and rows go on once the device is back.
    void unpluggedPortComesBack() {
        START_BUS(bus, ThreeScopes());
        const QString csv = Path("unplugged.csv");
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--port", bus.Path(), "--csv", csv});
        QVERIFY2(QTest::qWaitFor([&] { return EachHas(Rows(csv), {"0", "1", "3"}, 1); }, 20000), qPrintable(log.Err()));
        bus.Unplug();
        QVERIFY2(QTest::qWaitFor([&] { return log.Err().contains(QStringLiteral("lost ")); }, 10000), qPrintable(log.Err()));
        QVERIFY(QTest::qWaitFor([&] { return CountByAddress(Rows(csv)).count("gap") == 1; }, 5000));
        {
            // While the device is away its name leads to a file that is no terminal: two reopens
            // are seen to open it and fail before the device comes back.
            OpenCounter absent(Path(QStringLiteral("absent-device")));
            QVERIFY(absent.Ok());
            QVERIFY(QFile::link(absent.Path(), bus.Path()));
            QVERIFY2(QTest::qWaitFor([&] { return absent.Opens() >= 2; }, 10000), qPrintable(log.Err()));
        }
        QString why;
        QVERIFY2(bus.Start(ThreeScopes(), why), qPrintable(why));
        const auto afterGap = [&] {
            const std::vector<Row> rows = Rows(csv);
            const auto gap = std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row[1] == "gap"; });
            return gap == rows.end() ? 0 : static_cast<int>(rows.end() - gap - 1);
        };
        QVERIFY2(QTest::qWaitFor([&] { return afterGap() >= 3; }, 20000), qPrintable(log.Err()));
        log.Process().terminate();
        QVERIFY(log.Finish(10000));
        QCOMPARE(log.Process().exitCode(), 0);
        const QString err = log.Err();
        QVERIFY2(err.count(QStringLiteral("lost ")) == 1, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("open now")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("gaps 1")), qPrintable(err));
        const std::vector<Row> rows = Rows(csv);
        const Row gap = *std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row[1] == "gap"; });
        QCOMPARE(gap.mid(2), QStringList(8, QString()));
    }

    // A file-size limit on the logger: one report, exit status 1, and only whole rows in the file.
    void diskFullEndsTheRun() {
        START_BUS(bus, ThreeScopes());
        const QString csv = Path("full.csv");
        constexpr rlim_t kLimit = 1500;
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--port", bus.Path(), "--csv", csv}, [] {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        QVERIFY2(log.Finish(30000), qPrintable(log.Err()));
        QCOMPARE(log.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(log.Process().exitCode(), 1);
        QCOMPARE(log.Err().count(QStringLiteral("File too large")), 1);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() <= static_cast<qsizetype>(kLimit));
        QVERIFY(bytes.endsWith('\n'));
        const std::vector<Row> rows = Rows(csv);
        QVERIFY(rows.size() >= 5);
        for (const Row& row : rows)
            QCOMPARE(row.size(), 10);
        QVERIFY2(log.Err().contains(QStringLiteral("rows written %1").arg(rows.size())), qPrintable(log.Err()));
    }

    // --trigger holds the selected scope in the chosen mode; the others stay in EXT rising.
    void triggerModeOfTheSelectedScope() {
        START_BUS(bus, ThreeScopes());
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--port", bus.Path(), "--trigger", "norm-rise", "--quiet"});
        const auto codes = [&] {
            std::array<int, 4> result{};
            bus.Server().WithBus([&](ScopeBus& b) {
                for (int a : {0, 1, 3})
                    result[static_cast<std::size_t>(a)] = b.Scope(a)->Settings().TriggerModeCode();
            });
            return result;
        };
        QVERIFY2(QTest::qWaitFor([&] { return codes() == std::array<int, 4>{18, 19, 0, 19}; }, 20000),
                 qPrintable(log.Err()));
    }

    void argumentsRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown trigger") << QStringList{"--trigger", "sideways"} << "--trigger takes one of";
        QTest::newRow("seconds not a number") << QStringList{"--seconds", "ten"} << "--seconds takes";
        QTest::newRow("seconds zero") << QStringList{"--seconds", "0"} << "--seconds takes";
        QTest::newRow("port without path") << QStringList{"--port"} << "--port needs";
        QTest::newRow("same file twice") << QStringList{"--csv", "a", "--frames", "a"} << "same file";
        QTest::newRow("unknown") << QStringList{"--colour"} << "unknown argument \"--colour\"";
    }
    void argumentsRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        Program log(QStringLiteral("zorvel-log"));
        log.Start(arguments);
        QVERIFY(log.Finish(10000));
        QCOMPARE(log.Process().exitCode(), 2);
        QVERIFY2(log.Err().contains(message), qPrintable(log.Err()));
    }

    // The built-in scopes, rows on standard output, an end after the seconds given.
    void demoRowsOnStandardOutput() {
        Program log(QStringLiteral("zorvel-log"));
        log.Start({"--demo", "--seconds", "6", "--csv", "-"});
        QVERIFY(log.Finish(30000));
        QCOMPARE(log.Process().exitCode(), 0);
        const QStringList lines = log.Out().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines[0], QString::fromLatin1(kMeasurementHeader.data(), static_cast<qsizetype>(kMeasurementHeader.size())));
        std::map<QString, int> counts;
        for (qsizetype i = 1; i < lines.size(); ++i)
            ++counts[lines[i].split(QLatin1Char(',')).value(1)];
        QCOMPARE(counts.size(), std::size_t{3});
        QVERIFY(counts["0"] > 0 && counts["1"] > 0 && counts["3"] > 0);
    }

    // zorvel-panel --log appends the same rows while its window runs.
    void panelAppendsTheSameRows() {
        Program panel(QStringLiteral("zorvel-panel"));
        QVERIFY(panel.Exists());
        const QString csv = Path("panel.csv");
        panel.Process().setProcessEnvironment([] {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            return environment;
        }());
        panel.Start({"--demo", "--log", csv});
        QVERIFY2(QTest::qWaitFor([&] { return EachHas(Rows(csv), {"0", "1", "3"}, 2); }, 20000), qPrintable(panel.Err()));
        panel.Process().terminate();
        QVERIFY(panel.Finish(10000));
        QString header;
        const std::vector<Row> rows = Rows(csv, &header);
        QCOMPARE(header, QString::fromLatin1(kMeasurementHeader.data(), static_cast<qsizetype>(kMeasurementHeader.size())));
        const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
        for (const Row& row : rows) {
            QCOMPARE(row.size(), 10);
            QVERIFY2(time.match(row[0]).hasMatch(), qPrintable(row[0]));
            QCOMPARE(row[3], QStringLiteral("1ms"));
        }
    }
};

QTEST_GUILESS_MAIN(TestLogTool)
#include "tst_LogTool.moc"
