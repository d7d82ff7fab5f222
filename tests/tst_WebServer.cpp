// SPDX-License-Identifier: GPL-3.0-or-later
// The page's server on 127.0.0.1 through Qt's own HTTP and WebSocket clients: every path of the
// contract, state.json against the window's texts and the CSV's numbers, the redraws on /live,
// control with and without the token, the Origin check, the viewer limit, a viewer that falls
// behind, and bad input of every kind. Also the serving options, the token file and the trend.

#include "core/Protocol.h"
#include "measure/Analysis.h"
#include "measure/MeasureSignal.h"
#include "panel/ControlCommands.h"
#include "panel/MeasurementRow.h"
#include "panel/ScreenPicture.h"
#include "panel/StateJson.h"
#include "storage/SignalFile.h"
#include "sim/SimScope.h"
#include "testing/RawWebSocket.h"
#include "web/ControlMessage.h"
#include "web/ControlToken.h"
#include "web/RequestHead.h"
#include "web/ServeOptions.h"
#include "web/TrendHistory.h"
#include "web/WebServer.h"

#include <QElapsedTimer>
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
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The bench clock of the redraws: 2026-12-15T10:00:00Z.
constexpr std::int64_t kBenchMs = 1797328800000;

// Sets a file's mode from its octal number, as chmod does.
bool SetMode(const QString& path, int mode) {
    // Each octal bit is paired with its Qt flag; mode 0640, for example, gives ReadOwner,
    // WriteOwner and ReadGroup.
    const std::pair<int, QFileDevice::Permission> bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner}, {0100, QFileDevice::ExeOwner},
        {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther}};
    // The set starts empty, so any bit missing from the mode grants nothing.
    QFileDevice::Permissions permissions;
    for (const auto& [bit, permission] : bits)
        if ((mode & bit) != 0)
            permissions |= permission;
    // The user bits of Qt are the owner's for the process that owns the file.
    if ((mode & 0400) != 0)
        permissions |= QFileDevice::ReadUser;
    // The user flags come only from the owner's read and write bits, so 0700 sets ExeOwner but no
    // ExeUser.
    if ((mode & 0200) != 0)
        permissions |= QFileDevice::WriteUser;
    // The result is whether Qt could apply the permissions; the callers check it with QVERIFY.
    return QFile::setPermissions(path, permissions);
}

// The demo's scopes at addresses 0, 1 and 3, one frame each.
PanelState BenchState() {
    // Slot 2 is left without a frame, so the tests can rely on address 2 being empty: its analysis
    // answers 404 and its state shows no values.
    PanelState state;
    const std::vector<std::pair<int, SimScope>> scopes = {
        {0, SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 1)},
        {1, SimScope({SignalShape::Square, 250.0, 5.0, 1.0, 0.0}, 2)},
        {3, SimScope({SignalShape::Triangle, 700.0, 12.0, 0.0, 0.3}, 3)}};
    // Each scope gives one frame taken at 0.5, stored in the slot of its address.
    for (auto [address, scope] : scopes)
        state.Slots[static_cast<std::size_t>(address)].StoreFrame(scope.Frame(0.5));
    // Name 0 holds a comma and double quotes and name 1 a letter beyond ASCII, so the JSON and
    // page output must escape and encode them.
    state.SignalNames[0] = QStringLiteral("mains, \"filtered\"");
    state.SignalNames[1] = QStringLiteral("Tür");
    return state;
}

// The control path of the real panel: what a click of the control does.
class PanelControl final : public ControlSink {
public:
    // The control keeps a reference, so the PanelState must outlive it; the tests declare the
    // state first.
    explicit PanelControl(PanelState& state) : m_state(state) {}
    // Select counts its calls, separately from the change to SelectedChannel.
    void Select(int address) override {
        m_state.SelectedChannel = address;
        ++selects;
    }
    // A command byte goes through LeaveControlCommand, as a click does: the control rows show it
    // setting PendingCommand and, for the trigger byte 130, WantedSyncMode 2.
    void Command(int byte) override { LeaveControlCommand(m_state, byte); }
    int selects = 0;

private:
    PanelState& m_state;
};

// Status stays 0 when no HTTP answer came, because an absent status attribute converts to 0.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // X-Redraw holds the number of the redraw the answer belongs to, compared as text such as "3".
    QByteArray redraw;
};

// A live client that keeps every message it receives.
struct Viewer {
    // The origin given here is what the socket offers as its Origin in the handshake; the origin
    // tests rely on this.
    explicit Viewer(const QString& origin = {}) : socket(origin) {
        // The lambdas capture this, so a Viewer has to stay where it was built; each message is
        // kept in arrival order.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) { texts << m; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) { binaries << m; });
    }
    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
};

} // namespace

class TestWebServer : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager m_network;

    // Blocks in a local event loop until the reply finishes or 10 s pass, so a server on the same
    // thread keeps running while the test waits.
    Reply Get(quint16 port, const QString& path) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        // The reply is owned by the unique_ptr and deleted when Get returns, after its fields have
        // been read.
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // The body is read with readAll after the loop, so the whole answer is returned at once.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->rawHeader("X-Redraw")};
    }

    // Raw bytes to the port and everything that comes back before the server closes.
    QByteArray Raw(quint16 port, const QByteArray& bytes, int timeoutMs = 10000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The text "not connected" cannot start with "HTTP/1.1", so every check of the answer
        // fails visibly when no connection was made.
        if (!socket.waitForConnected(5000))
            return "not connected";
        socket.write(bytes);
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // qWait runs the event loop every 20 ms, so the server living on this thread can answer
        // while this loop reads.
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
            QTest::qWait(20);
            answer += socket.readAll();
        }
        // The last readAll takes the bytes that came with the close.
        return answer + socket.readAll();
    }

    // A request on a connection and, after its answer, maybe a second one; everything that comes
    // back until the server closes or a second passes without more.
    QByteArray TwoRequests(quint16 port, const QByteArray& first, const QByteArray& second, QByteArray& secondAnswer) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return "not connected";
        socket.write(first);
        QByteArray answer;
        (void)QTest::qWaitFor([&] {
            answer += socket.readAll();
            return answer.contains("\r\n\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        }, 5000);
        // The extra 100 ms collects the body that follows the head.
        QTest::qWait(100);
        answer += socket.readAll();
        // Everything after `before` is the answer to the second request, returned through
        // secondAnswer.
        const qsizetype before = answer.size();
        // The second request is sent only while the connection is open; if the server already
        // closed it, secondAnswer is empty.
        if (!second.isEmpty() && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(second);
            QElapsedTimer quiet;
            quiet.start();
            // The one-second quiet period starts again whenever bytes arrive, so a long answer is
            // read whole.
            while (socket.state() == QAbstractSocket::ConnectedState && quiet.elapsed() < 1000) {
                QTest::qWait(20);
                if (const QByteArray more = socket.readAll(); !more.isEmpty()) {
                    answer += more;
                    quiet.restart();
                }
            }
            answer += socket.readAll();
        }
        secondAnswer = answer.mid(before);
        return answer;
    }

    static bool Open(Viewer& viewer, quint16 port) {
        viewer.socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        // Returns false once 10 s pass without a connection, which is how a refused handshake
        // shows up to the caller.
        return QTest::qWaitFor([&] { return viewer.socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }

    // A server that fails to listen is still returned, with the error sent as a warning; tests
    // then fail at their first request.
    static std::unique_ptr<WebServer> Serve(const PanelState& state, ControlSink* control, WebServerSettings settings = {}) {
        auto server = std::make_unique<WebServer>(state, control, settings);
        QString error;
        if (!server->Listen(error))
            qWarning("%s", qPrintable(error));
        return server;
    }

private slots:
    // Every path of the contract answers with its status and type; nothing else is served.
    void paths_data() {
        // An empty type means the row's Content-Type is not compared, as for error answers.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("page") << "/" << 200 << QByteArray("text/html; charset=utf-8");
        QTest::newRow("page with token") << "/?token=abc" << 200 << QByteArray("text/html; charset=utf-8");
        QTest::newRow("script") << "/app.js" << 200 << QByteArray("text/javascript; charset=utf-8");
        QTest::newRow("chart library") << "/chart.min.js" << 200 << QByteArray("text/javascript; charset=utf-8");
        // The MQTT client is built in where npm could fetch it; a build without it says 404.
        if (QFile::exists(QStringLiteral(":/web/mqtt.min.js")))
            QTest::newRow("MQTT client") << "/mqtt.min.js" << 200 << QByteArray("text/javascript; charset=utf-8");
        else
            QTest::newRow("MQTT client not built in") << "/mqtt.min.js" << 404 << QByteArray();
        QTest::newRow("state") << "/state.json" << 200 << QByteArray("application/json");
        QTest::newRow("screen") << "/screen.png" << 200 << QByteArray("image/png");
        // Ratios from 1 to 4 are served; the rows refuse 0, 5 and text with 400.
        QTest::newRow("screen ratio 4") << "/screen.png?ratio=4" << 200 << QByteArray("image/png");
        QTest::newRow("screen ratio 0") << "/screen.png?ratio=0" << 400 << QByteArray();
        QTest::newRow("screen ratio 5") << "/screen.png?ratio=5" << 400 << QByteArray();
        QTest::newRow("screen ratio text") << "/screen.png?ratio=two" << 400 << QByteArray();
        QTest::newRow("signals") << "/signals.sig" << 200 << QByteArray("application/octet-stream");
        QTest::newRow("analysis") << "/analysis.json?address=0" << 200 << QByteArray("application/json");
        // Address 2 is the empty slot of BenchState, so the analysis answers 404, still in JSON.
        QTest::newRow("analysis without a scope") << "/analysis.json?address=2" << 404 << QByteArray("application/json");
        // No CSV path was set on this server, so there is no log to serve.
        QTest::newRow("log while not logging") << "/log.csv" << 404 << QByteArray();
        QTest::newRow("unknown") << "/secret.txt" << 404 << QByteArray();
        QTest::newRow("resource name") << "/index.html" << 404 << QByteArray();
        QTest::newRow("qrc path") << "/:/web/app.js" << 404 << QByteArray();
        // QUrl may resolve the dot segments before sending; the raw requests in rawPathsStayInside
        // send such paths unaltered.
        QTest::newRow("encoded dots") << "/%2e%2e/%2e%2e/etc/passwd" << 404 << QByteArray();
        QTest::newRow("live without upgrade") << "/live" << 404 << QByteArray();
    }
    void paths() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        const PanelState state = BenchState();
        // Every row gets a fresh server without a control sink.
        const auto server = Serve(state, nullptr);
        const Reply reply = Get(server->Port(), path);
        QCOMPARE(reply.status, status);
        if (!type.isEmpty())
            QCOMPARE(reply.contentType, type);
    }

    // Paths that try to leave the resources reach none of them, whatever the client sends.
    void rawPathsStayInside_data() {
        // These targets go out byte for byte through a raw socket, with no URL normalising by a
        // client.
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot dot") << QByteArray("/../../etc/passwd");
        QTest::newRow("resource prefix") << QByteArray("/../web/app.js");
        QTest::newRow("absolute form") << QByteArray("http://127.0.0.1/../etc/passwd");
    }
    void rawPathsStayInside() {
        QFETCH(QByteArray, target);
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        // Connection: close lets Raw return as soon as the server closes.
        const QByteArray answer = Raw(server->Port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 404") || answer.startsWith("HTTP/1.1 400"), answer.left(80).constData());
        // Text from the system's password file would contain "root:"; its absence shows nothing
        // outside the resources was read.
        QVERIFY(!answer.contains("root:"));
    }

    // state.json holds the window's texts and the CSV's numbers for the same records.
    void stateMatchesWindowAndCsv() {
        PanelState state = BenchState();
        state.SelectedChannel = 1;
        const auto server = Serve(state, nullptr);
        // state.json shows the last redraw, so one redraw at bench time is needed before it has
        // content; its counter is then 1.
        server->Redraw(kBenchMs);
        const Reply reply = Get(server->Port(), QStringLiteral("/state.json"));
        const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(root.value("redraw").toInteger(), 1);
        // QJsonObject keys come out sorted; time_ms is absent, since only /live carries it.
        QCOMPARE(root.keys(), QStringList({"redraw", "scopes", "selected"})); // the time is /live's only
        QCOMPARE(root.value("selected").toInt(), 1);
        const QJsonArray scopes = root.value("scopes").toArray();
        // Each of the four addresses appears, the empty slot 2 included.
        QCOMPARE(scopes.size(), 4);
        for (int address = 0; address < 4; ++address) {
            const QJsonObject scope = scopes[address].toObject();
            const ChannelRecord& record = state.Slots[static_cast<std::size_t>(address)];
            QCOMPARE(scope.value("address").toInt(), address);
            QCOMPARE(scope.value("present").toBool(), record.IsPresent());
            QCOMPARE(scope.value("name").toString(), state.SignalNames[static_cast<std::size_t>(address)]);
            const QJsonObject values = scope.value("values").toObject();
            // An empty slot has null values and its texts are not compared.
            if (!record.IsPresent()) {
                QVERIFY(values.value("f_Hz").isNull());
                continue;
            }
            const MeasureTexts texts = MeasureSignal(record);
            for (int k = 0; k < 5; ++k)
                QCOMPARE(scope.value("texts").toArray()[k].toString(), QString::fromStdString(texts[static_cast<std::size_t>(k)]));
            // The CSV's fields read back as the same doubles.
            const QStringList row = QString::fromStdString(MeasurementRow(0, address, QString(), record)).trimmed().split(',');
            const char* keys[] = {"T_s", "f_Hz", "Uavg_V", "Urms_V", "Upp_V"};
            for (int k = 0; k < 5; ++k) {
                const QString field = row[5 + k];
                // An empty CSV field stands for a value that could not be measured, which
                // state.json gives as null.
                if (field.isEmpty())
                    QVERIFY(values.value(keys[k]).isNull());
                else
                    QCOMPARE(values.value(keys[k]).toDouble(), field.toDouble());
            }
            QCOMPARE(scope.value("time_base").toString(), row[3]);
            QCOMPARE(scope.value("input_range").toString(), row[4]);
            QCOMPARE(scope.value("trigger").toString(), TriggerCaption(record));
        }
    }

    // /analysis.json is the analysis library's entry for the record of the last redraw.
    void analysisOfOneScope_data() {
        // For accepted rows the address column names whose entry is expected; for refused rows
        // only the start of the error text is compared.
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("address"); // whose entry, or the start of the error
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("error");

        // Without a window parameter the Hann window is used; the triangle row shows the order of
        // parameters does not matter.
        QTest::newRow("sine") << "address=0" << 200 << 0 << "hann" << "";
        QTest::newRow("square, flat top") << "address=1&window=flattop" << 200 << 1 << "flattop" << "";
        QTest::newRow("triangle, rectangular") << "window=rect&address=3" << 200 << 3 << "rect" << "";
        QTest::newRow("empty slot") << "address=2" << 404 << 2 << "" << "no scope at address 2";
        QTest::newRow("no address") << "" << 400 << 0 << "" << "address must be";
        QTest::newRow("reference slot") << "address=4" << 400 << 0 << "" << "address must be";
        // A plus sign makes the address invalid, even though "+1" could be read as 1.
        QTest::newRow("address with a sign") << "address=+1" << 400 << 0 << "" << "address must be";
        QTest::newRow("unknown window") << "address=0&window=hamming" << 400 << 0 << "" << "window must be";
    }
    void analysisOfOneScope() {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(int, address);
        QFETCH(QString, window);
        QFETCH(QString, error);
        PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        server->Redraw(kBenchMs);
        // A copy of the state at the redraw is taken before slot 0 is cleared, so the expected
        // entry comes from what the redraw saw.
        const PanelState atRedraw = state;
        // Had the server read the live state, the sine row would find slot 0 empty and fail.
        state.Slots[0].MarkEmpty(); // after the redraw: not what the page shows yet

        const Reply reply = Get(server->Port(), "/analysis.json?" + query);
        QCOMPARE(reply.status, status);
        // Errors are answered in JSON too, with an "error" text.
        QCOMPARE(reply.contentType, QByteArray("application/json"));
        const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
        if (!error.isEmpty()) {
            QVERIFY2(root.value("error").toString().startsWith(error), reply.body.constData());
            return;
        }
        const auto slot = static_cast<std::size_t>(address);
        // The expected entry is built with the same analysis functions the server is checked
        // against, from the state of the redraw.
        const std::optional<Trace> trace =
            TraceOfRecord(atRedraw.Slots[slot], atRedraw.SignalNames[slot].toStdString());
        QVERIFY(trace);
        // Only accepted rows reach this line, so the window name is known to be valid and the
        // optional can be dereferenced.
        const Spectrum spectrum = SpectrumOf(*trace, *SpectrumWindowFromName(window.toStdString()));
        QJsonObject expected = AnalysisJsonObject(address, *trace, MeasureTrace(*trace), spectrum);
        AddSpectrumBins(expected, spectrum);
        const QJsonObject bins = expected.value("spectrum").toObject();
        QCOMPARE(bins.value("dBV").toArray().size(), static_cast<qsizetype>(spectrum.dbv.size()));
        QVERIFY(bins.value("bin_Hz").toDouble() > 0);
        // The answer's only key is "records", an array with this scope's single entry.
        QCOMPARE(root.keys(), QStringList{"records"});
        QCOMPARE(root.value("records").toArray(), QJsonArray{expected});
        QCOMPARE(expected.value("spectrum").toObject().value("window").toString(), window);
        QCOMPARE(expected.value("name").toString(), atRedraw.SignalNames[slot]);
    }

    // The PNG of the page and the broker holds every pixel, with a colour table where the
    // picture has at most 256 colours and without one where it has more.
    void pngKeepsEveryPixel_data() {
        QTest::addColumn<QImage>("image");
        // The table column is true where the decoded PNG must come back as an 8-bit indexed image.
        QTest::addColumn<bool>("table");
        QTest::newRow("the screen") << ScreenPicture(BenchState(), 1) << true;
        QTest::newRow("the screen at ratio 3") << ScreenPicture(BenchState(), 3) << true;
        // Column x gets red x % 256, green x / 256 and blue 7, so every column has its own colour:
        // 256 columns give exactly 256 colours and 257 give one more, (0, 1, 7).
        const auto colours = [](int count) {
            QImage image(count, 2, QImage::Format_RGB32);
            for (int x = 0; x < count; ++x) {
                image.setPixel(x, 0, qRgb(x % 256, x / 256, 7));
                image.setPixel(x, 1, qRgb(x % 256, x / 256, 7));
            }
            return image;
        };
        QTest::newRow("256 colours") << colours(256) << true;
        QTest::newRow("257 colours") << colours(257) << false;
    }
    void pngKeepsEveryPixel() {
        QFETCH(QImage, image);
        QFETCH(bool, table);
        const QImage decoded = QImage::fromData(PngBytes(image), "PNG");
        QCOMPARE(decoded.format() == QImage::Format_Indexed8, table);
        // Both sides are compared in RGB32, so an indexed and a true-colour encoding compare equal
        // when their pixels match.
        QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
    }

    void triggerCaptions_data() {
        QTest::addColumn<int>("syncMode");
        QTest::addColumn<int>("syncFlags");
        QTest::addColumn<QString>("caption");
        // Mode 0 is OFF whatever the flags hold.
        QTest::newRow("off") << 0 << 0 << "OFF";
        QTest::newRow("off with edge bit") << 0 << 0x40 << "OFF";
        QTest::newRow("auto fall") << 1 << 0 << "AUTO fall edge";
        // Flag bit 0x40 picks the rising edge; without it the edge is falling.
        QTest::newRow("auto rise") << 1 << 0x40 << "AUTO rise edge";
        // Other flag bits, such as 0x01 here, do not change the caption.
        QTest::newRow("norm rise, other bits") << 2 << 0x41 << "NORM rise edge";
        QTest::newRow("ext fall") << 3 << 0 << "EXT fall edge";
        // A mode with no name gives an empty caption.
        QTest::newRow("unknown mode") << 7 << 0x40 << "";
    }
    void triggerCaptions() {
        QFETCH(int, syncMode);
        QFETCH(int, syncFlags);
        QFETCH(QString, caption);
        ChannelRecord record;
        record.SetSyncMode(static_cast<std::uint8_t>(syncMode));
        record.SetSyncFlags(static_cast<std::uint8_t>(syncFlags));
        QCOMPARE(TriggerCaption(record), caption);
    }

    // The screen at ratio N is the ratio-1 screen with every pixel an N x N block; the ratio-1
    // PNG is the window's picture of the state.
    void screenRatios() {
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        server->Redraw(kBenchMs);
        // The ratio-1 PNG has to decode to exactly the picture ScreenPicture draws from the same
        // state.
        const QImage one = QImage::fromData(Get(server->Port(), QStringLiteral("/screen.png")).body).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(one, ScreenPicture(state, 1));
        const QImage three = QImage::fromData(Get(server->Port(), QStringLiteral("/screen.png?ratio=3")).body).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(three.size(), one.size() * 3);
        // Four sample pixels, including both corners, each checked against its 3 by 3 block: pixel
        // (40, 30) fills x 120 to 122, y 90 to 92.
        for (const QPoint p : {QPoint(0, 0), QPoint(40, 30), QPoint(200, 100), QPoint(one.width() - 1, one.height() - 1)})
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    QCOMPARE(three.pixel(p.x() * 3 + dx, p.y() * 3 + dy), one.pixel(p));
    }

    // The Save All file and the log as the program writes them.
    void signalsAndLog() {
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        // The Save All download has to be byte for byte what AllSignalsFileBytes writes for the
        // same slots and names.
        QCOMPARE(Get(server->Port(), QStringLiteral("/signals.sig")).body, AllSignalsFileBytes(state.Slots, state.SignalNames));
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("log.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The header and 5000 rows; the address field cycles 0 to 3 while the record is always
        // slot 0, since only the file's bytes are compared.
        QByteArray text = QByteArray(kMeasurementHeader.data(), static_cast<qsizetype>(kMeasurementHeader.size())) + '\n';
        for (int k = 0; k < 5000; ++k)
            text += QByteArray::fromStdString(MeasurementRow(k * 100, k % 4, QStringLiteral("x"), state.Slots[0]));
        file.write(text);
        file.close();
        server->SetCsvPath(csv);
        const Reply reply = Get(server->Port(), QStringLiteral("/log.csv"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, text);
        // Once the log's file is gone, /log.csv answers 404.
        server->SetCsvPath(dir.filePath(QStringLiteral("gone.csv")));
        QCOMPARE(Get(server->Port(), QStringLiteral("/log.csv")).status, 404);
    }

    // After each redraw a viewer gets the state with the bench's time of the redraw, then the
    // screen of that same redraw.
    void liveRedraws() {
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        Viewer viewer;
        QVERIFY(Open(viewer, server->Port()));
        // The server counts the viewer only after it has taken the upgrade; redraws made before
        // that might not reach it.
        QTRY_COMPARE(server->Viewers(), 1);
        for (int k = 1; k <= 3; ++k)
            server->Redraw(kBenchMs + 250 * k);
        // The wait ends when the newest text is redraw 3 and each text has its picture, whether or
        // not earlier redraws were skipped.
        QTRY_VERIFY(!viewer.texts.isEmpty() && viewer.binaries.size() == viewer.texts.size() &&
                    QJsonDocument::fromJson(viewer.texts.last().toUtf8()).object().value("redraw").toInteger() == 3);
        QJsonObject live = QJsonDocument::fromJson(viewer.texts.last().toUtf8()).object();
        // time_ms is the bench time of the third redraw, kBenchMs + 3 × 250; once it is taken out,
        // the rest must equal the compact state.json of the same state and counter.
        QCOMPARE(live.take("time_ms").toInteger(), kBenchMs + 750);
        QCOMPARE(QJsonDocument(live).toJson(QJsonDocument::Compact), StateJson(state, 3));
        const Reply screen = Get(server->Port(), QStringLiteral("/screen.png"));
        // /screen.png then belongs to redraw 3 and holds the same bytes the viewer received.
        QCOMPARE(screen.redraw, QByteArray("3"));
        QCOMPARE(viewer.binaries.last(), screen.body);
        // One encoding per redraw, not one per viewer.
        Viewer second;
        QVERIFY(Open(second, server->Port()));
        QTRY_COMPARE(server->Viewers(), 2);
        const std::int64_t encodes = server->PngEncodes();
        server->Redraw(kBenchMs + 1000);
        QTRY_VERIFY(viewer.texts.size() >= 4 && second.binaries.size() >= 2);
        // With two viewers, one redraw raises the encode counter by exactly one.
        QCOMPARE(server->PngEncodes(), encodes + 1);
        viewer.socket.close();
        QTRY_COMPARE(server->Viewers(), 1);
    }

    // The viewers have an event loop of their own: a redraw reaches a viewer while the server's
    // thread (the polling's) is busy and has not gone back to its loop.
    void viewersAreServedWhileThePollingIsBusy() {
        // Server and test share this thread, and the test sleeps here without running its loop;
        // the redraw can reach the other thread's viewer only if the server sends to viewers from
        // a loop of its own.
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        const quint16 port = server->Port();
        std::atomic<bool> open{false};
        std::atomic<bool> redrawn{false};
        std::atomic<bool> done{false};
        // A viewer on a thread without an event loop, reading with blocking waits.
        std::thread viewer([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000))
                return;
            // A handshake written by hand, because this thread has no event loop for a QWebSocket.
            socket.write(QStringLiteral("GET /live HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nConnection: Upgrade\r\n"
                                        "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
                             .arg(port)
                             .toLatin1());
            socket.waitForBytesWritten(5000);
            QByteArray received;
            // The atomics are shared with the test thread; the loop ends on the redraw or when the
            // test gives up.
            while (!done && !redrawn) {
                if (socket.waitForReadyRead(20))
                    received += socket.readAll();
                // A 101 status means the server accepted the upgrade.
                open = received.startsWith("HTTP/1.1 101");
                // Server frames are not masked, so the compact JSON text of the first redraw
                // appears verbatim in the received bytes.
                redrawn = received.contains("\"redraw\":1,");
            }
        });
        QTRY_VERIFY(open);
        QTRY_COMPARE(server->Viewers(), 1);
        server->Redraw(kBenchMs);
        QElapsedTimer busy;
        busy.start();
        // The wait is a sleep, not qWait, so this thread's event loop does not run for up to 5 s.
        while (!redrawn && busy.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // done lets the viewer's loop end if the redraw never arrived; the join has to come before
        // the verdict.
        done = true;
        viewer.join();
        QVERIFY2(redrawn, "the redraw waited for the server's loop");
    }

    // A redraw keeps the state and encodes nothing; the PNG and the state are made when someone
    // wants them, each ratio once per redraw, from the state as it was at the redraw.
    void encodesOnlyWhenWanted() {
        PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        constexpr int kRedraws = 5;
        for (int k = 1; k <= kRedraws; ++k)
            server->Redraw(kBenchMs + k);
        // Five redraws with no viewer and no request encode neither a PNG nor a state.
        QCOMPARE(server->PngEncodes(), 0);
        QCOMPARE(server->StateEncodes(), 0);

        // The copy is the state the last redraw saw; the changes after it must not appear in
        // anything served for that redraw.
        const PanelState atRedraw = state;
        state.SelectedChannel = 3;
        state.SignalNames[0] = QStringLiteral("renamed after the redraw");
        state.Slots[1] = ChannelRecord();
        // Two rounds of three requests: the first round encodes the state once and the PNG once
        // per ratio (1 and 2), and the second is served from those, so the counters stay at 2 and
        // 1.
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(Get(server->Port(), QStringLiteral("/state.json")).body, StateJson(atRedraw, kRedraws));
            QCOMPARE(QImage::fromData(Get(server->Port(), QStringLiteral("/screen.png")).body).convertToFormat(QImage::Format_RGB32),
                     ScreenPicture(atRedraw, 1));
            QCOMPARE(Get(server->Port(), QStringLiteral("/screen.png?ratio=2")).status, 200);
        }
        QCOMPARE(server->PngEncodes(), 2);
        QCOMPARE(server->StateEncodes(), 1);

        // A viewer gets the current redraw as it was made for the requests.
        Viewer viewer;
        QVERIFY(Open(viewer, server->Port()));
        // A new viewer gets the current redraw from what the requests already encoded, so the
        // counters do not move.
        QTRY_COMPARE(viewer.binaries.size(), 1);
        QCOMPARE(server->PngEncodes(), 2);
        QCOMPARE(server->StateEncodes(), 1);
        // While a viewer is open each redraw is encoded once for it, one PNG at ratio 1 and one
        // state, giving 2 + 5 and 1 + 5.
        for (int k = 1; k <= kRedraws; ++k)
            server->Redraw(kBenchMs + kRedraws + k);
        QTRY_COMPARE(viewer.binaries.size(), 1 + kRedraws);
        QCOMPARE(server->PngEncodes(), 2 + kRedraws);
        QCOMPARE(server->StateEncodes(), 1 + kRedraws);
        // The viewer's last screen is the state changed above, as /screen.png of that redraw is.
        QCOMPARE(viewer.binaries.last(), Get(server->Port(), QStringLiteral("/screen.png")).body);
        // These redraws came after the changes, so the viewer's last picture is drawn from the
        // changed state.
        QCOMPARE(QImage::fromData(viewer.binaries.last()).convertToFormat(QImage::Format_RGB32), ScreenPicture(state, 1));
        // /screen.png was answered from the viewer's encoding without making another.
        QCOMPARE(server->PngEncodes(), 2 + kRedraws);

        viewer.socket.close();
        QTRY_COMPARE(server->Viewers(), 0);
        for (int k = 1; k <= kRedraws; ++k)
            server->Redraw(kBenchMs + 2 * kRedraws + k);
        QCOMPARE(server->PngEncodes(), 2 + kRedraws);
        QCOMPARE(server->StateEncodes(), 1 + kRedraws);
    }

    // The page's first answer carries the screen and the state of the last redraw (with /live's
    // time), so a browser shows them before /live says anything; names cannot break out of the
    // element they stand in or be taken for a placeholder.
    void firstPageCarriesLastRedraw_data() {
        QTest::addColumn<int>("redraws");
        QTest::addColumn<QString>("name");
        // With no redraw yet, the page must still have its placeholders filled, with redraw number
        // 0.
        QTest::newRow("before the first redraw") << 0 << QStringLiteral("plain");
        QTest::newRow("after three") << 3 << QStringLiteral("plain");
        QTest::newRow("name ending the script") << 1 << QStringLiteral("</script><script>alert(1)</script>");
        // Names that look like the page's placeholders or open a comment must be inserted as text,
        // not expanded.
        QTest::newRow("name with a placeholder") << 2 << QStringLiteral("@SCREEN@ @REDRAW@ <!--");
    }
    void firstPageCarriesLastRedraw() {
        QFETCH(int, redraws);
        QFETCH(QString, name);
        PanelState state = BenchState();
        state.SignalNames[3] = name;
        const auto server = Serve(state, nullptr);
        for (int k = 1; k <= redraws; ++k)
            server->Redraw(kBenchMs + k);
        const QByteArray page = Get(server->Port(), QStringLiteral("/")).body;
        // No placeholder may be left unfilled in the attributes that hold the redraw number and
        // the picture.
        QVERIFY(!page.contains("@REDRAW@\"") && !page.contains("\"@SCREEN@\""));
        QVERIFY(page.contains(QStringLiteral("data-redraw=\"%1\"").arg(redraws).toLatin1()));

        // The picture is in a base64 data URL; the bytes run up to the next double quote.
        const QByteArray srcStart = "src=\"data:image/png;base64,";
        const qsizetype src = page.indexOf(srcStart);
        QVERIFY(src > 0);
        const qsizetype srcEnd = page.indexOf('"', src + srcStart.size());
        const QByteArray png = QByteArray::fromBase64(page.mid(src + srcStart.size(), srcEnd - src - srcStart.size()));
        const Reply screen = Get(server->Port(), QStringLiteral("/screen.png"));
        // /screen.png must be the same redraw, by its X-Redraw number, and the same bytes as the
        // embedded picture.
        QCOMPARE(screen.redraw, QByteArray::number(redraws));
        QCOMPARE(png, screen.body);

        // The state is cut out up to the first </script>; a name that could close the element
        // would shorten the cut and break the JSON.
        const QByteArray stateStart = "<script type=\"application/json\" id=\"first-state\">";
        const qsizetype at = page.indexOf(stateStart);
        QVERIFY(at > 0);
        const qsizetype end = page.indexOf("</script>", at);
        const QByteArray embedded = page.mid(at + stateStart.size(), end - at - stateStart.size());
        // Whatever escaping the server uses, no '<' byte may remain inside the embedded JSON.
        QVERIFY(!embedded.contains('<'));
        QJsonParseError error{};
        QJsonObject first = QJsonDocument::fromJson(embedded, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // time_ms exists only once there has been a redraw, and then it is the time of the last
        // one, kBenchMs + redraws.
        if (redraws > 0)
            QCOMPARE(first.take("time_ms").toInteger(), kBenchMs + redraws);
        QVERIFY(!first.contains("time_ms"));
        QCOMPARE(QJsonDocument(first).toJson(QJsonDocument::Compact), StateJson(state, redraws));
        QCOMPARE(first.value("scopes").toArray()[3].toObject().value("name").toString(), name);
        // The page and /screen.png share one encoding of the picture.
        QCOMPARE(server->PngEncodes(), 1);
    }

    // Debian's Chromium taking a plain headless screenshot of the page of zorvel-log --demo
    // --serve shows the screen, which the page's first answer carries: also when the page's own
    // /live is refused because another viewer holds the only place.
    void headlessScreenshotShowsScreen_data() {
        QTest::addColumn<bool>("liveTaken");
        QTest::newRow("as a browser opens it") << false;
        QTest::newRow("with /live taken") << true;
    }
    void headlessScreenshotShowsScreen() {
        QFETCH(bool, liveTaken);
        // The tool's path comes from the environment variable read on this line, else from next to
        // this test's binary; the test is skipped without a browser or the tool.
        const QString chromium = QStringLiteral("/usr/bin/chromium");
        const QString logTool = qEnvironmentVariable("ZORVEL_LOG", QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log"));
        if (!QFile::exists(chromium))
            QSKIP("/usr/bin/chromium is not installed");
        if (!QFile::exists(logTool))
            QSKIP("zorvel-log is not built");
        QTemporaryDir dir;
        QProcess log;
        // Port 0 lets the system pick a free port; the tool reports the URL it actually serves on
        // stderr.
        QStringList arguments{"--demo", "--serve", "127.0.0.1:0", "--quiet"};
        if (liveTaken)
            arguments << "--max-viewers" << "1";
        log.start(logTool, arguments);
        QVERIFY(log.waitForStarted(5000));
        // The guard stops the tool on every way out of the test, including a failed check; kill
        // follows if it has not ended after 5 s.
        const auto stop = qScopeGuard([&log] {
            log.terminate();
            if (!log.waitForFinished(5000))
                log.kill();
        });
        QString messages;
        const QRegularExpression viewing(QStringLiteral("viewing: (http://127\\.0\\.0\\.1:(\\d+)/)"));
        QRegularExpressionMatch match;
        // stderr is collected until the "viewing:" line appears; capture 1 is the URL and capture
        // 2 its port.
        QVERIFY(QTest::qWaitFor([&] {
            messages += QString::fromUtf8(log.readAllStandardError());
            match = viewing.match(messages);
            return match.hasMatch();
        }, 10000));
        const quint16 port = static_cast<quint16>(match.captured(2).toUInt());
        // The page carries the screen only after a first redraw, so the test waits up to 20 s for
        // one.
        QVERIFY(QTest::qWaitFor([&] {
            const Reply state = Get(port, QStringLiteral("/state.json"));
            return QJsonDocument::fromJson(state.body).object().value("redraw").toInteger() >= 1;
        }, 20000));

        // With a limit of one viewer, the holder takes the only place, so the page's own /live is
        // refused.
        Viewer holder;
        if (liveTaken)
            QVERIFY(Open(holder, port));

        const QString shotPath = dir.filePath(QStringLiteral("shot.png"));
        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        // A profile inside the temporary directory and the flags that turn off background traffic
        // keep the browser's run separate from any installed profile.
        browser.start(chromium, QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                            "--user-data-dir=" + dir.filePath(QStringLiteral("profile")),
                                            "--screenshot=" + shotPath, "--window-size=1280,1000", match.captured(1)});
        QVERIFY(browser.waitForStarted(10000));
        QVERIFY2(browser.waitForFinished(60000), "chromium took more than a minute");
        const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
        // When there is no screenshot, the last 400 bytes of the browser's output explain why.
        QVERIFY2(!shot.isNull(), browser.readAll().right(400).constData());
        const QImage screen = QImage::fromData(Get(port, QStringLiteral("/screen.png")).body).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!screen.isNull());

        // The screen's commonest colour (its background) places the picture in the shot.
        std::map<QRgb, int> colours;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                ++colours[screen.pixel(x, y)];
        const QRgb background = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->first;
        // The bounding box of all background-coloured pixels; uniting with the starting empty
        // QRect yields the first pixel's rectangle.
        const auto boxOf = [background](const QImage& image) {
            QRect box;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) == background)
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        const QRect inScreen = boxOf(screen);
        const QRect inShot = boxOf(shot);
        // Equal boxes mean the page shows the picture at one screen pixel per image pixel, neither
        // scaled nor cropped.
        QVERIFY2(inShot.size() == inScreen.size(),
                 qPrintable(QStringLiteral("the screen's background in the shot is %1 x %2, in /screen.png %3 x %4")
                                .arg(inShot.width()).arg(inShot.height()).arg(inScreen.width()).arg(inScreen.height())));
        // The offset maps picture coordinates to screenshot coordinates, and the whole picture
        // must fall inside the shot.
        const QPoint offset = inShot.topLeft() - inScreen.topLeft();
        QVERIFY(QRect(QPoint(0, 0), shot.size()).contains(QRect(offset, screen.size())));
        // The traces move from redraw to redraw; the frame, the grid and most of the background do not.
        int same = 0;
        std::map<QRgb, int> shown;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb pixel = shot.pixel(offset + QPoint(x, y));
                same += pixel == screen.pixel(x, y) ? 1 : 0;
                ++shown[pixel];
            }
        // At least nine in ten pixels must match: a picture of 1000 pixels needs 900.
        QVERIFY2(same * 10 >= screen.width() * screen.height() * 9,
                 qPrintable(QStringLiteral("%1 of %2 pixels as /screen.png's").arg(same).arg(screen.width() * screen.height())));
        // Each colour with at least 100 pixels in /screen.png must show at least a quarter as many
        // in the shot, so a colour seen 400 times needs 100.
        for (const auto& [colour, count] : colours)
            if (count >= 100)
                QVERIFY2(shown[colour] >= count / 4, qPrintable(QStringLiteral("colour %1: %2 pixels in the shot, %3 in /screen.png")
                                                                    .arg(colour, 6, 16).arg(shown[colour]).arg(count)));
    }

    // A viewer that takes nothing never makes the server queue more than about one redraw past
    // the backlog limit, and when it reads again it gets the newest redraw.
    void slowViewerGetsNewest() {
        const PanelState state = BenchState();
        WebServerSettings settings;
        // A backlog limit of 64 KiB per viewer.
        settings.maxBacklog = 64 * 1024;
        const auto server = Serve(state, nullptr, settings);
        Viewer viewer;
        QVERIFY(Open(viewer, server->Port()));
        QTRY_COMPARE(server->Viewers(), 1);
        // One redraw is bounded by a state with a four-digit counter plus the raw size of the
        // picture, which is at least the size of its PNG.
        const qint64 oneRedraw = static_cast<qint64>(StateJson(state, 1000).size() + ScreenPicture(state).sizeInBytes());
        for (int k = 0; k < 400; ++k) {
            server->Redraw(kBenchMs + k); // the event loop does not run: nothing leaves the server
            QVERIFY(server->LargestBacklog() <= settings.maxBacklog + oneRedraw);
        }
        // Once the loop runs the viewer gets the newest redraw, 400, and older queued ones may be
        // dropped.
        QTRY_VERIFY(!viewer.texts.isEmpty() &&
                    QJsonDocument::fromJson(viewer.texts.last().toUtf8()).object().value("redraw").toInteger() == 400);
        // Fewer than 400 texts shows redraws were skipped rather than all queued.
        QVERIFY(viewer.texts.size() < 400);
        // Skipping never parts a state from its picture: there are as many pictures as texts.
        QCOMPARE(viewer.binaries.size(), viewer.texts.size());
    }

    // Control messages: only with the token, only the bytes of the panel's controls; an accepted
    // one does what a click of that control does.
    void control_data() {
        // pending -1 means no command is waiting; 17 and 0 are the WantedSyncMode and
        // SelectedChannel a refused message must leave as they are.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("wantedSync");
        QTest::addColumn<int>("selected");
        // The %1 is replaced with the server's token in control().
        const QString t = QStringLiteral("\"token\": \"%1\"");
        QTest::newRow("AUTO scale") << "{" + t + ", \"command\": 230}" << true << 0xE6 << 17 << 0;
        QTest::newRow("key left") << "{" + t + ", \"command\": 33}" << true << 0x21 << 17 << 0;
        QTest::newRow("time base 1ms") << "{" + t + ", \"command\": 74}" << true << 0x4A << 17 << 0;
        QTest::newRow("input range 5mV") << "{" + t + ", \"command\": 105}" << true << 0x69 << 17 << 0;
        // The trigger command sets both the pending byte 0x82 and the wanted sync mode 2, as the
        // panel's menu does.
        QTest::newRow("trigger NORM fall") << "{" + t + ", \"command\": 130}" << true << 0x82 << 2 << 0;
        // A select changes SelectedChannel and leaves no command pending.
        QTest::newRow("select 3") << "{" + t + ", \"select\": 3}" << true << -1 << 17 << 3;
        QTest::newRow("wrong token") << "{\"token\": \"00000000000000000000000000000000\", \"command\": 230}" << false << -1 << 17 << 0;
        QTest::newRow("no token") << "{\"command\": 230}" << false << -1 << 17 << 0;
        // The token must be a JSON string; a number is refused even before comparing.
        QTest::newRow("token as number") << "{\"token\": 5, \"command\": 230}" << false << -1 << 17 << 0;
        // Not every byte is a control: 16, 3, 38, 88 and 144 are refused as well.
        QTest::newRow("request byte") << "{" + t + ", \"command\": 16}" << false << -1 << 17 << 0;
        QTest::newRow("request byte 3") << "{" + t + ", \"command\": 3}" << false << -1 << 17 << 0;
        QTest::newRow("unknown byte") << "{" + t + ", \"command\": 38}" << false << -1 << 17 << 0;
        QTest::newRow("time base past table") << "{" + t + ", \"command\": 88}" << false << -1 << 17 << 0;
        QTest::newRow("trigger code not in menu") << "{" + t + ", \"command\": 144}" << false << -1 << 17 << 0;
        // The command has to be an integer JSON number within a byte; 230.5, "230" and 486 are
        // refused.
        QTest::newRow("fraction") << "{" + t + ", \"command\": 230.5}" << false << -1 << 17 << 0;
        QTest::newRow("byte as text") << "{" + t + ", \"command\": \"230\"}" << false << -1 << 17 << 0;
        QTest::newRow("above a byte") << "{" + t + ", \"command\": 486}" << false << -1 << 17 << 0;
        // Only the addresses 0 to 3 can be selected.
        QTest::newRow("select 4") << "{" + t + ", \"select\": 4}" << false << -1 << 17 << 0;
        QTest::newRow("select -1") << "{" + t + ", \"select\": -1}" << false << -1 << 17 << 0;
        // A message holds the token and exactly one of select or command, and no other key.
        QTest::newRow("both") << "{" + t + ", \"select\": 1, \"command\": 230}" << false << -1 << 17 << 0;
        QTest::newRow("extra key") << "{" + t + ", \"command\": 230, \"x\": 1}" << false << -1 << 17 << 0;
        QTest::newRow("array") << "[230]" << false << -1 << 17 << 0;
        QTest::newRow("not JSON") << "press the key" << false << -1 << 17 << 0;
        // Even an empty text is answered with ok false.
        QTest::newRow("empty") << "" << false << -1 << 17 << 0;
    }
    void control() {
        QFETCH(QString, message);
        QFETCH(bool, ok);
        QFETCH(int, pending);
        QFETCH(int, wantedSync);
        QFETCH(int, selected);
        PanelState state = BenchState();
        PanelControl control(state);
        WebServerSettings settings;
        // Each row draws a fresh token, so only the token sent through %1 can match.
        settings.token = NewControlToken();
        const auto server = Serve(state, &control, settings);
        Viewer viewer;
        QVERIFY(Open(viewer, server->Port()));
        // Rows without %1 go out as written.
        viewer.socket.sendTextMessage(message.contains(QLatin1String("%1")) ? message.arg(settings.token) : message);
        // Each message gets exactly one answer; the state is checked once that answer has arrived.
        QTRY_COMPARE(viewer.texts.size(), 1);
        const QJsonObject answer = QJsonDocument::fromJson(viewer.texts[0].toUtf8()).object();
        QCOMPARE(answer.value("ok").toBool(), ok);
        // An "error" key is present exactly when ok is false.
        QCOMPARE(answer.contains("error"), !ok);
        QCOMPARE(state.PendingCommand, pending);
        QCOMPARE(state.WantedSyncMode, wantedSync);
        QCOMPARE(state.SelectedChannel, selected);
    }

    // Viewing only: the right token or not, nothing is accepted; binary garbage is answered too.
    void viewingOnlyAndGarbage() {
        PanelState state = BenchState();
        PanelControl control(state);
        // No token is set, so the server only shows and accepts no control at all.
        const auto server = Serve(state, &control);
        Viewer viewer;
        QVERIFY(Open(viewer, server->Port()));
        viewer.socket.sendTextMessage(QStringLiteral("{\"token\": \"\", \"command\": 230}"));
        // A binary message is answered with a text like any other, so three messages give three
        // texts.
        viewer.socket.sendBinaryMessage(QByteArray("\x00\xff\x81\x7e garbage", 12));
        // 3000 replacement characters are 9000 bytes of UTF-8, under the message limit, so this is
        // answered as a bad message rather than closing the connection.
        viewer.socket.sendTextMessage(QString(QChar(0xfffd)).repeated(3000));
        QTRY_COMPARE(viewer.texts.size(), 3);
        for (const QString& text : viewer.texts)
            QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object().value("ok").toBool(true), false);
        QCOMPARE(state.PendingCommand, -1);
        // Refused messages do not close the connection.
        QCOMPARE(viewer.socket.state(), QAbstractSocket::ConnectedState);
    }

    // A page of another site cannot open /live; the page's own origin and clients without one can.
    void originCheck_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none") << QString() << true;
        QTest::newRow("same host and port") << "http://127.0.0.1:PORT" << true;
        QTest::newRow("other site") << "http://evil.example" << false;
        QTest::newRow("same host, other port") << "http://127.0.0.1:1" << false;
        // localhost is refused because the Origin must name the host the client connected to, here
        // 127.0.0.1.
        QTest::newRow("localhost name") << "http://localhost:PORT" << false;
        QTest::newRow("null origin") << "null" << false;
    }
    void originCheck() {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        Viewer viewer(QString(origin).replace(QStringLiteral("PORT"), QString::number(server->Port())));
        // qOverload selects the error(SocketError) signal; the spy records the handshake's
        // failure.
        QSignalSpy errors(&viewer.socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        viewer.socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(server->Port())));
        // Waits until the socket either connects or reports an error.
        QTRY_VERIFY(viewer.socket.state() == QAbstractSocket::ConnectedState || !errors.isEmpty());
        QCOMPARE(viewer.socket.state() == QAbstractSocket::ConnectedState, accepted);
        // A refused origin shows as status 403 in the error text.
        if (!accepted)
            QVERIFY2(viewer.socket.errorString().contains(QLatin1String("403")), qPrintable(viewer.socket.errorString()));
    }

    // One viewer more than allowed gets 503; a place that frees up can be taken again.
    void viewerLimit() {
        const PanelState state = BenchState();
        WebServerSettings settings;
        // Room for two viewers only.
        settings.maxViewers = 2;
        const auto server = Serve(state, nullptr, settings);
        Viewer first, second, third;
        QVERIFY(Open(first, server->Port()));
        QVERIFY(Open(second, server->Port()));
        QTRY_COMPARE(server->Viewers(), 2);
        QSignalSpy errors(&third.socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        third.socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(server->Port())));
        QTRY_VERIFY(!errors.isEmpty());
        // The viewer over the limit is refused with 503 in the handshake.
        QVERIFY2(third.socket.errorString().contains(QLatin1String("503")), qPrintable(third.socket.errorString()));
        first.socket.close();
        // Closing the first frees its place once the server notices.
        QTRY_COMPARE(server->Viewers(), 1);
        Viewer fourth;
        QVERIFY(Open(fourth, server->Port()));
    }

    // Bad requests are answered and closed; the server goes on serving.
    void badRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // Bytes that are not an HTTP request are answered with 400, not dropped silently.
        QTest::newRow("binary garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << QByteArray("400");
        QTest::newRow("post with body") << QByteArray("POST /state.json HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello") << QByteArray("405");
        // Any body on a GET is refused with 413 before it is read, whether announced by length or
        // chunked.
        QTest::newRow("get with body") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n") << QByteArray("413");
        QTest::newRow("chunked get") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n") << QByteArray("413");
        QTest::newRow("huge header") << "GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(20000, 'a') + "\r\n\r\n" << QByteArray("431");
        // A head that never ends is refused with 431 once it passes the limit, without waiting for
        // its blank line.
        QTest::newRow("endless header") << "GET / HTTP/1.1\r\nX-Fill: " + QByteArray(9000, 'a') << QByteArray("431");
        // Only /live takes an upgrade; elsewhere the answer is 404.
        QTest::newRow("upgrade elsewhere") << QByteArray("GET /other HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n") << QByteArray("404");
    }
    void badRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        const QByteArray answer = Raw(server->Port(), request);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.left(80).constData());
        // A bad request only ends its own connection; the server then answers a normal request.
        QCOMPARE(Get(server->Port(), QStringLiteral("/state.json")).status, 200);
    }

    // A connection that sends nothing, or stops halfway, is closed after the time-out.
    void idleConnectionsClosed() {
        const PanelState state = BenchState();
        WebServerSettings settings;
        // Both time-outs are 300 ms, so all three connections below should close well within the
        // 10 s wait.
        settings.headTimeoutMs = 300;
        settings.idleTimeoutMs = 300;
        const auto server = Serve(state, nullptr, settings);
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, server->Port());
        QVERIFY(silent.waitForConnected(5000));
        QTcpSocket halfway;
        halfway.connectToHost(QHostAddress::LocalHost, server->Port());
        QVERIFY(halfway.waitForConnected(5000));
        halfway.write("GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTcpSocket keptAlive;
        keptAlive.connectToHost(QHostAddress::LocalHost, server->Port());
        QVERIFY(keptAlive.waitForConnected(5000));
        // This request is answered, and the connection is then held open with nothing more sent,
        // until the idle time-out.
        keptAlive.write("GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QAbstractSocket::UnconnectedState &&
                                     halfway.state() == QAbstractSocket::UnconnectedState &&
                                     keptAlive.state() == QAbstractSocket::UnconnectedState,
                                 10000);
        // Bytes received before the close stay in the socket's buffer, so the answer can still be
        // read.
        QVERIFY(keptAlive.readAll().startsWith("HTTP/1.1 200"));
    }

    void requestHeads_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("upgrade");
        // The rows give states as integers: 1 for a complete head, 0 for one without its blank
        // line, 2 for bytes that are not HTTP/1.x and 3 for a head past kMaxHeadBytes; the query
        // is cut off the path.
        QTest::newRow("plain get") << QByteArray("GET /state.json?x=1 HTTP/1.1\r\nHost: a\r\n\r\n") << 1 << QByteArray("/state.json") << false;
        QTest::newRow("split head") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << 0 << QByteArray() << false;
        // Upgrade is found in a Connection list and regardless of case.
        QTest::newRow("websocket") << QByteArray("GET /live HTTP/1.1\r\nHost: a\r\nConnection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\n\r\n") << 1 << QByteArray("/live") << true;
        // Without Connection: Upgrade the request is a plain GET of /live.
        QTest::newRow("upgrade without connection") << QByteArray("GET /live HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n\r\n") << 1 << QByteArray("/live") << false;
        QTest::newRow("not http") << QByteArray("\x00\x01\x02 hello\r\n\r\n", 13) << 2 << QByteArray() << false;
        QTest::newRow("bad version") << QByteArray("GET / HTTP/9\r\n\r\n") << 2 << QByteArray() << false;
        // Five bytes of request line plus kMaxHeadBytes more, with no end, is past the limit.
        QTest::newRow("too long") << "GET /" + QByteArray(kMaxHeadBytes, 'a') << 3 << QByteArray() << false;
    }
    void requestHeads() {
        QFETCH(QByteArray, head);
        QFETCH(int, state);
        QFETCH(QByteArray, path);
        QFETCH(bool, upgrade);
        const RequestHead inspected = InspectHead(head);
        QCOMPARE(static_cast<int>(inspected.state), state);
        if (inspected.state == RequestHead::State::Complete) {
            QCOMPARE(inspected.path, path);
            QCOMPARE(inspected.upgrade, upgrade);
        }
    }

    void origins_data() {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("same");
        // The rows show the rules: hosts compare regardless of case, http defaults to port 80, the
        // scheme must be http, and a Host with user info or no Host at all never matches.
        QTest::newRow("same") << QByteArray("http://127.0.0.1:8080") << QByteArray("127.0.0.1:8080") << true;
        QTest::newRow("case of name") << QByteArray("http://Bench.Local:8080") << QByteArray("bench.local:8080") << true;
        QTest::newRow("default port") << QByteArray("http://bench") << QByteArray("bench:80") << true;
        QTest::newRow("ipv6") << QByteArray("http://[::1]:8080") << QByteArray("[::1]:8080") << true;
        QTest::newRow("other port") << QByteArray("http://bench:8081") << QByteArray("bench:8080") << false;
        QTest::newRow("other host") << QByteArray("http://evil:8080") << QByteArray("bench:8080") << false;
        QTest::newRow("host as prefix") << QByteArray("http://bench.evil:8080") << QByteArray("bench:8080") << false;
        QTest::newRow("other scheme") << QByteArray("https://bench:8080") << QByteArray("bench:8080") << false;
        QTest::newRow("null") << QByteArray("null") << QByteArray("bench:8080") << false;
        QTest::newRow("no host header") << QByteArray("http://bench:8080") << QByteArray() << false;
        QTest::newRow("user info") << QByteArray("http://bench:8080") << QByteArray("evil@bench:8080") << false;
    }
    void origins() {
        QFETCH(QByteArray, origin);
        QFETCH(QByteArray, host);
        QFETCH(bool, same);
        QCOMPARE(OriginMatchesHost(origin, host), same);
    }

    // The token file: made once with mode 0600, read back on the next start; anything else in it
    // is an error, not a new token.
    void tokenFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("token"));
        QString error;
        const QString made = LoadOrCreateControlToken(path, error);
        QVERIFY2(IsControlToken(made), qPrintable(error));
        // After masking out the owner's read and write bits nothing may remain: no execute, group
        // or other bit.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFile::Permissions());
        // The second call reads the same token back instead of making a new one.
        QCOMPARE(LoadOrCreateControlToken(path, error), made);
        QVERIFY(NewControlToken() != NewControlToken());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a token\n");
        file.close();
        // A file holding anything else gives an empty token and an error naming the path, and the
        // file is not replaced.
        QVERIFY(LoadOrCreateControlToken(path, error).isEmpty());
        QVERIFY(error.contains(path));
        // A path whose directory does not exist gives an error, not a token.
        QVERIFY(LoadOrCreateControlToken(dir.filePath(QStringLiteral("no/such/dir/token")), error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // A viewer that sends pings and reads nothing makes the server queue a pong for each: past
    // the limit it is dropped, and the other viewers go on getting every redraw.
    void pingsWithoutReading() {
        const PanelState state = BenchState();
        WebServerSettings settings;
        // A 32 KiB backlog limit and a 256 KiB limit on the whole queue.
        settings.maxBacklog = 32 * 1024;
        settings.maxQueued = 256 * 1024;
        const auto server = Serve(state, nullptr, settings);
        Viewer reader;
        QVERIFY(Open(reader, server->Port()));
        QTcpSocket flood;
        flood.setReadBufferSize(4096); // the kernel's buffers fill, then the server's queue
        QVERIFY(OpenRawLive(flood, server->Port()));
        QTRY_COMPARE(server->Viewers(), 2);
        // 200 pings each carry a 125-byte payload, the largest a control frame may have; that is
        // at least 25000 bytes a round.
        const QByteArray pings = ClientFrame(0x9, true, QByteArray(125, 'p')).repeated(200);
        qint64 largest = 0;
        qint64 sent = 0;
        // Up to 64 MB of pings: far more than the kernel's buffers on both sides hold.
        for (int round = 0; round < 2500 && flood.state() == QAbstractSocket::ConnectedState; ++round) {
            flood.write(pings);
            flood.flush();
            sent += pings.size();
            // The server shares this thread, so it reads the pings and queues pongs only while
            // events are processed here.
            QCoreApplication::processEvents();
            largest = std::max(largest, server->LargestBacklog());
            // A redraw every 100 rounds adds to both viewers' queues.
            if (round % 100 == 0)
                server->Redraw(kBenchMs);
        }
        // The queue may pass the limit by what one read of the viewer's socket makes it answer.
        QVERIFY2(largest <= settings.maxQueued + 64 * 1024, qPrintable(QString::number(largest)));
        // The flooding viewer has been dropped; the reader is the one left.
        QTRY_COMPARE(server->Viewers(), 1);
        QVERIFY2(flood.state() != QAbstractSocket::ConnectedState || flood.waitForDisconnected(5000),
                 qPrintable(QStringLiteral("%1 bytes of pings sent").arg(sent)));
        server->Redraw(kBenchMs);
        // The reader must still receive the very last redraw after the flood.
        const std::int64_t last = server->Redraws();
        QTRY_VERIFY(!reader.texts.isEmpty() &&
                    QJsonDocument::fromJson(reader.texts.last().toUtf8()).object().value("redraw").toInteger() == last);
    }

    // Control messages are tiny: a frame or a message announcing more than the limit closes the
    // connection before its payload is read, not after a gigabyte of it is buffered.
    void oversizedMessages_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed");
        // The row names give the length the frame's header announces; only these 4 MiB follow, and
        // the server must close before reading them all.
        const QByteArray megabytes = QByteArray(4 * 1024 * 1024, 'x');
        QTest::newRow("text frame of 1000 MB") << ClientFrame(0x1, true, megabytes, 1000LL * 1024 * 1024) << true;
        QTest::newRow("binary frame of 1000 MB") << ClientFrame(0x2, true, megabytes, 1000LL * 1024 * 1024) << true;
        QTest::newRow("frame of 70000 bytes") << ClientFrame(0x1, true, QByteArray(70000, 'x')) << true;
        // 16385 bytes is one over the limit of 16384 that the last row shows is still answered.
        QTest::newRow("frame one byte over") << ClientFrame(0x1, true, QByteArray(16385, 'x')) << true;
        // A text frame that is not final, then 1000 continuation frames that are never final: 1001
        // × 4096 = 4100096 bytes of one message.
        QByteArray pieces = ClientFrame(0x1, false, QByteArray(4096, 'x'));
        for (int k = 0; k < 1000; ++k)
            pieces += ClientFrame(0x0, false, QByteArray(4096, 'x'));
        QTest::newRow("message of 4 MB in small frames") << pieces << true;
        QTest::newRow("message at the limit, answered") << ClientFrame(0x1, true, QByteArray(16384, 'x')) << false;
    }
    void oversizedMessages() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        QTcpSocket client;
        QVERIFY(OpenRawLive(client, server->Port()));
        QTRY_COMPARE(server->Viewers(), 1);
        client.write(bytes);
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                if (client.bytesAvailable() > 0)
                    answer += client.readAll();
                // Waiting stops at the close or, for the row that must be answered, once an "ok"
                // answer arrives.
                return client.state() != QAbstractSocket::ConnectedState || (!closed && answer.contains("\"ok\""));
            },
            5000);
        QCOMPARE(client.state() != QAbstractSocket::ConnectedState, closed);
        if (closed) {
            // A close frame with 1009, "too big", when the server got to say it.
            if (!answer.isEmpty())
                QVERIFY2(answer.startsWith("\x88") && answer.mid(2, 2) == QByteArray("\x03\xf1", 2), answer.toHex().constData());
            QTRY_COMPARE(server->Viewers(), 0);
        } else {
            // 16384 x's are not JSON, so the message is answered with ok false and the connection
            // stays open.
            QVERIFY2(answer.contains("\"ok\":false"), answer.constData());
        }
    }

    // Every request head has the head time-out, not only a connection's first: a keep-alive
    // connection that then sends a byte now and then is closed, however short the pauses.
    void everyHeadHasTheHeadTimeout() {
        const PanelState state = BenchState();
        WebServerSettings settings;
        settings.headTimeoutMs = 300;
        // The idle time-out is long, so any close here must come from the head time-out.
        settings.idleTimeoutMs = 5000;
        const auto server = Serve(state, nullptr, settings);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->Port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray head = "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        socket.write(head);
        QByteArray answer;
        // The answer is read until the state's body has arrived.
        QTRY_VERIFY((answer += socket.readAll()).contains("\"redraw\""));
        QVERIFY(answer.startsWith("HTTP/1.1 200"));
        // A head in two pieces well within the time-out is answered.
        socket.write(head.left(20));
        QTest::qWait(100);
        socket.write(head.mid(20));
        answer.clear();
        QTRY_VERIFY((answer += socket.readAll()).contains("\"redraw\""));
        QVERIFY(answer.startsWith("HTTP/1.1 200"));
        QElapsedTimer clock;
        clock.start();
        // The head is 45 bytes, so at one byte per 100 ms it would take 4.5 s; the head time-out
        // must close the connection after the first few bytes instead.
        for (const char c : head) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            socket.write(&c, 1);
            socket.flush();
            QTest::qWait(100);
        }
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() != QAbstractSocket::ConnectedState, 2000);
        // Closing within 2.5 s shows the time-out ran from the start of this head, not from the
        // last byte.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!socket.readAll().contains("HTTP/1.1"));
    }

    // When every connection is taken, the keep-alive connection idle the longest makes room for a
    // new one; one in the middle of a head does not.
    void idleConnectionMakesRoom() {
        const PanelState state = BenchState();
        WebServerSettings settings;
        // Room for four HTTP connections.
        settings.maxHttpConnections = 4;
        const auto server = Serve(state, nullptr, settings);
        const QByteArray request = "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> kept;
        for (int k = 0; k < settings.maxHttpConnections; ++k) {
            kept.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket& socket = *kept.back();
            socket.connectToHost(QHostAddress::LocalHost, server->Port());
            QVERIFY(socket.waitForConnected(5000));
            // The last one only starts its head.
            socket.write(k + 1 < settings.maxHttpConnections ? request : request.left(10));
            QByteArray answer;
            if (k + 1 < settings.maxHttpConnections)
                QTRY_VERIFY2((answer += socket.readAll()).contains("\"redraw\""), answer.constData());
            QVERIFY(answer.isEmpty() || answer.startsWith("HTTP/1.1 200"));
            // 20 ms between connections gives each a different idle time, so "the oldest idle" is
            // well defined.
            QTest::qWait(20);
        }
        QTcpSocket* const midHead = kept.back().get();
        std::vector<std::unique_ptr<QTcpSocket>> newcomers;
        for (int k = 0; k + 1 < settings.maxHttpConnections; ++k) {
            newcomers.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket& socket = *newcomers.back();
            socket.connectToHost(QHostAddress::LocalHost, server->Port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(request);
            QByteArray answer;
            QTRY_VERIFY2((answer += socket.readAll()).contains("\"redraw\""), answer.constData());
            QVERIFY(answer.startsWith("HTTP/1.1 200"));
            // The oldest idle one went first.
            QTRY_COMPARE(kept[static_cast<std::size_t>(k)]->state(), QAbstractSocket::UnconnectedState);
            // The next idle one must still be open; for k = 2 the next is the one mid-head,
            // checked after the loop.
            if (k + 2 < settings.maxHttpConnections)
                QCOMPARE(kept[static_cast<std::size_t>(k + 1)]->state(), QAbstractSocket::ConnectedState);
        }
        // A connection in the middle of a head is never chosen to make room.
        QCOMPARE(midHead->state(), QAbstractSocket::ConnectedState);
    }

    // /log.csv is the file the program opened, whatever happens to its name afterwards: a link
    // put in its place serves nothing of what it points to.
    void logIsTheFileHeldOpen() {
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("log.csv"));
        const QString secret = dir.filePath(QStringLiteral("secret"));
        QFile log(csv);
        QVERIFY(log.open(QIODevice::ReadWrite | QIODevice::Append)); // as the program's log writer does
        log.write("time,scope\n1,0\n");
        log.flush();
        QFile other(secret);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("SECRET\n");
        other.close();
        // SetCsvPath opens the file, so its name can change afterwards without changing what is
        // served.
        QVERIFY(server->SetCsvPath(csv));
        QVERIFY(QFile::rename(csv, dir.filePath(QStringLiteral("moved.csv"))));
        // A link now stands where the log's name was; serving by name would send the secret.
        QVERIFY(QFile::link(secret, csv));
        log.write("2,1\n"); // the writer goes on with the file it has open
        log.flush();
        const Reply reply = Get(server->Port(), QStringLiteral("/log.csv"));
        QCOMPARE(reply.status, 200);
        // The served bytes are the renamed file, including the row written after the switch.
        QCOMPARE(reply.body, QByteArray("time,scope\n1,0\n2,1\n"));
        // Not logging to a file, or a log that cannot be opened: 404.
        QVERIFY(server->SetCsvPath(QStringLiteral("-")));
        QCOMPARE(Get(server->Port(), QStringLiteral("/log.csv")).status, 404);
        QString error;
        QVERIFY(!server->SetCsvPath(dir.filePath(QStringLiteral("none/log.csv")), error));
        QVERIFY2(error.contains(QLatin1String("none/log.csv")), qPrintable(error));
        // A directory is refused as not a regular file.
        QVERIFY(!server->SetCsvPath(dir.path(), error));
        QVERIFY2(error.contains(QLatin1String("not a regular file")), qPrintable(error));
        // A failed SetCsvPath leaves nothing served.
        QCOMPARE(Get(server->Port(), QStringLiteral("/log.csv")).status, 404);
        // The writer's own descriptor: a duplicate is held, the writer may close its own; one
        // open for writing only cannot serve.
        QFile writeOnly(dir.filePath(QStringLiteral("other.csv")));
        QVERIFY(writeOnly.open(QIODevice::WriteOnly));
        // A descriptor open for writing only cannot be read, so it is refused.
        QVERIFY(!server->SetCsvDescriptor(writeOnly.handle(), error));
        QVERIFY2(server->SetCsvDescriptor(log.handle(), error), qPrintable(error));
        // The server holds its own duplicate, so the log still serves after the writer closes its
        // handle.
        log.close();
        QCOMPARE(Get(server->Port(), QStringLiteral("/log.csv")).body, QByteArray("time,scope\n1,0\n2,1\n"));
    }

    // A download that takes longer than the idle time-out is not idle: it arrives whole.
    void slowLogDownloadArrivesWhole() {
        const PanelState state = BenchState();
        WebServerSettings settings;
        // The idle time-out is 300 ms, far shorter than the download below.
        settings.headTimeoutMs = 300;
        settings.idleTimeoutMs = 300;
        const auto server = Serve(state, nullptr, settings);
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("log.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text = QByteArray(kMeasurementHeader.data(), static_cast<qsizetype>(kMeasurementHeader.size())) + '\n';
        const QByteArray row = QByteArray::fromStdString(MeasurementRow(100, 0, QStringLiteral("x"), state.Slots[0]));
        // Rows up to 32 MiB, the count rounded down to whole rows.
        text += row.repeated(32 * 1024 * 1024 / row.size());
        file.write(text);
        file.close();
        QVERIFY(server->SetCsvPath(csv));
        QTcpSocket client;
        // The client's 128 KiB read buffer holds back the reading side, so the server has to wait
        // on a slow reader.
        client.setReadBufferSize(128 * 1024);
        client.connectToHost(QHostAddress::LocalHost, server->Port());
        QVERIFY(client.waitForConnected(5000));
        client.write("GET /log.csv HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        while (client.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 60000) {
            // 128 KiB every 20 ms is about 6.4 MB a second, so the 32 MiB take around five
            // seconds.
            QTest::qWait(20); // about 6 MB a second
            answer += client.readAll();
        }
        answer += client.readAll();
        // Taking more than three idle time-outs, 900 ms, shows the transfer outlasted the
        // time-out.
        QVERIFY2(clock.elapsed() > 3 * settings.idleTimeoutMs, qPrintable(QString::number(clock.elapsed())));
        const qsizetype body = answer.indexOf("\r\n\r\n");
        QVERIFY(answer.startsWith("HTTP/1.1 200") && body > 0);
        // The body after the blank line must be exactly as long as the file.
        QCOMPARE(answer.size() - body - 4, text.size());
        QVERIFY(answer.endsWith(text.right(1000)));
    }

    // Only requests for this server by one of its own names: a page that reached it through a
    // name of its own (DNS rebinding) is turned away with 421, a WebSocket upgrade too.
    void hostHeaders_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("address and port") << QByteArray("127.0.0.1:PORT") << false << QByteArray("200");
        QTest::newRow("address alone") << QByteArray("127.0.0.1") << false << QByteArray("200");
        QTest::newRow("localhost") << QByteArray("localhost:PORT") << false << QByteArray("200");
        QTest::newRow("localhost in capitals") << QByteArray("LocalHost:PORT") << false << QByteArray("200");
        QTest::newRow("ipv6 loopback") << QByteArray("[::1]:PORT") << false << QByteArray("200");
        QTest::newRow("upgrade, address and port") << QByteArray("127.0.0.1:PORT") << true << QByteArray("101");
        QTest::newRow("other name") << QByteArray("evil.example:PORT") << false << QByteArray("421");
        QTest::newRow("localhost as prefix") << QByteArray("localhost.evil.example:PORT") << false << QByteArray("421");
        QTest::newRow("other port") << QByteArray("127.0.0.1:1") << false << QByteArray("421");
        QTest::newRow("other loopback address") << QByteArray("127.0.0.2:PORT") << false << QByteArray("421");
        QTest::newRow("short address form") << QByteArray("127.1:PORT") << false << QByteArray("421");
        QTest::newRow("ipv6 without brackets") << QByteArray("::1") << false << QByteArray("421");
        QTest::newRow("empty") << QByteArray("") << false << QByteArray("421");
        QTest::newRow("no host header") << QByteArray() << false << QByteArray("421");
        QTest::newRow("upgrade, other name") << QByteArray("evil.example:PORT") << true << QByteArray("421");
    }
    void hostHeaders() {
        QFETCH(QByteArray, host);
        QFETCH(bool, upgrade);
        QFETCH(QByteArray, status);
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        // A null host stays null, so the "no host header" row sends no Host line, while the empty
        // row sends an empty one.
        host.replace("PORT", QByteArray::number(server->Port()));
        QByteArray request = QByteArray(upgrade ? "GET /live" : "GET /state.json") + " HTTP/1.1\r\n";
        if (!host.isNull())
            request += "Host: " + host + "\r\n";
        if (upgrade)
            request += "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        // The HTTP server keeps the connection open after an answer: a second is plenty.
        const QByteArray answer = Raw(server->Port(), request + "Connection: close\r\n\r\n", 1000);
        // The upgrade row must get 101 as well, so the Host check comes before the WebSocket
        // handshake.
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.left(80).constData());
        if (status == "421")
            QVERIFY(answer.startsWith("HTTP/1.1 421 Misdirected Request\r\n"));
    }

    void hostAllowed_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("served address") << QByteArray("192.168.1.5:8080") << true;
        QTest::newRow("served address, no port") << QByteArray("192.168.1.5") << true;
        QTest::newRow("served ipv6") << QByteArray("[fe80::1]:8080") << true;
        // IPv6 hosts are compared as addresses, so another spelling of fe80::1 is allowed.
        QTest::newRow("served ipv6, other spelling") << QByteArray("[FE80:0::1]:8080") << true;
        QTest::newRow("localhost") << QByteArray("localhost") << true;
        QTest::newRow("other address") << QByteArray("192.168.1.6:8080") << false;
        QTest::newRow("other port") << QByteArray("192.168.1.5:8081") << false;
        // The port must be plain digits, equal to the served port and written without extra zeros,
        // sign or emptiness.
        QTest::newRow("port with sign") << QByteArray("192.168.1.5:+8080") << false;
        QTest::newRow("long port") << QByteArray("192.168.1.5:0000008080") << false;
        QTest::newRow("empty port") << QByteArray("192.168.1.5:") << false;
        // Brackets belong only around IPv6 addresses.
        QTest::newRow("bracketed ipv4") << QByteArray("[192.168.1.5]:8080") << false;
        QTest::newRow("unclosed bracket") << QByteArray("[fe80::1:8080") << false;
        QTest::newRow("text after bracket") << QByteArray("[fe80::1]x:8080") << false;
        QTest::newRow("user info") << QByteArray("evil@192.168.1.5:8080") << false;
        QTest::newRow("bracketed localhost") << QByteArray("[localhost]:8080") << false;
        // A NUL or a space anywhere in the host refuses it.
        QTest::newRow("NUL inside brackets") << QByteArray("[::1\0 evil]:8080", 17) << false;
        QTest::newRow("NUL after address") << QByteArray("127.0.0.1\0evil", 14) << false;
        QTest::newRow("space inside") << QByteArray("127.0.0.1 :8080") << false;
    }
    void hostAllowed() {
        QFETCH(QByteArray, host);
        QFETCH(bool, allowed);
        // The served port 8080 and the two addresses are passed in directly, with no server
        // running.
        QCOMPARE(HostAllowed(host, 8080, {QHostAddress(QStringLiteral("192.168.1.5")), QHostAddress(QStringLiteral("fe80::1"))}), allowed);
    }

    // Every request on a connection passes the front door, not only the first: a later one is
    // refused as it would be alone, pipelined behind the first or sent after its answer.
    void laterRequests_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("status");
        const QByteArray get = "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // The second head is refused before the first GET is answered: the whole answer has to
        // start with 405.
        QTest::newRow("post pipelined") << get + "POST /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" << QByteArray() << QByteArray("405");
        QTest::newRow("post after an answer") << get << QByteArray("POST /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("405");
        QTest::newRow("body after an answer") << get << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello") << QByteArray("413");
        QTest::newRow("other host after an answer") << get << QByteArray("GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n") << QByteArray("421");
        QTest::newRow("huge head after an answer") << get << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: " + QByteArray(9000, 'a') + "\r\n\r\n" << QByteArray("431");
        QTest::newRow("garbage after an answer") << get << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15) << QByteArray("400");
        // An upgrade is only taken as a connection's first request; after an answer it gets 400.
        QTest::newRow("upgrade after an answer") << get << QByteArray("GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n") << QByteArray("400");
        // A second plain GET after an answer is served normally.
        QTest::newRow("get after an answer") << get << get << QByteArray("200");
    }
    void laterRequests() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, status);
        const PanelState state = BenchState();
        const auto server = Serve(state, nullptr);
        QByteArray secondAnswer;
        const QByteArray answer = TwoRequests(server->Port(), first, second, secondAnswer);
        // Pipelined rows are judged on the whole answer, the rest on what follows the first
        // answer.
        const QByteArray judged = second.isEmpty() ? answer : secondAnswer;
        QVERIFY2(judged.startsWith("HTTP/1.1 " + status), answer.left(200).constData());
        // A refused request must never reach the paths: no 404 anywhere.
        QVERIFY2(!answer.contains("HTTP/1.1 404"), answer.left(200).constData());
        // Refusals leave the server serving other connections.
        QCOMPARE(Get(server->Port(), QStringLiteral("/state.json")).status, 200);
    }

    // The door's verdict on the bytes of a connection, heads in a row included.
    void checkHeads_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("first");
        QTest::addColumn<int>("action");
        // passed is the number of bytes of complete heads handed on; the 35-byte GET gives 35.
        QTest::addColumn<int>("passed");
        QTest::addColumn<int>("status");
        const QByteArray get = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"; // 35 bytes
        const QByteArray live = "GET /live HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
        using A = DoorVerdict::Action;
        QTest::newRow("nothing yet") << QByteArray() << true << int(A::Wait) << 0 << 0;
        QTest::newRow("half a head") << get.left(20) << true << int(A::Wait) << 0 << 0;
        QTest::newRow("one head") << get << true << int(A::Http) << 35 << 0;
        // Two whole heads pass, 70 bytes; the five bytes of a third wait.
        QTest::newRow("two heads and half") << get + get + get.left(5) << false << int(A::Http) << 70 << 0;
        // Heads ending in bare line feeds are accepted, 32 bytes here.
        QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nHost: localhost\n\n") << true << int(A::Http) << 32 << 0;
        // One bad head refuses the whole buffer, the good head before it included.
        QTest::newRow("bad second head") << get + "DELETE / HTTP/1.1\r\nHost: localhost\r\n\r\n" << true << int(A::Refuse) << 0 << 405;
        // The frame bytes after an upgrade head are not counted as passed; the connection goes to
        // /live.
        QTest::newRow("upgrade") << live + QByteArray("\x81\x80") << true << int(A::Live) << 0 << 0;
        // An upgrade that is not the connection's first request is refused with 400.
        QTest::newRow("upgrade not first") << live << false << int(A::Refuse) << 0 << 400;
        QTest::newRow("upgrade behind a get") << get + live << true << int(A::Refuse) << 0 << 400;
        // A foreign Origin gets an action of its own, with status 0.
        QTest::newRow("upgrade from elsewhere") << QByteArray("GET /live HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n") << true << int(A::Refuser) << 0 << 0;
    }
    void checkHeads() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, first);
        QFETCH(int, action);
        QFETCH(int, passed);
        QFETCH(int, status);
        // Port 8080 with Host "localhost" and no port passes, since localhost is one of the
        // allowed names.
        DoorContext context;
        context.firstRequest = first;
        context.port = 8080;
        const DoorVerdict verdict = CheckHeads(bytes, context);
        QCOMPARE(int(verdict.action), action);
        QCOMPARE(int(verdict.passed), passed);
        QCOMPARE(verdict.status, status);
    }

    // A token file others may read or write is refused, as a private key is, and so is a token
    // anyone could guess; the message names the file and says why.
    void tokenFileRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error");
        // The trailing newline is trimmed when the token is read.
        const QByteArray good = "3f9a0c1be27d4856a9e0f13c7b2d6e48\n";
        QTest::newRow("0600") << good << 0600 << "";
        QTest::newRow("0400") << good << 0400 << "";
        // The owner's execute bit is allowed; any group or other bit is refused.
        QTest::newRow("0700") << good << 0700 << "";
        QTest::newRow("0666") << good << 0666 << "has mode 0666";
        QTest::newRow("0640 group reads") << good << 0640 << "has mode 0640";
        QTest::newRow("0620 group writes") << good << 0620 << "has mode 0620";
        QTest::newRow("0604 world reads") << good << 0604 << "has mode 0604";
        QTest::newRow("0602 world writes") << good << 0602 << "has mode 0602";
        // Tokens made of very few different digits are refused as guessable.
        QTest::newRow("32 zeros") << QByteArray(32, '0') << 0600 << "anyone could guess";
        QTest::newRow("all one digit") << QByteArray(32, 'e') << 0600 << "anyone could guess";
        QTest::newRow("two digits") << QByteArray("ab").repeated(16) << 0600 << "anyone could guess";
        // "01234" repeated 7 times is 35 characters, cut to 32.
        QTest::newRow("five digits") << QByteArray("01234").repeated(7).left(32) << 0600 << "anyone could guess";
        QTest::newRow("31 digits") << good.left(31) << 0600 << "does not hold a control token";
        QTest::newRow("33 digits") << good.left(32) + "a" << 0600 << "does not hold a control token";
        // Capital hex digits are not a control token.
        QTest::newRow("capitals") << good.toUpper() << 0600 << "does not hold a control token";
    }
    void tokenFileRefused() {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("token"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The mode is set after writing, since the mode could keep the file from being written.
        QVERIFY(SetMode(path, mode));
        QString why;
        const QString token = LoadOrCreateControlToken(path, why);
        if (error.isEmpty()) {
            // An accepted file gives its trimmed content as the token, with no message.
            QCOMPARE(token, QString::fromLatin1(content.trimmed()));
            QVERIFY(why.isEmpty());
            return;
        }
        QVERIFY(token.isEmpty());
        // The message must name the file and give the row's reason.
        QVERIFY2(why.contains(path) && why.contains(error), qPrintable(why));
    }

    // Drawn tokens are strong: the check refuses none of them.
    void drawnTokensAreStrong() {
        // 2000 draws, each required to pass the strength check.
        for (int k = 0; k < 2000; ++k)
            QVERIFY(IsStrongControlToken(NewControlToken()));
    }

    // Tokens are told apart by every digit, not only the last.
    void sameToken_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        const QString token = QStringLiteral("3f9a0c1be27d4856a9e0f13c7b2d6e48");
        // changed(at) swaps one digit: '0' becomes '1' and anything else becomes '0', so index 0's
        // '3' becomes '0'.
        const auto changed = [&token](int at) {
            QString copy = token;
            copy[at] = copy[at] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
            return copy;
        };
        QTest::newRow("same") << token << true;
        QTest::newRow("first digit") << changed(0) << false;
        QTest::newRow("middle digit") << changed(16) << false;
        QTest::newRow("second to last digit") << changed(30) << false;
        QTest::newRow("last digit") << changed(31) << false;
        // Zeros in the first 31 places and the last digit kept, so a comparison that looked only
        // at the end would say equal.
        QTest::newRow("all but the last digit") << QString(token).replace(0, 31, QString(31, QLatin1Char('0'))) << false;
        QTest::newRow("shorter") << token.left(31) << false;
        QTest::newRow("empty") << QString() << false;
    }
    void sameToken() {
        QFETCH(QString, other);
        QFETCH(bool, same);
        const QString token = QStringLiteral("3f9a0c1be27d4856a9e0f13c7b2d6e48");
        QCOMPARE(SameToken(other, token), same);
        // The comparison must give the same verdict in both orders.
        QCOMPARE(SameToken(token, other), same);
        // And so through a control message.
        const QByteArray message = "{\"token\": \"" + other.toLatin1() + "\", \"select\": 1}";
        // A select with the token is accepted exactly when the token is the same.
        QCOMPARE(CheckControlMessage(message, token).kind == ControlRequest::Kind::Select, same);
    }

    // One point per scope and second, breaks kept, nothing older than an hour.
    void trendHistory() {
        TrendHistory trend;
        const MeasureValues values{0.001, 1000.0, 0.0, 1.0, 2.0};
        // Points come every 250 ms over two spans; only one per kStepMs of the last kSpanMs is
        // kept.
        for (std::int64_t t = 0; t < 2 * TrendHistory::kSpanMs; t += 250)
            trend.Add(0, t, values);
        const auto& points = trend.Points(0);
        // Both ends of the span are kept, hence the + 1: with a span of an hour and a step of a
        // second, 3601 points.
        QCOMPARE(static_cast<std::int64_t>(points.size()), TrendHistory::kSpanMs / TrendHistory::kStepMs + 1);
        QVERIFY(points.front().timeMs >= TrendHistory::kSpanMs - TrendHistory::kStepMs);
        // After a Break the point before the newest has no frequency, so the gap stays visible.
        trend.Break(2 * TrendHistory::kSpanMs);
        trend.Add(0, 2 * TrendHistory::kSpanMs + 1, values);
        QVERIFY(!trend.Points(0)[trend.Points(0).size() - 2].frequency);
        // Points added for scope 0 leave scope 1 empty.
        QVERIFY(trend.Points(1).empty());
        // An address outside the four scopes is ignored; the JSON still lists exactly four.
        trend.Add(7, 0, values); // no such scope
        QCOMPARE(QJsonDocument::fromJson(trend.Json()).object().value("scopes").toArray().size(), 4);
    }
};

QTEST_MAIN(TestWebServer)
#include "tst_WebServer.moc"
