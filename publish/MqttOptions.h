// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// What the --mqtt options of zorvel-log and zorvel-panel ask for.
struct MqttOptions {
    // A day of four scopes at the demo's cadence: one line polls four scopes in a 450 ms cycle,
    // 768 000 frames in 24 hours. Each waiting message holds about 300 bytes.
    static constexpr std::int64_t kDefaultQueue = 4LL * 24 * 3600 * 1000 / 450;
    static constexpr int kPlainPort = 1883;
    static constexpr int kTlsPort = 8883;

    bool enabled = false; // --mqtt given
    bool tls = false;     // mqtts://
    QString host;
    int port = kPlainPort;
    QString user;                            // empty: no login
    QString prefix;                          // the topics' first levels, without a trailing "/"
    QString caFile;                          // --mqtt-ca: trust this CA instead of the system's store
    bool frames = false;                     // --mqtt-frames
    bool screen = false;                     // --mqtt-screen
    std::int64_t queueLimit = kDefaultQueue; // --mqtt-queue: messages kept while the broker is away
};

// Reads mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://... into options; error says why it cannot.
// A password in the URL is refused without repeating the URL, which holds it.
bool ParseMqttUrl(const QString& url, MqttOptions& options, QString& error);
