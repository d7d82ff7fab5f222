// SPDX-License-Identifier: GPL-3.0-or-later
// The network links against servers on 127.0.0.1 that misbehave: a flood, a refusal of the
// COM-PORT-OPTION, a line reported back at other settings, a subnegotiation that never ends, a
// close in the middle of a frame, a purge answered late, stale bytes before the line is ready;
// and zorvel-log, flooded, ended by SIGTERM at once.

#include "device/Rfc2217Link.h"
#include "device/TcpSerialLink.h"
#include "device/TelnetCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace Telnet;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kFrame = 544;

Bytes Frame() {
    Bytes frame(kFrame);
    for (int i = 0; i < kFrame; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37 + 1);
    frame[10] = 0xFF;
    frame[11] = 0xFF;
    return frame;
}

QByteArray Raw(const Bytes& bytes) { return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())); }

Bytes Answer(std::uint8_t code, const Bytes& value) {
    return TelnetCodec::ComPortCommand(static_cast<std::uint8_t>(code + ComPort::ServerOffset), value);
}

// What the peer does.
struct Script {
    bool telnet = false;
    enum class ComPortAnswer { Do, Dont, Wont, Silent } comPort = ComPortAnswer::Do;
    Bytes baud{0x00, 0x00, 0xE1, 0x00}; // the baud rate reported back
    std::uint8_t dataSize = 8;
    std::uint8_t parity = ComPort::ParityNone;
    std::uint8_t stopSize = ComPort::StopSizeOne;
    bool endlessSubnegotiation = false; // after taking the option, opens one that never ends
    bool closeAtOnce = false;
    Bytes greeting;                  // sent as soon as the client connects
    Bytes onRequest;                 // line bytes sent for every data byte received
    std::optional<Bytes> firstAnswer; // sent instead for the first one
    bool closeAfterRequest = false;  // closes right after that
    bool purgeAnsweredAfterData = false; // the purge after a discard is answered after the next answer
    bool flood = false;
    int floodBytesPerSecond = 0; // the pace of the flood; 0: as fast as the client takes it
};

} // namespace

Q_DECLARE_METATYPE(Script)

namespace {

// A server on 127.0.0.1 that plays a script to the one client it takes.
class HostilePeer {
public:
    explicit HostilePeer(Script script) : m_script(std::move(script)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { Accept(); });
        m_flood.setInterval(1);
        QObject::connect(&m_flood, &QTimer::timeout, [this] { Flood(); });
    }
    quint16 Port() const { return m_server.serverPort(); }
    bool Connected() const { return m_client != nullptr; }
    qint64 Sent() const { return m_sent; }
    // Line bytes the client sent, telnet taken away.
    const Bytes& Received() const { return m_received; }

private:
    void Accept() {
        m_client = m_server.nextPendingConnection();
        QObject::connect(m_client, &QTcpSocket::readyRead, [this] { Read(); });
        if (m_script.closeAtOnce) {
            m_client->close();
            return;
        }
        Send(m_script.greeting);
        if (m_script.flood)
            m_flood.start();
    }

    void Send(const Bytes& bytes) {
        if (bytes.empty() || m_client == nullptr || m_client->state() != QAbstractSocket::ConnectedState)
            return;
        m_client->write(Raw(bytes));
        m_sent += static_cast<qint64>(bytes.size());
    }

    void SendLine(const Bytes& bytes) {
        if (!m_script.telnet) {
            Send(bytes);
            return;
        }
        Bytes out;
        for (const std::uint8_t byte : bytes)
            TelnetCodec::AppendData(byte, out);
        Send(out);
    }

    // Keeps a quarter megabyte on its way, line bytes with telnet's escapes and commands mixed in;
    // at a pace, only what the time since the start allows.
    void Flood() {
        if (m_client == nullptr || m_client->state() != QAbstractSocket::ConnectedState) {
            m_flood.stop();
            return;
        }
        if (m_script.floodBytesPerSecond > 0) {
            if (!m_paceClock.isValid())
                m_paceClock.start();
            const qint64 due = m_paceClock.elapsed() * m_script.floodBytesPerSecond / 1000 - m_sent;
            if (due > 0)
                Send(Bytes(static_cast<std::size_t>(due), 0x55));
            return;
        }
        while (m_client->bytesToWrite() < 256 * 1024) {
            Bytes chunk(65536, 0x55);
            if (m_script.telnet)
                for (std::size_t i = 0; i + 2 < chunk.size(); i += 97) {
                    chunk[i] = Iac;
                    chunk[i + 1] = (i / 97) % 2 == 0 ? Iac : 241; // an escaped 0xFF, a NOP
                }
            Send(chunk);
        }
    }

    void Read() {
        const QByteArray bytes = m_client->readAll();
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        std::size_t at = 0;
        while (at < m_pending.size()) {
            const std::size_t used = m_script.telnet ? TelnetStep(at) : (Request(m_pending[at]), 1);
            if (used == 0)
                break; // an incomplete sequence: wait for the rest
            at += used;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Takes one data byte or one telnet sequence at at; the bytes used, 0 when incomplete.
    std::size_t TelnetStep(std::size_t at) {
        const Bytes& in = m_pending;
        if (in[at] != Iac) {
            Request(in[at]);
            return 1;
        }
        if (at + 1 >= in.size())
            return 0;
        const std::uint8_t verb = in[at + 1];
        if (verb == Iac) {
            Request(0xFF);
            return 2;
        }
        if (verb >= Will && verb <= Dont) {
            if (at + 2 >= in.size())
                return 0;
            if (verb == Will && in[at + 2] == OptionComPort)
                ComPortOffered();
            return 3;
        }
        if (verb == Sb) {
            for (std::size_t end = at + 2; end + 1 < in.size(); ++end)
                if (in[end] == Iac && in[end + 1] == Se) {
                    Subnegotiation(Bytes(in.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                         in.begin() + static_cast<std::ptrdiff_t>(end)));
                    return end + 2 - at;
                }
            return 0;
        }
        return 2;
    }

    void ComPortOffered() {
        switch (m_script.comPort) {
        case Script::ComPortAnswer::Do: Send({Iac, Do, OptionComPort}); break;
        case Script::ComPortAnswer::Dont: Send({Iac, Dont, OptionComPort}); break;
        case Script::ComPortAnswer::Wont: Send({Iac, Wont, OptionComPort}); break;
        case Script::ComPortAnswer::Silent: break;
        }
        if (m_script.endlessSubnegotiation) {
            Send({Iac, Sb, OptionComPort, 101});
            Send(Bytes(100000, 0x33));
        }
    }

    void Subnegotiation(const Bytes& sub) {
        if (sub.size() < 2 || sub[0] != OptionComPort || m_script.endlessSubnegotiation)
            return;
        switch (sub[1]) {
        case ComPort::SetBaudRate: Send(Answer(ComPort::SetBaudRate, m_script.baud)); break;
        case ComPort::SetDataSize: Send(Answer(ComPort::SetDataSize, {m_script.dataSize})); break;
        case ComPort::SetParity: Send(Answer(ComPort::SetParity, {m_script.parity})); break;
        case ComPort::SetStopSize: Send(Answer(ComPort::SetStopSize, {m_script.stopSize})); break;
        case ComPort::PurgeData:
            ++m_purges;
            // The first purge comes with the connection; a later one may be answered late.
            if (m_purges > 1 && m_script.purgeAnsweredAfterData)
                m_latePurges.push_back(Answer(ComPort::PurgeData, {sub[2]}));
            else
                Send(Answer(ComPort::PurgeData, {sub[2]}));
            break;
        default:
            if (sub[1] < ComPort::ServerOffset)
                Send(Answer(sub[1], Bytes(sub.begin() + 2, sub.end())));
            break;
        }
    }

    void Request(std::uint8_t byte) {
        m_received.push_back(byte);
        SendLine(m_received.size() == 1 && m_script.firstAnswer ? *m_script.firstAnswer : m_script.onRequest);
        for (const Bytes& answer : m_latePurges)
            Send(answer);
        m_latePurges.clear();
        if (m_script.closeAfterRequest && !m_script.onRequest.empty())
            m_client->disconnectFromHost();
    }

    Script m_script;
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
    QTimer m_flood;
    QElapsedTimer m_paceClock;
    Bytes m_pending;
    Bytes m_received;
    std::vector<Bytes> m_latePurges;
    int m_purges = 0;
    qint64 m_sent = 0;
};

std::unique_ptr<TcpSerialLink> LinkTo(const HostilePeer& peer, bool telnet) {
    if (telnet)
        return std::make_unique<Rfc2217Link>(QStringLiteral("127.0.0.1"), peer.Port());
    return std::make_unique<TcpSerialLink>(QStringLiteral("127.0.0.1"), peer.Port());
}

// Opens the link and waits until it is ready or has failed.
bool OpenAndSettle(TcpSerialLink& link) {
    if (!link.OpenPort())
        return false;
    return QTest::qWaitFor([&] { return link.IsReady() || !link.IsOpen(); }, 5000) && link.IsReady();
}

// The message of a table with the peer's port put in for {port}; "*" stands for the system's words.
QRegularExpression Resolved(QString text, quint16 port) {
    return QRegularExpression::fromWildcard(text.replace(QStringLiteral("{port}"), QString::number(port)));
}

} // namespace

class HostileServerTest : public QObject {
    Q_OBJECT

private slots:
    void telnetOpenFails_data();
    void telnetOpenFails();
    void openDoesNotWaitForTheServer();
    void floodIsBoundedAndNamedOnce_data();
    void floodIsBoundedAndNamedOnce();
    void closeMidFrame_data();
    void closeMidFrame();
    void latePurgeAnswerKeepsTheFrame();
    void bytesArrivedBeforeADiscardAreThrownAway_data();
    void bytesArrivedBeforeADiscardAreThrownAway();
    void staleBytesBeforeReadyAreDroppedAndTheFirstRequestGoesOut();
    void sigtermEndsAFloodedLoggerAtOnce();
};

void HostileServerTest::telnetOpenFails_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("message");

    const QString remedy = QStringLiteral("Enable RFC 2217 on the server (telnet(rfc2217) in ser2net), or use "
                                          "tcp://127.0.0.1:{port} with the line set to 57600 8N1 there.");
    Script refused;
    refused.telnet = true;
    refused.comPort = Script::ComPortAnswer::Dont;
    QTest::newRow("IAC DONT 44") << refused
                                 << QStringLiteral("rfc2217://127.0.0.1:{port} refuses the telnet COM-PORT-OPTION, so the "
                                                   "panel cannot set the line to 57600 8N1. ") + remedy;
    Script wont = refused;
    wont.comPort = Script::ComPortAnswer::Wont;
    QTest::newRow("IAC WONT 44") << wont
                                 << QStringLiteral("rfc2217://127.0.0.1:{port} refuses the telnet COM-PORT-OPTION, so the "
                                                   "panel cannot set the line to 57600 8N1. ") + remedy;
    Script silent = refused;
    silent.comPort = Script::ComPortAnswer::Silent;
    QTest::newRow("no answer") << silent
                               << QStringLiteral("rfc2217://127.0.0.1:{port} does not answer the telnet COM-PORT-OPTION "
                                                 "within 3 s. ") + remedy;
    Script slow;
    slow.telnet = true;
    slow.baud = {0x00, 0x00, 0x25, 0x80};
    QTest::newRow("9600 reported back") << slow
                                        << QStringLiteral("rfc2217://127.0.0.1:{port} reports the line set to 9600 8N1, not "
                                                          "57600 8N1 as the scopes need. ") + remedy;
    // Every byte of the rate counts: 115200 differs from 57600 in its second byte as well.
    Script fast;
    fast.telnet = true;
    fast.baud = {0x00, 0x01, 0xC2, 0x00};
    QTest::newRow("115200 reported back") << fast
                                          << QStringLiteral("rfc2217://127.0.0.1:{port} reports the line set to 115200 8N1, "
                                                            "not 57600 8N1 as the scopes need. ") + remedy;
    Script sevenEven;
    sevenEven.telnet = true;
    sevenEven.dataSize = 7;
    sevenEven.parity = 3;
    QTest::newRow("7E1 reported back") << sevenEven
                                       << QStringLiteral("rfc2217://127.0.0.1:{port} reports the line set to 57600 7E1, not "
                                                         "57600 8N1 as the scopes need. ") + remedy;
    Script twoStop;
    twoStop.telnet = true;
    twoStop.stopSize = 2;
    QTest::newRow("two stop bits reported back")
        << twoStop << QStringLiteral("rfc2217://127.0.0.1:{port} reports the line set to 57600 8N2, not 57600 8N1 as the "
                                     "scopes need. ") + remedy;
    Script endless;
    endless.telnet = true;
    endless.endlessSubnegotiation = true;
    QTest::newRow("subnegotiation without end")
        << endless << QStringLiteral("rfc2217://127.0.0.1:{port} took the telnet COM-PORT-OPTION but did not confirm the "
                                     "line settings within 3 s. ") + remedy;
    Script gone;
    gone.telnet = true;
    gone.closeAtOnce = true;
    QTest::newRow("closed at once") << gone
                                    << QStringLiteral("rfc2217://127.0.0.1:{port} closed the connection before the line was "
                                                      "ready: *");
}

// Each is an open failure, reported by the first operation after it was found, with what to do;
// the link is closed, so releasing the stop button tries again.
void HostileServerTest::telnetOpenFails() {
    QFETCH(Script, script);
    QFETCH(QString, message);
    HostilePeer peer(script);
    auto link = LinkTo(peer, true);
    if (link->OpenPort())
        QTRY_VERIFY_WITH_TIMEOUT(!link->IsOpen(), 4500);
    QVERIFY(!link->IsReady());
    QVERIFY(!link->BytesWaiting().has_value());
    QVERIFY(!link->SendByte(0x10));
    QVERIFY2(Resolved(message, peer.Port()).match(link->ErrorString()).hasMatch(), qPrintable(link->ErrorString()));
    QVERIFY(link->HeldBytes() == 0);
    if (auto* telnet = dynamic_cast<Rfc2217Link*>(link.get()))
        QVERIFY(telnet->Codec().HeldBytes() <= TelnetCodec::kMaxSubnegotiation);
}

// A server that takes its time: the open returns at once, the link is not ready, nothing waits,
// and a byte sent meanwhile goes out once the server has confirmed the line.
void HostileServerTest::openDoesNotWaitForTheServer() {
    Script silent;
    silent.telnet = true;
    silent.comPort = Script::ComPortAnswer::Silent;
    HostilePeer peer(silent);
    Rfc2217Link link(QStringLiteral("127.0.0.1"), peer.Port());
    QVERIFY(link.OpenPort());
    QVERIFY(link.IsOpen());
    QVERIFY(!link.IsReady());
    QCOMPARE(link.BytesWaiting().value_or(-1), 0);
    QVERIFY(link.RaiseDtr() && link.RaiseRts());
    QVERIFY(link.DiscardBuffers());
    QVERIFY(link.SendByte(0x42));
    QTRY_VERIFY(peer.Connected());
    QVERIFY(peer.Received().empty()); // held back until the line is confirmed
}

void HostileServerTest::floodIsBoundedAndNamedOnce_data() {
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("taken"); // the bytes are read and discarded as the steps do; else only asked about
    QTest::addColumn<int>("pace");   // bytes a second, 0: as fast as the link reads
    QTest::newRow("raw") << false << QStringLiteral("tcp") << true << 0;
    QTest::newRow("telnet") << true << QStringLiteral("rfc2217") << true << 0;
    // Nothing is taken, so the held bytes stay full: the flood is still named, as received bytes count.
    QTest::newRow("raw, never taken") << false << QStringLiteral("tcp") << false << 0;
    // At a known pace the notice gives that pace: the bytes received, not those held after each
    // read (several reads a tick fill the held bytes, which then show about 190 kB/s).
    QTest::newRow("raw, 300 kB/s") << false << QStringLiteral("tcp") << true << 300000;
}

// Three seconds of a peer sending as fast as it can, polled as the steps poll: the link never
// holds more than its limit nor grows its buffers, throws the excess away, stays usable, and
// names the flood once.
void HostileServerTest::floodIsBoundedAndNamedOnce() {
    QFETCH(bool, telnet);
    QFETCH(QString, scheme);
    QFETCH(bool, taken);
    QFETCH(int, pace);
    Script script;
    script.telnet = telnet;
    script.flood = true;
    script.floodBytesPerSecond = pace;
    HostilePeer peer(script);
    auto link = LinkTo(peer, telnet);
    QStringList notices;
    link->SetNoticeHandler([&notices](const QString& text) { notices << text; });
    QVERIFY2(OpenAndSettle(*link), qPrintable(link->ErrorString()));
    const std::size_t capacity = link->HeldCapacity();

    std::size_t mostHeld = 0;
    int ticks = 0;
    bool failed = false;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        std::vector<std::uint8_t> frame(kFrame);
        const bool ok = !taken          ? link->BytesWaiting().has_value()
                        : ticks % 4 == 0 ? link->DiscardBuffers() && link->SendByte(0x10)
                                         : link->BytesWaiting().has_value() &&
                                               link->ReadBytes(frame.data(), kFrame).has_value();
        failed = failed || !ok;
        mostHeld = std::max(mostHeld, link->HeldBytes());
    });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 60 || failed, 10000);
    tick.stop();
    QVERIFY2(!failed, qPrintable(link->ErrorString()));
    QVERIFY(link->IsReady());
    QVERIFY(mostHeld <= TcpSerialLink::kHeldLimit);
    QCOMPARE(link->HeldCapacity(), capacity);
    QVERIFY(link->DroppedBytes() > 0);
    QVERIFY(peer.Sent() > (pace > 0 ? pace * 2 : 1000000));
    QCOMPARE(notices.size(), 1);
    const QRegularExpression notice(
        QStringLiteral("^%1://127\\.0\\.0\\.1:%2: the port delivers (\\d+) kB/s, more than a scope line can$")
            .arg(scheme)
            .arg(peer.Port()));
    const QRegularExpressionMatch said = notice.match(notices[0]);
    QVERIFY2(said.hasMatch(), qPrintable(notices[0]));
    // The rate counts the bytes received, at least 16 kB a tick here, not the few held of them
    // (at most kHeldLimit a tick, under 45 kB/s).
    QVERIFY2(said.captured(1).toInt() > 50, qPrintable(notices[0]));
    if (pace > 0)
        QVERIFY2(std::abs(said.captured(1).toInt() - pace / 1000) <= pace / 4000, qPrintable(notices[0]));
}

void HostileServerTest::closeMidFrame_data() {
    QTest::addColumn<bool>("telnet");
    QTest::newRow("raw") << false;
    QTest::newRow("telnet") << true;
}

// Half a frame and then the close: the half is never taken for a frame, and the next operation
// reports the lost connection.
void HostileServerTest::closeMidFrame() {
    QFETCH(bool, telnet);
    Script script;
    script.telnet = telnet;
    Bytes half = Frame();
    half.resize(300);
    script.onRequest = half;
    script.closeAfterRequest = true;
    HostilePeer peer(script);
    auto link = LinkTo(peer, telnet);
    QVERIFY2(OpenAndSettle(*link), qPrintable(link->ErrorString()));
    QVERIFY(link->DiscardBuffers());
    QVERIFY(link->SendByte(0x10));
    std::vector<int> counts;
    QTRY_VERIFY(([&] {
        const auto waiting = link->BytesWaiting();
        counts.push_back(waiting.value_or(-1));
        return !waiting.has_value();
    }()));
    for (const int count : counts)
        QVERIFY(count != kFrame);
    QVERIFY(!link->IsOpen());
    QVERIFY(link->ConnectionLost());
    QCOMPARE(link->ErrorString(),
             QStringLiteral("The connection to %1://127.0.0.1:%2 was lost: closed by the server")
                 .arg(telnet ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
                 .arg(peer.Port()));
    std::uint8_t buffer[kFrame];
    QVERIFY(!link->ReadBytes(buffer, kFrame).has_value());
}

// The purge that goes with a discard is answered only after the scope's answer: the answer is
// still counted and read whole.
void HostileServerTest::latePurgeAnswerKeepsTheFrame() {
    Script script;
    script.telnet = true;
    script.onRequest = Frame();
    script.purgeAnsweredAfterData = true;
    HostilePeer peer(script);
    Rfc2217Link link(QStringLiteral("127.0.0.1"), peer.Port());
    QVERIFY2(OpenAndSettle(link), qPrintable(link.ErrorString()));
    QVERIFY(link.DiscardBuffers());
    QVERIFY(link.SendByte(0x10));
    QTRY_COMPARE(link.BytesWaiting().value_or(-1), kFrame);
    QTRY_VERIFY(link.Codec().PurgesAcknowledged() >= 2);
    QCOMPARE(link.BytesWaiting().value_or(-1), kFrame);
    Bytes read(kFrame);
    QCOMPARE(link.ReadBytes(read.data(), kFrame).value_or(-1), kFrame);
    QCOMPARE(read, Frame());
}

void HostileServerTest::bytesArrivedBeforeADiscardAreThrownAway_data() {
    QTest::addColumn<bool>("telnet");
    QTest::newRow("raw") << false;
    QTest::newRow("telnet") << true;
}

// A late answer reaches the machine but nobody has asked the link about it yet when the steps
// discard: it is thrown away with what the link held, so the next answer is read alone.
void HostileServerTest::bytesArrivedBeforeADiscardAreThrownAway() {
    QFETCH(bool, telnet);
    Script script;
    script.telnet = telnet;
    script.firstAnswer = Bytes(300, 0x77);
    script.onRequest = Frame();
    HostilePeer peer(script);
    auto link = LinkTo(peer, telnet);
    QVERIFY2(OpenAndSettle(*link), qPrintable(link->ErrorString()));
    QVERIFY(link->SendByte(0x10));
    QTRY_COMPARE(peer.Sent() >= 300, true);
    QTest::qWait(200); // the late answer lies in the socket, not yet taken by the link
    QVERIFY(link->DiscardBuffers());
    QVERIFY(link->SendByte(0x11));
    QTRY_COMPARE(link->BytesWaiting().value_or(-1), kFrame);
    QTest::qWait(100);
    QCOMPARE(link->BytesWaiting().value_or(-1), kFrame);
    Bytes read(kFrame);
    QCOMPARE(link->ReadBytes(read.data(), kFrame).value_or(-1), kFrame);
    QCOMPARE(read, Frame());
}

// Bytes a terminal server still held from an earlier client arrive before it has confirmed the
// line: they are not counted. The request sent at once, before the link was ready, goes out once
// it is, and its answer is counted exactly.
void HostileServerTest::staleBytesBeforeReadyAreDroppedAndTheFirstRequestGoesOut() {
    Script script;
    script.telnet = true;
    script.greeting = Bytes(200, 0x77);
    script.onRequest = Frame();
    HostilePeer peer(script);
    Rfc2217Link link(QStringLiteral("127.0.0.1"), peer.Port());
    QVERIFY(link.OpenPort());
    QVERIFY(link.DiscardBuffers());
    QVERIFY(link.SendByte(0x00));
    QTRY_COMPARE(link.BytesWaiting().value_or(-1), kFrame);
    QCOMPARE(peer.Received(), Bytes{0x00});
    Bytes read(kFrame);
    QCOMPARE(link.ReadBytes(read.data(), kFrame).value_or(-1), kFrame);
    QCOMPARE(read, Frame());
}

// zorvel-log on a flooding raw server: it names the flood once on standard error, its memory
// stays put while the flood goes on, and SIGTERM ends it within a second with status 0.
void HostileServerTest::sigtermEndsAFloodedLoggerAtOnce() {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log");
    if (!QFile::exists(program))
        QSKIP("zorvel-log is not built");
    Script script;
    script.flood = true;
    HostilePeer peer(script);
    QProcess log;
    log.start(program, {QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:%1").arg(peer.Port()),
                        QStringLiteral("--seconds"), QStringLiteral("60")});
    QVERIFY(log.waitForStarted(5000));
    QString err;
    const auto errText = [&] { return err += QString::fromUtf8(log.readAllStandardError()); };
    QTRY_VERIFY_WITH_TIMEOUT(errText().contains(QStringLiteral("more than a scope line can")), 10000);

    const auto residentKb = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(log.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
        return rss.match(QString::fromLatin1(status.readAll())).captured(1).toInt();
    };
    const int before = residentKb();
    const qint64 sentBefore = peer.Sent();
    QElapsedTimer flooded;
    flooded.start();
    // The logger reads a bounded amount a tick, so the flood goes on at the pace it reads.
    QTRY_VERIFY_WITH_TIMEOUT(flooded.elapsed() > 2000 && peer.Sent() > sentBefore + 32768, 20000);
    const int after = residentKb();
    QVERIFY2(after - before < 5 * 1024, qPrintable(QStringLiteral("%1 kB, then %2 kB").arg(before).arg(after)));

    log.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(log.state() == QProcess::NotRunning, 1000);
    QCOMPARE(log.exitStatus(), QProcess::NormalExit);
    QCOMPARE(log.exitCode(), 0);
    errText();
    QCOMPARE(err.count(QStringLiteral("more than a scope line can")), 1);
}

QTEST_GUILESS_MAIN(HostileServerTest)
#include "tst_HostileServer.moc"
