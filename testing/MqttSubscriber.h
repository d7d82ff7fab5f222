// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real mosquitto_sub, subscribed with QoS 1 and a persistent session, collecting every message
// it is given as (topic, payload, QoS); payloads travel as hex so binary frames come through whole.
// A message comes with the lower of its publisher's QoS and the subscription's.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class MqttSubscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        int qos = -1;
    };

    ~MqttSubscriber() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Subscribes to topic on the broker at port as client id; extra adds options (-u, -P, --cafile).
    bool Start(quint16 port, const QString& topic, const QString& id, const QStringList& extra = {}) {
        QStringList arguments{QStringLiteral("-h"),      QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"),      QString::number(port),
                              QStringLiteral("-t"),      topic,
                              QStringLiteral("-q"),      QStringLiteral("1"),
                              QStringLiteral("-i"),      id,
                              QStringLiteral("-c"),      QStringLiteral("-F"),
                              QStringLiteral("%q %t %x")};
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")), arguments + extra);
        return m_process.waitForStarted(5000);
    }

    // Everything received so far, in order.
    const std::vector<Message>& Messages() {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            // "QOS TOPIC HEX": a topic may hold spaces, the hex never does.
            const qsizetype first = line.indexOf(' ');
            const qsizetype last = line.lastIndexOf(' ');
            if (first < 0 || last <= first)
                continue;
            bool ok = false;
            const int qos = line.left(first).toInt(&ok);
            m_messages.push_back({QString::fromUtf8(line.mid(first + 1, last - first - 1)),
                                  QByteArray::fromHex(line.mid(last + 1)), ok ? qos : -1});
        }
        return m_messages;
    }

    // The QoS of each message received on topic, in order.
    std::vector<int> QosOn(const QString& topic) {
        std::vector<int> levels;
        for (const Message& message : Messages())
            if (message.topic == topic)
                levels.push_back(message.qos);
        return levels;
    }

    // The payloads received on topic, in order.
    std::vector<QByteArray> On(const QString& topic) {
        std::vector<QByteArray> payloads;
        for (const Message& message : Messages())
            if (message.topic == topic)
                payloads.push_back(message.payload);
        return payloads;
    }

    QString Errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_buffer;
    std::vector<Message> m_messages;
};
