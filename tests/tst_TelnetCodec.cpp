// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet side of an RFC 2217 port: what counts as data, what is answered, and how.

#include "device/TelnetCodec.h"

#include <QTest>

#include <vector>

using namespace Telnet;
using Bytes = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(Bytes)

namespace {

struct Decoded {
    Bytes data;
    Bytes reply;
};

// A codec that has sent its opening, as every session starts.
Decoded DecodeAfterOpening(const Bytes& input, TelnetCodec* codec = nullptr) {
    TelnetCodec own;
    TelnetCodec& used = codec != nullptr ? *codec : own;
    (void)used.Opening();
    Decoded out;
    used.Decode(input, out.data, out.reply);
    return out;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

} // namespace

class TelnetCodecTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void splitAnywhereGivesTheSameData();
    void serverAnswersAreRecorded();
    void comPortTakenOnceSendsTheLineOnce();
    void longSubnegotiationIsDropped();
    void endlessSubnegotiationHoldsNoMoreThanTheCap();
    void refusalOfTheComPortOption_data();
    void refusalOfTheComPortOption();
    void signatureIsAnsweredAFewTimesOnly();
    void outgoingBytes();
};

void TelnetCodecTest::decode_data() {
    QTest::addColumn<Bytes>("input");
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<Bytes>("reply");

    // Frame bytes that a terminal might take for something else pass as they are.
    QTest::newRow("plain bytes") << Bytes{0x00, 0x0D, 0x00, 0x11, 0x13, 0x0A, 0xFE} << Bytes{0x00, 0x0D, 0x00, 0x11, 0x13, 0x0A, 0xFE}
                                 << Bytes{};
    QTest::newRow("escaped 0xFF") << Bytes{0x01, Iac, Iac, 0x02} << Bytes{0x01, 0xFF, 0x02} << Bytes{};
    QTest::newRow("two escaped 0xFF") << Bytes{Iac, Iac, Iac, Iac} << Bytes{0xFF, 0xFF} << Bytes{};
    QTest::newRow("lone IAC at the end is not data yet") << Bytes{0x41, Iac} << Bytes{0x41} << Bytes{};
    QTest::newRow("NOP, go-ahead and data mark are dropped")
        << Bytes{0x41, Iac, 241, 0x42, Iac, 249, Iac, 242, 0x43} << Bytes{0x41, 0x42, 0x43} << Bytes{};
    // ser2net's greeting: answers to what we asked need no answer; echo is declined once.
    QTest::newRow("server greeting") << Bytes{Iac, Will, OptionSuppressGoAhead, Iac, Do, OptionSuppressGoAhead, Iac, Will,
                                              OptionEcho, Iac, Dont, OptionEcho, Iac, Do, OptionBinary, Iac, Will, OptionBinary}
                                     << Bytes{} << Bytes{Iac, Dont, OptionEcho};
    QTest::newRow("unknown option asked of us") << Bytes{Iac, Do, 24, 0x55} << Bytes{0x55} << Bytes{Iac, Wont, 24};
    QTest::newRow("unknown option asked twice is refused once")
        << Bytes{Iac, Do, 24, Iac, Do, 24} << Bytes{} << Bytes{Iac, Wont, 24};
    QTest::newRow("server stops binary it had") << Bytes{Iac, Will, OptionBinary, Iac, Wont, OptionBinary} << Bytes{}
                                                << Bytes{Iac, Dont, OptionBinary};
    QTest::newRow("modem state notification") << Bytes{0x10, Iac, Sb, OptionComPort, 107, 0x30, Iac, Se, 0x11}
                                              << Bytes{0x10, 0x11} << Bytes{};
    QTest::newRow("0xFF inside a subnegotiation") << Bytes{Iac, Sb, OptionComPort, 106, Iac, Iac, Iac, Se, 0x20}
                                                  << Bytes{0x20} << Bytes{};
    QTest::newRow("subnegotiation cut short by a command")
        << Bytes{Iac, Sb, OptionComPort, 107, 0x30, Iac, Do, 24, 0x21} << Bytes{0x21} << Bytes{Iac, Wont, 24};
    QTest::newRow("stray SE") << Bytes{0x01, Iac, Se, 0x02} << Bytes{0x01, 0x02} << Bytes{};
    const Bytes signatureReply{Iac, Sb, OptionComPort, ComPort::Signature, 'z', 'o', 'r', 'v', 'e', 'l', '-', 'p',
                               'a', 'n', 'e', 'l', Iac, Se};
    QTest::newRow("signature asked") << Bytes{Iac, Sb, OptionComPort, 100, Iac, Se} << Bytes{} << signatureReply;
    QTest::newRow("signature told") << Bytes{Iac, Sb, OptionComPort, 100, 's', 'e', 'r', Iac, Se} << Bytes{} << Bytes{};
}

void TelnetCodecTest::decode() {
    QFETCH(Bytes, input);
    QFETCH(Bytes, data);
    QFETCH(Bytes, reply);
    const Decoded out = DecodeAfterOpening(input);
    QCOMPARE(out.data, data);
    QCOMPARE(out.reply, reply);
}

// A stream cut into chunks at any place, or byte by byte, yields the same data bytes: a count of
// waiting bytes never includes half a telnet sequence.
void TelnetCodecTest::splitAnywhereGivesTheSameData() {
    const Bytes stream{0x10, Iac, Iac, 0x0D, 0x00, Iac, Sb, OptionComPort, 101, 0, 0, 0xE1, 0, Iac, Se, Iac, Iac,
                       Iac, Iac, 0x11, Iac, 241, Iac, Will, OptionBinary, 0x7F, Iac, Iac};
    const Bytes expected{0x10, 0xFF, 0x0D, 0x00, 0xFF, 0xFF, 0x11, 0x7F, 0xFF};
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        TelnetCodec codec;
        (void)codec.Opening();
        Bytes data;
        Bytes reply;
        codec.Decode(std::span(stream.data(), cut), data, reply);
        codec.Decode(std::span(stream.data() + cut, stream.size() - cut), data, reply);
        QVERIFY2(data == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QCOMPARE(codec.ServerBaudRate().value_or(0), 57600u);
    }
    TelnetCodec codec;
    (void)codec.Opening();
    Bytes data;
    Bytes reply;
    for (const std::uint8_t byte : stream)
        codec.Decode(std::span(&byte, 1), data, reply);
    QCOMPARE(data, expected);
}

void TelnetCodecTest::serverAnswersAreRecorded() {
    TelnetCodec codec;
    const Bytes answers{Iac, Sb, OptionComPort, 101, 0, 0, 0xE1, 0, Iac, Se, // baud 57600
                        Iac, Sb, OptionComPort, 102, 8, Iac, Se,             // 8 data bits
                        Iac, Sb, OptionComPort, 103, 1, Iac, Se,             // no parity
                        Iac, Sb, OptionComPort, 104, 1, Iac, Se,             // one stop bit
                        Iac, Sb, OptionComPort, 105, 11, Iac, Se,            // RTS on
                        Iac, Sb, OptionComPort, 112, 3, Iac, Se,             // purged
                        Iac, Sb, OptionComPort, 108, Iac, Se};               // flow suspended
    DecodeAfterOpening(answers, &codec);
    QCOMPARE(codec.ServerBaudRate().value_or(0), 57600u);
    QCOMPARE(codec.ServerDataSize().value_or(0), std::uint8_t{8});
    QCOMPARE(codec.ServerParity().value_or(0), ComPort::ParityNone);
    QCOMPARE(codec.ServerStopSize().value_or(0), ComPort::StopSizeOne);
    QCOMPARE(codec.ServerControl().value_or(0), ComPort::ControlRtsOn);
    QCOMPARE(codec.PurgesAcknowledged(), 1);
    QVERIFY(codec.ServerSuspendedFlow());
    // A baud rate whose bytes include 0xFF arrives escaped.
    TelnetCodec odd;
    DecodeAfterOpening(Bytes{Iac, Sb, OptionComPort, 101, 0, 0, Iac, Iac, 0, Iac, Se}, &odd);
    QCOMPARE(odd.ServerBaudRate().value_or(0), 0xFF00u);
}

// The line is set when the server takes the option, and only then: a second DO changes nothing.
void TelnetCodecTest::comPortTakenOnceSendsTheLineOnce() {
    TelnetCodec codec;
    const Bytes opening = codec.Opening();
    QVERIFY(Contains(opening, {Iac, Will, OptionComPort}));
    QVERIFY(Contains(opening, {Iac, Will, OptionBinary}));
    QVERIFY(Contains(opening, {Iac, Do, OptionBinary}));
    QVERIFY(!Contains(opening, {Iac, Sb}));

    Bytes data;
    Bytes reply;
    codec.Decode(Bytes{Iac, Do, OptionComPort}, data, reply);
    QVERIFY(codec.ServerTookComPort());
    const Bytes lineSettings[] = {
        {Iac, Sb, OptionComPort, ComPort::SetBaudRate, 0x00, 0x00, 0xE1, 0x00, Iac, Se},
        {Iac, Sb, OptionComPort, ComPort::SetDataSize, 8, Iac, Se},
        {Iac, Sb, OptionComPort, ComPort::SetParity, ComPort::ParityNone, Iac, Se},
        {Iac, Sb, OptionComPort, ComPort::SetStopSize, ComPort::StopSizeOne, Iac, Se},
        {Iac, Sb, OptionComPort, ComPort::SetControl, ComPort::ControlNoFlowControl, Iac, Se},
        {Iac, Sb, OptionComPort, ComPort::SetControl, ComPort::ControlInboundNoFlowControl, Iac, Se},
    };
    for (const Bytes& setting : lineSettings)
        QVERIFY(Contains(reply, setting));
    QVERIFY(!Contains(reply, {Iac, Will, OptionComPort})); // it answered our offer

    reply.clear();
    codec.Decode(Bytes{Iac, Do, OptionComPort}, data, reply);
    QVERIFY(reply.empty());
    QVERIFY(data.empty());

    TelnetCodec refused;
    (void)refused.Opening();
    reply.clear();
    refused.Decode(Bytes{Iac, Dont, OptionComPort}, data, reply);
    QVERIFY(refused.ServerRefusedComPort());
    QVERIFY(!refused.ServerTookComPort());
    QVERIFY(reply.empty());
}

// A subnegotiation longer than the cap is read to its end and dropped whole: a baud rate
// hidden in one is not taken, and data after it still counts.
void TelnetCodecTest::longSubnegotiationIsDropped() {
    TelnetCodec codec;
    Bytes input{Iac, Sb, OptionComPort, 101, 0, 0, 0xE1, 0};
    input.insert(input.end(), 100000, 'x');
    input.insert(input.end(), {Iac, Se, 0x42});
    const Decoded out = DecodeAfterOpening(input, &codec);
    QCOMPARE(out.data, Bytes{0x42});
    QVERIFY(!codec.ServerBaudRate().has_value());
    QCOMPARE(codec.OverlongSubnegotiations(), 1);
    // One of exactly the cap's length is still taken.
    TelnetCodec full;
    Bytes longest{Iac, Sb, OptionComPort, 101};
    longest.insert(longest.end(), TelnetCodec::kMaxSubnegotiation - 2, 0x01);
    longest.insert(longest.end(), {Iac, Se});
    DecodeAfterOpening(longest, &full);
    QCOMPARE(full.OverlongSubnegotiations(), 0);
}

// A server that opens a subnegotiation and never ends it: a mebibyte later, fed in pieces as the
// link reads them, the codec holds no more than its cap and has taken no byte as data.
void TelnetCodecTest::endlessSubnegotiationHoldsNoMoreThanTheCap() {
    TelnetCodec codec;
    (void)codec.Opening();
    Bytes data;
    Bytes reply;
    codec.Decode(Bytes{Iac, Sb, OptionComPort, 107}, data, reply);
    const Bytes piece(4096, 0x5A);
    for (int i = 0; i < 256; ++i)
        codec.Decode(piece, data, reply);
    QVERIFY2(codec.HeldBytes() <= TelnetCodec::kMaxSubnegotiation, qPrintable(QString::number(codec.HeldBytes())));
    QVERIFY(data.empty());
    QVERIFY(reply.empty());
}

void TelnetCodecTest::refusalOfTheComPortOption_data() {
    QTest::addColumn<Bytes>("input");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("taken");
    QTest::newRow("DONT") << Bytes{Iac, Dont, OptionComPort} << true << false;
    QTest::newRow("WONT before taking it") << Bytes{Iac, Wont, OptionComPort} << true << false;
    QTest::newRow("DO") << Bytes{Iac, Do, OptionComPort} << false << true;
    // The server offers to perform the option itself; our DONT is acknowledged with its WONT.
    QTest::newRow("WONT answering our DONT") << Bytes{Iac, Will, OptionComPort, Iac, Wont, OptionComPort, Iac, Do,
                                                      OptionComPort}
                                             << false << true;
    QTest::newRow("DONT after DO") << Bytes{Iac, Do, OptionComPort, Iac, Dont, OptionComPort} << true << true;
}

void TelnetCodecTest::refusalOfTheComPortOption() {
    QFETCH(Bytes, input);
    QFETCH(bool, refused);
    QFETCH(bool, taken);
    TelnetCodec codec;
    DecodeAfterOpening(input, &codec);
    QCOMPARE(codec.ServerRefusedComPort(), refused);
    QCOMPARE(codec.ServerTookComPort(), taken);
}

// Asked again and again for its signature, the codec answers a few times, then no more.
void TelnetCodecTest::signatureIsAnsweredAFewTimesOnly() {
    Bytes input;
    for (int i = 0; i < 50; ++i)
        input.insert(input.end(), {Iac, Sb, OptionComPort, 100, Iac, Se});
    const Decoded out = DecodeAfterOpening(input);
    const Decoded one = DecodeAfterOpening(Bytes{Iac, Sb, OptionComPort, 100, Iac, Se});
    QCOMPARE(out.reply.size(), one.reply.size() * TelnetCodec::kMaxSignatureAnswers);
}

void TelnetCodecTest::outgoingBytes() {
    Bytes out;
    TelnetCodec::AppendData(0x10, out);
    TelnetCodec::AppendData(0xFF, out);
    TelnetCodec::AppendData(0x00, out);
    QCOMPARE(out, (Bytes{0x10, 0xFF, 0xFF, 0x00}));
    const std::uint8_t value[] = {0x00, 0xFF};
    QCOMPARE(TelnetCodec::ComPortCommand(ComPort::PurgeData, value),
             (Bytes{Iac, Sb, OptionComPort, ComPort::PurgeData, 0x00, 0xFF, 0xFF, Iac, Se}));
}

QTEST_GUILESS_MAIN(TelnetCodecTest)
#include "tst_TelnetCodec.moc"
