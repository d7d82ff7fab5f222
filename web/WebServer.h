// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PanelState.h"
#include "measure/MeasureSignal.h"
#include "panel/ScreenProducts.h"
#include "web/TrendHistory.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWebSocketServer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class FrontDoor;
class MetricsSource;
class MetricsText;
class LiveViewers;
class ReadOnlyFile;
class QTcpSocket;

// Where an accepted control message goes: the same way as a click of the control.
class ControlSink {
public:
    virtual ~ControlSink() = default;
    virtual void Select(int address) = 0;
    virtual void Command(int byte) = 0;
};

struct WebServerSettings {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;
    QString token;        // empty: viewing only
    int maxViewers = 100;
    int pingMs = 10000;   // a viewer that answers no ping for three of these is dropped
    qint64 maxBacklog = 256 * 1024; // a viewer with more unsent bytes skips redraws
    qint64 maxQueued = 1024 * 1024; // a viewer with more unsent bytes (pongs, answers) is dropped:
                                    // above maxBacklog and one redraw, so that only a viewer that
                                    // sends without reading ever reaches it
    int headTimeoutMs = 10000;      // to send each request head or finish the WebSocket handshake
    int idleTimeoutMs = 30000;      // an HTTP connection without traffic is closed
    int maxHttpConnections = 256;   // at once; when all are taken an idle one makes room
    bool metrics = true;            // /metrics for Prometheus; off: 404
};

// The bench in a browser: the page, the screen as PNG, the state as JSON, the signals and the
// log as files, and /live, a WebSocket that carries every redraw (the state with the bench's time
// of the redraw, then the screen)
// to each viewer and takes control messages with the token. A redraw keeps a copy of the state;
// its state JSON and screen PNG are made from that copy only when someone wants them (a viewer
// on /live, a request), each at most once per redraw whatever the number of viewers, so a bench
// nobody watches draws nothing. The page's first answer carries the screen and the state of the
// last redraw. A viewer that falls behind gets the newest redraw when it catches up and never
// makes the server queue more than one; the viewers are served on a thread of their own
// (LiveViewers), so that they never delay the polling. /metrics gives the bench's counters and
// each scope's last measurements to Prometheus: its own, and those of the sources it is handed.
class WebServer : public QObject, public ScreenProducts {
    Q_OBJECT
public:
    WebServer(const PanelState& state, ControlSink* control, WebServerSettings settings, QObject* parent = nullptr);
    ~WebServer() override;

    // Starts listening; false with error set when the address cannot be had.
    bool Listen(QString& error);
    quint16 Port() const;

    // A redraw at timeUtcMs of the bench's clock (the clock of FrameStored's times): the state is
    // kept now, and its JSON and screen go to every viewer, the state with the time as "time_ms".
    void Redraw(std::int64_t timeUtcMs);
    // A frame stored for the trend chart.
    void FrameStored(int address, const ChannelRecord& record, std::int64_t timeUtcMs);
    // The port was lost: a break in the trend lines.
    void PortLost(std::int64_t timeUtcMs);

    // The CSV being written, for /log.csv: opened here once and held, so that /log.csv is always
    // that file whatever later happens to its name. Empty or "-": not logging to a file. False
    // with error set when it cannot be opened (/log.csv then answers 404).
    bool SetCsvPath(const QString& path, QString& error);
    bool SetCsvPath(const QString& path);
    // The same for a descriptor the program's writer has open; a duplicate is held.
    bool SetCsvDescriptor(int descriptor, QString& error);

    // Adds source's families to /metrics, after those of the sources added before; source must
    // outlive the server.
    void AddMetricsSource(const MetricsSource& source) { m_metricsSources.push_back(&source); }
    // The text /metrics answers with.
    QByteArray MetricsBytes() const;

    int Viewers() const { return m_viewerCount; }
    std::int64_t Redraws() const { return m_redraw; }
    // PNGs encoded so far (every ratio) and state objects made (state.json and /live's share one).
    std::int64_t PngEncodes() const { return m_pngEncodes; }
    std::int64_t StateEncodes() const { return m_stateEncodes; }
    // The products of the redraw the page shows, shared with the broker.
    const QByteArray& StateJsonBytes() override;
    const QByteArray& ScreenPng(int ratio) override;
    // The most bytes waiting to go to any one viewer.
    qint64 LargestBacklog() const;

private:
    void AddRoutes();
    QByteArray FirstPage(QByteArray html);
    void Keep();
    const QJsonObject& StateOfRedraw();
    const QByteArray& LiveJsonBytes();
    const QImage& Picture();
    void HandToLive(QTcpSocket* socket);
    void PublishLive();
    void Answer(quint64 viewer, const QString& message);
    void WriteOwnMetrics(MetricsText& text) const;

    // The last frame's measurements of an address, and the name it was logged with.
    struct LastMeasures {
        MeasureValues values;
        QString name;
    };

    const PanelState& m_state;
    ControlSink* m_control;
    WebServerSettings m_settings;
    QHttpServer m_http;
    QWebSocketServer m_refuser;
    FrontDoor* m_door = nullptr;
    QThread m_liveThread;
    LiveViewers* m_liveViewers = nullptr; // on m_liveThread until the server ends
    int m_viewerCount = 0;
    std::int64_t m_published = 0; // the redraw the viewers have been given
    TrendHistory m_trend;
    std::shared_ptr<ReadOnlyFile> m_csv; // shared with the downloads under way
    std::vector<const MetricsSource*> m_metricsSources;
    std::array<std::optional<LastMeasures>, kAddressCount> m_lastMeasures;

    std::int64_t m_redraw = 0;
    std::int64_t m_redrawTimeMs = 0;
    std::int64_t m_pngEncodes = 0;
    std::int64_t m_stateEncodes = 0;
    // The current redraw: the state as it was, and what is made of it when first asked.
    bool m_kept = false;
    PanelState m_shown;
    std::optional<QJsonObject> m_stateObject;
    QByteArray m_stateJson; // state.json
    QByteArray m_liveJson;  // the same with "time_ms", for /live
    QImage m_image;
    std::array<QByteArray, 4> m_png; // ratio 1..4
};
