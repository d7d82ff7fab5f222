// SPDX-License-Identifier: GPL-3.0-or-later
// The one option set of zorvel-panel and zorvel-log: what each accepts in both spellings, ignores
// and refuses, in the words it refuses with; and the documents that list the options (--help, the
// man pages, the README) list exactly the options of the table.
#include "app/BenchOptions.h"

#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

// Registers BenchProgram with Qt's meta-type system so that QTest data columns can carry it and
// QFETCH can read it back.
Q_DECLARE_METATYPE(BenchProgram)

namespace {

using Program = BenchProgram;

// Runs the shared parser and keeps only its program part. Tests that check error texts, ports and
// ignored arguments use this; they do not look at the page or broker settings.
ProgramOptions ParseProgramOptions(const QStringList& arguments, Program program) {
    return ParseBenchOptions(arguments, program).program;
}

// A value each option takes, for the spelling tests.
QString SampleValue(const QString& name) {
    // bothSpellings fails when an option gets an empty sample, so each option in the table that
    // takes a value needs an entry here. bothSpellings also requires the result to differ from a
    // bare command line, so each sample must change at least one parsed field.
    static const QHash<QString, QString> samples = {
        {"port", "/dev/ttyUSB0"}, {"replay", "night.zvcap"}, {"speed", "2"}, {"log", "log.csv"},
        {"seconds", "5"}, {"csv", "rows.csv"}, {"frames", "night.zvcap2"}, {"trigger", "auto-fall"},
        {"serve", "127.0.0.1:0"}, {"control-token-file", "token"}, {"max-viewers", "7"},
        {"mqtt", "mqtts://bench@broker/lab"}, {"mqtt-ca", "ca.pem"}, {"mqtt-queue", "5"},
        {"screenshot", "a.png"}, {"screenshot-menu", "b.png"}, {"screenshot-port-choice", "c.png"},
        {"screenshot-delay", "10"}};
    // QHash::value gives an empty QString for a name that is not in the hash, which bothSpellings
    // then reports.
    return samples.value(name);
}

// The options an option needs beside it to be accepted.
QStringList Companions(const QString& name) {
    if (name == "speed" || name == "loop")
        return {"--replay", "night.zvcap"};
    if (name == "control-token-file" || name == "no-control" || name == "max-viewers" || name == "no-metrics")
        return {"--serve", "0"};
    if (name.startsWith("mqtt-"))
        return {"--mqtt", "mqtts://bench@broker/lab"};
    return {};
}

// Everything parsed, as one text, so two command lines compare at once.
QString Described(const BenchOptions& options) {
    // Turns every parsed field into text and joins the pieces with commas, so one QCOMPARE shows
    // any difference. Flags and numbers go through QString::number. A missing seconds value
    // becomes -1, so it cannot match a given count such as 5.
    const ProgramOptions& o = options.program;
    QStringList parts = {o.error, QString::number(o.portNumber), o.portPath, QString::number(o.demo),
                         o.replayPath, QString::number(o.replaySpeed), QString::number(o.replayLoop),
                         QString::number(o.seconds.value_or(-1)), o.csvPath, o.framesPath,
                         QString::number(o.triggerMode), QString::number(o.quiet), QString::number(o.listPorts),
                         QString::number(o.help), QString::number(o.version), o.logPath, o.ignored.join('|'),
                         options.screenshot, options.screenshotMenu, options.screenshotPortChoice,
                         QString::number(options.screenshotDelayMs), QString::number(options.mqtt.enabled),
                         options.mqtt.host, options.mqtt.caFile, QString::number(options.mqtt.frames),
                         QString::number(options.mqtt.screen), QString::number(options.mqtt.queueLimit)};
    // The page fields are added only when --serve was parsed, so a line with --serve and one
    // without it also differ in how many parts they have.
    if (options.serve)
        parts << options.serve->address.toString() << QString::number(options.serve->port)
              << options.serve->tokenFile << QString::number(options.serve->control)
              << QString::number(options.serve->maxViewers);
    return parts.join(',');
}

// The long names of the table's options for program, without the hidden ones.
QSet<QString> TableNames(Program program) {
    // Each option counts once, under the first of its names, and hidden options are left out.
    // documentsListTheTable expects exactly this set in every document.
    QSet<QString> names;
    for (const BenchOption& option : BenchOptionTable())
        if (option.For(program) && !option.hidden)
            names.insert("--" + option.names.front());
    return names;
}

QSet<QString> OptionsIn(const QString& text) {
    QSet<QString> names;
    // The lookbehind stops a match from starting inside a word or after a third dash, so "a--b"
    // and "---x" give nothing. A name must start with a letter, end with a letter or digit, and be
    // at least two characters long. For example, "[--mqtt=URL]" yields "--mqtt" because '=' ends
    // the name.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--([a-z][a-z0-9-]*[a-z0-9])"));
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        names.insert("--" + match.captured(1));
    return names;
}

QString SourceFile(const QString& path) {
    // The macro is a string literal that is joined to "/" at compile time, so path is taken
    // relative to the source tree. A file that cannot be opened gives an empty string.
    QFile file(QStringLiteral(ZORVEL_SOURCE_DIR "/") + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString Section(const QString& text, const QString& from, const QString& to) {
    // Returns the text from the start of `from` up to, but not including, the first `to` after it.
    // If `to` is never found, the text runs to the end; if `from` is missing, the result is empty.
    // The search for `to` starts after `from`, so the heading itself cannot end the section. For
    // example, with from ".SH SYNOPSIS" and to ".SH DESCRIPTION", the result is the synopsis
    // heading and its body.
    const qsizetype start = text.indexOf(from);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(to, start + from.size());
    return text.mid(start, end < 0 ? -1 : end - start);
}

// This name finds the built binary and the man page, and it also labels the generated data rows.
QString ProgramName(Program program) { return program == Program::Panel ? "zorvel-panel" : "zorvel-log"; }

} // namespace

// QTest runs each private slot as a test. A slot named X_data fills the rows, and X then runs once
// for each row.
class TestBenchOptions : public QObject {
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void portPaths_data();
    void portPaths();
    void panelIgnoresWhatItDoesNotKnow();
    void switchesAndSources();
    void bothSpellings_data();
    void bothSpellings();
    void refusalsAreOneLine_data();
    void refusalsAreOneLine();
    void documentsListTheTable_data();
    void documentsListTheTable();

    // The options of the page and of the broker, in the words they are refused with.
    void serveOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("serving");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("viewers");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << false << "" << 0 << true << 100 << "";
        QTest::newRow("port only") << QStringList{"--serve", "8080"} << true << "127.0.0.1" << 8080 << true << 100 << "";
        QTest::newRow("all addresses") << QStringList{"--serve", "0.0.0.0:80", "--max-viewers", "30"} << true << "0.0.0.0" << 80 << true << 30 << "";
        QTest::newRow("ipv6 any") << QStringList{"--serve", "[::]:8080", "--no-control"} << true << "::" << 8080 << false << 100 << "";
        QTest::newRow("localhost") << QStringList{"--serve", "localhost:9000"} << true << "127.0.0.1" << 9000 << true << 100 << "";
        QTest::newRow("port 0") << QStringList{"--serve", "0"} << true << "127.0.0.1" << 0 << true << 100 << "";
        QTest::newRow("no value") << QStringList{"--serve"} << false << "" << 0 << true << 100 << "--serve needs a value";
        // --serve allows a port from 0 to 65535, while --port needs 1..65535 (see refusals). Here
        // 65536 is too big, and "+80" is refused even though it reads as a number.
        QTest::newRow("port too big") << QStringList{"--serve", "65536"} << false << "" << 0 << true << 100 << "--serve 65536: the port must be a number from 0 to 65535";
        QTest::newRow("signed port") << QStringList{"--serve", "+80"} << false << "" << 0 << true << 100 << "--serve +80: the port must be a number from 0 to 65535";
        QTest::newRow("host name") << QStringList{"--serve", "bench:80"} << false << "" << 0 << true << 100 << "--serve bench:80: \"bench\" is not an IPv4 address, localhost or a bracketed IPv6 address";
        QTest::newRow("bare ipv6") << QStringList{"--serve", "::1:80"} << false << "" << 0 << true << 100 << "--serve ::1:80: \"::1\" is not an IPv4 address, localhost or a bracketed IPv6 address";
        QTest::newRow("viewers 0") << QStringList{"--serve", "80", "--max-viewers", "0"} << false << "" << 0 << true << 100 << "--max-viewers 0: give a number from 1 to 10000";
        QTest::newRow("companion alone") << QStringList{"--no-control"} << false << "" << 0 << true << 100 << "--no-control needs --serve [ADDR:]PORT";
        QTest::newRow("no metrics alone") << QStringList{"--no-metrics"} << false << "" << 0 << true << 100 << "--no-metrics needs --serve [ADDR:]PORT";
        QTest::newRow("token and no control") << QStringList{"--serve", "80", "--no-control", "--control-token-file", "t"} << false << "" << 0 << true << 100 << "--control-token-file and --no-control exclude each other";
    }
    void serveOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, serving);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, control);
        QFETCH(int, viewers);
        QFETCH(QString, error);
        // Each row is parsed as "zorvel-log --demo" followed by its own arguments. The first
        // argument stands for the program's name and is not parsed as an option.
        arguments.prepend(QStringLiteral("--demo"));
        arguments.prepend(QStringLiteral("zorvel-log"));
        const BenchOptions parsed = ParseBenchOptions(arguments, BenchProgram::Log);
        QCOMPARE(parsed.program.error, error);
        const auto& options = parsed.serve;
        // A row with an error expects no serving even if the parser filled in serve. The function
        // returns before the field checks whenever nothing should be compared.
        QCOMPARE(options.has_value() && error.isEmpty(), serving);
        if (!options || !error.isEmpty())
            return;
        QCOMPARE(options->address.toString(), address);
        QCOMPARE(int(options->port), port);
        QCOMPARE(options->control, control);
        QCOMPARE(options->maxViewers, viewers);
    }

    void mqttOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        // Successful rows give nine fields separated by spaces; an empty field shows up as two
        // spaces in a row. For example, "no options" has an empty host, port 1883, empty user and
        // prefix, a queue of 768000 and no CA file. Error rows give only the start of the message.
        QTest::addColumn<QString>(
            "expected"); // tls host port user prefix queue frames screen ca, or the error's start
        QTest::addColumn<QStringList>("rest");
        const QStringList none;
        QTest::newRow("plain") << QStringList{"--demo", "--mqtt", "mqtt://broker.lab/bench1", "--csv", "-"}
                               << "0 broker.lab 1883  bench1 768000 0 0 "
                               << QStringList{"--demo", "--csv", "-"};
        // The %20 in the URL comes out as a space in the prefix "lab/room 2/bench". Levels below
        // the first stay in the prefix, and --mqtt-queue=10 replaces the queue limit of 768000.
        QTest::newRow("tls, user, port, deep prefix, =")
            << QStringList{"--mqtt=mqtts://ann@10.0.0.5:9000/lab/room%202/bench",
                           "--mqtt-ca",
                           "ca.pem",
                           "--mqtt-frames",
                           "--mqtt-screen",
                           "--mqtt-queue=10"}
            << "1 10.0.0.5 9000 ann lab/room 2/bench 10 1 1 ca.pem" << none;
        // Without an explicit port, mqtts uses 8883, where mqtt uses 1883.
        QTest::newRow("tls default port")
            << QStringList{"--mqtt", "mqtts://h/p"} << "1 h 8883  p 768000 0 0 " << none;
        QTest::newRow("IPv6") << QStringList{"--mqtt", "mqtt://[::1]:1884/p"} << "0 ::1 1884  p 768000 0 0 "
                              << none;
        // Without --mqtt the broker settings stay at their defaults. The bare "/COM2" is taken
        // without any error.
        QTest::newRow("no options") << QStringList{"/COM2"} << "0  1883   768000 0 0 "
                                    << QStringList{"/COM2"};
        QTest::newRow("no prefix") << QStringList{"--mqtt", "mqtt://h"}
                                   << "--mqtt: \"mqtt://h\" needs a topic prefix" << none;
        // An empty level or a wildcard in the prefix is refused in the same words as a missing
        // prefix. Only the shared beginning of the message is checked.
        QTest::newRow("empty level") << QStringList{"--mqtt", "mqtt://h/a//b"}
                                     << "--mqtt: \"mqtt://h/a//b\" needs" << none;
        QTest::newRow("wildcard") << QStringList{"--mqtt", "mqtt://h/a/#"} << "--mqtt: \"mqtt://h/a/#\" needs"
                                  << none;
        QTest::newRow("other scheme")
            << QStringList{"--mqtt", "http://h/p"} << "--mqtt wants mqtt://" << none;
        QTest::newRow("port 0") << QStringList{"--mqtt", "mqtt://h:0/p"} << "--mqtt: the port" << none;
        QTest::newRow("no URL") << QStringList{"--mqtt"} << "--mqtt needs a value" << none;
        QTest::newRow("queue 0") << QStringList{"--mqtt", "mqtt://h/p", "--mqtt-queue", "0"}
                                 << "--mqtt-queue wants" << none;
        // An empty password after the colon is also refused, with or without TLS and an explicit
        // port.
        QTest::newRow("password") << QStringList{"--mqtt", "mqtt://ann:pw@h/p"} << "--mqtt: the password goes"
                                  << none;
        QTest::newRow("empty password")
            << QStringList{"--mqtt", "mqtt://alice:@broker/lab"} << "--mqtt: the password goes" << none;
        QTest::newRow("empty password, TLS")
            << QStringList{"--mqtt=mqtts://alice:@broker:8884/lab"} << "--mqtt: the password goes" << none;
        QTest::newRow("queue text") << QStringList{"--mqtt", "mqtt://h/p", "--mqtt-queue", "lots"}
                                    << "--mqtt-queue wants" << none;
        QTest::newRow("frames alone")
            << QStringList{"--mqtt-frames"} << "--mqtt-frames needs --mqtt URL" << none;
        QTest::newRow("CA without TLS")
            << QStringList{"--mqtt", "mqtt://h/p", "--mqtt-ca", "x"} << "--mqtt-ca needs an mqtts" << none;
    }
    void mqttOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QFETCH(QStringList, rest);
        arguments.prepend(QStringLiteral("zorvel-log"));
        const BenchOptions parsed = ParseBenchOptions(arguments, BenchProgram::Log);
        const QString& error = parsed.program.error;
        // An error counts as a pass if it begins with the expected text. A message that is longer
        // than that beginning still passes.
        if (!error.isEmpty()) {
            QVERIFY2(error.startsWith(expected), qPrintable(error));
            return;
        }
        const MqttOptions& options = parsed.mqtt;
        // QString::arg with two strings fills the two lowest placeholders left, so .arg(user,
        // prefix) fills %4 and %5. The flags are cast to int so that they print as 0 or 1.
        const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                                .arg(int(options.tls))
                                .arg(options.host)
                                .arg(options.port)
                                .arg(options.user, options.prefix)
                                .arg(options.queueLimit)
                                .arg(int(options.frames))
                                .arg(int(options.screen))
                                .arg(options.caFile);
        QCOMPARE(got, expected);
        QVERIFY(!rest.contains(QStringLiteral("--mqtt"))); // the options of the broker are all taken
    }

    // The URL holds the password, so the error must not repeat it.
    void passwordInTheUrlRefused() {
        // A password in the URL is refused with a message that points to the ZORVEL_MQTT_PASSWORD
        // environment variable. The message must never contain the password itself.
        const QString error =
            ParseBenchOptions({"zorvel-log", "--mqtt", "mqtt://ann:s3cret@h/p"}, BenchProgram::Log).program.error;
        QVERIFY(error.contains(QLatin1String("ZORVEL_MQTT_PASSWORD")));
        QVERIFY(!error.contains(QLatin1String("s3cret")));
    }

};

void TestBenchOptions::refusals_data() {
    // Each row gives the exact error text. It quotes the option as "--port VALUE" even when the
    // row used the "--port=VALUE" spelling, as the "port zero" row shows.
    QTest::addColumn<Program>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    const Program log = Program::Log;
    const Program panel = Program::Panel;
    QTest::newRow("port out of range") << log << QStringList{"--port", "tcp://127.0.0.1:99999"}
                                       << "--port tcp://127.0.0.1:99999: the port must be 1..65535, not 99999";
    QTest::newRow("port zero") << panel << QStringList{"--port=rfc2217://bench:0"}
                               << "--port rfc2217://bench:0: the port must be 1..65535, not 0";
    QTest::newRow("no port") << log << QStringList{"--port", "tcp://127.0.0.1"}
                             << "--port tcp://127.0.0.1: tcp://HOST:PORT expected";
    QTest::newRow("open bracket") << log << QStringList{"--port", "tcp://[::1"}
                                  << "--port tcp://[::1: tcp://HOST:PORT expected";
    // An unbracketed IPv6 host gets the general "HOST:PORT expected" message plus a note on how to
    // use brackets.
    QTest::newRow("bare IPv6") << panel << QStringList{"--port", "tcp://::1:1"}
                               << "--port tcp://::1:1: tcp://HOST:PORT expected (an IPv6 address goes in brackets: [::1]:PORT)";
    // "--quiet" is not taken as the value of --csv, so --csv has no value and is refused. A lone
    // "-" does count as a value and means standard output.
    QTest::newRow("missing value") << log << QStringList{"--csv", "--quiet"}
                                   << "--csv needs a file name, or - for standard output";
    QTest::newRow("missing log file") << panel << QStringList{"--log"} << "--log needs a file name, or - for standard output";
    // Two outputs that name the same file are refused, even though each option on its own accepts
    // that file.
    QTest::newRow("same file twice") << log << QStringList{"--csv", "y.csv", "--frames", "y.csv"}
                                     << "--csv and --frames name the same file";
    QTest::newRow("two sources") << panel << QStringList{"--demo", "--port", "/dev/ttyUSB0"}
                                 << "--demo and --port each choose the scopes; give one of them";
    QTest::newRow("unknown to the logger") << log << QStringList{"--prot", "/dev/ttyUSB0"} << "unknown argument \"--prot\"";
}

void TestBenchOptions::refusals() {
    QFETCH(Program, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // The word "program" only fills the place of the program's name, which the parser does not
    // read as an option.
    arguments.prepend(QStringLiteral("program"));
    QCOMPARE(ParseProgramOptions(arguments, program).error, error);
}

void TestBenchOptions::portPaths_data() {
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

void TestBenchOptions::portPaths() {
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(!PortPathFault(path).has_value(), accepted);
}

void TestBenchOptions::panelIgnoresWhatItDoesNotKnow() {
    // The panel collects arguments it does not know in "ignored", keeping their order and their
    // values, and reports no error. It still accepts its own --screenshot and --log. The
    // lower-case "/com2" ends up in ignored, and the port number stays 1.
    const ProgramOptions options = ParseProgramOptions(
        {"zorvel-panel", "--prot", "/dev/ttyUSB0", "/com2", "--seconds", "5", "--screenshot=x.png", "--log", "-"},
        Program::Panel);
    QCOMPARE(options.error, QString());
    QCOMPARE(options.ignored, (QStringList{"--prot", "/dev/ttyUSB0", "/com2", "--seconds", "5"}));
    QCOMPARE(options.portNumber, 1);
    QCOMPARE(options.logPath, QStringLiteral("-"));
}

void TestBenchOptions::switchesAndSources() {
    // When several /COMn arguments are given, the last one wins: /COM3 followed by /COM2 gives 2.
    const ProgramOptions last = ParseProgramOptions({"zorvel-log", "/COM3", "/COM2"}, Program::Log);
    QCOMPARE(last.portNumber, 2);
    // A /COMn number and a --port path can be given together without error, and both are kept.
    // This is unlike --demo with --port, which is refused.
    const ProgramOptions port = ParseProgramOptions({"zorvel-log", "/COM4", "--port=tcp://[::1]:3333"}, Program::Log);
    QCOMPARE(port.error, QString());
    QCOMPARE(port.portPath, QStringLiteral("tcp://[::1]:3333"));
    QCOMPARE(port.portNumber, 4);
}

void TestBenchOptions::bothSpellings_data() {
    QTest::addColumn<Program>("program");
    QTest::addColumn<QString>("name");
    // There is one row per program for each option that takes a value, hidden options included.
    // Row names look like "zorvel-log --csv".
    for (const Program program : {Program::Panel, Program::Log})
        for (const BenchOption& option : BenchOptionTable())
            if (option.For(program) && !option.valueName.isEmpty())
                QTest::addRow("%s --%s", qPrintable(ProgramName(program)), qPrintable(option.names.front()))
                    << program << option.names.front();
}

// "--name value" and "--name=value" mean the same, for every option that takes a value.
void TestBenchOptions::bothSpellings() {
    QFETCH(Program, program);
    QFETCH(QString, name);
    const QString value = SampleValue(name);
    QVERIFY2(!value.isEmpty(), "the table has an option without a sample value here");
    const QStringList companions = Companions(name);
    // The companions go after the option being tested, in both spellings, so the two command lines
    // differ only in that one option.
    const BenchOptions spaced = ParseBenchOptions(QStringList{"p", "--" + name, value} + companions, program);
    const BenchOptions joined = ParseBenchOptions(QStringList{"p", "--" + name + "=" + value} + companions, program);
    // Only the spaced spelling's error is checked directly. Because the error is the first part of
    // Described, equal descriptions mean the joined spelling has no error either.
    QCOMPARE(spaced.program.error, QString());
    QCOMPARE(Described(spaced), Described(joined));
    // The option must change something compared with a bare command line; otherwise two equal
    // descriptions would prove nothing.
    QVERIFY(Described(spaced) != Described(ParseBenchOptions({"p"}, program)));
}

void TestBenchOptions::refusalsAreOneLine_data() {
    QTest::addColumn<Program>("program");
    QTest::addColumn<QStringList>("arguments");
    for (const Program program : {Program::Panel, Program::Log}) {
        const QString p = ProgramName(program);
        // Switches get "=1", a value they do not take. Options that take a value are given last,
        // with nothing after them. Hidden options and options the program does not have are
        // skipped.
        for (const BenchOption& option : BenchOptionTable()) {
            if (!option.For(program) || option.hidden)
                continue;
            const QString name = "--" + option.names.front();
            if (option.valueName.isEmpty())
                QTest::addRow("%s %s=value", qPrintable(p), qPrintable(name)) << program << QStringList{name + "=1"};
            else
                QTest::addRow("%s %s at the end", qPrintable(p), qPrintable(name)) << program << QStringList{name};
        }
        // Three pairs that exclude each other are added for each program: two sources that each
        // choose the scopes, and a token file together with --no-control.
        QTest::addRow("%s demo and replay", qPrintable(p)) << program << QStringList{"--demo", "--replay=x"};
        QTest::addRow("%s port and demo", qPrintable(p)) << program << QStringList{"--port=/dev/ttyS1", "--demo"};
        QTest::addRow("%s token file without control", qPrintable(p))
            << program << QStringList{"--serve=0", "--no-control", "--control-token-file", "t"};
    }
}

// A missing value, a value for a switch or two options that exclude each other: one line.
void TestBenchOptions::refusalsAreOneLine() {
    QFETCH(Program, program);
    QFETCH(QStringList, arguments);
    // Every row must be refused, and the refusal must fit on one line. If no error comes back, the
    // message names the arguments.
    const QString error = ParseProgramOptions(QStringList{"p"} + arguments, program).error;
    QVERIFY2(!error.isEmpty(), qPrintable(arguments.join(' ')));
    QVERIFY2(!error.contains('\n'), qPrintable(error));
}

void TestBenchOptions::documentsListTheTable_data() {
    QTest::addColumn<Program>("program");
    QTest::newRow("zorvel-panel") << Program::Panel;
    QTest::newRow("zorvel-log") << Program::Log;
}

// --help (its synopsis and its list), the man page (its synopsis and its options) and the README's
// option table name exactly the options of the table, no more and no fewer.
void TestBenchOptions::documentsListTheTable() {
    QFETCH(Program, program);
    const QSet<QString> table = TableNames(program);
    const QString name = ProgramName(program);

    QProcess help;
    // The program is run from the test binary's own folder, so it must be built next to the test.
    // If it does not finish within 20 seconds, the test fails.
    help.start(QCoreApplication::applicationDirPath() + "/" + name, {"--help"});
    QVERIFY(help.waitForFinished(20000));
    const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
    // The option list starts at the first line that begins with two spaces and "--", and
    // everything before it counts as the synopsis. Requiring a position above 0 makes sure a
    // synopsis comes first. Each half must name exactly the table's set.
    const qsizetype list = helpText.indexOf(QRegularExpression(QStringLiteral("\n  --")));
    QVERIFY(list > 0);
    QCOMPARE(OptionsIn(helpText.left(list)), table);
    QCOMPARE(OptionsIn(helpText.mid(list)), table);

    // The man page's source writes dashes as "\-". Replacing them turns "\-\-serve" into "--serve"
    // before the options are searched for.
    const QString man = SourceFile("docs/man/" + name + ".1").replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY(!man.isEmpty());
    QCOMPARE(OptionsIn(Section(man, ".SH SYNOPSIS", ".SH DESCRIPTION")), table);
    QSet<QString> manOptions;
    // A man entry is a ".TP" line followed by ".B", ".BI" or ".BR" and then the option. Only the
    // first option on that line counts, and the options section ends at the next line that starts
    // with ".SH ".
    static const QRegularExpression entry(QStringLiteral("\\.TP\\n\\.B[IR]? (--[a-z0-9-]+)"));
    for (const QRegularExpressionMatch& match : entry.globalMatch(Section(man, ".SH OPTIONS", "\n.SH ")))
        manOptions.insert(match.captured(1));
    QCOMPARE(manOptions, table);

    // The README's table: | `--name VALUE` | panel | log | what it does |
    QSet<QString> readme;
    // MultilineOption lets ^ match at the start of every line. Group 2 is the panel column and
    // group 3 the log column, and each must read "yes" or "no" with padding. Rows that do not fit
    // this pattern are not counted, and a "no" for this program leaves the row out.
    static const QRegularExpression row(QStringLiteral("^\\| `(--[a-z0-9-]+)[^|]*\\| (yes|no) +\\| (yes|no) +\\|"),
                                        QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : row.globalMatch(SourceFile("README.md")))
        if (match.captured(program == Program::Panel ? 2 : 3) == QLatin1String("yes"))
            readme.insert(match.captured(1));
    QCOMPARE(readme, table);
}

// Builds main around a QCoreApplication without a GUI, which applicationDirPath needs. The moc
// include is there because the class with Q_OBJECT is declared in this file.
QTEST_GUILESS_MAIN(TestBenchOptions)
#include "tst_BenchOptions.moc"
