// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PanelState.h"
#include "device/PortLink.h"
#include "device/PortNaming.h"
#include "device/QtSerialPortLink.h"
#include "panel/StartUp.h"
#include "panel/UserPrompts.h"

#include <QTest>
#include <pty.h>
#include <unistd.h>

namespace {
// One captured ShowError call, kept so a test can check the caption, text and detail separately.
struct RecordedError {
    QString caption, text, detail;
};

// A UserPrompts that shows nothing: each ShowError call is appended to errors in call order, so a
// test can count and inspect every error the start-up raised.
class ScriptedPrompts final : public UserPrompts {
public:
    void ShowError(const QString& caption, const QString& text, const QString& detail) override {
        errors.push_back({caption, text, detail});
    }
    std::vector<RecordedError> errors;
};
} // namespace

class TestStartUp : public QObject {
    Q_OBJECT
private slots:
    void portSwitches_data();
    void portSwitches();
    void portOption_data();
    void portOption();
    void devicePaths();
    void missingPortReportsItsNumber();
    void networkPortFailureIsDiagnosed();
    void pseudoTerminalStartsPolling();
};

// Each row gives the arguments after argument 0 and the port number PortNumberFromArguments must
// return. Only upper-case /COM switches are accepted here: /com2, /COM5 and a bare COM2 leave the
// default 1. The last accepted switch wins over earlier ones and is unaffected by other options
// around it.
void TestStartUp::portSwitches_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    QTest::newRow("no arguments") << QStringList{} << 1;
    QTest::newRow("last switch wins") << QStringList{"/COM3", "/COM2"} << 2;
    QTest::newRow("switch then junk") << QStringList{"/COM2", "--whatever"} << 2;
    QTest::newRow("lower case") << QStringList{"/com2"} << 1;
    QTest::newRow("COM5") << QStringList{"/COM5"} << 1;
    QTest::newRow("bare name") << QStringList{"COM2"} << 1;
    QTest::newRow("with demo option") << QStringList{"--demo", "/COM4"} << 4;
}

void TestStartUp::portSwitches() {
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    // Argument 0 is the program's path and is never examined, even when it looks like a switch.
    arguments.prepend(QStringLiteral("/COM3"));
    QCOMPARE(PortNumberFromArguments(arguments), port);
}

// Rows expect the value of the last --port, taken from the next argument or from after an equals
// sign. A missing value, a following option, an empty value after the equals sign or a different
// letter case all yield no path.
void TestStartUp::portOption_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path"); // empty: no --port
    QTest::newRow("absent") << QStringList{"/COM2"} << "";
    QTest::newRow("device") << QStringList{"--port", "/dev/ttyUSB1"} << "/dev/ttyUSB1";
    QTest::newRow("with equals sign") << QStringList{"--port=tcp://10.0.0.5:3333"} << "tcp://10.0.0.5:3333";
    QTest::newRow("last one wins") << QStringList{"--port", "/dev/ttyUSB1", "/COM3", "--port", "rfc2217://b:1"}
                                   << "rfc2217://b:1";
    QTest::newRow("no value at the end") << QStringList{"--port"} << "";
    QTest::newRow("next option is no value") << QStringList{"--port", "--demo"} << "";
    QTest::newRow("empty after equals sign") << QStringList{"--port="} << "";
    QTest::newRow("other case") << QStringList{"--PORT", "/dev/ttyUSB1"} << "";
}

void TestStartUp::portOption() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    arguments.prepend(QStringLiteral("--port")); // argument 0 is the program's path
    // value_or turns an absent option into an empty string, so the rows can write "no --port" as
    // "".
    QCOMPARE(PortOptionFromArguments(arguments).value_or(QString()), path);
}

// The lambda none stands for an environment with no variables. The lambda com3 sets ZORVEL_COM3 to
// a device and sets ZORVEL_COM2 to an empty string. Without an override, port n maps to
// /dev/ttyS(n-1); for example, 4 gives /dev/ttyS3. A non-empty ZORVEL_COMn value replaces that
// path.
void TestStartUp::devicePaths() {
    const auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    const auto com3 = [](const QString& key) -> std::optional<QString> {
        if (key == QLatin1String("ZORVEL_COM3"))
            return QStringLiteral("/dev/ttyUSB0");
        if (key == QLatin1String("ZORVEL_COM2"))
            return QString();
        return std::nullopt;
    };
    QCOMPARE(DevicePathForPort(1, none), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(DevicePathForPort(4, none), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(DevicePathForPort(3, com3), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(DevicePathForPort(2, com3), QStringLiteral("/dev/ttyS1")); // empty means unset
}

void TestStartUp::missingPortReportsItsNumber() {
    // Port 2 is pointed at a path that cannot exist so that opening it fails. The variable is
    // unset right after RunStartUp, so later tests see no override.
    qputenv("ZORVEL_COM2", "/nonexistent/zorvel-port");
    QtSerialPortLink port;
    ScriptedPrompts prompts;
    PanelState state;
    state.PendingCommand = 0x22; // the start sets every field afresh
    const bool timerOn = RunStartUp(state, port, {"zorvel-panel", "/COM2"}, prompts, "zorvel-panel");
    qunsetenv("ZORVEL_COM2");

    // A false result means no polling timer. The port stays closed but keeps the name COM2.
    // Exactly one error is raised, and its detail names the device path. PendingCommand is reset
    // to -1 and no slot is present.
    QVERIFY(!timerOn);
    QVERIFY(!port.IsOpen());
    QCOMPARE(port.Port(), QStringLiteral("COM2"));
    QCOMPARE(prompts.errors.size(), std::size_t{1});
    QCOMPARE(prompts.errors[0].caption, QStringLiteral("Error"));
    QCOMPARE(prompts.errors[0].text, QStringLiteral("Nelze otevřít komunikační zásuvku COM2 !"));
    QVERIFY2(prompts.errors[0].detail.contains("/nonexistent/zorvel-port"), qPrintable(prompts.errors[0].detail));
    QCOMPARE(state.PendingCommand, -1);
    for (const auto& slot : state.Slots)
        QVERIFY(!slot.IsPresent());
}

// The box text stays the program's own; the detail has the system's reason and the advice.
void TestStartUp::networkPortFailureIsDiagnosed() {
    // The resolver maps every port name to TCP port 1 on the local host, and the test expects
    // opening that address to fail.
    PortLink port([](const QString&) { return QStringLiteral("tcp://127.0.0.1:1"); });
    ScriptedPrompts prompts;
    PanelState state;
    QVERIFY(!RunStartUp(state, port, {"zorvel-panel", "/COM3"}, prompts, "zorvel-panel"));
    QCOMPARE(prompts.errors.size(), std::size_t{1});
    QCOMPARE(prompts.errors[0].text, QStringLiteral("Nelze otevřít komunikační zásuvku COM3 !"));
    // The detail must begin with the address followed by ": " and must mention ser2net, while the
    // text checked above still names COM3 rather than the address.
    QVERIFY2(prompts.errors[0].detail.startsWith(QStringLiteral("tcp://127.0.0.1:1: ")), qPrintable(prompts.errors[0].detail));
    QVERIFY(prompts.errors[0].detail.contains(QStringLiteral("ser2net")));
}

void TestStartUp::pseudoTerminalStartsPolling() {
    int master = -1, slave = -1;
    char name[256] = {};
    // openpty yields a connected master and slave pair and writes the slave's device path into
    // name. Passing that path through ZORVEL_COM1 lets the default port 1, chosen when no /COM
    // switch is given, open it.
    QVERIFY(openpty(&master, &slave, name, nullptr, nullptr) == 0);
    qputenv("ZORVEL_COM1", name);
    QtSerialPortLink port;
    ScriptedPrompts prompts;
    PanelState state;
    const bool timerOn = RunStartUp(state, port, {"zorvel-panel"}, prompts, "zorvel-panel");
    qunsetenv("ZORVEL_COM1");
    // A true result means polling starts. After start-up, SelectedChannel is expected to be 0.
    QVERIFY(timerOn);
    QVERIFY(port.IsOpen());
    QVERIFY(prompts.errors.empty()); // no modem lines on a pseudo-terminal is not an error
    QCOMPARE(state.SelectedChannel, 0);
    // The link is closed first, then both descriptors that openpty handed to the test are closed.
    port.ClosePort();
    ::close(slave);
    ::close(master);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication without a GUI. The moc include
// supplies the meta-object code for the Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestStartUp)
#include "tst_StartUp.moc"
