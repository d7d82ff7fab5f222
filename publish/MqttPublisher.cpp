// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/MqttPublisher.h"

#include "panel/MeasurementLog.h"
#include "panel/MetricsText.h"
#include "panel/ScreenPicture.h"
#include "panel/StateJson.h"
#include "publish/MeasurementMessage.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <span>
#include <utility>

namespace {
// Retained payloads of PREFIX/status; "offline" is also the last will the broker sends for an
// unclean loss.
const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
} // namespace

// An empty clock falls back to SystemClockMs.
MqttPublisher::MqttPublisher(MqttOptions options, QString password, NameOf names, Report report, Clock clock)
    : m_options(std::move(options)), m_password(std::move(password)), m_names(std::move(names)),
      m_report(std::move(report)), m_clock(clock ? std::move(clock) : Clock(SystemClockMs)) {}

// Unlike Stop, this neither waits for the queue nor publishes "offline".
MqttPublisher::~MqttPublisher() {
    if (m_link)
        m_link->Stop(1000);
}

// Host "bench-pc" and prefix "lab/bench1" give "zorvel/bench-pc/lab/bench1".
QString MqttPublisher::ClientId(const QString& hostName, const QString& prefix) {
    return QStringLiteral("zorvel/%1/%2").arg(hostName, prefix);
}

QString MqttPublisher::Where() const {
    return QStringLiteral("%1://%2:%3/%4")
        .arg(m_options.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), m_options.host)
        .arg(m_options.port)
        .arg(m_options.prefix);
}

QString MqttPublisher::Summary() const {
    // m_confirms starts true, so before any connect the delivered/refused wording is used.
    if (!m_confirms)
        return QStringLiteral("messages sent unconfirmed %1 (MQTT 3.1.1), waiting %2, dropped %3")
            .arg(m_delivered)
            .arg(Waiting())
            .arg(m_dropped);
    return QStringLiteral("messages delivered %1, refused %2, waiting %3, dropped %4")
        .arg(m_delivered)
        .arg(m_refused)
        .arg(Waiting())
        .arg(m_dropped);
}

bool MqttPublisher::Start(QString& error) {
    // The file is only opened to prove it can be read; the link receives just its path.
    if (!m_options.caFile.isEmpty()) {
        QFile ca(m_options.caFile);
        if (!ca.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("--mqtt-ca %1: %2").arg(m_options.caFile, ca.errorString());
            return false;
        }
    }
    MqttLink::Settings settings;
    settings.host = m_options.host;
    settings.port = m_options.port;
    settings.tls = m_options.tls;
    settings.caFile = m_options.caFile;
    settings.user = m_options.user;
    settings.password = m_password;
    // Under MQTT a second client with the same id takes over the session, so two publishers on one
    // host need different prefixes.
    settings.clientId = ClientId(QSysInfo::machineHostName(), m_options.prefix);
    // The broker publishes the will, PREFIX/status "offline", when the connection ends without a
    // clean disconnect.
    settings.willTopic = Topic(QStringLiteral("status"));
    settings.willPayload = kOffline;
    MqttLink::Events events;
    events.connected = [this](bool confirms) { OnConnected(confirms); };
    events.failed = [this](MqttLink::Failure failure, const QString& text) { OnFailed(failure, text); };
    events.delivered = [this](int mid) { OnDelivered(mid); };
    events.refused = [this](int mid, const QString& reason) { OnRefused(mid, reason); };
    m_link = std::make_unique<MqttLink>(std::move(settings), std::move(events));
    m_link->Start();
    // True means only that connecting has begun; a failure arrives later through OnFailed.
    return true;
}

void MqttPublisher::Stop(int waitMs) {
    if (!m_link)
        return;
    // One deadline covers both waits below, so together they take at most waitMs.
    const QDeadlineTimer deadline(waitMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    // The queue first, then "offline": a reader that sees "offline" has every message before it.
    const auto waitFor = [&](const std::function<bool()>& done) {
        // Polled every 10 ms. The loop also quits when OnFailed clears m_connected, so a broker
        // that vanishes cannot hold the stop for all of waitMs.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done() || deadline.hasExpired() || !m_connected)
                loop.quit();
        });
        poll.start();
        loop.exec();
        poll.stop();
        // Without this, the next wait would also run the first predicate.
        QObject::disconnect(&poll, nullptr, &loop, nullptr);
    };
    if (m_connected) {
        waitFor([this] { return Waiting() == 0; });
        // "offline" is sent only once the queue is empty. Its mid is recorded so that Acknowledged
        // can set m_statusAcknowledged.
        if (const auto mid = m_link->Publish(Topic(QStringLiteral("status")), kOffline, 1, true)) {
            m_statusMid = *mid;
            m_statusAcknowledged = false;
            waitFor([this] { return m_statusAcknowledged; });
        }
    }
    // The link gets whatever time remains, but never less than 200 ms.
    m_link->Stop(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 200)));
    m_link.reset();
    m_connected = false;
}

void MqttPublisher::FrameStored(int address, const ChannelRecord& record, std::int64_t timeUtcMs) {
    // An out-of-range address would overflow m_measurementTopics.
    if (address < 0 || address >= kAddressCount)
        return;
    const auto index = static_cast<std::size_t>(address);
    // One topic string per address, shared by every waiting message.
    if (m_measurementTopics[index].isEmpty())
        m_measurementTopics[index] = Topic(QStringLiteral("scope/%1/measurement").arg(address));
    // The measurement is queued whether or not the broker is connected.
    Enqueue(m_measurementTopics[index],
            MeasurementMessage(timeUtcMs, address, m_names ? m_names(address) : QString(), record));
    // Frames are for whoever listens now: QoS 0, not kept while the broker is away.
    if (m_options.frames && m_connected && m_link)
        m_link->Publish(Topic(QStringLiteral("scope/%1/frame").arg(address)),
                        QByteArray(reinterpret_cast<const char*>(record.bytes.data()), kFrameSize), 0, false);
}

// m_portLost is cleared again by PortRestored.
void MqttPublisher::PortFailed(const QString& /*text*/, std::int64_t timeUtcMs) {
    // One gap for each loss, however often the port then fails to reopen.
    if (m_portLost)
        return;
    m_portLost = true;
    PortLost(timeUtcMs);
}

// This does not deduplicate: each call queues one gap.
void MqttPublisher::PortLost(std::int64_t timeUtcMs) {
    Enqueue(Topic(QStringLiteral("gap")), GapMessage(timeUtcMs));
}

void MqttPublisher::Redrawn() {
    ++m_redraw;
    // m_redraw counts every redraw, even without --mqtt-screen, so OnConnected knows one exists.
    if (!m_options.screen || m_screenState == nullptr)
        return;
    m_screenDue = true;
    SendScreen();
}

void MqttPublisher::SendScreen() {
    // While m_screenMids is non-empty the previous pair is still being written. m_screenDue stays
    // true, and OnDelivered calls back in once that pair is out.
    if (!m_screenDue || !m_options.screen || m_screenState == nullptr || !m_connected || !m_link ||
        !m_screenMids.empty())
        return;
    m_screenDue = false;
    // The state first, then its screen, as on the page's /live.
    const QByteArray state = m_shared ? m_shared->StateJsonBytes() : StateJson(*m_screenState, m_redraw);
    const QByteArray png = m_shared ? m_shared->ScreenPng(1) : PngBytes(ScreenPicture(*m_screenState, 1));
    ++m_screensSent;
    // State first, then screen; both are retained at QoS 0. A publish that returns no mid is not
    // waited for.
    for (const auto& [topic, payload] : {std::pair{QStringLiteral("state"), &state},
                                         std::pair{QStringLiteral("screen"), &png}}) {
        if (const auto mid = m_link->Publish(Topic(topic), *payload, 0, true))
            m_screenMids.push_back(*mid);
    }
}

void MqttPublisher::Enqueue(QString topic, QByteArray payload) {
    // The window is never larger than the queue limit: a limit of 5 gives a window of 5, not 20.
    const auto window = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, m_options.queueLimit));
    // Waiting counts both queued and in-flight messages. When full, the oldest queued message goes
    // first. If everything is already in flight (limit 20, all 20 handed over), the new payload is
    // cleared and that message is dropped instead.
    if (Waiting() >= m_options.queueLimit) {
        ++m_dropped;
        if (!m_queue.empty())
            m_queue.pop_front();
        else
            payload.clear(); // every waiting message is in the library's hands: the new one goes
        if (!m_dropReported && m_report) {
            m_dropReported = true;
            m_report(
                QStringLiteral("the broker queue is full (%1 messages): the oldest are dropped from now on, "
                               "and counted in the summary")
                    .arg(m_options.queueLimit));
        }
        // clear() leaves the payload null, marking it as the one dropped.
        if (payload.isNull())
            return;
    }
    m_queue.push_back({std::move(topic), std::move(payload), 0});
    // With the window full, the next drain comes from OnDelivered or OnRefused.
    if (m_inFlight.size() < window)
        Drain();
}

void MqttPublisher::Drain() {
    const auto window = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, m_options.queueLimit));
    // While disconnected nothing leaves the queue; OnConnected drains it.
    while (m_connected && m_link && !m_queue.empty() && m_inFlight.size() < window) {
        Message& next = m_queue.front();
        const auto mid = m_link->Publish(next.topic, next.payload, 1, false);
        if (!mid)
            return; // the library is not taking messages now; they wait for the next connect
        next.mid = *mid;
        // The mid travels with the message so that its acknowledgement can find it in m_inFlight.
        m_inFlight.push_back(std::move(next));
        m_queue.pop_front();
    }
}

void MqttPublisher::OnConnected(bool confirms) {
    m_connected = true;
    m_confirms = confirms;
    // Reported once per publisher; m_unconfirmedReported is never reset.
    if (!confirms && !m_unconfirmedReported && m_report) {
        m_unconfirmedReported = true;
        m_report(QStringLiteral("MQTT: the broker %1 speaks MQTT 3.1.1 only, which acknowledges even the "
                                "messages its ACL drops: delivery cannot be confirmed")
                     .arg(Where()));
    }
    // Only after a reported failure, which marks the end of that outage.
    if (m_failureReported && m_report)
        m_report(QStringLiteral("connected to the broker %1; %2 messages waiting go out now")
                     .arg(Where())
                     .arg(Waiting()));
    m_failureReported = false;
    m_everConnected = true;
    // The mid of "online" is not kept, so its acknowledgement ends in Acknowledged's nullopt path.
    if (m_link)
        m_link->Publish(Topic(QStringLiteral("status")), kOnline, 1, true);
    Drain();
    // The retained screen may be old: the newest goes out now.
    if (m_redraw > 0)
        m_screenDue = true;
    SendScreen();
}

void MqttPublisher::OnFailed(MqttLink::Failure failure, const QString& text) {
    m_connected = false;
    // Otherwise SendScreen would keep waiting for mids that will never be acknowledged.
    m_screenMids.clear(); // the library drops what it had not written
    // One report per outage; OnConnected clears m_failureReported.
    if (m_failureReported || !m_report)
        return;
    m_failureReported = true;
    QString then =
        QStringLiteral("trying again every %1 s at the longest; measurements wait in a queue of %2")
            .arg(MqttLink::kLongestDelayS)
            .arg(m_options.queueLimit);
    // A refused login adds a credentials hint; an abandoned link gets no retry wording.
    if (failure == MqttLink::Failure::Refused)
        then = QStringLiteral("check the user and ZORVEL_MQTT_PASSWORD; ") + then;
    else if (failure == MqttLink::Failure::Abandoned)
        then = QStringLiteral("measurements wait in a queue of %1 until the end").arg(m_options.queueLimit);
    m_report(QStringLiteral("MQTT: %1; %2").arg(text, then));
}

std::optional<QString> MqttPublisher::Acknowledged(int mid) {
    // m_statusMid starts at -1 and is set only by Stop.
    if (mid == m_statusMid)
        m_statusAcknowledged = true;
    const auto found =
        std::find_if(m_inFlight.begin(), m_inFlight.end(), [mid](const Message& m) { return m.mid == mid; });
    if (found == m_inFlight.end())
        return std::nullopt; // the status, a frame or the screen
    QString topic = found->topic;
    m_inFlight.erase(found);
    return topic;
}

void MqttPublisher::OnDelivered(int mid) {
    // QoS 0 messages are told when written: once the screen is out, the newest redraw may go.
    if (const auto screen = std::find(m_screenMids.begin(), m_screenMids.end(), mid); screen != m_screenMids.end()) {
        m_screenMids.erase(screen);
        SendScreen();
        return;
    }
    // Only queued messages count as delivered. Each one frees a window slot, so Drain runs.
    if (!Acknowledged(mid))
        return;
    ++m_delivered;
    Drain();
}

void MqttPublisher::OnRefused(int mid, const QString& reason) {
    // The broker has said no: sending it again would get the same answer.
    const std::optional<QString> topic = Acknowledged(mid);
    // A refused status or frame is not counted, but it is still reported, under the status topic.
    if (topic)
        ++m_refused;
    if (!m_refusalReported && m_report) {
        m_refusalReported = true;
        m_report(
            QStringLiteral("MQTT: the broker %1 refused a message to %2: %3; refused messages are not "
                           "sent again and are counted in the summary (its ACL must let %4 write under %5/)")
                .arg(Where(), topic ? *topic : Topic(QStringLiteral("status")), reason,
                     m_options.user.isEmpty() ? QStringLiteral("anonymous clients")
                                              : QStringLiteral("the user %1").arg(m_options.user),
                     m_options.prefix));
    }
    // The refused message has left the window.
    Drain();
}

void MqttPublisher::WriteMetrics(MetricsText& text) const {
    using Type = MetricsText::Type;
    // Both figures cover queued and in-flight messages; drops include both the oldest removed and
    // new messages turned away.
    text.Family("zorvel_mqtt_queue_messages", Type::Gauge,
                "Messages waiting for the broker's acknowledgement: queued or in flight.");
    text.Sample({}, Waiting());
    text.Family("zorvel_mqtt_dropped_total", Type::Counter, "Messages dropped because the broker queue was full.");
    text.Sample({}, Dropped());
}
