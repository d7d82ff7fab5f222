// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// The serial line to the scopes, used as a plain byte pipe at 57600 baud, 8N1, no flow control.
// Every operation reports failure by its result; ErrorString() then holds the port layer's text.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Chooses the port by its name COM1..COM4; only called while the port is closed.
    virtual void SetPort(const QString& name) = 0;
    virtual QString Port() const = 0;

    // Opens the device exclusively and applies the fixed line settings. A network link may still
    // be connecting when this returns true: until it is ready nothing waits, bytes sent are held
    // back, and a connection that fails later fails the next operation with the reason.
    [[nodiscard]] virtual bool OpenPort() = 0;
    virtual bool IsOpen() const = 0;
    // True once an open port carries bytes both ways: a network link that is still connecting, or
    // whose server has not yet confirmed the line, is open but not ready.
    virtual bool IsReady() const { return IsOpen(); }
    [[nodiscard]] virtual bool RaiseDtr() = 0;
    [[nodiscard]] virtual bool RaiseRts() = 0;

    // Throws away every received byte not yet read and every byte not yet sent.
    [[nodiscard]] virtual bool DiscardBuffers() = 0;
    // The exact number of received bytes a read would return now; never waits.
    [[nodiscard]] virtual std::optional<int> BytesWaiting() = 0;
    // Hands one byte to the line; a byte that cannot go out at once is a failure.
    [[nodiscard]] virtual bool SendByte(std::uint8_t value) = 0;
    // Moves up to count waiting bytes into buffer, oldest first, without waiting for more.
    [[nodiscard]] virtual std::optional<int> ReadBytes(std::uint8_t* buffer, int count) = 0;
    virtual void ClosePort() = 0;

    virtual QString ErrorString() const = 0;
    // What the user can do about the last failed OpenPort, for the detailed text of its report;
    // empty when the link knows nothing to add.
    virtual QString Diagnosis() const { return {}; }

    // Where a link tells what is worth knowing but fails no operation (a peer that delivers more
    // than a scope line can); each such notice is given once. A link without notices ignores it.
    using NoticeHandler = std::function<void(const QString& text)>;
    virtual void SetNoticeHandler(NoticeHandler handler) { static_cast<void>(handler); }
};

// Opens the port and raises DTR, then RTS, as every start and every reopening does; false with
// the port's ErrorString when one of the three fails.
[[nodiscard]] bool OpenAndRaiseLines(SerialPort& port);
