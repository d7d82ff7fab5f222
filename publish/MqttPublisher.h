// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/MetricsSource.h"
#include "panel/PollSession.h"
#include "panel/ScreenProducts.h"
#include "publish/MqttLink.h"
#include "publish/MqttOptions.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The broker as one more view of the polling session. Every frame taken becomes a measurement
// message (QoS 1) and a lost port a gap message; both wait in a bounded queue while the broker
// cannot be reached and go out in their order when it is back, the oldest dropped (and counted)
// when the queue is full. PREFIX/status reads "online" while connected and "offline" after a
// clean stop or, as the last will, after a crash or a cut network. Failures are reported once
// each until the broker is reached again; the polling never waits for the broker. A message the
// broker refuses (MQTT 5: an ACL that forbids the topic) is counted as refused, reported once and
// not sent again; with an MQTT 3.1.1 broker, which acknowledges even what it drops, the summary
// says the messages went out unconfirmed. Its queue and its drops are metrics of the page.
class MqttPublisher : public SessionSubscriber, public MetricsSource {
public:
    using NameOf = std::function<QString(int address)>;
    using Report = std::function<void(const QString& text)>;
    using Clock = std::function<std::int64_t()>; // ms since 1970-01-01 UTC, for gap messages

    // Messages handed to the library at once; the rest wait in the queue.
    static constexpr int kWindow = 20;

    MqttPublisher(MqttOptions options, QString password, NameOf names, Report report, Clock clock = {});
    ~MqttPublisher() override;

    // Connects in the background; false, with error, when the options cannot work (an unreadable
    // CA file).
    bool Start(QString& error);
    // A clean exit: waits at most waitMs for the queue to go out and for "offline" to be
    // acknowledged, then says goodbye to the broker.
    void Stop(int waitMs = 3000);

    void FrameStored(int address, const ChannelRecord& record, std::int64_t timeUtcMs) override;
    void PortFailed(const QString& text, std::int64_t timeUtcMs) override;
    void PortRestored() override { m_portLost = false; }
    // The redraw points: with --mqtt-screen and a screen state, the state JSON and the screen PNG
    // go out retained.
    void CycleEnded() override { Redrawn(); }
    void ScreenChanged() override { Redrawn(); }

    // With --mqtt-screen: after each redraw, PREFIX/state (the page's state.json) and
    // PREFIX/screen (the page's /screen.png at ratio 1) of state, retained, QoS 0. Encoded once
    // per redraw sent; never queued: while the last pair is still being written or the broker
    // is away, later redraws only mark the screen as due, and the newest goes out when it can.
    // With shared, the pair is the one the page made of the same redraw (it must have heard the
    // redraw first), and nullptr makes the publisher encode its own again.
    void PublishScreenOf(const PanelState& state, ScreenProducts* shared = nullptr) {
        m_screenState = &state;
        m_shared = shared;
    }

    // The gap message for a lost port at timeUtcMs.
    void PortLost(std::int64_t timeUtcMs);

    bool Connected() const { return m_connected; }
    std::int64_t Waiting() const { return static_cast<std::int64_t>(m_queue.size() + m_inFlight.size()); }
    // Acknowledged by the broker: taken (MQTT 5) or, with MQTT 3.1.1, received, taken or not.
    std::int64_t Delivered() const { return m_delivered; }
    std::int64_t Refused() const { return m_refused; }
    // The broker speaks MQTT 5, whose acknowledgements say whether it took a message.
    bool Confirms() const { return m_confirms; }
    std::int64_t Dropped() const { return m_dropped; }
    // Redraws heard and screens encoded and handed to the library.
    std::int64_t Redraws() const { return m_redraw; }
    std::int64_t ScreensSent() const { return m_screensSent; }
    int Attempts() const { return m_link ? m_link->Attempts() : 0; }
    const MqttOptions& Options() const { return m_options; }
    // The broker's address and prefix without user or password, for messages.
    QString Where() const;
    // "messages delivered N, refused N, waiting N, dropped N"; with an MQTT 3.1.1 broker
    // "messages sent unconfirmed N (MQTT 3.1.1), waiting N, dropped N".
    QString Summary() const;
    // zorvel_mqtt_queue_messages (Waiting) and zorvel_mqtt_dropped_total (Dropped).
    void WriteMetrics(MetricsText& text) const override;

    // The client id the broker knows this publisher by: the host name and the prefix.
    static QString ClientId(const QString& hostName, const QString& prefix);

private:
    struct Message {
        QString topic;
        QByteArray payload;
        int mid = 0;
    };

    void Enqueue(QString topic, QByteArray payload);
    void Drain();
    void OnConnected(bool confirms);
    void OnFailed(MqttLink::Failure failure, const QString& text);
    void OnDelivered(int mid);
    void OnRefused(int mid, const QString& reason);
    // Takes the acknowledged message mid out of those in flight: its topic, or null when it is
    // the status, a frame or the screen.
    std::optional<QString> Acknowledged(int mid);
    void Redrawn();
    void SendScreen();
    QString Topic(const QString& rest) const { return m_options.prefix + QLatin1Char('/') + rest; }

    MqttOptions m_options;
    QString m_password;
    NameOf m_names;
    Report m_report;
    Clock m_clock;
    std::unique_ptr<MqttLink> m_link;
    std::array<QString, kAddressCount> m_measurementTopics;
    std::deque<Message> m_queue;    // not yet handed to the library
    std::deque<Message> m_inFlight; // handed over, not yet acknowledged
    std::int64_t m_delivered = 0;
    std::int64_t m_refused = 0;
    std::int64_t m_dropped = 0;
    bool m_confirms = true;
    bool m_unconfirmedReported = false;
    bool m_refusalReported = false;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_dropReported = false;
    bool m_portLost = false;
    bool m_failureReported = false;
    int m_statusMid = -1;
    const PanelState* m_screenState = nullptr; // with --mqtt-screen
    ScreenProducts* m_shared = nullptr;
    std::int64_t m_redraw = 0;
    std::int64_t m_screensSent = 0;
    bool m_screenDue = false;            // a redraw not yet published
    std::vector<int> m_screenMids;       // the state and screen being written
    bool m_statusAcknowledged = false;
};
