// SPDX-License-Identifier: GPL-3.0-or-later
// The one command-line parser of zorvel-panel and zorvel-log: what each accepts, ignores and
// refuses, in the words it refuses with.
#include "panel/ProgramOptions.h"

#include <QtTest>

// Registers the Program enum with Qt's meta-type system, so QTest::addColumn<Program> and QFETCH
// can carry it in the data rows below.
Q_DECLARE_METATYPE(Program)

class TestProgramOptions : public QObject {
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void portPaths_data();
    void portPaths();
    void panelIgnoresWhatItDoesNotKnow();
    void switchesAndSources();
};

// Each row gives the program, the arguments after the program name and the whole error text. The
// comparison is exact, so any change of wording in the parser must be matched here. Both programs
// refuse bad port paths and clashing options, but only the logger refuses an unknown switch; the
// panel collects it instead.
void TestProgramOptions::refusals_data() {
    QTest::addColumn<Program>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    const Program log = Program::Log;
    const Program panel = Program::Panel;
    QTest::newRow("port out of range") << log << QStringList{"--port", "tcp://127.0.0.1:99999"}
                                       << "--port tcp://127.0.0.1:99999: the port must be 1..65535, not 99999";
    // The --port=value form is reported as "--port value", just as the split form is.
    QTest::newRow("port zero") << panel << QStringList{"--port=rfc2217://bench:0"}
                               << "--port rfc2217://bench:0: the port must be 1..65535, not 0";
    QTest::newRow("no port") << log << QStringList{"--port", "tcp://127.0.0.1"}
                             << "--port tcp://127.0.0.1: tcp://HOST:PORT expected";
    QTest::newRow("open bracket") << log << QStringList{"--port", "tcp://[::1"}
                                  << "--port tcp://[::1: tcp://HOST:PORT expected";
    // An IPv6 address without brackets gets the usual message plus a hint about the brackets.
    QTest::newRow("bare IPv6") << panel << QStringList{"--port", "tcp://::1:1"}
                               << "--port tcp://::1:1: tcp://HOST:PORT expected (an IPv6 address goes in brackets: [::1]:PORT)";
    // An argument that is itself a switch is not taken as the missing file name, so --csv is
    // refused even though another argument follows it.
    QTest::newRow("missing value") << log << QStringList{"--csv", "--quiet"}
                                   << "--csv needs a file name, or - for standard output";
    QTest::newRow("missing log file") << panel << QStringList{"--log"} << "--log needs a file name, or - for standard output";
    QTest::newRow("same file twice") << log << QStringList{"--csv", "y.csv", "--frames", "y.csv"}
                                     << "--csv and --frames name the same file";
    QTest::newRow("two sources") << panel << QStringList{"--demo", "--port", "/dev/ttyUSB0"}
                                 << "--demo and --port each choose the scopes; give one of them";
    QTest::newRow("unknown to the logger") << log << QStringList{"--prot", "/dev/ttyUSB0"} << "unknown argument \"--prot\"";
}

void TestProgramOptions::refusals() {
    QFETCH(Program, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // The parser reads an argv-style list and skips its first entry as the program's name, as the
    // ignored list in panelIgnoresWhatItDoesNotKnow shows. Prepending a name lets the rows list
    // only the real arguments.
    arguments.prepend(QStringLiteral("program"));
    QCOMPARE(ParseProgramOptions(arguments, program).error, error);
}

void TestProgramOptions::portPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("device") << "/dev/ttyUSB0" << true;
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0" << true;
    QTest::newRow("raw tcp") << "tcp://bench-board:3333" << true;
    QTest::newRow("rfc2217 ipv4") << "rfc2217://127.0.0.1:65535" << true;
    QTest::newRow("ipv6 in brackets") << "tcp://[::1]:1" << true;
    QTest::newRow("port 65536") << "tcp://bench:65536" << false;
    QTest::newRow("letters for port") << "tcp://bench:http" << false;
    QTest::newRow("empty host") << "tcp://:3333" << false;
    QTest::newRow("trailing path") << "tcp://bench:3333/x" << false;
}

void TestProgramOptions::portPaths() {
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    // A path counts as accepted when PortPathFault returns no fault.
    QCOMPARE(!PortPathFault(path).has_value(), accepted);
}

// The panel keeps going where the logger would refuse. Unknown switches, the values that follow
// them, and "/com2" in lower case all land in ignored, in the order given. "--screenshot=x.png"
// and "--log -" are understood and so do not land there.
void TestProgramOptions::panelIgnoresWhatItDoesNotKnow() {
    const ProgramOptions options = ParseProgramOptions(
        {"zorvel-panel", "--prot", "/dev/ttyUSB0", "/com2", "--seconds", "5", "--screenshot=x.png", "--log", "-"},
        Program::Panel);
    QCOMPARE(options.error, QString());
    QCOMPARE(options.ignored, (QStringList{"--prot", "/dev/ttyUSB0", "/com2", "--seconds", "5"}));
    // "/com2" was ignored, so portNumber keeps the value 1.
    QCOMPARE(options.portNumber, 1);
    QCOMPARE(options.logPath, QStringLiteral("-"));
}

// Of two /COMn switches the last one wins: /COM3 then /COM2 gives 2. A /COMn switch given together
// with --port is no conflict; both values are kept.
void TestProgramOptions::switchesAndSources() {
    const ProgramOptions last = ParseProgramOptions({"zorvel-log", "/COM3", "/COM2"}, Program::Log);
    QCOMPARE(last.portNumber, 2);
    const ProgramOptions port = ParseProgramOptions({"zorvel-log", "/COM4", "--port=tcp://[::1]:3333"}, Program::Log);
    QCOMPARE(port.error, QString());
    QCOMPARE(port.portPath, QStringLiteral("tcp://[::1]:3333"));
    QCOMPARE(port.portNumber, 4);
}

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_ProgramOptions.moc"
