// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/MqttLink.h"

#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <mutex>
#include <system_error>
#include <thread>

// The link runs its own loop around mosquitto_loop() instead of mosquitto_loop_start() and
// mosquitto_reconnect_delay_set(): with libmosquitto 2.0 the library's loop never tries again when
// the first connect fails (the broker not up yet, its name not found), gives up for good after a
// TLS failure, and tries again silently (no callback, no reason, no count) when a try fails to
// reach the broker. Here every try is counted, every failure has its reason, and the tries go on.

namespace {

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString ErrorText(int rc, int savedErrno) {
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromStdString(std::error_code(savedErrno, std::generic_category()).message());
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// An MQTT 5 reason code as the broker means it, with the reason string it may have added.
QString ReasonText(int reason, const mosquitto_property* properties) {
    QString text = QStringLiteral("%1 (0x%2)")
                       .arg(QString::fromUtf8(mosquitto_reason_string(reason)))
                       .arg(reason, 2, 16, QLatin1Char('0'));
    char* brokerText = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_REASON_STRING, &brokerText, false) != nullptr &&
        brokerText != nullptr) {
        text += QStringLiteral(": ") + QString::fromUtf8(brokerText);
        std::free(brokerText);
    }
    return text;
}

// The library tells of a PUBLISH that came in only in its log, and holds a QoS 2 one without a
// callback until the broker releases it. note is the log line's start, "Client ID received
// PUBLISH (d"; the QoS that follows it ("0, q2, ..."), or -1 when text is another line.
int ReceivedPublishQos(const char* text, const QByteArray& note) {
    if (std::strncmp(text, note.constData(), static_cast<std::size_t>(note.size())) != 0)
        return -1;
    const char* rest = text + note.size(); // "0, q2, ..."
    if (rest[0] == '\0' || std::strncmp(rest + 1, ", q", 3) != 0 || rest[4] < '0' || rest[4] > '2')
        return -1;
    return rest[4] - '0';
}

} // namespace

// What the caller's thread and the network thread share; the last of them to let go destroys the
// library's handle.
struct MqttLink::Shared {
    struct mosquitto* mosq = nullptr;
    MqttLink::Settings settings;
    std::atomic<bool> stopping{false};
    std::atomic<int> attempts{0};
    std::mutex lock; // guards context, finished and the wait between tries
    std::condition_variable wake;
    QObject* context = nullptr;
    MqttLink* link = nullptr;
    bool finished = false;
    // Network thread only.
    bool refusedThisTry = false;
    bool connectedThisTry = false;
    int protocol = MQTT_PROTOCOL_V5;
    bool fallBack = false; // the broker refused MQTT 5: 3.1.1 next, at once
    QString brokerReason;  // the reason of the broker's DISCONNECT
    QString lastLibraryError;
    QByteArray receivedNote; // see ReceivedPublishQos
    // The highest QoS of a PUBLISH the broker sent since the last look (-1: none); the bench
    // subscribes to nothing, so every one came unasked.
    std::atomic<int> unaskedQos{-1};

    ~Shared() {
        if (mosq != nullptr)
            mosquitto_destroy(mosq);
    }

    // Runs what on the caller's thread, unless the link is gone.
    template <typename What> void Post(What what) {
        std::lock_guard<std::mutex> guard(lock);
        if (context == nullptr)
            return;
        QMetaObject::invokeMethod(
            context, [link = link, what = std::move(what)] { what(*link); }, Qt::QueuedConnection);
    }

    void Fail(MqttLink::Failure failure, const QString& text) {
        Post([failure, text](MqttLink& self) {
            if (self.m_events.failed)
                self.m_events.failed(failure, text);
        });
    }

    // Waits seconds, or less when stopping.
    void Pause(int seconds) {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait_for(guard, std::chrono::seconds(seconds), [this] { return stopping.load(); });
    }

    void Run();
    bool Connect(bool first);
    void FailInLoop(int rc, int savedErrno);
};

// first: a connect that sets the address and the CONNECT's properties; the others reconnect.
bool MqttLink::Shared::Connect(bool first) {
    ++attempts;
    refusedThisTry = false;
    connectedThisTry = false;
    lastLibraryError.clear();
    brokerReason.clear();
    unaskedQos = -1;
    const QByteArray host = settings.host.toUtf8();
    errno = 0;
    int rc = MOSQ_ERR_SUCCESS;
    if (first) {
        // With MQTT 5 the broker may send no packet larger than its acknowledgements need, and
        // keeps the session as MQTT 3.1.1 keeps one without clean session: for good. The library
        // keeps these for its reconnects, and refuses them in 3.1.1.
        mosquitto_property* properties = nullptr;
        if (protocol == MQTT_PROTOCOL_V5) {
            mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                         static_cast<std::uint32_t>(MqttLink::kLargestIncomingPacket));
            mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                         std::numeric_limits<std::uint32_t>::max());
        }
        rc = mosquitto_connect_bind_v5(mosq, host.constData(), settings.port, settings.keepAliveSeconds,
                                       nullptr, properties);
        mosquitto_property_free_all(&properties);
    } else {
        rc = mosquitto_reconnect(mosq);
    }
    const int savedErrno = errno;
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    const QString where = QStringLiteral("%1:%2").arg(settings.host).arg(settings.port);
    if (rc == MOSQ_ERR_TLS)
        Fail(Failure::Tls,
             QStringLiteral("the TLS connection to %1 failed: %2")
                 .arg(where, lastLibraryError.isEmpty() ? ErrorText(rc, savedErrno) : lastLibraryError));
    else if (rc == MOSQ_ERR_EAI)
        Fail(Failure::Unreachable, QStringLiteral("cannot find the broker's host %1").arg(settings.host));
    else
        Fail(Failure::Unreachable,
             QStringLiteral("cannot reach the broker at %1: %2").arg(where, ErrorText(rc, savedErrno)));
    return false;
}

// A failure found while reading or writing: a TLS handshake that failed, a connection that
// never got as far as the broker's answer, or one that was lost.
void MqttLink::Shared::FailInLoop(int rc, int savedErrno) {
    const QString where = QStringLiteral("%1:%2").arg(settings.host).arg(settings.port);
    const bool tlsError = rc == MOSQ_ERR_TLS || lastLibraryError.startsWith(QLatin1String("OpenSSL"));
    QString why = tlsError && !lastLibraryError.isEmpty() ? lastLibraryError : ErrorText(rc, savedErrno);
    if (!brokerReason.isEmpty())
        why = QStringLiteral("the broker closed the connection: %1").arg(brokerReason);
    else if (unaskedQos.exchange(-1) == 2)
        why =
            QStringLiteral("it sent more QoS 2 messages than this bench, which subscribes to nothing, holds");
    if (tlsError)
        Fail(Failure::Tls, QStringLiteral("the TLS connection to %1 failed: %2").arg(where, why));
    else if (!connectedThisTry)
        Fail(Failure::Unreachable, QStringLiteral("cannot reach the broker at %1: %2").arg(where, why));
    else
        Fail(Failure::Lost, QStringLiteral("lost the broker at %1: %2").arg(where, why));
}

void MqttLink::Shared::Run() {
    int failuresInARow = 0;
    bool first = true;
    bool socketUp = false;
    while (!stopping) {
        if (!socketUp) {
            if (failuresInARow > 0)
                Pause(MqttLink::DelaySeconds(failuresInARow));
            if (stopping)
                break;
            socketUp = Connect(first);
            first = false;
            if (!socketUp) {
                ++failuresInARow;
                continue;
            }
        }
        errno = 0;
        const int rc = mosquitto_loop(mosq, 1000, 1);
        const int savedErrno = errno;
        if (connectedThisTry)
            failuresInARow = 0;
        // With MQTT 5 the library holds at most the receive maximum (1) of unreleased QoS 2
        // messages and drops the connection at the next; with 3.1.1 nothing bounds them, so the
        // first one ends the link.
        if (protocol != MQTT_PROTOCOL_V5 && unaskedQos == 2) {
            mosquitto_disconnect(mosq);
            Fail(Failure::Abandoned,
                 QStringLiteral("the broker at %1:%2 sends QoS 2 messages this bench never subscribed to, "
                                "which MQTT 3.1.1 would make it hold without end; no more tries")
                     .arg(settings.host)
                     .arg(settings.port));
            break;
        }
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        socketUp = false;
        if (stopping)
            break;
        if (fallBack) {
            // A broker of MQTT 3.1.1 only: try it at once in its protocol.
            fallBack = false;
            protocol = MQTT_PROTOCOL_V311;
            mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            first = true;
            continue;
        }
        ++failuresInARow;
        if (!refusedThisTry)
            FailInLoop(rc, savedErrno);
    }
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    wake.notify_all();
}

MqttLink::MqttLink(Settings settings, Events events)
    : m_shared(std::make_shared<Shared>()), m_events(std::move(events)) {
    InitLibraryOnce();
    m_shared->settings = std::move(settings);
    m_shared->context = &m_context;
    m_shared->link = this;
}

MqttLink::~MqttLink() { Stop(1000); }

int MqttLink::DelaySeconds(int failuresInARow) {
    int delay = kFirstDelayS;
    for (int i = 1; i < failuresInARow && delay < kLongestDelayS; ++i)
        delay *= 2;
    return std::min(delay, kLongestDelayS);
}

int MqttLink::Attempts() const { return m_shared->attempts; }

void MqttLink::Start() {
    Shared& shared = *m_shared;
    if (shared.mosq != nullptr)
        return;
    const Settings& s = shared.settings;
    const QByteArray clientId = s.clientId.toUtf8();
    // No clean session: the broker keeps what was sent while the link was down.
    shared.mosq = mosquitto_new(clientId.constData(), false, &shared);
    if (shared.mosq == nullptr) {
        shared.Fail(Failure::Unreachable, QStringLiteral("the MQTT library cannot start a client"));
        return;
    }
    shared.receivedNote = QByteArray("Client ") + clientId + " received PUBLISH (d";
    mosquitto_threaded_set(shared.mosq, true);
    mosquitto_int_option(shared.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Nothing is subscribed, so nothing is taken in: no message callback, and one unreleased
    // QoS 2 message at most (the library drops the connection at the next one).
    mosquitto_int_option(shared.mosq, MOSQ_OPT_RECEIVE_MAXIMUM, 1);
    if (!s.user.isEmpty())
        mosquitto_username_pw_set(shared.mosq, s.user.toUtf8().constData(),
                                  s.password.isEmpty() ? nullptr : s.password.toUtf8().constData());
    if (!s.willTopic.isEmpty())
        mosquitto_will_set(shared.mosq, s.willTopic.toUtf8().constData(),
                           static_cast<int>(s.willPayload.size()), s.willPayload.constData(), 1, true);
    if (s.tls) {
        if (s.caFile.isEmpty())
            mosquitto_int_option(shared.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else if (mosquitto_tls_set(shared.mosq, s.caFile.toUtf8().constData(), nullptr, nullptr, nullptr,
                                   nullptr) != MOSQ_ERR_SUCCESS)
            shared.Fail(Failure::Tls, QStringLiteral("cannot read the CA certificate %1").arg(s.caFile));
    }
    mosquitto_connect_v5_callback_set(shared.mosq, [](struct mosquitto*, void* userdata, int rc, int,
                                                      const mosquitto_property* properties) {
        Shared& self = (*static_cast<Shared*>(userdata));
        const bool v5 = self.protocol == MQTT_PROTOCOL_V5;
        if (v5 && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
            self.fallBack = true;
            self.refusedThisTry = true;
            return;
        }
        if (rc != 0) {
            self.refusedThisTry = true;
            self.Fail(Failure::Refused, QStringLiteral("the broker at %1:%2 refused the login: %3")
                                            .arg(self.settings.host)
                                            .arg(self.settings.port)
                                            .arg(v5 ? ReasonText(rc, properties)
                                                    : QString::fromUtf8(mosquitto_connack_string(rc))));
            return;
        }
        self.connectedThisTry = true;
        self.Post([v5](MqttLink& link) {
            if (link.m_events.connected)
                link.m_events.connected(v5);
        });
    });
    mosquitto_disconnect_v5_callback_set(
        shared.mosq, [](struct mosquitto*, void* userdata, int rc, const mosquitto_property* properties) {
            // A reason of the broker's own (MQTT 5), not the library's error code for a lost link.
            Shared& self = (*static_cast<Shared*>(userdata));
            if (self.protocol == MQTT_PROTOCOL_V5 && rc >= 0x80)
                self.brokerReason = ReasonText(rc, properties);
        });
    mosquitto_publish_v5_callback_set(shared.mosq, [](struct mosquitto*, void* userdata, int mid, int rc,
                                                      const mosquitto_property* properties) {
        Shared& self = (*static_cast<Shared*>(userdata));
        if (rc >= 0x80) {
            const QString reason = ReasonText(rc, properties);
            self.Post([mid, reason](MqttLink& link) {
                if (link.m_events.refused)
                    link.m_events.refused(mid, reason);
            });
            return;
        }
        self.Post([mid](MqttLink& link) {
            if (link.m_events.delivered)
                link.m_events.delivered(mid);
        });
    });
    mosquitto_log_callback_set(
        shared.mosq, [](struct mosquitto*, void* userdata, int level, const char* text) {
            if (text == nullptr)
                return;
            Shared& self = (*static_cast<Shared*>(userdata));
            if (level == MOSQ_LOG_ERR)
                self.lastLibraryError = QString::fromUtf8(text);
            else if (level == MOSQ_LOG_DEBUG)
                if (const int qos = ReceivedPublishQos(text, self.receivedNote); qos > self.unaskedQos)
                    self.unaskedQos = qos;
        });
    std::thread([shared = m_shared] { shared->Run(); }).detach();
}

std::optional<int> MqttLink::Publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
    if (m_shared->mosq == nullptr || m_shared->stopping)
        return std::nullopt;
    int mid = 0;
    const int rc = mosquitto_publish(m_shared->mosq, &mid, topic.toUtf8().constData(),
                                     static_cast<int>(payload.size()), payload.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return mid;
}

void MqttLink::Stop(int waitMs) {
    Shared& shared = *m_shared;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.context = nullptr;
    }
    if (shared.mosq == nullptr || shared.stopping.exchange(true))
        return;
    mosquitto_disconnect(shared.mosq);
    std::unique_lock<std::mutex> guard(shared.lock);
    shared.wake.notify_all();
    // A thread still inside a connect to an unreachable host finishes on its own and lets go of
    // the shared handle then.
    shared.wake.wait_for(guard, std::chrono::milliseconds(waitMs), [&shared] { return shared.finished; });
}
