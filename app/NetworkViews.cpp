// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/NetworkViews.h"

#include "panel/MeasurementLog.h"
#include "panel/PollSession.h"
#include "publish/MqttPublisher.h"
#include "web/WebService.h"

namespace {

class NetworkViews final : public BenchViews {
public:
    NetworkViews(BenchProgram program, const BenchOptions& options, Say say)
        : m_panel(program == BenchProgram::Panel), m_options(options), m_say(std::move(say)) {}

    bool Start(PollSession& session, MeasurementLog& log, bool logOpen) override {
        if (!StartBroker(session) || !StartPage(session, log, logOpen))
            return false;
        // The broker hears each redraw after the page, so it sends the pair the page made of it.
        if (m_publisher) {
            if (m_options.mqtt.screen)
                m_publisher->PublishScreenOf(session.State(), m_web ? &m_web->Server() : nullptr);
            session.Subscribe(*m_publisher);
        }
        return true;
    }

    void Stop(PollSession& session) override {
        // A screen still due goes out encoded by the broker itself once the page is gone.
        if (m_publisher) {
            session.Unsubscribe(*m_publisher);
            if (m_options.mqtt.screen)
                m_publisher->PublishScreenOf(session.State());
        }
        m_web.reset();
        if (m_publisher)
            m_publisher->Stop();
    }

    bool Publishing() const override { return m_publisher != nullptr; }
    QString MqttSummary() const override { return m_publisher ? m_publisher->Summary() : QString(); }

private:
    // The panel runs on without its broker; the logger, whose broker may be its only output, does not.
    bool StartBroker(PollSession& session) {
        if (!m_options.mqtt.enabled)
            return true;
        m_publisher = std::make_unique<MqttPublisher>(
            m_options.mqtt, qEnvironmentVariable("ZORVEL_MQTT_PASSWORD"),
            [&session](int address) { return session.State().SignalNames.at(static_cast<std::size_t>(address)); },
            m_say);
        if (QString error; !m_publisher->Start(error)) {
            m_publisher.reset();
            m_say(m_panel ? error + QStringLiteral("; running without the broker") : error);
            return m_panel;
        }
        return true;
    }

    bool StartPage(PollSession& session, MeasurementLog& log, bool logOpen) {
        if (!m_options.serve)
            return true;
        m_web = std::make_unique<WebService>(session, *m_options.serve,
                                             m_panel ? QStringLiteral("zorvel-panel") : QStringLiteral("zorvel-log"));
        if (QString why; !m_web->Start(why)) {
            m_web.reset();
            m_say(why);
            return false;
        }
        // The broker's queue beside the polling's counts; the page ends before the broker does.
        if (m_publisher)
            m_web->AddMetricsSource(*m_publisher);
        const ProgramOptions& o = m_options.program;
        const QString csv = o.logPath.isEmpty() ? o.csvPath : o.logPath;
        // The page serves the very file the log writes, never a path looked up again.
        if (logOpen && !csv.isEmpty() && csv != QStringLiteral("-")) {
            if (QString error; !m_web->Server().SetCsvDescriptor(log.CsvDescriptor(), error))
                m_say(QStringLiteral("%1: /log.csv is not served: %2").arg(csv, error));
        }
        return true;
    }

    bool m_panel;
    BenchOptions m_options;
    Say m_say;
    std::unique_ptr<MqttPublisher> m_publisher;
    std::unique_ptr<WebService> m_web;
};

} // namespace

std::unique_ptr<BenchViews> MakeNetworkViews(BenchProgram program, const BenchOptions& options, BenchViews::Say say) {
    return std::make_unique<NetworkViews>(program, options, std::move(say));
}
