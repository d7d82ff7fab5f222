// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/BenchOptions.h"

#include <QString>

#include <functional>
#include <memory>

class MeasurementLog;
class PollSession;

// The views that reach past the machine: the broker of --mqtt and the page of --serve. They bring
// the network, TLS and drawing libraries with them, so a program that only logs is built and run
// without them (see NetworkViews).
class BenchViews {
public:
    using Say = std::function<void(const QString& text)>;

    virtual ~BenchViews() = default;
    // Builds the views the options ask for over session; false when one the program cannot go
    // without fails to start (said). log is the bench's measurement log, open or not.
    [[nodiscard]] virtual bool Start(PollSession& session, MeasurementLog& log, bool logOpen) = 0;
    // Ends the views, the page first, each flushing what it holds; the polling has stopped.
    virtual void Stop(PollSession& session) = 0;
    virtual bool Publishing() const = 0;
    // The broker's part of the summary, empty without --mqtt.
    virtual QString MqttSummary() const = 0;
};

// Makes the views of one program's options; where a build has none, the bench is given no maker.
using BenchViewsMaker = std::function<std::unique_ptr<BenchViews>(BenchProgram, const BenchOptions&, BenchViews::Say)>;

// Whether the options ask for a view of BenchViews.
inline bool AsksForNetworkViews(const BenchOptions& options) { return options.serve.has_value() || options.mqtt.enabled; }
