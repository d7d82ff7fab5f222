// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "core/Protocol.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

enum class SignalShape { Sine, Square, Triangle, Sawtooth, Noise, Dc };

// The shape by its name (sine, square, triangle, sawtooth, noise, dc), or nothing.
std::optional<SignalShape> ShapeFromName(std::string_view name);
std::string_view ShapeName(SignalShape shape);

// The signal at a scope's input. A periodic shape swings amplitudeV either side of offsetV and
// rises through offsetV at the start of each period (the square rises there); noise is uniform
// within amplitudeV of offsetV; dc is offsetV alone. noiseV adds Gaussian noise of that sigma.
struct SignalSource {
    SignalShape shape = SignalShape::Square;
    double frequencyHz = 1000.0;
    double amplitudeV = 2.0;
    double offsetV = 0.0;
    double noiseV = 0.0;
};

// One simulated pocket scope: its settings, its input signal and what it does with a command.
// Pure: the caller passes the time in seconds, so frames are reproducible in tests.
class SimScope {
public:
    // Trigger and zero levels are drawn at row 4 * (value + 1); these keep them on the screen.
    static constexpr int kLevelMax = 62;
    static constexpr int kTimeBaseMax = kTimeBaseCount - 1;
    static constexpr int kInputRangeMax = kInputRangeCount - 1;
    static constexpr int kFocusCount = 3;

    explicit SimScope(SignalSource source = {}, std::uint32_t noiseSeed = 1);

    // The header fields of the next frame; bytes the scope does not use stay zero.
    const ChannelRecord& Settings() const { return m_settings; }
    ChannelRecord& Settings() { return m_settings; }

    const SignalSource& Source() const { return m_source; }
    void SetSource(const SignalSource& source) { m_source = source; }

    bool Held() const { return m_held; }

    // The frame the scope sends at time now: its header and 512 samples of the signal.
    DeviceFrame Frame(double now);

    // Applies one command byte; false for a byte the scope does not know, which changes nothing.
    bool HandleCommand(std::uint8_t command);

    // One sample step of a time base, in seconds; 0 outside the table.
    static double SampleSeconds(int timeBase);
    // Volts per sample count of an input range; 0 outside the table.
    static double VoltsPerCount(int inputRange);
    // HorizontalScale that makes a trace of the time base fill the screen's width.
    static std::uint8_t HorizontalScaleFor(int timeBase);
    // Samples shown across the screen on a time base: 250 on the four fastest, else 375.
    static int ScreenSamples(int timeBase);

    // The input after the coupling, without noise, in volts.
    double CleanVolts(double t) const;
    // A level in volts as an unclipped sample value under the current range and zero position.
    double SampleValueOf(double volts) const;
    // The trigger level as a sample value.
    double TriggerSampleValue() const;

private:
    std::optional<double> FindTrigger(double from) const;
    void FillSamples(double start);
    void AutoScale();
    void SetTimeBase(int timeBase);
    void Step(std::size_t field, int delta, int max);

    ChannelRecord m_settings;
    SignalSource m_source;
    std::mt19937 m_random;
    std::array<std::uint8_t, kSampleCount> m_lastSamples{};
    bool m_held = false;
    bool m_haveSamples = false;
};
