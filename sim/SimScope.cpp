// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimScope.h"

#include "core/Protocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {
// The order must match SignalShape, since ShapeFromName and ShapeName convert by index.
constexpr std::array<std::string_view, 6> kShapeNames = {"sine", "square", "triangle", "sawtooth", "noise", "dc"};

// How far ahead of a frame's time the scope looks for a trigger crossing, in sample steps.
constexpr int kTriggerSearchSteps = 1024;
// The largest peak-to-peak trace, in counts, that auto scale accepts as fitting the screen.
constexpr double kAutoFitCounts = 240.0;
// The sample value at the middle of the screen.
constexpr double kScreenMiddle = 128.0;

constexpr std::uint8_t kModeAuto = SyncMode::Auto;
constexpr std::uint8_t kModeNorm = SyncMode::Norm;

enum Focus { FocusScales = 0, FocusTrigger = 1, FocusInput = 2 };

double Phase(double frequency, double t) {
    const double cycles = frequency * t;
    return cycles - std::floor(cycles);
}

// Maps a phase in [0, 1) to -1..1; each periodic shape starts at 0 going up, except the square,
// which starts at +1.
double Wave(SignalShape shape, double p) {
    switch (shape) {
    case SignalShape::Sine:
        return std::sin(2.0 * std::numbers::pi * p);
    case SignalShape::Square:
        return p < 0.5 ? 1.0 : -1.0;
    case SignalShape::Triangle:
        // Triangle: 0 to 1 over the first quarter, down to -1 at three quarters, back to 0 at the
        // end.
        if (p < 0.25)
            return 4.0 * p;
        if (p < 0.75)
            return 2.0 - 4.0 * p;
        return 4.0 * p - 4.0;
    case SignalShape::Sawtooth:
        // Sawtooth: rises from 0 to 1 over the first half, jumps to -1 and rises back to 0.
        return p < 0.5 ? 2.0 * p : 2.0 * (p - 1.0);
    case SignalShape::Noise:
    // Their randomness comes from FillSamples and their level from the offset in CleanVolts.
    case SignalShape::Dc:
        return 0.0;
    }
    return 0.0;
}

// Without a period, AutoScale leaves the time base as it is.
bool IsPeriodic(const SignalSource& source) {
    return source.shape != SignalShape::Noise && source.shape != SignalShape::Dc && source.frequencyHz > 0.0;
}
} // namespace

std::optional<SignalShape> ShapeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kShapeNames.size(); ++i) {
        if (kShapeNames[i] == name)
            return static_cast<SignalShape>(i);
    }
    return std::nullopt;
}

// There is no bounds check; every SignalShape value has a name.
std::string_view ShapeName(SignalShape shape) { return kShapeNames[static_cast<std::size_t>(shape)]; }

SimScope::SimScope(SignalSource source, std::uint32_t noiseSeed) : m_source(source), m_random(noiseSeed) {
    m_settings.SetTimeBase(10);    // "1ms"
    m_settings.SetInputRange(3);   // "5V"
    m_settings.SetZeroPosition(31);
    m_settings.SetTriggerLevel(31);
    m_settings.SetSyncMode(kModeAuto);
    m_settings.SetSyncFlags(kSyncFlagRising);
    m_settings.SetHorizontalScale(HorizontalScaleFor(10));
    // Before any frame, a NORM scope that never triggers shows a flat trace at 0 V rather than
    // zeros.
    const auto zero = static_cast<std::uint8_t>(std::clamp(std::lround(SampleValueOf(0.0)), 0L, 255L));
    m_lastSamples.fill(zero);
}

double SimScope::SampleSeconds(int timeBase) {
    if (timeBase < 0 || timeBase > kTimeBaseMax)
        return 0.0;
    return kSampleTimeFactor[static_cast<std::size_t>(timeBase)] / kSampleTimeDivisor;
}

double SimScope::VoltsPerCount(int inputRange) {
    if (inputRange < 0 || inputRange > kInputRangeMax)
        return 0.0;
    return kVoltsPerCount[static_cast<std::size_t>(inputRange)];
}

// The four fastest time bases show fewer samples across the screen, so they need the larger scale.
std::uint8_t SimScope::HorizontalScaleFor(int timeBase) { return IsFastTimeBase(timeBase) ? 128 : 85; }

int SimScope::ScreenSamples(int timeBase) { return IsFastTimeBase(timeBase) ? 250 : 375; }

double SimScope::CleanVolts(double t) const {
    const bool ac = (m_settings.InputFlags() & kInputFlagAc) != 0;
    // AC coupling drops the offset, leaving the swing about 0 V.
    const double offset = ac ? 0.0 : m_source.offsetV;
    return offset + m_source.amplitudeV * Wave(m_source.shape, Phase(m_source.frequencyHz, t));
}

double SimScope::SampleValueOf(double volts) const {
    const double voltsPerCount = VoltsPerCount(m_settings.InputRange());
    // A range outside the table gives 0 volts per count, read here as 0 counts instead of dividing
    // by zero.
    const double counts = voltsPerCount > 0.0 ? volts / voltsPerCount : 0.0;
    const int zeroOffset = ZeroOffset(m_settings.ZeroPosition());
    return counts - zeroOffset;
}

// Inverts the row drawing of 4 * (level + 1) down from 255: level 31 is sample value 127.
double SimScope::TriggerSampleValue() const { return 255.0 - 4.0 * (m_settings.TriggerLevel() + 1); }

// Finds the first time after from at which the clean signal crosses the trigger level in the set
// direction; nothing when no crossing lies within kTriggerSearchSteps samples or the time base is
// outside the table.
std::optional<double> SimScope::FindTrigger(double from) const {
    const double step = SampleSeconds(m_settings.TimeBase());
    if (step <= 0.0)
        return std::nullopt;
    const bool rising = (m_settings.SyncFlags() & kSyncFlagRising) != 0;
    const double level = TriggerSampleValue();
    const auto after = [&](double t) {
        const double s = SampleValueOf(CleanVolts(t));
        return rising ? s >= level : s <= level;
    };
    // A signal already past the level at from is not a crossing; it must first be on the other
    // side.
    bool previous = after(from);
    for (int k = 1; k <= kTriggerSearchSteps; ++k) {
        const double t = from + k * step;
        const bool now = after(t);
        if (now && !previous) {
            double low = t - step;
            double high = t;
            // 48 halvings narrow the step holding the crossing to step / 2^48, and high always
            // stays on the triggered side.
            for (int i = 0; i < 48; ++i) {
                const double middle = 0.5 * (low + high);
                (after(middle) ? high : low) = middle;
            }
            return high;
        }
        previous = now;
    }
    return std::nullopt;
}

void SimScope::FillSamples(double start) {
    const double step = SampleSeconds(m_settings.TimeBase());
    // The sigma is taken as 1.0 when noiseV is not positive, because the distribution needs a
    // positive sigma; gauss is drawn from only when noiseV is positive.
    std::normal_distribution<double> gauss(0.0, m_source.noiseV > 0.0 ? m_source.noiseV : 1.0);
    // Drawn from only when amplitudeV is positive, which keeps the two bounds in order.
    std::uniform_real_distribution<double> uniform(-m_source.amplitudeV, m_source.amplitudeV);
    for (std::size_t i = 0; i < kSampleCount; ++i) {
        double volts = CleanVolts(start + static_cast<double>(i) * step);
        if (m_source.shape == SignalShape::Noise && m_source.amplitudeV > 0.0)
            volts += uniform(m_random);
        // Each draw advances m_random, so successive frames differ while the whole sequence
        // repeats for the same seed.
        if (m_source.noiseV > 0.0)
            volts += gauss(m_random);
        // Clipped to a byte, so a trace that runs off the screen flattens at 0 or 255.
        const long value = std::clamp(std::lround(SampleValueOf(volts)), 0L, 255L);
        m_lastSamples[i] = static_cast<std::uint8_t>(value);
    }
    m_haveSamples = true;
}

DeviceFrame SimScope::Frame(double now) {
    DeviceFrame frame;
    // Refreshed on every frame so the header matches the time base even after a direct write
    // through Settings().
    m_settings.SetHorizontalScale(HorizontalScaleFor(m_settings.TimeBase()));
    // A held scope sends its last trace again, with the current header.
    if (!m_held) {
        const std::uint8_t mode = m_settings.SyncMode();
        std::optional<double> start;
        // AUTO and NORM wait for a crossing, while any other mode runs free; AUTO without a
        // crossing falls back to sampling from now.
        if (mode == kModeAuto || mode == kModeNorm)
            start = FindTrigger(now);
        if (start)
            FillSamples(*start);
        else if (mode != kModeNorm)
            FillSamples(now); // free run: the trace moves with the clock
        // NORM without a crossing keeps the last trace
    }
    // The header comes straight from m_settings, so a setting changed by a command shows in the
    // very next frame.
    std::copy_n(m_settings.bytes.begin(), kHeaderSize, frame.bytes.begin());
    std::copy(m_lastSamples.begin(), m_lastSamples.end(), frame.bytes.begin() + FieldOffset::Samples);
    return frame;
}

void SimScope::SetTimeBase(int timeBase) {
    m_settings.SetTimeBase(static_cast<std::uint8_t>(timeBase));
    m_settings.SetHorizontalScale(HorizontalScaleFor(timeBase));
}

// The byte is promoted to int before the delta is added, so stepping below 0 clamps to 0 instead
// of wrapping to 255.
void SimScope::Step(std::size_t field, int delta, int max) {
    const int value = std::clamp(m_settings.bytes[field] + delta, 0, max);
    m_settings.bytes[field] = static_cast<std::uint8_t>(value);
    // Keeps HorizontalScale in step with a time base changed by a key.
    if (field == FieldOffset::TimeBase)
        SetTimeBase(value);
}

bool SimScope::HandleCommand(std::uint8_t command) {
    using namespace FieldOffset;
    // Focus picks the group the arrow keys act on: scales, trigger or input.
    const int focus = m_settings.SelectFocus();
    // A larger TriggerLevel or ZeroPosition sits lower on the screen, so "up" lowers the value.
    switch (command) {
    case CommandByte::KeyRight:
    case CommandByte::KeyLeft: {
        const bool right = command == CommandByte::KeyRight;
        if (focus == FocusScales)
            Step(TimeBase, right ? 1 : -1, kTimeBaseMax);
        else if (focus == FocusTrigger)
            m_settings.SetSyncFlags(right ? (m_settings.SyncFlags() | kSyncFlagRising)
                                          : (m_settings.SyncFlags() & ~kSyncFlagRising & 0xFF));
        else
            m_settings.SetInputFlags(right ? (m_settings.InputFlags() | kInputFlagAc)
                                           : (m_settings.InputFlags() & ~kInputFlagAc & 0xFF));
        return true;
    }
    case CommandByte::KeyUp:
    case CommandByte::KeyDown: {
        const int up = command == CommandByte::KeyUp ? 1 : -1;
        // For trigger and zero, -up raises the line on the screen, because a smaller value sits
        // higher.
        if (focus == FocusScales)
            Step(InputRange, up, kInputRangeMax); // up: the next more sensitive range
        else if (focus == FocusTrigger)
            Step(FieldOffset::TriggerLevel, -up, kLevelMax);
        else
            Step(ZeroPosition, -up, kLevelMax);
        return true;
    }
    case CommandByte::KeyFunc:
        // While held, Frame reuses the last samples.
        m_held = !m_held;
        return true;
    case CommandByte::KeySelect:
        // Focus steps through 0, 1, 2 and back to 0.
        m_settings.SetSelectFocus(static_cast<std::uint8_t>((focus + 1) % kFocusCount));
        return true;
    case CommandByte::InputCoupling:
        // Toggles the AC flag, whereas KeyLeft and KeyRight set or clear it only when the input
        // has focus.
        m_settings.SetInputFlags(static_cast<std::uint8_t>(m_settings.InputFlags() ^ kInputFlagAc));
        return true;
    case CommandByte::InputPlus:
        Step(ZeroPosition, -1, kLevelMax);
        return true;
    case CommandByte::InputMinus:
        Step(ZeroPosition, 1, kLevelMax);
        return true;
    case CommandByte::SynPlus:
        Step(FieldOffset::TriggerLevel, -1, kLevelMax);
        return true;
    case CommandByte::SynMinus:
        Step(FieldOffset::TriggerLevel, 1, kLevelMax);
        return true;
    case CommandByte::AutoScale:
        AutoScale();
        return true;
    default:
        break;
    }
    // Time base and input range commands are runs of bytes; the offset from the run's base byte is
    // the new value.
    if (command >= CommandByte::TimeBaseBase && command <= CommandByte::TimeBaseBase + kTimeBaseMax) {
        SetTimeBase(command - CommandByte::TimeBaseBase);
        return true;
    }
    if (command >= CommandByte::InputRangeBase && command <= CommandByte::InputRangeBase + kInputRangeMax) {
        m_settings.SetInputRange(static_cast<std::uint8_t>(command - CommandByte::InputRangeBase));
        return true;
    }
    if (IsSyncModeCommand(command)) {
        // Codes from kRisingEdgeCode upward repeat the modes with the rising flag set; codes below
        // it clear the flag.
        const int code = command - CommandByte::SyncModeBase;
        m_settings.SetSyncMode(static_cast<std::uint8_t>(code % kRisingEdgeCode));
        const bool rising = code >= kRisingEdgeCode;
        m_settings.SetSyncFlags(rising ? (m_settings.SyncFlags() | kSyncFlagRising)
                                       : (m_settings.SyncFlags() & ~kSyncFlagRising & 0xFF));
        return true;
    }
    return false;
}

// Derives time base, range, zero and trigger level from the source itself rather than from the
// last trace.
void SimScope::AutoScale() {
    const bool ac = (m_settings.InputFlags() & kInputFlagAc) != 0;
    const double centre = ac ? 0.0 : m_source.offsetV;
    // The swing is the amplitude plus twice the noise sigma; dc has no swing beyond its noise.
    const double swing = (m_source.shape == SignalShape::Dc ? 0.0 : std::abs(m_source.amplitudeV)) +
                         2.0 * std::max(m_source.noiseV, 0.0);

    if (IsPeriodic(m_source)) {
        // Two to four periods across the screen; the closest to three when none fits exactly.
        int best = m_settings.TimeBase();
        double bestDistance = 1e300;
        for (int tb = 0; tb <= kTimeBaseMax; ++tb) {
            const double periods = ScreenSamples(tb) * SampleSeconds(tb) * m_source.frequencyHz;
            // On a log scale, 1.5 and 6 periods lie equally far from 3; on a tie, the lower time
            // base index is kept.
            const double distance = std::abs(std::log(periods / 3.0));
            if (distance < bestDistance) {
                best = tb;
                bestDistance = distance;
            }
        }
        SetTimeBase(best);
    }

    // The most sensitive range on which the whole swing fits with its middle at mid screen.
    int range = 0;
    // Searches from kInputRangeMax down and takes the first range that fits, or range 0 when none
    // does. A 2 V square without noise has a 4 V peak-to-peak swing, so it needs at least 4 / 240,
    // about 0.017 V per count.
    for (int r = kInputRangeMax; r >= 0; --r) {
        const double perCount = VoltsPerCount(r);
        if (2.0 * swing / perCount <= kAutoFitCounts && std::abs(centre) / perCount <= kScreenMiddle - 4.0) {
            range = r;
            break;
        }
    }
    m_settings.SetInputRange(static_cast<std::uint8_t>(range));
    const double zeroSample = kScreenMiddle - centre / VoltsPerCount(range);
    // Inverts the row drawing: a centre of 0 V gives a zero sample of 128 and a zero position of
    // (256 - 128) / 4 - 1 = 31, the constructor's default.
    const long zero = std::lround((256.0 - zeroSample) / 4.0) - 1;
    m_settings.SetZeroPosition(static_cast<std::uint8_t>(std::clamp(zero, 0L, long{kLevelMax})));
    // Computed after the new range and zero are set, so the trigger follows the centre on the new
    // scale.
    const double middle = SampleValueOf(centre);
    const long trigger = std::lround((255.0 - middle) / 4.0) - 1;
    // The clamp to 0..kLevelMax keeps both lines on the screen.
    m_settings.SetTriggerLevel(static_cast<std::uint8_t>(std::clamp(trigger, 0L, long{kLevelMax})));
}
