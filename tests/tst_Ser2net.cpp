// SPDX-License-Identifier: GPL-3.0-or-later
// The scope line through a real ser2net on the loopback interface, in raw mode and in RFC 2217
// mode, configured from the recipe in docs/: bytes and counts through the link, and the panel,
// headless, finding and polling simulated scopes behind it, across a server that is killed
// and started again.

#include "core/ChannelRecord.h"
#include "core/PanelState.h"
#include "device/PortLink.h"
#include "device/Rfc2217Link.h"
#include "testing/PtyPair.h"
#include "testing/Ser2netServer.h"
#include "testing/WindowFakes.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"
#include "window/Oscpnl.h"
#include "window/SpeedButton.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>

Q_DECLARE_METATYPE(Ser2netServer::Mode)

namespace {

constexpr int kFrame = 544;

int Waiting(PortLink& port) { return port.BytesWaiting().value_or(-1); }

// A frame full of what a byte pipe could get wrong: telnet's IAC, doubled IACs, CR NUL, XON/XOFF.
std::vector<std::uint8_t> AwkwardFrame() {
    std::vector<std::uint8_t> frame(kFrame);
    for (int i = 0; i < kFrame; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
    const std::vector<std::uint8_t> awkward{0xFF, 0xFF, 0xFF, 0x0D, 0x00, 0x11, 0x13, 0xFF, 0xFA, 0xFF, 0xF0};
    std::copy(awkward.begin(), awkward.end(), frame.begin());
    std::fill(frame.begin() + 100, frame.begin() + 300, 0xFF);
    frame.back() = 0xFF;
    return frame;
}

bool StartServer(Ser2netServer& server, const QString& device) {
    QString error;
    if (server.Start(device, error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

} // namespace

class Ser2netTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void linkCarriesFramesExactly_data();
    void linkCarriesFramesExactly();
    void panelPollsAcrossARestart_data();
    void panelPollsAcrossARestart();
    void loggerFindsEveryScopeRunAfterRun();
};

void Ser2netTest::initTestCase() {
    if (Ser2netServer::Program().isEmpty())
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
}

void Ser2netTest::linkCarriesFramesExactly_data() {
    QTest::addColumn<Ser2netServer::Mode>("mode");
    QTest::newRow("raw") << Ser2netServer::Mode::Raw;
    QTest::newRow("rfc2217") << Ser2netServer::Mode::Rfc2217;
}

// Every byte value both ways, and a count of waiting bytes that is exactly the data bytes: a
// frame of 544 bytes with 0xFF runs is counted 544, never more, and is read as it was sent.
void Ser2netTest::linkCarriesFramesExactly() {
    QFETCH(Ser2netServer::Mode, mode);
    PtyPair line;
    QVERIFY(line.Ok());
    Ser2netServer server;
    QVERIFY(StartServer(server, line.Path()));
    PortLink port([url = server.Url(mode)](const QString&) { return url; });
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));
    QVERIFY2(port.RaiseDtr() && port.RaiseRts(), qPrintable(port.ErrorString()));
    auto* tcp = dynamic_cast<TcpSerialLink*>(port.Link());
    QVERIFY(tcp != nullptr);
    // Ready once connected and, through telnet, once the server confirmed the line.
    QTRY_VERIFY_WITH_TIMEOUT(tcp->IsReady() || !port.IsOpen(), 3500);
    QVERIFY2(tcp->IsReady(), qPrintable(port.ErrorString()));
    if (mode == Ser2netServer::Mode::Rfc2217) {
        auto* link = dynamic_cast<Rfc2217Link*>(port.Link());
        QVERIFY(link != nullptr);
        QCOMPARE(link->Codec().ServerBaudRate().value_or(0), 57600u);
        QCOMPARE(link->Codec().ServerDataSize().value_or(0), std::uint8_t{8});
        QCOMPARE(link->Codec().ServerParity().value_or(0), Telnet::ComPort::ParityNone);
        QCOMPARE(link->Codec().ServerStopSize().value_or(0), Telnet::ComPort::StopSizeOne);
    }
    // The server has opened the device once it has set the line to the scopes' rate.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const termios modes = line.Modes();
                                 return cfgetospeed(&modes) == B57600;
                             }()),
                             3000);
    line.ReadAvailable();

    const std::vector<std::uint8_t> sent{0xFF, 0x10, 0x00, 0x11, 0x13, 0x0D, 0xFF, 0x93};
    for (const std::uint8_t byte : sent)
        QVERIFY(port.SendByte(byte));
    std::vector<std::uint8_t> arrived;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const auto more = line.ReadAvailable();
                                 arrived.insert(arrived.end(), more.begin(), more.end());
                                 return !arrived.empty() && arrived.back() == sent.back();
                             }()),
                             3000);
    QCOMPARE(arrived, sent); // up to the last byte sent: nothing added, nothing lost

    // A byte after the frame: the count reaches the frame and the byte, never more.
    const auto frame = AwkwardFrame();
    line.Write(frame);
    line.Write({0x5A});
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(port), kFrame + 1, 3000);

    std::vector<std::uint8_t> read(kFrame);
    QCOMPARE(port.ReadBytes(read.data(), kFrame).value_or(-1), kFrame);
    QCOMPARE(read, frame);
    QCOMPARE(Waiting(port), 1);
    std::uint8_t after = 0;
    QCOMPARE(port.ReadBytes(&after, 1).value_or(-1), 1);
    QCOMPARE(after, std::uint8_t{0x5A});
    QCOMPARE(Waiting(port), 0);

    // Half a frame thrown away, then only what comes after counts.
    line.Write(std::vector<std::uint8_t>(272, 0xFF));
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(port), 272, 3000);
    QVERIFY(port.DiscardBuffers());
    QCOMPARE(Waiting(port), 0);
    // As in polling, the answer follows a request sent after the discard (in RFC 2217 mode the
    // server's purge is on its way before the request).
    QVERIFY(port.SendByte(0x02));
    std::vector<std::uint8_t> request;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const auto more = line.ReadAvailable();
                                 request.insert(request.end(), more.begin(), more.end());
                                 return !request.empty();
                             }()),
                             3000);
    QCOMPARE(request, std::vector<std::uint8_t>{0x02});
    line.Write({0x42, 0xFF});
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(port), 2, 3000);
    std::uint8_t two[2] = {};
    QCOMPARE(port.ReadBytes(two, 2).value_or(-1), 2);
    QCOMPARE(two[0], std::uint8_t{0x42});
    QCOMPARE(two[1], std::uint8_t{0xFF});
}

void Ser2netTest::panelPollsAcrossARestart_data() { linkCarriesFramesExactly_data(); }

// The panel, headless, searches and polls two simulated scopes through ser2net. The server is
// killed: one report, polling stops with the stop button down. The server comes back: releasing
// the stop button connects again and polling goes on.
void Ser2netTest::panelPollsAcrossARestart() {
    QFETCH(Ser2netServer::Mode, mode);
    ScopeBus bus;
    QVERIFY(bus.AddScope(0, SimScope{}));
    QVERIFY(bus.AddScope(2, SimScope{}));
    PtyBusServer scopes(std::move(bus));
    std::atomic<int> requests{0};
    scopes.SetByteLog([&requests](double, bool fromPanel, std::span<const std::uint8_t> bytes) {
        if (fromPanel)
            requests += static_cast<int>(bytes.size());
    });
    std::string error;
    if (!scopes.Start(error))
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal: %1").arg(QString::fromStdString(error))));
    Ser2netServer server;
    QVERIFY(StartServer(server, QString::fromStdString(scopes.SlavePath())));

    PortLink port([url = server.Url(mode)](const QString&) { return url; });
    RecordingPrompts prompts;
    ScriptedFilePrompts files;
    PollSession session(port);
    TFormLcdOSC form(session, prompts, files, QStringList{QStringLiteral("zorvel-panel")});
    auto* stop = form.findChild<SpeedButton*>(QStringLiteral("SpeedButtonStop"));
    QVERIFY(stop != nullptr);
    QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join('\n')));
    QVERIFY(form.Host().TimerEnabled());

    // The search takes four seconds; then both scopes are present and polled in turn.
    QTRY_VERIFY_WITH_TIMEOUT(form.Host().TimerTag() >= PollStep::PlainRequest, 8000);
    QCOMPARE(form.State().SelectedChannel, 0);
    QVERIFY(form.State().Slots[0].IsPresent() && form.State().Slots[2].IsPresent());
    QVERIFY(!form.State().Slots[1].IsPresent() && !form.State().Slots[3].IsPresent());
    // The other scope is driven to external trigger on the rising edge, so every cycle passes it.
    QTRY_COMPARE_WITH_TIMEOUT(form.State().Slots[2].TriggerModeCode(), 19, 3000);
    const int before = requests;
    QTRY_VERIFY_WITH_TIMEOUT(requests >= before + 6, 10000);
    QVERIFY(prompts.errors.isEmpty());

    server.Kill();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.errors.size(), 1, 3000);
    QVERIFY2(prompts.errors[0].contains(QStringLiteral("lost")), qPrintable(prompts.errors[0]));
    QVERIFY(stop->Down());
    QVERIFY(!form.Host().TimerEnabled());
    QCOMPARE(prompts.errors.size(), 1); // and still one below, after the restart's polling

    QVERIFY(StartServer(server, QString::fromStdString(scopes.SlavePath())));
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY2(port.IsOpen(), qPrintable(prompts.errors.join('\n')));
    QVERIFY(!stop->Down());
    QVERIFY(form.Host().TimerEnabled());
    const int resumed = requests;
    // The frame asked for before the kill is lost; the time-out of the selected scope asks again.
    QTRY_VERIFY_WITH_TIMEOUT(requests >= resumed + 6, 10000);
    QCOMPARE(prompts.errors.size(), 1);
    QCOMPARE(form.State().SelectedChannel, 0);
}

// zorvel-log started right after the run before it, twenty times over one ser2net port, finds
// both scopes every time: neither a request sent before the server had the line ready nor
// bytes left over from the run before cost the search a scope.
void Ser2netTest::loggerFindsEveryScopeRunAfterRun() {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log");
    if (!QFile::exists(program))
        QSKIP("zorvel-log is not built");
    ScopeBus bus;
    QVERIFY(bus.AddScope(0, SimScope{}));
    QVERIFY(bus.AddScope(2, SimScope{}));
    PtyBusServer scopes(std::move(bus));
    std::string error;
    if (!scopes.Start(error))
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal: %1").arg(QString::fromStdString(error))));
    Ser2netServer server;
    QVERIFY(StartServer(server, QString::fromStdString(scopes.SlavePath())));
    // Only the scopes found are named in the summary.
    const QRegularExpression summary(QStringLiteral("frames per scope 0: (\\d+), 2: (\\d+); "));
    for (int run = 1; run <= 20; ++run) {
        QProcess log;
        // Five seconds: the search takes four, then both scopes are polled.
        log.start(program, {QStringLiteral("--port"), server.Url(Ser2netServer::Mode::Rfc2217), QStringLiteral("--seconds"),
                            QStringLiteral("5.5"), QStringLiteral("--quiet")});
        QVERIFY(log.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(log.state() == QProcess::NotRunning, 15000);
        const QString err = QString::fromUtf8(log.readAllStandardError());
        const auto match = summary.match(err);
        QVERIFY2(match.hasMatch(), qPrintable(err));
        QVERIFY2(match.captured(1).toInt() > 0 && match.captured(2).toInt() > 0,
                 qPrintable(QStringLiteral("run %1: %2").arg(run).arg(err)));
    }
}

QTEST_MAIN(Ser2netTest)
#include "tst_Ser2net.moc"
