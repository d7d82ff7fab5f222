// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PollSession.h"
#include "publish/MqttLink.h"
#include "publish/MqttOptions.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The broker as one more view of the polling session. Every frame taken becomes a measurement
// message (QoS 1) and a lost port a gap message; both wait in a bounded queue while the broker
// cannot be reached and go out in their order when it is back, the oldest dropped (and counted)
// when the queue is full. PREFIX/status reads "online" while connected and "offline" after a
// clean stop or, as the last will, after a crash or a cut network. Failures are reported once
// each until the broker is reached again; the polling never waits for the broker.
class MqttPublisher : public SessionSubscriber {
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
    void PortFailed(const QString& text) override;
    void PortRestored() override { m_portLost = false; }
    // The redraw points: with --mqtt-screen and a screen state, the state JSON and the screen PNG
    // go out retained.
    void CycleEnded() override { Redrawn(); }
    void ScreenChanged() override { Redrawn(); }

    // With --mqtt-screen: after each redraw, PREFIX/state (the page's state.json) and
    // PREFIX/screen (the page's /screen.png at ratio 1) of state, retained, QoS 0. Encoded once
    // per redraw sent; never queued: while the last pair is still being written or the broker
    // is away, later redraws only mark the screen as due, and the newest goes out when it can.
    void PublishScreenOf(const PanelState& state) { m_screenState = &state; }

    // The gap message for a lost port at timeUtcMs.
    void PortLost(std::int64_t timeUtcMs);

    bool Connected() const { return m_connected; }
    std::int64_t Waiting() const { return static_cast<std::int64_t>(m_queue.size() + m_inFlight.size()); }
    std::int64_t Delivered() const { return m_delivered; }
    std::int64_t Dropped() const { return m_dropped; }
    // Redraws heard and screens encoded and handed to the library.
    std::int64_t Redraws() const { return m_redraw; }
    std::int64_t ScreensSent() const { return m_screensSent; }
    int Attempts() const { return m_link ? m_link->Attempts() : 0; }
    const MqttOptions& Options() const { return m_options; }
    // The broker's address and prefix without user or password, for messages.
    QString Where() const;
    // "messages delivered N, waiting N, dropped N".
    QString Summary() const;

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
    void OnConnected();
    void OnFailed(MqttLink::Failure failure, const QString& text);
    void OnDelivered(int mid);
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
    std::int64_t m_dropped = 0;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_dropReported = false;
    bool m_portLost = false;
    bool m_failureReported = false;
    int m_statusMid = -1;
    const PanelState* m_screenState = nullptr; // with --mqtt-screen
    std::int64_t m_redraw = 0;
    std::int64_t m_screensSent = 0;
    bool m_screenDue = false;            // a redraw not yet published
    std::vector<int> m_screenMids;       // the state and screen being written
    bool m_statusAcknowledged = false;
};
