// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/MqttLink.h"

#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mosquitto.h>
#include <mutex>
#include <system_error>
#include <thread>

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
    QString lastLibraryError;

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

bool MqttLink::Shared::Connect(bool first) {
    ++attempts;
    refusedThisTry = false;
    connectedThisTry = false;
    lastLibraryError.clear();
    const QByteArray host = settings.host.toUtf8();
    errno = 0;
    const int rc = first ? mosquitto_connect(mosq, host.constData(), settings.port, settings.keepAliveSeconds)
                         : mosquitto_reconnect(mosq);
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
    const QString why =
        tlsError && !lastLibraryError.isEmpty() ? lastLibraryError : ErrorText(rc, savedErrno);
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
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        socketUp = false;
        if (stopping)
            break;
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
    mosquitto_threaded_set(shared.mosq, true);
    mosquitto_int_option(shared.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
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
    mosquitto_connect_callback_set(shared.mosq, [](struct mosquitto*, void* userdata, int rc) {
        Shared& self = (*static_cast<Shared*>(userdata));
        if (rc != 0) {
            self.refusedThisTry = true;
            self.Fail(Failure::Refused, QStringLiteral("the broker at %1:%2 refused the login: %3")
                                            .arg(self.settings.host)
                                            .arg(self.settings.port)
                                            .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
            return;
        }
        self.connectedThisTry = true;
        self.Post([](MqttLink& link) {
            if (link.m_events.connected)
                link.m_events.connected();
        });
    });
    mosquitto_publish_callback_set(shared.mosq, [](struct mosquitto*, void* userdata, int mid) {
        (*static_cast<Shared*>(userdata)).Post([mid](MqttLink& link) {
            if (link.m_events.delivered)
                link.m_events.delivered(mid);
        });
    });
    mosquitto_log_callback_set(
        shared.mosq, [](struct mosquitto*, void* userdata, int level, const char* text) {
            if (level == MOSQ_LOG_ERR && text != nullptr)
                (*static_cast<Shared*>(userdata)).lastLibraryError = QString::fromUtf8(text);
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
