// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/SerialPort.h"
#include "sim/SimulatedLine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A simulated line with the clock it runs on. The ports that open it share it, so a port closed
// and opened again finds the scopes where they were: a replay goes on from the frame it had reached.
class SimulatedScopes {
public:
    // Seconds on any steady clock; the default is the process's steady clock.
    using Clock = std::function<double()>;
    // Called once, from the port operation that found it, when the line has ended for good.
    using EndHandler = std::function<void()>;

    SimulatedScopes(std::unique_ptr<SimulatedLine> line, Clock clock = {});

    SimulatedLine& Line() { return *m_line; }
    const SimulatedLine& Line() const { return *m_line; }
    double Now() const { return m_clock(); }

    void SetEndHandler(EndHandler handler) { m_onEnd = std::move(handler); }
    // Tells the end handler when the line has just ended; true once it has.
    bool CheckEnded();

private:
    std::unique_ptr<SimulatedLine> m_line;
    Clock m_clock;
    EndHandler m_onEnd;
    bool m_endTold = false;
};

// The panel's serial port wired straight to simulated scopes in the same process: no terminal,
// no thread. A byte sent reaches the line at once; the answer bytes become readable when the line
// says their last bit has left, measured on the scopes' clock at each call.
class SimulatedPort final : public SerialPort {
public:
    explicit SimulatedPort(std::shared_ptr<SimulatedScopes> scopes);

    void SetPort(const QString& name) override { m_name = name; }
    QString Port() const override { return m_name; }
    bool OpenPort() override;
    bool IsOpen() const override { return m_open; }
    bool RaiseDtr() override { return Usable(); }
    bool RaiseRts() override { return Usable(); }
    bool DiscardBuffers() override;
    std::optional<int> BytesWaiting() override;
    bool SendByte(std::uint8_t value) override;
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override;
    void ClosePort() override;
    QString ErrorString() const override { return m_error; }
    // Without scopes: why there are none, the error of every open.
    void SetFailure(const QString& reason) { m_failure = reason; }

private:
    bool Usable();
    // Moves the answer bytes due by now from the line into the receive buffer.
    void Pull();

    std::shared_ptr<SimulatedScopes> m_scopes;
    QString m_name = QStringLiteral("COM1");
    QString m_error;
    QString m_failure;
    std::vector<std::uint8_t> m_received;
    bool m_open = false;
};
