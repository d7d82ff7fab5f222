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
// It speaks MQTT 5, whose acknowledgements say whether the broker took a message, and MQTT 3.1.1
// with a broker that refuses 5. The bench subscribes to nothing: what a broker sends unasked is
// bounded (one message held at a time, and with 3.1.1 the link ends at the first one).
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
    // Abandoned: the broker sent what the bench never asked for and the link gave up on it.
    enum class Failure { Unreachable, Refused, Tls, Lost, Abandoned };
    struct Events {
        // The broker took the login; confirms: it speaks MQTT 5, so an acknowledgement says whether
        // it took the message (with 3.1.1 it acknowledges what its ACL drops).
        std::function<void(bool confirms)> connected;
        std::function<void(Failure failure, const QString& text)> failed; // a try failed or the link was lost
        std::function<void(int mid)> delivered; // the broker took a QoS 1 message, or a QoS 0 one was written
        std::function<void(int mid, const QString& reason)> refused; // the broker refused a QoS 1 message
    };

    static constexpr int kFirstDelayS = 1;
    static constexpr int kLongestDelayS = 30;
    // The largest packet the broker may send: its acknowledgements and a DISCONNECT with a reason.
    static constexpr int kLargestIncomingPacket = 16 * 1024;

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
