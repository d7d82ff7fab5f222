// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/QtSerialPortLink.h"
#include "testing/PtyPair.h"

#include <QTest>

namespace {
// Folds a failed count into -1, so a compare tells a failure apart from an empty buffer, which
// gives 0.
int Waiting(QtSerialPortLink& link) { return link.BytesWaiting().value_or(-1); }

// Picks which termios word a data row reads; the row stores it as an int and FieldOf turns it back
// into a termios value.
enum class ModeField { Input, Output, Control, Local, InSpeed, OutSpeed };

// Returns one flag word or, for the two speeds, the speed_t from cfgetispeed or cfgetospeed cast
// to tcflag_t, so every row is masked and compared the same way.
tcflag_t FieldOf(const termios& modes, ModeField field) {
    switch (field) {
    case ModeField::Input: return modes.c_iflag;
    case ModeField::Output: return modes.c_oflag;
    case ModeField::Control: return modes.c_cflag;
    case ModeField::Local: return modes.c_lflag;
    case ModeField::InSpeed: return static_cast<tcflag_t>(cfgetispeed(&modes));
    case ModeField::OutSpeed: return static_cast<tcflag_t>(cfgetospeed(&modes));
    }
    // Reached only by a value outside the six enumerators, which yields 0.
    return 0;
}
} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlBytesPassBothWays();
    void discardThrowsAwayHalfAFrame();
    void moreThanAFrameIsCountedNotRead();
    void missingDeviceStaysClosed();
    void operationsOnClosedPortFail();
    void vanishedDeviceIsReportedLost();
    void lineSettingsOfAFreshTerminal_data();
    void lineSettingsOfAFreshTerminal();

private:
    // Rebuilt by init before every test function and released by cleanup, so no test sees bytes or
    // settings left by another.
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<QtSerialPortLink> m_link;
};

// Each test starts with a fresh pseudo-terminal and a link already open on its path with DTR and
// RTS raised; a failure here fails the current test.
void TestSerialPort::init() {
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->Ok());
    const QString path = m_pty->Path();
    // The lambda ignores the name it is given and always answers with the pty's path.
    m_link = std::make_unique<QtSerialPortLink>([path](const QString&) { return path; });
    QVERIFY2(m_link->OpenPort(), qPrintable(m_link->ErrorString()));
    QVERIFY(m_link->RaiseDtr());
    QVERIFY(m_link->RaiseRts());
}

// The link goes first, so it closes its descriptor while the pseudo-terminal it opened still
// exists.
void TestSerialPort::cleanup() {
    m_link.reset();
    m_pty.reset();
}

// 0x00 is a request and a common sample value; 0x11 and 0x13 must not act as XON/XOFF.
void TestSerialPort::controlBytesPassBothWays() {
    const std::vector<std::uint8_t> special = {0x00, 0x11, 0x13, 0x0D, 0x0A, 0xFF, 0x7F, 0x03};
    for (const auto byte : special)
        QVERIFY(m_link->SendByte(byte));
    // Reads until at least as many bytes as were sent have come; any extra byte would then fail
    // the exact compare below.
    std::vector<std::uint8_t> received;
    QTRY_VERIFY_WITH_TIMEOUT((
        [&] {
            const auto more = m_pty->ReadAvailable();
            received.insert(received.end(), more.begin(), more.end());
            return received.size() >= special.size();
        }()), 2000);
    QCOMPARE(received, special);

    // The other direction: the count must reach exactly the eight bytes written before the read,
    // and drop to 0 after it.
    m_pty->Write(special);
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(*m_link), static_cast<int>(special.size()), 2000);
    std::vector<std::uint8_t> read(special.size());
    QCOMPARE(m_link->ReadBytes(read.data(), static_cast<int>(read.size())).value_or(-1),
             static_cast<int>(special.size()));
    QCOMPARE(read, special);
    QCOMPARE(Waiting(*m_link), 0);
}

void TestSerialPort::discardThrowsAwayHalfAFrame() {
    // 272 bytes is half of a 544-byte frame; the count must reach it before the discard, or the
    // discard could run before the bytes have arrived.
    m_pty->Write(std::vector<std::uint8_t>(272, 0x55));
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(*m_link), 272, 2000);
    QVERIFY(m_link->DiscardBuffers());
    QCOMPARE(Waiting(*m_link), 0);
    // Only this one byte, written after the discard, may be counted and read.
    m_pty->Write({0x42});
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(*m_link), 1, 2000);
    std::uint8_t byte = 0;
    QCOMPARE(m_link->ReadBytes(&byte, 1).value_or(-1), 1);
    QCOMPARE(byte, std::uint8_t{0x42});
}

void TestSerialPort::moreThanAFrameIsCountedNotRead() {
    // 545 is one byte more than a 544-byte frame; the whole amount is counted although nothing
    // reads it.
    m_pty->Write(std::vector<std::uint8_t>(545, 0x80));
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(*m_link), 545, 2000);
    QCOMPARE(Waiting(*m_link), 545); // asking again reads nothing
}

void TestSerialPort::missingDeviceStaysClosed() {
    QtSerialPortLink link([](const QString&) { return QStringLiteral("/nonexistent/ttyZ9"); });
    QVERIFY(!link.OpenPort());
    QVERIFY(!link.IsOpen());
    QVERIFY(!link.ErrorString().isEmpty());
}

void TestSerialPort::operationsOnClosedPortFail() {
    // After ClosePort each operation fails and leaves an error text; BytesWaiting gives no value
    // rather than 0.
    m_link->ClosePort();
    QVERIFY(!m_link->IsOpen());
    QVERIFY(!m_link->DiscardBuffers());
    QVERIFY(!m_link->SendByte(0x10));
    QVERIFY(!m_link->BytesWaiting().has_value());
    QVERIFY(!m_link->ErrorString().isEmpty());
}

// The other end going away (an unplugged adapter) fails the next operations instead of hanging.
void TestSerialPort::vanishedDeviceIsReportedLost() {
    m_pty->CloseMaster();
    bool failed = false;
    // The loss may not show at once, so either operation is tried up to 20 times, 10 ms apart,
    // until one fails.
    for (int attempt = 0; attempt < 20 && !failed; ++attempt) {
        failed = !m_link->BytesWaiting().has_value() || !m_link->SendByte(0x10);
        if (!failed)
            QTest::qWait(10);
    }
    QVERIFY(failed);
    QVERIFY(!m_link->ErrorString().isEmpty());
    // After the failure the link reports the device lost and counts itself closed.
    QVERIFY(m_link->DeviceLost());
    QVERIFY(!m_link->IsOpen());
}

void TestSerialPort::lineSettingsOfAFreshTerminal_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<qulonglong>("mask");
    QTest::addColumn<qulonglong>("expected");
    // Each row names one termios field, a mask of the bits it checks and the value those bits must
    // have; the speed rows use an all-ones mask so the whole speed is compared.
    const auto row = [](const char* name, ModeField field, tcflag_t mask, tcflag_t expected) {
        QTest::newRow(name) << int(field) << qulonglong(mask) << qulonglong(expected);
    };
    row("57600 baud in", ModeField::InSpeed, ~tcflag_t{0}, B57600);
    row("57600 baud out", ModeField::OutSpeed, ~tcflag_t{0}, B57600);
    row("8 data bits", ModeField::Control, CSIZE, CS8);
    row("no parity", ModeField::Control, PARENB, 0);
    row("one stop bit", ModeField::Control, CSTOPB, 0);
    row("receiver on", ModeField::Control, CREAD, CREAD);
    row("no hardware flow control", ModeField::Control, CRTSCTS, 0);
    row("no XON/XOFF on output", ModeField::Input, IXON, 0);
    row("no XON/XOFF on input", ModeField::Input, IXOFF, 0);
    row("no restart on any byte", ModeField::Input, IXANY, 0);
    row("CR not turned into NL", ModeField::Input, ICRNL, 0);
    row("NL not turned into CR", ModeField::Input, INLCR, 0);
    row("CR not dropped", ModeField::Input, IGNCR, 0);
    row("eighth bit not stripped", ModeField::Input, ISTRIP, 0);
    row("parity errors not marked", ModeField::Input, PARMRK, 0);
    row("no input parity check", ModeField::Input, INPCK, 0);
    row("break is no signal", ModeField::Input, BRKINT, 0);
    row("output not processed", ModeField::Output, OPOST, 0);
    row("not canonical", ModeField::Local, ICANON, 0);
    row("no echo", ModeField::Local, ECHO, 0);
    row("no echo of NL", ModeField::Local, ECHONL, 0);
    row("no signal characters", ModeField::Local, ISIG, 0);
    row("no extended input processing", ModeField::Local, IEXTEN, 0);
}

// A terminal that nobody set up before: the link alone must put the line into raw 57600 8N1.
void TestSerialPort::lineSettingsOfAFreshTerminal() {
    QFETCH(int, field);
    QFETCH(qulonglong, mask);
    QFETCH(qulonglong, expected);

    PtyPair fresh(false);
    QVERIFY(fresh.Ok());
    // Masks the chosen field so only the bits the row names count: for 8 data bits, CSIZE keeps
    // the size bits, which must equal CS8.
    const auto fieldOf = [&](const termios& modes) { return qulonglong(FieldOf(modes, ModeField(field))) & mask; };
    const QString path = fresh.Path();
    QtSerialPortLink link([path](const QString&) { return path; });
    QVERIFY2(link.OpenPort(), qPrintable(link.ErrorString()));
    // The modes are read from the pty right after OpenPort, with no other setup in between.
    QCOMPARE(fieldOf(fresh.Modes()), expected);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_SerialPort.moc"
