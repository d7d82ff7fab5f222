// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// One connection to an MQTT broker through libmosquitto. The network work (name lookup,
// connecting, TLS, reading, writing, keepalive) runs on a thread of its own, so the caller's event
// loop never waits for the broker; what happens there is told on the caller's thread. A lost or
// refused connection is tried again after 1 s, then 2, 4, 8, 16 and 30 s, every 30 s after that.
class MqttLink {
public:
    struct Settings {
        QString host;
        int port = 1883;
        bool tls = false;
        QString caFile; // empty: the system's certificate store (with tls)
        QString user;   // empty: no login
        QString password;
        QString clientId;
        QString willTopic; // retained, QoS 1
        QByteArray willPayload;
        int keepAliveSeconds = 30;
    };
    enum class Failure { Unreachable, Refused, Tls, Lost };
    struct Events {
        std::function<void()> connected;                                  // the broker took the login
        std::function<void(Failure failure, const QString& text)> failed; // a try failed or the link was lost
        std::function<void(int mid)> delivered; // the broker acknowledged a QoS 1 message
    };

    static constexpr int kFirstDelayS = 1;
    static constexpr int kLongestDelayS = 30;

    MqttLink(Settings settings, Events events);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts the thread, which connects at once.
    void Start();
    // Hands a message to the library: its id, or nothing when the library refused it (not connected
    // for QoS 0). QoS 1 messages the broker has not acknowledged go again after a reconnect.
    std::optional<int> Publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
    // Says goodbye to the broker (no last will) and ends the thread, waiting at most waitMs for it.
    void Stop(int waitMs);
    // Tries so far (the first included).
    int Attempts() const;

    // The delay before try number attempt (1, 2, ...) after a failure.
    static int DelaySeconds(int failuresInARow);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    Events m_events;
    QObject m_context; // the caller's thread, where the events are told
};
