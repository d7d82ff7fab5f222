// SPDX-License-Identifier: GPL-3.0-or-later
// Port paths, the port list, the diagnosis of a port that cannot be opened, and the reopening of
// an adapter by its identity.

#include "device/LineRate.h"
#include "device/PortDiagnosis.h"
#include "device/PortLink.h"
#include "device/PortList.h"
#include "testing/PtyPair.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

// QFETCH can only hand over types registered with the meta-type system, so these three let the
// tests below use port schemes, port facts and whole port lists as data columns.
Q_DECLARE_METATYPE(PortScheme)
Q_DECLARE_METATYPE(PortFacts)
Q_DECLARE_METATYPE(std::vector<SerialPortEntry>)

using Arrivals = QList<QPair<int, int>>; // (ms, bytes)

namespace {

// Builds one port-list entry. The defaults give every adapter the same vendor, product and
// description, so unless a row passes others, two entries differ only in path, serial number and
// by-id link.
SerialPortEntry Adapter(const QString& path, const QString& serial, quint16 vid = 0x0403, quint16 pid = 0x6001,
                        const QString& byId = {}) {
    SerialPortEntry entry;
    entry.systemLocation = path;
    entry.serialNumber = serial;
    entry.vendorId = vid;
    entry.productId = pid;
    entry.byIdLink = byId;
    // The description is fixed whatever the ids are: the port list below shows it for a 1a86:7523
    // entry too.
    entry.description = QStringLiteral("FT232R USB UART");
    return entry;
}

// A listening socket on the loopback interface that the test drives by hand.
class LoopbackListener {
public:
    // A TCP listener on the loopback address. The port field is left at zero, so bind lets the
    // system pick a free port, and getsockname reads that choice back into the same address.
    LoopbackListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname takes the length as in-out, so it must hold the size of the buffer before
        // the call.
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 1);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        // The port comes back in network byte order and is turned into the host's order once,
        // here.
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        // The accepted connection is closed before the listening socket, so an open client never
        // outlives the listener.
        CloseClient();
        ::close(m_socket);
    }
    quint16 Port() const { return m_port; }
    // Waits for the PortLink under test to connect. The backlog of one keeps a connection made by
    // OpenPort until this call, so Accept may come after OpenPort.
    bool Accept() {
        m_client = ::accept(m_socket, nullptr, nullptr);
        return m_client >= 0;
    }
    // Checks the send inside the test: a short or failed send fails the running test function.
    void Send(const std::vector<std::uint8_t>& bytes) const {
        QCOMPARE(::send(m_client, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // The peer sees the end of the stream. Setting the descriptor back to -1 makes a second call,
    // such as the one from the destructor, do nothing.
    void CloseClient() {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

private:
    // -1 marks a descriptor that is not open.
    int m_socket = -1;
    int m_client = -1;
    quint16 m_port = 0;
};

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name. QTest runs that slot
// once per row.
class PortLinkTest : public QObject {
    Q_OBJECT

private slots:
    void parsePath_data();
    void parsePath();
    void findByIdentity_data();
    void findByIdentity();
    void portList();
    void diagnosis_data();
    void diagnosis();
    void networkDiagnosis();
    void holdersAreFoundThroughProc();
    void missingDeviceIsNamedWithTheExistingPorts();
    void adapterIsReopenedByIdentityOnly();
    void tcpRefusedAndDropped();
    void tcpLeftoversBeforeReadyAreDropped();
    void lineRate_data();
    void lineRate();
};

// Each row gives a path and what ParsePortPath must make of it. The host and port columns are only
// checked for valid rows.
void PortLinkTest::parsePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<PortScheme>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");

    QTest::newRow("device") << "/dev/ttyUSB0" << PortScheme::Device << "" << 0 << true;
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0" << PortScheme::Device << "" << 0 << true;
    QTest::newRow("windows name") << "COM3" << PortScheme::Device << "" << 0 << true;
    // Only a recognised scheme name followed by :// counts as a network port. Any other text, this
    // one included, stays a device path.
    QTest::newRow("not a scheme") << "tcpx://host:1" << PortScheme::Device << "" << 0 << true;
    QTest::newRow("raw") << "tcp://127.0.0.1:3333" << PortScheme::Tcp << "127.0.0.1" << 3333 << true;
    QTest::newRow("telnet") << "rfc2217://bench.local:3334" << PortScheme::Rfc2217 << "bench.local" << 3334 << true;
    QTest::newRow("scheme in capitals") << "TCP://board:1" << PortScheme::Tcp << "board" << 1 << true;
    QTest::newRow("highest port") << "tcp://board:65535" << PortScheme::Tcp << "board" << 65535 << true;
    // The square brackets mark off an IPv6 host and are stripped, so the colons inside it are not
    // taken for the port separator.
    QTest::newRow("ipv6 in brackets") << "rfc2217://[::1]:2000" << PortScheme::Rfc2217 << "::1" << 2000 << true;
    QTest::newRow("trailing slash") << "tcp://board:2000/" << PortScheme::Tcp << "board" << 2000 << true;
    // From here to the end, every row is rejected while the scheme is still recognised. The port
    // must be a plain decimal number from 1 to 65535, and the host must be non-empty.
    QTest::newRow("no port") << "tcp://board" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("empty port") << "tcp://board:" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("no host") << "tcp://:3333" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("port 0") << "tcp://board:0" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("port 65536") << "tcp://board:65536" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("port with sign") << "rfc2217://board:+5" << PortScheme::Rfc2217 << "" << 0 << false;
    QTest::newRow("named port") << "tcp://board:telnet" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("ipv6 without brackets") << "tcp://::1:2000" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("bracket without colon") << "tcp://[::1]2000" << PortScheme::Tcp << "" << 0 << false;
    QTest::newRow("nothing after scheme") << "rfc2217://" << PortScheme::Rfc2217 << "" << 0 << false;
}

void PortLinkTest::parsePath() {
    QFETCH(QString, path);
    QFETCH(PortScheme, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, valid);
    const PortPath parsed = ParsePortPath(path);
    QCOMPARE(parsed.scheme, scheme);
    // An empty error string is exactly what marks a parse as valid.
    QCOMPARE(parsed.error.isEmpty(), valid);
    if (!valid) {
        // Every rejection names the expected HOST:PORT form, whatever part of the path was wrong.
        QVERIFY2(parsed.error.contains(QStringLiteral("HOST:PORT")), qPrintable(parsed.error));
        return;
    }
    QCOMPARE(parsed.host, host);
    QCOMPARE(int(parsed.port), port);
    // device carries the whole path unchanged for device paths and stays empty for network
    // schemes.
    QCOMPARE(parsed.device, scheme == PortScheme::Device ? path : QString());
}

// IdentityOf takes the identity of the opened path from the "before" list, and FindByIdentity
// looks for it in the "after" list. An empty "found" means no path may be returned.
void PortLinkTest::findByIdentity_data() {
    QTest::addColumn<QString>("opened");
    QTest::addColumn<std::vector<SerialPortEntry>>("before");
    QTest::addColumn<std::vector<SerialPortEntry>>("after");
    QTest::addColumn<QString>("found"); // empty: not found

    const QString link = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    const auto a1 = Adapter("/dev/ttyUSB0", "A1", 0x0403, 0x6001, link);
    // Trace: ttyUSB0 is opened, and it carries the by-id link. After replugging, the same link
    // sits on ttyUSB1, so ttyUSB1 is found.
    QTest::newRow("by-id link, new number") << "/dev/ttyUSB0" << std::vector{a1}
                                            << std::vector{Adapter("/dev/ttyUSB1", "A1", 0x0403, 0x6001, link)}
                                            << "/dev/ttyUSB1";
    // Here the opened path is the by-id link itself, so IdentityOf must also match the "before"
    // entry by its link, not only by its system location.
    QTest::newRow("opened through its by-id link") << link << std::vector{a1}
                                                   << std::vector{Adapter("/dev/ttyUSB2", "A1", 0x0403, 0x6001, link)}
                                                   << "/dev/ttyUSB2";
    // These entries have no by-id link. Serial A1 has moved to ttyUSB3 while a B2 adapter took
    // ttyUSB0, so the serial number decides and ttyUSB3 wins.
    QTest::newRow("serial number, new number") << "/dev/ttyUSB0" << std::vector{Adapter("/dev/ttyUSB0", "A1")}
                                               << std::vector{Adapter("/dev/ttyUSB0", "B2"), Adapter("/dev/ttyUSB3", "A1")}
                                               << "/dev/ttyUSB3";
    // Another adapter at the old name, free and of the same kind, is never taken.
    QTest::newRow("another adapter at the old name") << "/dev/ttyUSB0" << std::vector{a1}
                                                     << std::vector{Adapter("/dev/ttyUSB0", "B2")} << "";
    // The serial number matches but the vendor and product ids do not, so nothing is found: the
    // identity includes the chip's ids.
    QTest::newRow("same serial, other chip") << "/dev/ttyUSB0" << std::vector{Adapter("/dev/ttyUSB0", "0001")}
                                             << std::vector{Adapter("/dev/ttyUSB0", "0001", 0x10c4, 0xea60)} << "";
    QTest::newRow("not plugged in") << "/dev/ttyUSB0" << std::vector{a1} << std::vector<SerialPortEntry>{} << "";
    // With an empty serial number and no link there is no identity to look for, and a matching
    // path alone gives no result.
    QTest::newRow("no identity") << "/dev/ttyS0" << std::vector{Adapter("/dev/ttyS0", "")} << std::vector{Adapter("/dev/ttyS0", "")}
                                 << "";
}

void PortLinkTest::findByIdentity() {
    QFETCH(QString, opened);
    QFETCH(std::vector<SerialPortEntry>, before);
    QFETCH(std::vector<SerialPortEntry>, after);
    QFETCH(QString, found);
    const PortIdentity identity = IdentityOf(opened, before);
    const auto where = FindByIdentity(identity, after);
    // nullopt is compared as an empty string, the same form the empty "found" column uses.
    QCOMPARE(where.value_or(QString()), found);
}

// With no ports at all, the text starts with the notice and still gives advice: brltty and the
// network form of --port.
void PortLinkTest::portList() {
    const QString empty = PortListText({});
    QVERIFY(empty.startsWith(QStringLiteral("No serial ports found.")));
    QVERIFY(empty.contains(QStringLiteral("brltty")));
    QVERIFY(empty.contains(QStringLiteral("--port tcp://")));

    auto busy = Adapter("/dev/ttyUSB0", "A1", 0x1a86, 0x7523, "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");
    busy.manufacturer = QStringLiteral("QinHeng");
    busy.busy = true;
    busy.heldBy = QStringLiteral("pid 42 minicom");
    SerialPortEntry bare;
    bare.systemLocation = QStringLiteral("/dev/ttyS0");
    const QStringList lines = PortListText({busy, bare}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // One tab-separated line per port: path, by-id link, description, manufacturer, lowercase
    // vendor:product, serial number, and state. The busy state carries the holder in parentheses.
    QCOMPARE(lines[0], QStringLiteral("/dev/ttyUSB0\t/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0\tFT232R USB UART\t"
                                      "QinHeng\t1a86:7523\tA1\tbusy (pid 42 minicom)"));
    // Every field a bare entry lacks becomes "-", zero ids included, and a port not marked busy
    // shows as free.
    QCOMPARE(lines[1], QStringLiteral("/dev/ttyS0\t-\t-\t-\t-\t-\tfree"));
}

// DiagnoseOpenFailure must include every string in "says" and none in "saysNot". The rows build on
// one another by copying the facts and changing a few fields.
void PortLinkTest::diagnosis_data() {
    QTest::addColumn<PortFacts>("facts");
    QTest::addColumn<std::vector<SerialPortEntry>>("ports");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("saysNot");

    PortFacts denied;
    denied.device = QStringLiteral("/dev/ttyUSB0");
    denied.problem = OpenProblem::PermissionDenied;
    denied.mode = QStringLiteral("crw-rw----");
    denied.groupName = QStringLiteral("dialout");
    denied.userName = QStringLiteral("alice");
    // Permission denied for a user outside the device's group: the advice is built from the group
    // and user names in the facts.
    QTest::newRow("not in the group") << denied << std::vector<SerialPortEntry>{}
                                      << QStringList{"dialout", "sudo usermod -aG dialout alice", "log out and in again",
                                                     "are not in the group"}
                                      << QStringList{"brltty", "ModemManager"};
    PortFacts added = denied;
    added.groupListsUser = true;
    // The group file lists the user but the running session does not have the group, so only a new
    // login is advised, not usermod.
    QTest::newRow("added, not logged in again") << added << std::vector<SerialPortEntry>{}
                                                << QStringList{"were added to the group dialout", "Log out and in again"}
                                                << QStringList{"usermod"};
    PortFacts member = denied;
    member.userHasGroup = true;
    member.groupListsUser = true;
    member.mode = QStringLiteral("crw-------");
    // The user already has the group, yet the group has no access in this mode. The text quotes
    // the mode and points to udev instead.
    QTest::newRow("in the group, mode too strict") << member << std::vector<SerialPortEntry>{}
                                                   << QStringList{"crw-------", "udev"} << QStringList{"usermod"};
    // A device only its owner may use: joining its group gives nothing, so no group is advised.
    PortFacts ownerOnly = denied;
    ownerOnly.mode = QStringLiteral("crw-------");
    ownerOnly.ownerName = QStringLiteral("root");
    ownerOnly.groupName = QStringLiteral("root");
    ownerOnly.userName = QStringLiteral("nobody");
    QTest::newRow("root:root 0600") << ownerOnly << std::vector<SerialPortEntry>{}
                                    << QStringList{"Only its owner (root)", "udev", "MODE=\"0660\""}
                                    << QStringList{"usermod", "-aG root"};
    PortFacts groupReadOnly = ownerOnly;
    groupReadOnly.mode = QStringLiteral("crw-r-----");
    groupReadOnly.groupName = QStringLiteral("dialout");
    // A group that may only read gives no way in either, so this also counts as owner-only and no
    // group is suggested.
    QTest::newRow("group may only read") << groupReadOnly << std::vector<SerialPortEntry>{}
                                         << QStringList{"Only its owner"} << QStringList{"usermod"};

    PortFacts busy;
    busy.device = QStringLiteral("/dev/ttyUSB0");
    busy.problem = OpenProblem::Busy;
    busy.holders = {{4321, QStringLiteral("minicom -D /dev/ttyUSB0 -b 57600")}};
    // Busy with a known holder: the text names the holder's pid and full command line.
    QTest::newRow("busy, holder known") << busy << std::vector<SerialPortEntry>{}
                                        << QStringList{"process 4321 (minicom -D /dev/ttyUSB0 -b 57600)",
                                                       "release the stop button"}
                                        << QStringList{};
    PortFacts hidden = busy;
    hidden.holders.clear();
    hidden.holdersComplete = false;
    // No holder was found and the search was incomplete (holdersComplete false), so the text says
    // so and offers fuser on the device.
    QTest::newRow("busy, holder hidden") << hidden << std::vector<SerialPortEntry>{}
                                         << QStringList{"could not be found", "sudo fuser -v /dev/ttyUSB0"} << QStringList{};

    PortFacts missing;
    missing.device = QStringLiteral("/dev/ttyUSB1");
    missing.problem = OpenProblem::NoSuchDevice;
    // The device is missing but another port exists. The suggested --port uses that port's by-id
    // link, not its ttyUSB name.
    QTest::newRow("missing, ports exist")
        << missing << std::vector{Adapter("/dev/ttyUSB0", "A1", 0x0403, 0x6001, "/dev/serial/by-id/usb-FTDI-A1")}
        << QStringList{"/dev/ttyUSB1 does not exist", "/dev/ttyUSB0", "zorvel-panel --port /dev/serial/by-id/usb-FTDI-A1"}
        << QStringList{"brltty"};
    QTest::newRow("missing, no port at all") << missing << std::vector<SerialPortEntry>{}
                                             << QStringList{"No serial port was found", "--list-ports"} << QStringList{};

    // brltty takes a CH340 and its ttyUSB device vanishes: seen by the USB id plugged in.
    PortFacts grabbed = missing;
    grabbed.brlttyInstalled = true;
    grabbed.usbIds = {QStringLiteral("1d6b:0002"), QStringLiteral("1a86:7523")};
    // brltty is installed and a 1a86:7523 id is among the plugged-in USB ids, so the brltty advice
    // comes with that id and the mask command.
    QTest::newRow("brltty took a CH340") << grabbed << std::vector<SerialPortEntry>{}
                                         << QStringList{"brltty", "1a86:7523", "systemctl mask brltty-udev.service"}
                                         << QStringList{};
    PortFacts notInstalled = grabbed;
    notInstalled.brlttyInstalled = false;
    // The same chip is plugged in, but without brltty installed the braille advice is left out.
    QTest::newRow("claimed chip, brltty absent") << notInstalled << std::vector<SerialPortEntry>{} << QStringList{}
                                                 << QStringList{"brltty, the braille"};
    PortFacts otherChip = grabbed;
    otherChip.usbIds = {QStringLiteral("067b:2303")};
    // brltty is installed, but the only plugged-in id is one it is not matched against, so again
    // no braille advice.
    QTest::newRow("brltty installed, chip it leaves alone") << otherChip << std::vector<SerialPortEntry>{} << QStringList{}
                                                            << QStringList{"brltty, the braille"};

    PortFacts acm;
    acm.device = QStringLiteral("/dev/ttyACM0");
    acm.problem = OpenProblem::Busy;
    acm.modemManagerInstalled = true;
    acm.holders = {{77, QStringLiteral("/usr/sbin/ModemManager")}};
    // ModemManager holds an ACM device: the text names the process and gives both the udev
    // property and the stop command.
    QTest::newRow("ModemManager probing") << acm << std::vector<SerialPortEntry>{}
                                          << QStringList{"process 77 (/usr/sbin/ModemManager)", "ID_MM_DEVICE_IGNORE",
                                                         "systemctl stop ModemManager"}
                                          << QStringList{};
    PortFacts usb = acm;
    usb.device = QStringLiteral("/dev/ttyUSB0");
    usb.holders = {{5, QStringLiteral("cu")}};
    // The same facts on a ttyUSB device bring no ModemManager text at all, even with it installed.
    QTest::newRow("ModemManager installed, not an ACM device") << usb << std::vector<SerialPortEntry>{} << QStringList{}
                                                               << QStringList{"ModemManager"};
}

void PortLinkTest::diagnosis() {
    QFETCH(PortFacts, facts);
    QFETCH(std::vector<SerialPortEntry>, ports);
    QFETCH(QStringList, says);
    QFETCH(QStringList, saysNot);
    // The whole text is printed on any failed check, so a wrong row shows what was said.
    const QString text = DiagnoseOpenFailure(facts, ports);
    for (const QString& part : says)
        QVERIFY2(text.contains(part), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(part, text)));
    for (const QString& part : saysNot)
        QVERIFY2(!text.contains(part), qPrintable(QStringLiteral("unexpected \"%1\" in:\n%2").arg(part, text)));
}

// The advice follows errno: a refused connection points to ser2net, a timeout to reachability, and
// 0 gives no text.
void PortLinkTest::networkDiagnosis() {
    QVERIFY(DiagnoseNetworkFailure("tcp://10.0.0.5:3333", ECONNREFUSED).contains(QStringLiteral("ser2net")));
    QVERIFY(DiagnoseNetworkFailure("tcp://10.0.0.5:3333", ETIMEDOUT).contains(QStringLiteral("cannot be reached")));
    QVERIFY(DiagnoseNetworkFailure("tcp://10.0.0.5:3333", 0).isEmpty());
}

// A terminal held by another process is busy, and that process is named.
void PortLinkTest::holdersAreFoundThroughProc() {
    PtyPair pty;
    QVERIFY(pty.Ok());
    QVERIFY(ProcessesHolding(pty.Path()).empty()); // this process holds it, and does not count
    QProcess holder;
    // The child opens the terminal as its standard input, which makes it a process that holds the
    // device.
    holder.setStandardInputFile(pty.Path());
    // A name longer than the kernel's 15 characters of a process name, and an argument.
    QTemporaryDir programs;
    const QString longName = programs.filePath(QStringLiteral("zorvel-scope-terminal-holder"));
    // A copy of sleep under a long name, so the holder's name can only come from its full command
    // line.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), longName));
    holder.start(longName, {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    const qint64 pid = holder.processId();
    const auto holders = ProcessesHolding(pty.Path());
    // The child is killed before the checks, so a failing check does not leave it sleeping for 30
    // seconds.
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(holders.size(), std::size_t{1});
    QCOMPARE(holders[0].pid, pid);
    // The command is the program's full path and its arguments, joined by single spaces.
    QCOMPARE(holders[0].command, longName + QStringLiteral(" 30"));

    QTemporaryDir folder;
    const QString dangling = folder.filePath(QStringLiteral("scope"));
    // A symbolic link to a file that does not exist. It and a made-up device path must both count
    // as no such device.
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone")), dangling));
    for (const QString& path : {dangling, QStringLiteral("/dev/ttyZORVEL9")})
        QCOMPARE(GatherPortFacts(path).problem, OpenProblem::NoSuchDevice);
    const PortFacts present = GatherPortFacts(pty.Path());
    // An existing terminal gives no problem yet. Its mode is in ls form, starting with c for a
    // character device.
    QCOMPARE(present.problem, OpenProblem::Unknown);
    QVERIFY(present.mode.startsWith(QLatin1Char('c')));
    QVERIFY(!present.groupName.isEmpty());
}

void PortLinkTest::missingDeviceIsNamedWithTheExistingPorts() {
    // The first function maps the port name to a path. The second stands in for the system's port
    // list, which the diagnosis draws on.
    PortLink port([](const QString&) { return QStringLiteral("/dev/ttyZORVEL9"); },
                  [] { return std::vector{Adapter("/dev/ttyUSB0", "A1")}; });
    QVERIFY(!port.OpenPort());
    QVERIFY(!port.IsOpen());
    QVERIFY(port.ErrorString().contains(QStringLiteral("/dev/ttyZORVEL9")));
    QVERIFY2(port.Diagnosis().contains(QStringLiteral("--port /dev/ttyUSB0")), qPrintable(port.Diagnosis()));
    // While closed, the link refuses to send and has no byte count to report.
    QVERIFY(!port.SendByte(0x10));
    QVERIFY(!port.BytesWaiting().has_value());
}

// The adapter comes back under another name: it is found by its serial number. Another adapter
// at the old name is refused even though it is free.
void PortLinkTest::adapterIsReopenedByIdentityOnly() {
    auto first = std::make_unique<PtyPair>();
    PtyPair second;
    QVERIFY(first->Ok() && second.Ok());
    const QString original = first->Path();
    std::vector<SerialPortEntry> plugged{Adapter(original, "A1")};
    // The list is captured by reference, so every reassignment of plugged below is what the next
    // OpenPort sees.
    PortLink port([original](const QString&) { return original; }, [&plugged] { return plugged; });
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));
    QCOMPARE(port.OpenedPath(), original);

    port.ClosePort(); // unplugged; it comes back as the second terminal
    plugged = {Adapter(second.Path(), "A1")};
    // The resolver still gives the original path, but the adapter with serial A1 is now listed at
    // the second terminal, and that is what gets opened.
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));
    QCOMPARE(port.OpenedPath(), second.Path());
    QVERIFY(port.SendByte(0x10));
    std::vector<std::uint8_t> arrived;
    // QTRY_VERIFY evaluates the lambda again until it holds, and arrived gathers the bytes across
    // those tries.
    QTRY_VERIFY(([&] {
        const auto more = second.ReadAvailable();
        arrived.insert(arrived.end(), more.begin(), more.end());
        return !arrived.empty();
    }()));
    QCOMPARE(arrived, std::vector<std::uint8_t>{0x10});

    port.ClosePort();
    plugged = {Adapter(original, "B2")}; // another adapter, free, at the old name
    QVERIFY(!port.OpenPort());
    QVERIFY(!port.IsOpen());
    // The refusal names the serial number it looked for, not the path it was given.
    QVERIFY2(port.ErrorString().contains(QStringLiteral("serial A1")), qPrintable(port.ErrorString()));
    QVERIFY(port.ErrorString().contains(QStringLiteral("not plugged in")));
    QVERIFY(!port.Diagnosis().isEmpty());

    // A port without identity (a pseudo-terminal, a built-in port) is reopened by its path.
    PortLink plain([original](const QString&) { return original; }, [] { return std::vector<SerialPortEntry>{}; });
    QVERIFY(plain.OpenPort());
    plain.ClosePort();
    QVERIFY(plain.OpenPort());
    QCOMPARE(plain.OpenedPath(), original);
}

// Nothing listening: the open fails with the system's reason and advice. A connection the
// server closes is a lost port: the data before the close is not mistaken for a frame.
void PortLinkTest::tcpRefusedAndDropped() {
    quint16 unused = 0;
    {
        // The probe's port is freed when the probe goes out of scope, so nothing is listening on
        // it for the refused open.
        LoopbackListener probe;
        unused = probe.Port();
    }
    PortLink refused([unused](const QString&) { return QStringLiteral("tcp://127.0.0.1:%1").arg(unused); });
    QVERIFY(!refused.OpenPort());
    QVERIFY2(refused.ErrorString().contains(QStringLiteral("refused")), qPrintable(refused.ErrorString()));
    QVERIFY(refused.Diagnosis().contains(QStringLiteral("ser2net")));

    LoopbackListener server;
    PortLink port([&server](const QString&) { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port()); });
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));
    // Accept must follow OpenPort: the connection waits in the listener's backlog until then.
    QVERIFY(server.Accept());
    QVERIFY(port.RaiseDtr() && port.RaiseRts());
    // Bytes before the link is ready are left over from before; these come after.
    QTRY_VERIFY(port.BytesWaiting() && port.IsReady());
    // Sent only once the link is ready, so all 100 bytes count as received and none are dropped as
    // leftovers.
    server.Send(std::vector<std::uint8_t>(100, 0xFF));
    QTRY_COMPARE(port.BytesWaiting().value_or(-1), 100);
    server.CloseClient();
    // The server's close shows up as no count at all, not as zero waiting bytes.
    QTRY_VERIFY(!port.BytesWaiting().has_value());
    QVERIFY(!port.IsOpen());
    QVERIFY2(port.ErrorString().contains(QStringLiteral("lost")), qPrintable(port.ErrorString()));
    // Once the connection is lost, discarding the buffers fails as well.
    QVERIFY(!port.DiscardBuffers());
    // The server is still there: opening again connects afresh.
    QVERIFY(port.OpenPort());
    QVERIFY(server.Accept());
    // A fresh connection starts with nothing waiting from the one before.
    QCOMPARE(port.BytesWaiting().value_or(-1), 0);
}

// Bytes still arriving when the connection is made (the end of an answer to the connection
// before) are thrown away until the line has been quiet; what follows is kept.
void PortLinkTest::tcpLeftoversBeforeReadyAreDropped() {
    LoopbackListener server;
    PortLink port([&server](const QString&) { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port()); });
    QVERIFY2(port.OpenPort(), qPrintable(port.ErrorString()));
    QVERIFY(server.Accept());
    // Three bursts of 64 bytes, each inside the quiet time of the one before, keep the link not
    // ready.
    for (int burst = 0; burst < 3; ++burst) {
        server.Send(std::vector<std::uint8_t>(64, 0x55));
        QTest::qWait(40); // a stream of leftovers, each burst within the quiet time of the last
        QVERIFY(!port.IsReady());
    }
    QTRY_VERIFY(port.BytesWaiting() && port.IsReady());
    // All 192 leftover bytes were thrown away, so none are counted once the link is ready.
    QCOMPARE(port.BytesWaiting().value_or(-1), 0);
    // After the quiet time, all 544 bytes are kept and counted.
    server.Send(std::vector<std::uint8_t>(544, 0x12));
    QTRY_COMPARE(port.BytesWaiting().value_or(-1), 544);
}

void PortLinkTest::lineRate_data() {
    // Each arrival gives the time in milliseconds and the bytes that came at that time. The
    // notices column holds the kB/s figures that must be reported, in order.
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<QStringList>("notices");

    // A full line for a second, with a frame or two a server held back: a scope line can.
    QTest::newRow("at the line's pace") << Arrivals{{0, 0}, {1000, 5760 + 1088}} << QStringList{};
    // Trace: one byte more gives 6849 bytes in 1000 ms, above the 6848 of the row before. That is
    // reported as 6.8 kB/s.
    QTest::newRow("one byte more") << Arrivals{{0, 0}, {1000, 5760 + 1089}} << QStringList{"6.8"};
    // Less than a second is no window yet, however much came.
    QTest::newRow("a burst within a second") << Arrivals{{0, 0}, {999, 100000}} << QStringList{};
    // Three one-second windows of 320000 bytes each are all over the limit, yet the flood is
    // reported only once, as 320.
    QTest::newRow("a flood, named once") << Arrivals{{0, 0}, {1000, 320000}, {2000, 320000}, {3000, 320000}}
                                         << QStringList{"320"};
    // Two seconds at the line's pace in one window: still a scope line.
    QTest::newRow("a longer window") << Arrivals{{0, 0}, {2000, 2 * 5760 + 1088}} << QStringList{};
    // The first two seconds bring 544 bytes each and stay quiet. The 50000 bytes in the third
    // window are reported as 50.
    QTest::newRow("quiet, then a flood") << Arrivals{{0, 544}, {1000, 544}, {2000, 50000}} << QStringList{"50"};
}

void PortLinkTest::lineRate() {
    QFETCH(Arrivals, arrivals);
    QFETCH(QStringList, notices);
    // Reset is called before the first Add. Add returns a rate only when a window counts as a
    // flood, and Notice turns that rate into the text compared below.
    LineRate rate;
    rate.Reset();
    QStringList said;
    for (const auto& [ms, bytes] : arrivals)
        if (const auto flood = rate.Add(static_cast<std::size_t>(bytes), ms))
            said << LineRate::Notice(*flood);
    QStringList expected;
    for (const QString& number : notices)
        expected << QStringLiteral("the port delivers %1 kB/s, more than a scope line can").arg(number);
    QCOMPARE(said, expected);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a window system.
QTEST_GUILESS_MAIN(PortLinkTest)
#include "tst_PortLink.moc"
