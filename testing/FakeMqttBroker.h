// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A broker that is not mosquitto, on a free port of 127.0.0.1, for what a real one never does:
// one of MQTT 3.1.1 only, which answers an MQTT 5 CONNECT with "unacceptable protocol version"
// (a CONNACK of 3.1.1) and acknowledges every QoS 1 message it is sent; and a hostile one, which
// after its CONNACK pushes QoS 2 PUBLISH packets of a megabyte at the client and never releases
// them. It speaks just enough MQTT for that: CONNECT, PUBLISH, PINGREQ.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <vector>

class FakeMqttBroker {
public:
    struct Setup {
        bool acceptsV5 = true;
        bool flood = false;             // push QoS 2 messages after each CONNACK
        int floodBytes = 1024 * 1024;   // the payload of each
        int floodLimit = 2000;          // in all, over every connection
        std::function<bool()> mayFlood; // asked before each: false holds the flood back
    };

    explicit FakeMqttBroker(Setup setup) : m_setup(std::move(setup)) {}
    ~FakeMqttBroker() {
        for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
            socket->abort();
    }
    FakeMqttBroker(const FakeMqttBroker&) = delete;
    FakeMqttBroker& operator=(const FakeMqttBroker&) = delete;

    bool Start(QString& error) {
        if (!m_server.listen(QHostAddress::LocalHost, 0)) {
            error = m_server.errorString();
            return false;
        }
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                auto* in = new QByteArray;
                auto* version = new int(0);
                QObject::connect(socket, &QObject::destroyed, [in, version] {
                    delete in;
                    delete version;
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, in, version] {
                    *in += socket->readAll();
                    Handle(*socket, *in, *version);
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, version] {
                    if (*version != 0)
                        Flood(*socket, *version);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return true;
    }

    quint16 Port() const { return m_server.serverPort(); }
    // The protocol levels of the CONNECT packets, in order (5: MQTT 5, 4: MQTT 3.1.1).
    const std::vector<int>& Connects() const { return m_connects; }
    // The topics of the PUBLISH packets received, in order.
    const QStringList& Topics() const { return m_topics; }
    int Flooded() const { return m_flooded; }
    // Drops every connection, as a broker that restarts.
    void Kick() {
        for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
            socket->abort();
    }

private:
    static QByteArray RemainingLength(qsizetype length) {
        QByteArray bytes;
        do {
            char byte = static_cast<char>(length % 128);
            length /= 128;
            if (length > 0)
                byte = static_cast<char>(byte | 0x80);
            bytes += byte;
        } while (length > 0);
        return bytes;
    }

    static int Uint16(const QByteArray& bytes, qsizetype at) {
        return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
    }

    void Handle(QTcpSocket& socket, QByteArray& in, int& version) {
        for (;;) {
            // The fixed header: the type and a remaining length of up to four bytes.
            qsizetype length = 0;
            qsizetype at = 1;
            int shift = 0;
            bool complete = false;
            while (at < in.size() && at <= 4) {
                const auto byte = static_cast<unsigned char>(in[at++]);
                length |= static_cast<qsizetype>(byte & 0x7f) << shift;
                shift += 7;
                if ((byte & 0x80) == 0) {
                    complete = true;
                    break;
                }
            }
            if (!complete || in.size() < at + length)
                return;
            const auto header = static_cast<unsigned char>(in[0]);
            const QByteArray body = in.mid(at, length);
            in.remove(0, at + length);
            switch (header >> 4) {
            case 1: { // CONNECT: "MQTT", then the level
                const int level = body.size() > 6 ? static_cast<unsigned char>(body[6]) : 0;
                m_connects.push_back(level);
                if (level == 5 && !m_setup.acceptsV5) {
                    socket.write(QByteArray::fromHex("20020001"));
                    socket.disconnectFromHost();
                    return;
                }
                version = level;
                socket.write(QByteArray::fromHex(level == 5 ? "2003000000" : "20020000"));
                Flood(socket, version);
                break;
            }
            case 3: { // PUBLISH
                const int qos = (header >> 1) & 3;
                const int topicLength = Uint16(body, 0);
                m_topics << QString::fromUtf8(body.mid(2, topicLength));
                if (qos == 1) {
                    QByteArray puback = QByteArray::fromHex("4002");
                    puback += body.mid(2 + topicLength, 2);
                    socket.write(puback);
                }
                break;
            }
            case 12: // PINGREQ
                socket.write(QByteArray::fromHex("d000"));
                break;
            default: break;
            }
        }
    }

    // Tops the socket's send buffer up to two messages while the flood lasts.
    void Flood(QTcpSocket& socket, int version) {
        if (!m_setup.flood || socket.state() != QAbstractSocket::ConnectedState)
            return;
        while (m_flooded < m_setup.floodLimit && socket.bytesToWrite() < 2LL * m_setup.floodBytes &&
               (!m_setup.mayFlood || m_setup.mayFlood())) {
            const QByteArray topic = QByteArrayLiteral("unasked/flood");
            QByteArray body;
            body += static_cast<char>(topic.size() >> 8);
            body += static_cast<char>(topic.size() & 0xff);
            body += topic;
            const int id = m_flooded % 65535 + 1;
            body += static_cast<char>(id >> 8);
            body += static_cast<char>(id & 0xff);
            if (version == 5)
                body += '\0'; // no properties
            body += QByteArray(m_setup.floodBytes, 'x');
            socket.write(QByteArray(1, '\x34') + RemainingLength(body.size()) + body); // QoS 2
            ++m_flooded;
        }
    }

    Setup m_setup;
    QTcpServer m_server;
    std::vector<int> m_connects;
    QStringList m_topics;
    int m_flooded = 0;
};
