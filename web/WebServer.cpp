// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebServer.h"

#include "display/DeviceScale.h"
#include "measure/Analysis.h"
#include "measure/MeasureSignal.h"
#include "core/Protocol.h"
#include "panel/MetricsSource.h"
#include "panel/MetricsText.h"
#include "panel/ScreenPicture.h"
#include "panel/StateJson.h"
#include "panel/TriggerMenu.h"
#include "storage/SignalFile.h"
#include "web/ControlMessage.h"
#include "web/FileSnapshot.h"
#include "web/FrontDoor.h"
#include "web/LiveViewers.h"
#include "storage/ReadOnlyFile.h"
#include "storage/SignalFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

#include <algorithm>

namespace {

// path is the URL served, resource is the Qt resource read for it, and mimeType becomes its
// Content-Type.
struct PageResource {
    const char* path;
    const char* resource;
    const char* mimeType;
};
// Everything the page needs, inside the program; nothing else is served from the resources.
constexpr std::array<PageResource, 5> kPageResources = {{
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
    {"/chart.min.js", ":/web/chart.min.js", "text/javascript; charset=utf-8"},
    {"/mqtt.min.js", ":/web/mqtt.min.js", "text/javascript; charset=utf-8"}, // not in every build
}};

using StatusCode = QHttpServerResponder::StatusCode;

// Every generated answer is marked no-store, because each one belongs to a single redraw and must
// not be reused from a cache.
QHttpServerResponse Fresh(const QByteArray& mimeType, const QByteArray& body) {
    QHttpServerResponse response(mimeType, body);
    response.addHeader("Cache-Control", "no-store");
    return response;
}

// The text is sent as UTF-8 with a newline appended.
QHttpServerResponse Text(const QString& text, StatusCode status) {
    QHttpServerResponse response("text/plain; charset=utf-8", text.toUtf8() + '\n', status);
    response.addHeader("Cache-Control", "no-store");
    return response;
}

// The body is {"error": error}, so the page can read failures in the same way as results.
QHttpServerResponse JsonError(const QString& error, StatusCode status) {
    QHttpServerResponse response("application/json", QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact),
                                 status);
    response.addHeader("Cache-Control", "no-store");
    return response;
}

// /analysis.json?address=A[&window=hann|flattop|rect]: {"records": [the entry of that scope]},
// made from the records of the last redraw when asked, never at the redraw itself.
QHttpServerResponse AnalysisResponse(const PanelState& state, const QUrlQuery& query) {
    // Exactly one digit below kAddressCount is accepted. With four addresses, "3" gives slot 3,
    // while "4", "03" and an empty value are answered 400.
    const QString address = query.queryItemValue(QStringLiteral("address"));
    if (address.size() != 1 || address[0] < QLatin1Char('0') || address[0] >= QLatin1Char('0' + kAddressCount))
        return JsonError(QStringLiteral("address must be 0, 1, 2 or 3"), StatusCode::BadRequest);
    const int slot = address[0].unicode() - '0';
    // Hann applies when window is absent; a window that is present but empty or unknown is a 400.
    SpectrumWindow window = SpectrumWindow::Hann;
    if (query.hasQueryItem(QStringLiteral("window"))) {
        const std::optional<SpectrumWindow> chosen =
            SpectrumWindowFromName(query.queryItemValue(QStringLiteral("window")).toStdString());
        if (!chosen)
            return JsonError(QStringLiteral("window must be hann, flattop or rect"), StatusCode::BadRequest);
        window = *chosen;
    }
    // state is the copy kept at the last redraw, so the spectrum matches the screen being shown.
    const ChannelRecord& record = state.Slots[static_cast<std::size_t>(slot)];
    if (!record.IsPresent())
        return JsonError(QStringLiteral("no scope at address %1").arg(slot), StatusCode::NotFound);
    // TraceOfRecord fills reason when it gives no trace, and that text goes into the 404.
    std::string reason;
    const std::optional<Trace> trace =
        TraceOfRecord(record, state.SignalNames[static_cast<std::size_t>(slot)].toStdString(), &reason);
    if (!trace)
        return JsonError(QStringLiteral("scope %1: %2").arg(slot).arg(QString::fromStdString(reason)),
                         StatusCode::NotFound);
    const Spectrum spectrum = SpectrumOf(*trace, window);
    QJsonObject entry = AnalysisJsonObject(slot, *trace, MeasureTrace(*trace), spectrum);
    AddSpectrumBins(entry, spectrum);
    return Fresh("application/json", QJsonDocument(QJsonObject{{"records", QJsonArray{entry}}}).toJson(QJsonDocument::Compact));
}

// What the page's control buttons and menus send, from the tables the window's controls use.
QByteArray ControlsJson() {
    // Each button carries its label, a tooltip title and the command byte the page sends back.
    const auto button = [](const char* label, const char* title, int command) {
        return QJsonObject{{"label", label}, {"title", title}, {"command", command}};
    };
    const QJsonArray keys{button("Func", "Func", CommandByte::KeyFunc),
                          button("\u261C", "left", CommandByte::KeyLeft),
                          button("\u261E", "right", CommandByte::KeyRight),
                          button("\u261D", "up", CommandByte::KeyUp),
                          button("\u261F", "down", CommandByte::KeyDown),
                          button("Select", "Select", CommandByte::KeySelect)};
    const QJsonArray panel{button("AC/DC", "input coupling", CommandByte::InputCoupling),
                           button("In +", "input range up", CommandByte::InputPlus),
                           button("In -", "input range down", CommandByte::InputMinus),
                           button("Syn +", "trigger level up", CommandByte::SynPlus),
                           button("Syn -", "trigger level down", CommandByte::SynMinus),
                           button("AUTO scale", "AUTO scale", CommandByte::AutoScale)};
    // A time base's command is TimeBaseBase plus its index, so the order of kTimeBaseLabels fixes
    // the bytes; index 2, for example, sends TimeBaseBase + 2.
    QJsonArray timeBases;
    for (std::size_t k = 0; k < kTimeBaseLabels.size(); ++k)
        timeBases.append(QJsonObject{{"label", QString::fromLatin1(kTimeBaseLabels[k].data(), static_cast<qsizetype>(kTimeBaseLabels[k].size()))},
                                     {"command", CommandByte::TimeBaseBase + static_cast<int>(k)}});
    QJsonArray inputRanges;
    for (std::size_t k = 0; k < kInputRangeLabels.size(); ++k)
        inputRanges.append(QJsonObject{{"label", QString::fromLatin1(kInputRangeLabels[k].data(), static_cast<qsizetype>(kInputRangeLabels[k].size()))},
                                       {"command", CommandByte::InputRangeBase + static_cast<int>(k)}});
    QJsonArray triggers;
    // Trigger entries are offset by their own tag, not by their position in kTriggerMenu.
    for (const TriggerMenuEntry& entry : kTriggerMenu)
        triggers.append(QJsonObject{{"label", entry.caption}, {"command", CommandByte::SyncModeBase + entry.tag}});
    const QJsonArray menus{QJsonObject{{"name", "Time base"}, {"entries", timeBases}},
                           QJsonObject{{"name", "Input range"}, {"entries", inputRanges}},
                           QJsonObject{{"name", "Trigger"}, {"entries", triggers}}};
    return QJsonDocument(QJsonObject{{"addresses", kAddressCount}, {"keys", keys}, {"panel", panel}, {"menus", menus}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

WebServer::WebServer(const PanelState& state, ControlSink* control, WebServerSettings settings, QObject* parent)
    : QObject(parent), m_state(state), m_control(control), m_settings(std::move(settings)),
      m_refuser(QStringLiteral("zorvel"), QWebSocketServer::NonSecureMode) {
    // A refused upgrade gets the same time to finish its handshake as a head gets.
    m_refuser.setHandshakeTimeout(std::chrono::milliseconds(m_settings.headTimeoutMs));
    // The refusing server answers every upgrade with 403 Access Forbidden.
    connect(&m_refuser, &QWebSocketServer::originAuthenticationRequired, this,
            [](QWebSocketCorsAuthenticator* authenticator) { authenticator->setAllowed(false); });
    // Any socket that still arrives is aborted at once and deleted later from the event loop.
    connect(&m_refuser, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_refuser.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    LiveSettings live;
    live.maxViewers = m_settings.maxViewers;
    live.pingMs = m_settings.pingMs;
    live.maxBacklog = m_settings.maxBacklog;
    live.maxQueued = m_settings.maxQueued;
    live.handshakeTimeoutMs = m_settings.headTimeoutMs;
    // The viewers object is created without a parent, because Qt moves only parentless objects to
    // another thread. The destructor deletes it itself.
    m_liveViewers = new LiveViewers(live);
    m_liveViewers->moveToThread(&m_liveThread);
    m_liveThread.setObjectName(QStringLiteral("live viewers"));
    // PublishLive sends only a redraw not yet published, so a join sends the current screen when
    // redraws happened while nobody was watching.
    connect(m_liveViewers, &LiveViewers::Joined, this, [this] {
        ++m_viewerCount;
        PublishLive();
    });
    connect(m_liveViewers, &LiveViewers::Left, this, [this] { --m_viewerCount; });
    // The viewers live in another thread, so this connection is queued and Answer runs in this
    // object's thread.
    connect(m_liveViewers, &LiveViewers::Message, this, &WebServer::Answer);
    AddRoutes();
}

// Close runs in the viewers' thread and is waited for before the thread is stopped. Only after
// wait returns may the viewers be deleted from here. If Listen never started the thread, the
// object is just deleted.
WebServer::~WebServer() {
    if (m_liveThread.isRunning()) {
        QThread* here = QThread::currentThread();
        QMetaObject::invokeMethod(m_liveViewers, [viewers = m_liveViewers, here] { viewers->Close(here); },
                                  Qt::BlockingQueuedConnection);
        m_liveThread.quit();
        m_liveThread.wait();
    }
    delete m_liveViewers;
}

bool WebServer::Listen(QString& error) {
    DoorLimits limits;
    limits.headTimeoutMs = m_settings.headTimeoutMs;
    limits.idleTimeoutMs = m_settings.idleTimeoutMs;
    limits.maxQueuedBytes = m_settings.maxQueued;
    limits.maxHttpConnections = m_settings.maxHttpConnections;
    // The room check is asked again for each upgrade and compares the viewers counted here with
    // maxViewers.
    m_door = new FrontDoor([this](QTcpSocket* socket) { HandToLive(socket); }, m_refuser,
                           [this] { return Viewers() < m_settings.maxViewers; }, limits, this);
    // A port of 0 lets the system pick a free port, which Port reports afterwards.
    if (!m_door->listen(m_settings.address, m_settings.port)) {
        error = QStringLiteral("cannot serve on %1 port %2: %3")
                    .arg(m_settings.address.toString())
                    .arg(m_settings.port)
                    .arg(m_door->errorString());
        return false;
    }
    // Binding, the thread and Start follow only a successful listen. Start is queued, so it runs
    // once the viewers' thread runs its event loop.
    m_http.bind(m_door);
    m_liveThread.start();
    QMetaObject::invokeMethod(m_liveViewers, &LiveViewers::Start);
    return true;
}

// Port is 0 before Listen has made the door.
quint16 WebServer::Port() const { return m_door != nullptr ? m_door->serverPort() : 0; }

void WebServer::AddRoutes() {
    // Each page resource answers GET only. A resource this build lacks, such as the MQTT script,
    // is a 404 rather than a 500.
    for (const PageResource& page : kPageResources) {
        m_http.route(QString::fromLatin1(page.path), QHttpServerRequest::Method::Get, [this, page] {
            QFile file(QString::fromLatin1(page.resource));
            if (!file.exists())
                return Text(QStringLiteral("not in this build"), StatusCode::NotFound);
            if (!file.open(QIODevice::ReadOnly))
                return Text(QStringLiteral("missing resource"), StatusCode::InternalServerError);
            // Only "/" has its placeholders filled and is marked no-store; the scripts and the
            // style sheet may be cached.
            const bool isPage = QByteArrayView(page.path) == "/";
            QHttpServerResponse response(QByteArray(page.mimeType), isPage ? FirstPage(file.readAll()) : file.readAll());
            // The token may stand in the address: it is never sent on, and no other site may frame the keys.
            response.addHeader("Referrer-Policy", "no-referrer");
            response.addHeader("X-Content-Type-Options", "nosniff");
            response.addHeader("X-Frame-Options", "DENY");
            // Scripts, styles and fetches come only from this server, with WebSockets allowed for
            // /live. blob: and data: images allow the inlined screen, and workers may come from
            // blob: URLs.
            response.addHeader("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' ws: wss:; "
                               "worker-src blob:; frame-ancestors 'none'");
            if (isPage)
                response.addHeader("Cache-Control", "no-store");
            return response;
        });
    }
    m_http.route(QStringLiteral("/state.json"), QHttpServerRequest::Method::Get,
                 [this] { return Fresh("application/json", StateJsonBytes()); });
    m_http.route(QStringLiteral("/analysis.json"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     // Keep makes sure m_shown holds a copy even before the first redraw.
                     Keep();
                     return AnalysisResponse(m_shown, request.query());
                 });
    m_http.route(QStringLiteral("/screen.png"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     const QUrlQuery query = request.query();
                     // Without ratio the picture is 1:1; only 1 to 4 are accepted. X-Redraw tells
                     // the page which redraw the picture belongs to.
                     int ratio = 1;
                     if (query.hasQueryItem(QStringLiteral("ratio"))) {
                         bool ok = false;
                         ratio = query.queryItemValue(QStringLiteral("ratio")).toInt(&ok);
                         if (!ok || ratio < 1 || ratio > 4)
                             return Text(QStringLiteral("ratio must be 1, 2, 3 or 4"), StatusCode::BadRequest);
                     }
                     QHttpServerResponse response = Fresh("image/png", ScreenPng(ratio));
                     response.addHeader("X-Redraw", QByteArray::number(static_cast<qint64>(m_redraw)));
                     return response;
                 });
    m_http.route(QStringLiteral("/signals.sig"), QHttpServerRequest::Method::Get, [this] {
        // The file is made from the live m_state, not from the copy kept at the last redraw.
        QHttpServerResponse response =
            Fresh("application/octet-stream", AllSignalsFileBytes(m_state.Slots, m_state.SignalNames));
        response.addHeader("Content-Disposition", "attachment; filename=\"signals.sig\"");
        return response;
    });
    m_http.route(QStringLiteral("/controls.json"), QHttpServerRequest::Method::Get,
                 [] { return Fresh("application/json", ControlsJson()); });
    m_http.route(QStringLiteral("/trend.json"), QHttpServerRequest::Method::Get,
                 [this] { return Fresh("application/json", m_trend.Json()); });
    // With metrics off, /metrics has no route at all.
    if (m_settings.metrics)
        m_http.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get,
                     [this] { return Fresh(MetricsText::kContentType, MetricsBytes()); });
    m_http.route(QStringLiteral("/log.csv"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
                     // Size is -1 when no log is held, either because none was set or because
                     // setting it failed.
                     const qint64 size = m_csv ? m_csv->Size() : -1;
                     if (size < 0) {
                         responder.write(QByteArrayLiteral("not logging to a file\n"), "text/plain; charset=utf-8",
                                         StatusCode::NotFound);
                         return;
                     }
                     // The log as long as it is now, read from the file held open, never looked up
                     // by its name again; sent in pieces as the connection takes them.
                     auto* snapshot = new FileSnapshot(m_csv, size);
                     snapshot->open(QIODevice::ReadOnly);
                     responder.write(snapshot, {{"Content-Type", "text/csv; charset=utf-8"},
                                            {"Content-Disposition", "attachment; filename=\"log.csv\""},
                                            {"Cache-Control", "no-store"}});
                 });
}

// The old log is dropped first, so a failure leaves no log at all. An empty path or "-" is no log
// and still counts as success.
bool WebServer::SetCsvPath(const QString& path, QString& error) {
    error.clear();
    m_csv.reset();
    if (path.isEmpty() || path == QStringLiteral("-"))
        return true;
    auto file = std::make_shared<ReadOnlyFile>(ReadOnlyFile::Regular{path});
    if (!file->IsOpen()) {
        // EINVAL and EISDIR mean the path opened to something other than a regular file; every
        // other error is reported with the system's text.
        error = file->Error() == EINVAL || file->Error() == EISDIR
                    ? QStringLiteral("%1 is not a regular file").arg(path)
                    : QStringLiteral("cannot open %1: %2").arg(path, SystemErrorText(file->Error()));
        return false;
    }
    m_csv = std::move(file);
    return true;
}

// For callers that only need to know whether the log was set.
bool WebServer::SetCsvPath(const QString& path) {
    QString error;
    return SetCsvPath(path, error);
}

// The descriptor is copied, so the caller's descriptor stays its own to close.
bool WebServer::SetCsvDescriptor(int descriptor, QString& error) {
    error.clear();
    m_csv.reset();
    auto file = std::make_shared<ReadOnlyFile>(ReadOnlyFile::CopyOf{descriptor});
    if (!file->IsOpen()) {
        error = file->Error() == EINVAL
                    ? QStringLiteral("descriptor %1 is not a regular file open for reading").arg(descriptor)
                    : QStringLiteral("cannot hold descriptor %1: %2").arg(descriptor).arg(SystemErrorText(file->Error()));
        return false;
    }
    m_csv = std::move(file);
    return true;
}

// The page with the screen and the state of the last redraw in it, so that a browser shows them
// before /live says anything (and one that runs no script shows the screen at all).
QByteArray WebServer::FirstPage(QByteArray html) {
    // Before the first redraw there is no bench time to give.
    QByteArray state = m_redraw > 0 ? LiveJsonBytes() : StateJsonBytes();
    // A name with "</script>" in it must not end the element the state stands in.
    state.replace('<', "\\u003c");
    // REDRAW and SCREEN are filled first; the screen picture is the 1:1 PNG as a data URL.
    html.replace("@REDRAW@", QByteArray::number(static_cast<qint64>(m_redraw)));
    html.replace("@SCREEN@", "data:image/png;base64," + ScreenPng(1).toBase64());
    // Last, so that nothing in the names is taken for a placeholder.
    html.replace("@STATE@", state);
    return html;
}

// Keep copies the state once per redraw. Later calls do nothing until Redraw clears m_kept.
void WebServer::Keep() {
    if (m_kept)
        return;
    m_kept = true;
    m_shown = m_state;
}

// StateOfRedraw builds the object once per redraw; m_stateEncodes counts how many times it was
// built.
const QJsonObject& WebServer::StateOfRedraw() {
    Keep();
    if (!m_stateObject) {
        m_stateObject = StateObject(m_shown, m_redraw);
        ++m_stateEncodes;
    }
    return *m_stateObject;
}

// An empty array means it has not been made since the last redraw.
const QByteArray& WebServer::StateJsonBytes() {
    if (m_stateJson.isEmpty())
        m_stateJson = QJsonDocument(StateOfRedraw()).toJson(QJsonDocument::Compact);
    return m_stateJson;
}

// LiveJsonBytes builds from a copy of the state object, so the cached object and StateJsonBytes
// stay without time_ms.
const QByteArray& WebServer::LiveJsonBytes() {
    if (m_liveJson.isEmpty()) {
        QJsonObject state = StateOfRedraw();
        // The page's trend takes its live points at the bench's time, as /trend.json's.
        state.insert(QStringLiteral("time_ms"), static_cast<qint64>(m_redrawTimeMs));
        m_liveJson = QJsonDocument(state).toJson(QJsonDocument::Compact);
    }
    return m_liveJson;
}

// Picture draws the 1:1 screen once per redraw; every ratio is scaled from it.
const QImage& WebServer::Picture() {
    Keep();
    if (m_image.isNull())
        m_image = ScreenPicture(m_shown, 1);
    return m_image;
}

const QByteArray& WebServer::ScreenPng(int ratio) {
    // Ratios 1 to 4 use slots 0 to 3. Ratio 3, for example, fills m_png[2] from the 1:1 picture
    // scaled by ScaleBlocks.
    QByteArray& png = m_png[static_cast<std::size_t>(std::clamp(ratio, 1, 4) - 1)];
    if (png.isEmpty()) {
        png = PngBytes(ratio == 1 ? Picture() : ScaleBlocks(Picture(), ratio));
        ++m_pngEncodes;
    }
    return png;
}

// Only the state is copied here: what is made of it waits until someone asks.
void WebServer::Redraw(std::int64_t timeUtcMs) {
    // Every product of the previous redraw is dropped. Keep then copies the state at once, so
    // later requests see this redraw even if m_state changes before they come.
    ++m_redraw;
    m_redrawTimeMs = timeUtcMs;
    m_kept = false;
    m_stateObject.reset();
    m_stateJson.clear();
    m_liveJson.clear();
    m_image = QImage();
    m_png = {};
    Keep();
    // With nobody watching, publishing waits until a viewer joins.
    if (m_viewerCount > 0)
        PublishLive();
}

void WebServer::FrameStored(int address, const ChannelRecord& record, std::int64_t timeUtcMs) {
    // The trend gets every stored frame, not only the redrawn ones. Add ignores a bad address on
    // its own; the check below guards the array.
    const MeasureValues values = MeasureSignalValues(record);
    m_trend.Add(address, timeUtcMs, values);
    // The name is the one the signal has now, kept with its values for the metrics labels.
    if (address >= 0 && address < kAddressCount)
        m_lastMeasures[static_cast<std::size_t>(address)] =
            LastMeasures{values, m_state.SignalNames[static_cast<std::size_t>(address)]};
}

QByteArray WebServer::MetricsBytes() const {
    MetricsText text;
    // The other sources are written first and this server's own families last.
    for (const MetricsSource* source : m_metricsSources)
        source->WriteMetrics(text);
    WriteOwnMetrics(text);
    return text.Bytes();
}

// The measurements are the CSV's doubles of the last frame of each address, under the name its
// row was written with; an address without a frame, or a value the CSV leaves empty, gives none.
void WebServer::WriteOwnMetrics(MetricsText& text) const {
    using Type = MetricsText::Type;
    // Each gauge names one field of MeasureValues through a pointer to member, so the same loop
    // writes all five families.
    struct Gauge {
        const char* name;
        const char* help;
        std::optional<double> MeasureValues::*value;
    };
    static constexpr Gauge kGauges[] = {
        {"zorvel_period_seconds", "Period of the last frame, by scope address and signal name.", &MeasureValues::period},
        {"zorvel_frequency_hertz", "Frequency of the last frame, by scope address and signal name.", &MeasureValues::frequency},
        {"zorvel_uavg_volts", "Mean voltage of the last frame, by scope address and signal name.", &MeasureValues::average},
        {"zorvel_urms_volts", "RMS voltage of the last frame, by scope address and signal name.", &MeasureValues::rms},
        {"zorvel_upp_volts", "Peak-to-peak voltage of the last frame, by scope address and signal name.", &MeasureValues::peakToPeak},
    };
    for (const Gauge& gauge : kGauges) {
        text.Family(gauge.name, Type::Gauge, gauge.help);
        for (int address = 0; address < kAddressCount; ++address) {
            const std::optional<LastMeasures>& last = m_lastMeasures[static_cast<std::size_t>(address)];
            // An address without any stored frame has no LastMeasures and writes no sample.
            if (last)
                text.Sample({{"address", QString::number(address)}, {"name", last->name}}, last->values.*gauge.value);
        }
    }
    text.Family("zorvel_viewers", Type::Gauge, "Browsers on /live now.");
    text.Sample({}, std::int64_t{Viewers()});
    text.Family("zorvel_redraws_total", Type::Counter, "Redraws of the screen: cycle ends and changes outside the polling.");
    text.Sample({}, m_redraw);
}

// Scopes that have no points yet get no break; see Break.
void WebServer::PortLost(std::int64_t timeUtcMs) { m_trend.Break(timeUtcMs); }

// The socket leaves this thread for the viewers' before anything of /live reads it: once the
// signal that brought its head here has returned, for the socket's own code runs on after it.
void WebServer::HandToLive(QTcpSocket* socket) {
    // Queuing the handover delays it until the current signal has returned. The QPointer skips a
    // socket that was deleted in the meantime.
    QMetaObject::invokeMethod(
        this,
        [this, socket = QPointer<QTcpSocket>(socket)] {
            if (socket == nullptr)
                return;
            // Qt moves only an object without a parent, so the socket is detached first. Adopt is
            // queued to the viewers' thread, which now owns it.
            socket->setParent(nullptr);
            socket->moveToThread(&m_liveThread);
            QMetaObject::invokeMethod(m_liveViewers, [viewers = m_liveViewers, tcp = socket.data()] { viewers->Adopt(tcp); });
        },
        Qt::QueuedConnection);
}

// The viewers get each redraw's products once, made here when first asked.
void WebServer::PublishLive() {
    // Nothing is sent before the first redraw, and no redraw is sent twice. The lambda holds its
    // own state and screen arrays for the other thread.
    if (m_redraw == 0 || m_published == m_redraw)
        return;
    m_published = m_redraw;
    QMetaObject::invokeMethod(m_liveViewers, [viewers = m_liveViewers, redraw = m_redraw, state = LiveJsonBytes(),
                                              screen = ScreenPng(1)] { viewers->Publish(redraw, state, screen); });
}

void WebServer::Answer(quint64 viewer, const QString& message) {
    // A null message is answered as a non-object without being parsed. Every other message is
    // checked against the token.
    const ControlRequest request =
        message.isNull() ? ControlRequest{ControlRequest::Kind::Refused, -1, QStringLiteral("not a JSON object")}
                         : CheckControlMessage(message.toUtf8(), m_settings.token);
    // With no control sink, the request is still checked and answered, but nothing is sent on.
    if (m_control != nullptr && request.kind == ControlRequest::Kind::Select)
        m_control->Select(request.value);
    else if (m_control != nullptr && request.kind == ControlRequest::Kind::Command)
        m_control->Command(request.value);
    // The reply goes back through the viewers' thread to the viewer that sent the message.
    QMetaObject::invokeMethod(m_liveViewers, [viewers = m_liveViewers, viewer, answer = ControlAnswer(request)] {
        viewers->Reply(viewer, answer);
    });
}

// LargestBacklog waits for the viewers' thread to answer, and gives 0 when that thread is not
// running.
qint64 WebServer::LargestBacklog() const {
    qint64 largest = 0;
    if (m_liveThread.isRunning())
        QMetaObject::invokeMethod(m_liveViewers, [viewers = m_liveViewers] { return viewers->LargestBacklog(); },
                                  Qt::BlockingQueuedConnection, &largest);
    return largest;
}
