// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/AnswerQueue.h"
#include "sim/Recording.h"
#include "sim/SimulatedLine.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// How a recording is played back.
struct ReplayPace {
    double speed = 1.0; // 2 plays twice as fast; 0 serves the next frame at every request
    bool loop = false;  // start again at the end instead of ending
};

// The scopes of a recording on the line: each address answers its requests with its own
// captured frames, in order, paced on the line exactly as a live scope's answer. An address the
// recording does not hold stays silent. A known command byte is heard but not obeyed: the scope
// that answered last sends its next recorded frame, as a live one answers a command, and the
// recording shows what it showed then.
//
// Every frame is served once, in order, at every speed: a frame counts as served only when its
// last byte has left, so an answer the panel cuts short is sent again at the next request. At a
// speed above 0 a frame leaves no earlier than its recorded time divided by the speed, counted
// from the first request (the speed is the fastest pace: where the panel asks more slowly, the
// replay goes slower); at speed 0 every request gets the next frame at once. An address whose
// frames are all served falls silent. The recording ends once every address has served its last
// frame and the panel has moved on (its next byte, or kEndGraceSeconds of quiet); it also ends
// when for kStallSeconds the panel has asked only for what is no longer there. With loop it then
// starts again from the top.
class RecordedBus final : public SimulatedLine {
public:
    static constexpr double kEndGraceSeconds = 0.5;
    static constexpr double kStallSeconds = 2.0;

    // Lines for the log: commands heard, the recording ending or starting again.
    using NoteSink = std::function<void(double now, const std::string& text)>;

    RecordedBus(std::shared_ptr<const Recording> recording, ReplayPace pace);

    void SetNoteSink(NoteSink sink) { m_notes = std::move(sink); }

    void Receive(std::uint8_t byte, double now) override;
    std::vector<std::uint8_t> TakeDue(double now) override;
    std::optional<double> NextDueTime() const override;
    bool Ended() const override { return m_ended; }

    // The address whose frame went out last, -1 before any answer.
    int LastAnswered() const { return m_lastAnswered; }
    std::size_t FramesServed() const { return m_framesServed; }
    // How often the recording has started again.
    int Rounds() const { return m_rounds; }

private:
    // The answer on the line: which frame, and when its last byte leaves.
    struct InFlight {
        int address = -1;
        std::size_t index = 0;
        double lastByteDue = 0.0;
    };

    bool Paced() const { return m_pace.speed > 0.0; }
    void Serve(int address, double now);
    // Counts the frame on the line as served once its last byte has left by now.
    void Settle(double now);
    bool StalledOnlyOnServed() const;
    bool Exhausted(int address) const;
    bool AllServed() const;
    std::optional<double> EndTime() const;
    void Finish(double now);
    void Note(double now, const std::string& text) const;

    std::shared_ptr<const Recording> m_recording;
    ReplayPace m_pace;
    AnswerQueue m_line;
    NoteSink m_notes;
    std::array<std::size_t, kAddressCount> m_next{};     // the entry to serve next
    std::array<bool, kAddressCount> m_asked{};           // asked at least once this round
    std::optional<InFlight> m_inFlight;
    std::optional<double> m_clockStart;                  // paced: when the first request came
    std::optional<double> m_allServedAt;                 // when the last frame's last byte left
    double m_lastServeTime = 0.0;
    int m_lastAnswered = -1;
    std::size_t m_framesServed = 0;
    int m_rounds = 0;
    bool m_ended = false;
};
