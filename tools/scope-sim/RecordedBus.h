// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/scope-sim/AnswerQueue.h"
#include "tools/scope-sim/Recording.h"
#include "tools/scope-sim/SimulatedLine.h"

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
// recording shows what it showed then. A command gets only a frame not served before, so a panel
// that waits for a setting the recording never shows passes over the scope after its timeout
// instead of asking it again and again.
//
// At a speed above 0 the frame served is the newest one whose time has come, counting from the
// first request (before an address's first time its first frame stands); at speed 0 every
// answer is the address's next frame, and an address whose frames are all served falls silent.
// The recording ends once every address has served its last frame and the panel has moved on
// (its next byte, or kEndGraceSeconds of quiet); it also ends when the panel keeps asking only
// for what is no longer there for kStallSeconds. With loop it then starts again from the top.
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
    bool Paced() const { return m_pace.speed > 0.0; }
    void Serve(int address, double now, bool onlyNew);
    bool Exhausted(int address) const;
    bool AllServed() const;
    std::optional<double> EndTime() const;
    void Finish(double now);
    void Note(double now, const std::string& text) const;

    std::shared_ptr<const Recording> m_recording;
    ReplayPace m_pace;
    AnswerQueue m_line;
    NoteSink m_notes;
    std::array<std::size_t, kAddressCount> m_next{};    // speed 0: the next entry; paced: the current one
    std::array<bool, kAddressCount> m_lastServed{};
    std::array<std::optional<std::size_t>, kAddressCount> m_shown{}; // the entry served last
    std::optional<double> m_clockStart;                  // paced: when the first request came
    std::optional<double> m_allServedAt;                 // when the last frame's last byte left
    double m_lastServeTime = 0.0;
    int m_lastAnswered = -1;
    std::size_t m_framesServed = 0;
    int m_rounds = 0;
    bool m_ended = false;
};
