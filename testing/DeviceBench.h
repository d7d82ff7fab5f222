// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test doubles for the polling machine: a scripted serial port, a recording window, and a bench
// that puts the simulated scope bus of zorvel-scope-sim behind the scripted port.

#include "core/ChannelRecord.h"
#include "core/Protocol.h"
#include "core/PanelState.h"
#include "device/PollHost.h"
#include "device/Poller.h"
#include "device/SerialPort.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <vector>

enum class PortOp { Open, Dtr, Rts, Discard, Waiting, Send, Read };

// A serial port whose received bytes are a queue the test fills; every operation can be made to
// fail, and an unplugged port fails every operation as the real one does.
class FakeSerialPort final : public SerialPort {
public:
    std::deque<std::uint8_t> received;
    std::vector<std::uint8_t> sent;
    std::vector<int> sentAtMs;
    QStringList calls; // "open", "dtr", "rts" in order
    int discards = 0;
    int nowMs = 0;
    bool open = true;
    bool ready = true; // false: a network link still making its connection
    bool devicePresent = true;
    std::set<PortOp> failing;
    std::function<void(std::uint8_t)> onSend;

    void Unplug() {
        open = false;
        devicePresent = false;
    }

    void SetPort(const QString& name) override { m_name = name; }
    QString Port() const override { return m_name; }
    bool OpenPort() override {
        calls << QStringLiteral("open");
        if (!devicePresent || failing.count(PortOp::Open))
            return Fail(QStringLiteral("no such device"));
        open = true;
        return true;
    }
    bool IsOpen() const override { return open; }
    bool IsReady() const override { return open && ready; }
    bool RaiseDtr() override {
        calls << QStringLiteral("dtr");
        return Check(PortOp::Dtr);
    }
    bool RaiseRts() override {
        calls << QStringLiteral("rts");
        return Check(PortOp::Rts);
    }
    bool DiscardBuffers() override {
        if (!Check(PortOp::Discard))
            return false;
        ++discards;
        received.clear();
        return true;
    }
    std::optional<int> BytesWaiting() override {
        if (!Check(PortOp::Waiting))
            return std::nullopt;
        return static_cast<int>(received.size());
    }
    bool SendByte(std::uint8_t value) override {
        if (!Check(PortOp::Send))
            return false;
        sent.push_back(value);
        sentAtMs.push_back(nowMs);
        if (onSend)
            onSend(value);
        return true;
    }
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override {
        if (!Check(PortOp::Read))
            return std::nullopt;
        int got = 0;
        while (got < count && !received.empty()) {
            buffer[got++] = received.front();
            received.pop_front();
        }
        return got;
    }
    void ClosePort() override { open = false; }
    QString ErrorString() const override { return m_error; }

    void Arrive(const std::vector<std::uint8_t>& bytes) { received.insert(received.end(), bytes.begin(), bytes.end()); }
    void Arrive(const DeviceFrame& frame) { received.insert(received.end(), frame.bytes.begin(), frame.bytes.end()); }

private:
    bool Fail(const QString& text) {
        m_error = text;
        return false;
    }
    bool Check(PortOp op) {
        if (!open)
            return Fail(QStringLiteral("port not open"));
        if (failing.count(op))
            return Fail(QStringLiteral("I/O error"));
        return true;
    }

    QString m_name = QStringLiteral("COM1");
    QString m_error;
};

// The window as the steps see it, recording what they did to it.
class FakeHost final : public PollHost {
public:
    bool timerEnabled = true;
    int interval = kFirstTickMs;
    PollStep tag = PollStep::SearchStart;
    std::array<bool, 4> buttonEnabled{};
    std::array<bool, 4> buttonDown{};
    bool stopDown = false;
    int refreshes = 0;
    int draws = 0;
    QStringList failures;
    bool timerEnabledDuringReport = false;
    bool stopDownDuringReport = false;

    bool TimerEnabled() const override { return timerEnabled; }
    void SetTimerEnabled(bool enabled) override { timerEnabled = enabled; }
    int TimerInterval() const override { return interval; }
    void SetTimerInterval(int milliseconds) override { interval = milliseconds; }
    PollStep TimerTag() const override { return tag; }
    void SetTimerTag(PollStep value) override { tag = value; }
    void SetAddressButtonEnabled(int address, bool enabled) override { buttonEnabled.at(static_cast<std::size_t>(address)) = enabled; }
    void SetAddressButtonDown(int address, bool down) override { buttonDown.at(static_cast<std::size_t>(address)) = down; }
    bool StopButtonDown() const override { return stopDown; }
    void SetStopButtonDown(bool down) override { stopDown = down; }
    void RefreshControlPanel() override { ++refreshes; }
    void DrawScreen() override { ++draws; }
    void ReportPortFailure(const QString& text) override {
        failures << text;
        timerEnabledDuringReport = timerEnabled;
        stopDownDuringReport = stopDown;
    }
};

// A 544-byte frame with the given trigger settings; byte 0 and the samples mark the sender.
inline DeviceFrame MakeFrame(int address, int syncMode, bool rising, std::uint8_t timeBase = 5) {
    DeviceFrame frame;
    frame.bytes[0] = static_cast<std::uint8_t>(0xA0 + address);
    frame.bytes[FieldOffset::TimeBase] = timeBase;
    frame.bytes[FieldOffset::SyncMode] = static_cast<std::uint8_t>(syncMode);
    frame.bytes[FieldOffset::SyncFlags] = rising ? kSyncFlagRising : 0;
    for (std::size_t i = FieldOffset::Samples; i < kFrameSize; ++i)
        frame.bytes[i] = static_cast<std::uint8_t>(address * 50 + static_cast<int>(i % 7));
    return frame;
}

// The state, the port, the window and the simulated scope bus, ticked by hand: each tick
// advances the clock by the timer's interval, moves the answer bytes whose time on the line has
// passed into the port, then runs TimerTimer. A disabled timer does not tick. Every byte sent
// reaches the bus at the time of the tick that sent it.
class Bench {
public:
    PanelState state;
    FakeSerialPort port;
    FakeHost host;
    ScopeBus bus;
    int ticks = 0;

    Bench() { port.onSend = [this](std::uint8_t value) { OnSend(value); }; }

    // A scope at address in the given trigger mode, on the time base of MakeFrame; byte 0 of
    // its frames is 0xA0 + address, so a slot shows whose frame it holds.
    SimScope& AddScope(int address, int syncMode, bool rising, const ScopeFaults& faults = {}) {
        SimScope scope;
        ChannelRecord& settings = scope.Settings();
        settings.bytes[0] = static_cast<std::uint8_t>(0xA0 + address);
        settings.SetTimeBase(5);
        settings.SetSyncMode(static_cast<std::uint8_t>(syncMode));
        settings.SetSyncFlags(rising ? kSyncFlagRising : 0);
        bus.AddScope(address, scope);
        bus.SetFaults(address, faults);
        return *bus.Scope(address);
    }

    // The command bytes (not requests) that reached the scope at address and that it took as
    // meant for it: those sent while it was the last to answer.
    const std::vector<std::uint8_t>& Commands(int address) const { return m_commands.at(static_cast<std::size_t>(address)); }

    // The state right after a search that found the scopes on the bus.
    void AsAfterSearch(int selected) {
        state.SelectedChannel = selected;
        for (int a = 0; a < kAddressCount; ++a) {
            if (const SimScope* scope = bus.Scope(a))
                state.Slots.at(static_cast<std::size_t>(a))
                    .StoreFrame(MakeFrame(a, scope->Settings().SyncMode(), (scope->Settings().SyncFlags() & kSyncFlagRising) != 0));
        }
        host.tag = PollStep::PlainRequest;
        host.interval = kPollIntervalMs;
        state.ElapsedMs = 0;
    }

    bool Tick() {
        if (!host.timerEnabled)
            return false;
        ++ticks;
        port.nowMs += host.interval;
        port.Arrive(bus.TakeDue(Seconds()));
        TimerTimer(state, port, host);
        return true;
    }

    void Run(int count) {
        for (int i = 0; i < count; ++i)
            Tick();
    }

    // Ticks until the byte is sent (true) or maxTicks pass.
    bool RunUntilSent(std::uint8_t value, int maxTicks = 200) {
        const std::size_t before = port.sent.size();
        for (int i = 0; i < maxTicks; ++i) {
            if (!Tick())
                return false;
            for (std::size_t k = before; k < port.sent.size(); ++k)
                if (port.sent[k] == value)
                    return true;
        }
        return false;
    }

    std::vector<std::uint8_t> SentFrom(std::size_t first) const {
        if (first >= port.sent.size())
            return {};
        return {port.sent.begin() + static_cast<std::ptrdiff_t>(first), port.sent.end()};
    }

private:
    double Seconds() const { return port.nowMs / 1000.0; }

    void OnSend(std::uint8_t value) {
        const int answered = bus.LastAnswered();
        if (!IsRequest(value) && answered != ScopeBus::kNone && bus.Scope(answered) != nullptr)
            m_commands.at(static_cast<std::size_t>(answered)).push_back(value);
        bus.Receive(value, Seconds());
    }

    std::array<std::vector<std::uint8_t>, kAddressCount> m_commands{};
};
