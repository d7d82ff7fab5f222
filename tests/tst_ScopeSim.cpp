// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Protocol.h"
#include "measure/MeasureSignal.h"
#include "tools/scope-sim/ScopeArguments.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using Samples = std::vector<int>;

// The samples are every byte from the Samples offset to the end of the frame.
Samples SamplesOf(const DeviceFrame& frame) {
    return Samples(frame.bytes.begin() + FieldOffset::Samples, frame.bytes.end());
}

// Mean distance in samples between rising crossings of the level halfway between the extremes.
double MeanPeriod(const Samples& s) {
    const auto [low, high] = std::minmax_element(s.begin(), s.end());
    const double level = 0.5 * (*low + *high);
    std::vector<std::size_t> rises;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < level && s[i] >= level)
            rises.push_back(i);
    }
    if (rises.size() < 2)
        return 0.0;
    return static_cast<double>(rises.back() - rises.front()) / static_cast<double>(rises.size() - 1);
}

// Stores a frame in a record, so the header fields can be read through its accessors.
ChannelRecord RecordOf(const DeviceFrame& frame) {
    ChannelRecord record;
    record.StoreFrame(frame);
    return record;
}

// Time base and range are set on the scope's settings before any frame is made from them.
SimScope ScopeWith(SignalSource source, int timeBase, int inputRange) {
    SimScope scope(source);
    scope.Settings().SetTimeBase(static_cast<std::uint8_t>(timeBase));
    scope.Settings().SetInputRange(static_cast<std::uint8_t>(inputRange));
    return scope;
}

// Answer bytes collected from the bus until it falls quiet, with the time the last one was due.
struct Answer {
    std::vector<std::uint8_t> bytes;
    double lastDue = 0.0;
};

// Each TakeDue returns the bytes due by the next due time. The loop stops when the bus has nothing
// more scheduled; lastDue stays 0 if no byte came.
Answer Drain(ScopeBus& bus) {
    Answer answer;
    while (const auto due = bus.NextDueTime()) {
        const auto chunk = bus.TakeDue(*due);
        answer.bytes.insert(answer.bytes.end(), chunk.begin(), chunk.end());
        answer.lastDue = *due;
    }
    return answer;
}

// Scopes sit at addresses 0 and 2, leaving 1 and 3 empty. Address 0 produces a 1 kHz, 2 V square
// and address 2 a 440 Hz, 8 V sine.
ScopeBus TwoScopes() {
    ScopeBus bus;
    bus.AddScope(0, SimScope({SignalShape::Square, 1000.0, 2.0, 0.0, 0.0}));
    bus.AddScope(2, SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}));
    return bus;
}
} // namespace

// Registers SignalShape so it can be used as a QTest data column.
Q_DECLARE_METATYPE(SignalShape)

class TestScopeSim : public QObject {
    Q_OBJECT
private slots:
    void defaultsAndUnusedBytes();
    void tablesAgreeWithMeasurements();
    void frameFollowsSignal_data();
    void frameFollowsSignal();
    void triggerMakesTraceStandStill_data();
    void triggerMakesTraceStandStill();
    void triggerEdgeAndLevel_data();
    void triggerEdgeAndLevel();
    void commandChangesField_data();
    void commandChangesField();
    void funcHoldsTrace();
    void autoScaleShowsTwoToFourPeriods_data();
    void autoScaleShowsTwoToFourPeriods();
    void squareMeasuresAsConfigured();
    void requestAnsweredAtLineSpeed();
    void requestForAbsentAddressIsNotAnswered();
    void commandReachesOnlyScopeThatAnsweredLast();
    void commandAcceptedAlike_data();
    void commandAcceptedAlike();
    void everyByteAcceptedAlike();
    void newByteStopsAnswerUnderWay();
    void faults_data();
    void faults();
    void answerDelay();
    void garbageBurst();
    void arguments_data();
    void arguments();
};

// A default scope's header fields. The listed byte indices hold no field and must be zero.
void TestScopeSim::defaultsAndUnusedBytes() {
    SimScope scope;
    const DeviceFrame frame = scope.Frame(0.0);
    const ChannelRecord record = RecordOf(frame);
    QCOMPARE(record.TimeBase(), 10);
    QCOMPARE(record.InputRange(), 3);
    QCOMPARE(record.ZeroPosition(), 31);
    QCOMPARE(record.TriggerLevel(), 31);
    QCOMPARE(record.TriggerModeCode(), 17);
    QCOMPARE(record.InputFlags(), 0);
    QCOMPARE(record.HorizontalScale(), 85);
    QCOMPARE(record.SelectFocus(), 0);
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 10u, 15u, 23u, 27u, 28u, 29u})
        QCOMPARE(frame.bytes[i], 0);
}

// The simulator's sample times and volts per count must equal the measurement tables. Indices just
// past the tables, time base 24 and range 10, give 0.
void TestScopeSim::tablesAgreeWithMeasurements() {
    for (int tb = 0; tb < 24; ++tb)
        QCOMPARE(SimScope::SampleSeconds(tb), kSampleTimeFactor[static_cast<std::size_t>(tb)] / kSampleTimeDivisor);
    for (int range = 0; range < 10; ++range)
        QCOMPARE(SimScope::VoltsPerCount(range), kVoltsPerCount[static_cast<std::size_t>(range)]);
    QCOMPARE(SimScope::SampleSeconds(24), 0.0);
    QCOMPARE(SimScope::VoltsPerCount(10), 0.0);
}

void TestScopeSim::frameFollowsSignal_data() {
    QTest::addColumn<SignalShape>("shape");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("inputRange");
    QTest::addColumn<int>("zeroPosition");
    QTest::addColumn<bool>("ac");
    // The period is checked only when it is above 0; a tolerance applies to high and low in
    // counts.
    QTest::addColumn<double>("period"); // samples; 0 for none
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("tolerance");

    // 1 kHz at 8 us per sample: 125 samples; 2 V on 0.15625 V per count: 12.8 counts.
    QTest::newRow("square 1kHz 500us") << SignalShape::Square << 1000.0 << 2.0 << 0.0 << 9 << 3 << 31 << false
                                       << 125.0 << 141 << 115 << 0;
    // 440 Hz at 34.13 us per sample: 66.58 samples; 8 V: 51.2 counts.
    QTest::newRow("sine 440Hz 1ms") << SignalShape::Sine << 440.0 << 8.0 << 0.0 << 10 << 3 << 31 << false << 66.58
                                    << 179 << 77 << 0;
    // Only the sawtooth row allows the extremes to differ by 2 counts; all other rows must match
    // exactly.
    QTest::newRow("triangle 5kHz 100us") << SignalShape::Triangle << 5000.0 << 1.0 << 0.5 << 7 << 4 << 31 << false
                                         << 120.0 << 160 << 117 << 0;
    QTest::newRow("sawtooth 200Hz 5ms") << SignalShape::Sawtooth << 200.0 << 0.2 << 0.0 << 12 << 6 << 31 << false
                                        << 48.83 << 171 << 85 << 2;
    QTest::newRow("offset with zero low on screen") << SignalShape::Square << 1000.0 << 2.0 << 3.0 << 9 << 3 << 47
                                                    << false << 125.0 << 96 << 70 << 0;
    // The AC row expects the same extremes as the first square row, which has no offset, so AC
    // drops the 3 V offset entirely.
    QTest::newRow("AC removes the offset") << SignalShape::Square << 1000.0 << 2.0 << 3.0 << 9 << 3 << 31 << true
                                           << 125.0 << 141 << 115 << 0;
    // A DC source has no period, so 0 skips the period check and the trace is flat, with high
    // equal to low.
    QTest::newRow("dc") << SignalShape::Dc << 0.0 << 0.0 << -1.5 << 10 << 3 << 31 << false << 0.0 << 118 << 118 << 0;
    // 50 V far exceeds the range, so the samples pin at 0 and 255.
    QTest::newRow("clipped at both ends") << SignalShape::Square << 1000.0 << 50.0 << 0.0 << 9 << 3 << 31 << false
                                          << 125.0 << 255 << 0 << 0;
}

void TestScopeSim::frameFollowsSignal() {
    QFETCH(SignalShape, shape);
    QFETCH(double, frequency);
    QFETCH(double, amplitude);
    QFETCH(double, offset);
    QFETCH(int, timeBase);
    QFETCH(int, inputRange);
    QFETCH(int, zeroPosition);
    QFETCH(bool, ac);
    QFETCH(double, period);
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(int, tolerance);

    SimScope scope = ScopeWith({shape, frequency, amplitude, offset, 0.0}, timeBase, inputRange);
    scope.Settings().SetZeroPosition(static_cast<std::uint8_t>(zeroPosition));
    scope.Settings().SetTriggerLevel(static_cast<std::uint8_t>(zeroPosition)); // at zero volts
    scope.Settings().SetInputFlags(ac ? kInputFlagAc : 0);
    scope.Settings().SetSyncMode(0); // free run: the levels must not depend on a trigger
    // The frame is taken at an arbitrary time; with free run, the extremes do not depend on where
    // the trace starts.
    const Samples s = SamplesOf(scope.Frame(0.0123));
    const int maxSample = *std::max_element(s.begin(), s.end());
    const int minSample = *std::min_element(s.begin(), s.end());
    QVERIFY2(std::abs(maxSample - high) <= tolerance, qPrintable(QString::number(maxSample)));
    QVERIFY2(std::abs(minSample - low) <= tolerance, qPrintable(QString::number(minSample)));
    if (period > 0.0)
        QVERIFY2(std::abs(MeanPeriod(s) - period) < 0.6, qPrintable(QString::number(MeanPeriod(s))));
}

// The row names give the sync modes as 0 OFF, 1 AUTO, 2 NORM and 3 EXT. Trigger level 0
// corresponds to sample value 251, above this sine's peak of about 179, so such a trigger never
// fires.
void TestScopeSim::triggerMakesTraceStandStill_data() {
    QTest::addColumn<int>("syncMode");
    QTest::addColumn<int>("triggerLevel");
    QTest::addColumn<bool>("still");

    QTest::newRow("AUTO crossing") << 1 << 31 << true;
    QTest::newRow("NORM crossing") << 2 << 31 << true;
    QTest::newRow("AUTO above the signal free-runs") << 1 << 0 << false;
    QTest::newRow("OFF free-runs") << 0 << 31 << false;
    QTest::newRow("EXT without external signal free-runs") << 3 << 31 << false;
    QTest::newRow("NORM above the signal keeps the last trace") << 2 << 0 << true;
}

void TestScopeSim::triggerMakesTraceStandStill() {
    QFETCH(int, syncMode);
    QFETCH(int, triggerLevel);
    QFETCH(bool, still);

    SimScope scope = ScopeWith({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 10, 3);
    // A triggered trace first, so a scope that keeps its last trace has one to keep.
    scope.Settings().SetSyncMode(1);
    scope.Settings().SetTriggerLevel(31);
    const Samples earlier = SamplesOf(scope.Frame(0.05));
    scope.Settings().SetSyncMode(static_cast<std::uint8_t>(syncMode));
    scope.Settings().SetTriggerLevel(static_cast<std::uint8_t>(triggerLevel));
    const Samples first = SamplesOf(scope.Frame(0.1));
    // The second frame comes 0.082 s later, which is 36.08 periods of 440 Hz. A triggered trace
    // repeats exactly, while a free-running one is shifted and differs.
    const Samples second = SamplesOf(scope.Frame(0.1 + 0.2 * 0.41));
    QCOMPARE(first == second, still);
    // NORM with no crossing keeps the trace of the earlier triggered frame rather than running
    // free.
    if (syncMode == 2 && triggerLevel == 0)
        QCOMPARE(first, earlier);
    // Every trace, kept or new, shows the 440 Hz sine.
    const double period = 1.0 / (440.0 * SimScope::SampleSeconds(10));
    QVERIFY2(std::abs(MeanPeriod(first) - period) < 0.6, qPrintable(QString::number(MeanPeriod(first))));
}

void TestScopeSim::triggerEdgeAndLevel_data() {
    QTest::addColumn<bool>("rising");
    QTest::addColumn<int>("triggerLevel");

    // A higher level number lies lower on screen: 24 lies above zero and 38 below it.
    QTest::newRow("rising at zero") << true << 31;
    QTest::newRow("falling at zero") << false << 31;
    QTest::newRow("rising above zero") << true << 24;
    QTest::newRow("falling below zero") << false << 38;
}

void TestScopeSim::triggerEdgeAndLevel() {
    QFETCH(bool, rising);
    QFETCH(int, triggerLevel);

    SimScope scope = ScopeWith({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 10, 3);
    scope.Settings().SetSyncFlags(rising ? kSyncFlagRising : 0);
    scope.Settings().SetTriggerLevel(static_cast<std::uint8_t>(triggerLevel));
    const Samples s = SamplesOf(scope.Frame(0.0377));
    // For example, level 31 gives 127, 24 gives 155 and 38 gives 99.
    const int level = 255 - 4 * (triggerLevel + 1); // the marker row as a sample value
    // The trace starts where the signal has just passed the level on the chosen edge.
    if (rising) {
        // The first sample lies just past the level on the chosen edge, and the signal keeps
        // moving the same way three samples on.
        QVERIFY(s[0] >= level - 1 && s[0] <= level + 4);
        QVERIFY(s[3] > s[0]);
    } else {
        QVERIFY(s[0] <= level + 1 && s[0] >= level - 4);
        QVERIFY(s[3] < s[0]);
    }
}

// focus is the SelectFocus value that decides what the four direction commands 0x20 to 0x23 act
// on: 0 acts on time base and range, 1 on the trigger, 2 on the input. known is HandleCommand's
// expected result; an unknown command leaves the field as it was.
void TestScopeSim::commandChangesField_data() {
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("known");

    const int tl = static_cast<int>(FieldOffset::TriggerLevel);
    const int zp = static_cast<int>(FieldOffset::ZeroPosition);
    const int ir = static_cast<int>(FieldOffset::InputRange);
    const int tb = static_cast<int>(FieldOffset::TimeBase);
    const int sm = static_cast<int>(FieldOffset::SyncMode);
    const int sf = static_cast<int>(FieldOffset::SyncFlags);
    const int hs = static_cast<int>(FieldOffset::HorizontalScale);
    const int fo = static_cast<int>(FieldOffset::SelectFocus);
    const int in = static_cast<int>(FieldOffset::InputFlags);

    // 0x80 to 0x83 set the sync mode from the low bits and clear the rising flag 0x40. The 0x9x
    // forms set the same modes with the flag, but 0x90 is refused.
    QTest::newRow("0x80 OFF") << 0 << sm << 1 << 0x80 << 0 << true;
    QTest::newRow("0x83 EXT") << 0 << sm << 1 << 0x83 << 3 << true;
    QTest::newRow("0x83 falling edge") << 0 << sf << 0x40 << 0x83 << 0x00 << true;
    QTest::newRow("0x92 NORM") << 0 << sm << 0 << 0x92 << 2 << true;
    QTest::newRow("0x93 rising edge") << 0 << sf << 0x00 << 0x93 << 0x40 << true;
    QTest::newRow("0x90 unknown") << 0 << sm << 1 << 0x90 << 1 << false;
    QTest::newRow("0x40 500ns") << 0 << tb << 10 << 0x40 << 0 << true;
    QTest::newRow("0x47 100us") << 0 << tb << 10 << 0x47 << 7 << true;
    QTest::newRow("0x57 25s") << 0 << tb << 10 << 0x57 << 23 << true;
    QTest::newRow("0x58 unknown") << 0 << tb << 10 << 0x58 << 10 << false;
    // 0x43 and 0x44 are time base commands; the horizontal scale follows the time base, giving 128
    // for time base 3 and 85 for 4.
    QTest::newRow("0x43 fast scale") << 0 << hs << 85 << 0x43 << 128 << true;
    QTest::newRow("0x44 normal scale") << 0 << hs << 128 << 0x44 << 85 << true;
    QTest::newRow("0x60 150V") << 0 << ir << 3 << 0x60 << 0 << true;
    QTest::newRow("0x69 5mV") << 0 << ir << 3 << 0x69 << 9 << true;
    QTest::newRow("0x6A unknown") << 0 << ir << 3 << 0x6A << 3 << false;
    QTest::newRow("Select 0 to 1") << 0 << fo << 0 << 0x25 << 1 << true;
    QTest::newRow("Select 2 to 0") << 2 << fo << 2 << 0x25 << 0 << true;
    // Direction steps stop at the ends of their ranges: time base 0 to 23, input range 0 to 9, and
    // trigger level and zero position 0 to 62.
    QTest::newRow("scales right: slower") << 0 << tb << 10 << 0x20 << 11 << true;
    QTest::newRow("scales right stops at 25s") << 0 << tb << 23 << 0x20 << 23 << true;
    QTest::newRow("scales left: faster") << 0 << tb << 10 << 0x21 << 9 << true;
    QTest::newRow("scales left stops at 500ns") << 0 << tb << 0 << 0x21 << 0 << true;
    QTest::newRow("scales up: more sensitive") << 0 << ir << 3 << 0x22 << 4 << true;
    QTest::newRow("scales up stops at 5mV") << 0 << ir << 9 << 0x22 << 9 << true;
    QTest::newRow("scales down stops at 150V") << 0 << ir << 0 << 0x23 << 0 << true;
    // Moving the trigger up lowers the level number, since level 0 is the top row.
    QTest::newRow("trigger up raises the marker") << 1 << tl << 31 << 0x22 << 30 << true;
    QTest::newRow("trigger up stops at the top") << 1 << tl << 0 << 0x22 << 0 << true;
    QTest::newRow("trigger down") << 1 << tl << 31 << 0x23 << 32 << true;
    QTest::newRow("trigger down stops at the bottom") << 1 << tl << 62 << 0x23 << 62 << true;
    QTest::newRow("trigger right: rising") << 1 << sf << 0x00 << 0x20 << 0x40 << true;
    QTest::newRow("trigger left: falling") << 1 << sf << 0x40 << 0x21 << 0x00 << true;
    QTest::newRow("input up raises zero") << 2 << zp << 31 << 0x22 << 30 << true;
    QTest::newRow("input down lowers zero") << 2 << zp << 31 << 0x23 << 32 << true;
    QTest::newRow("input right: AC") << 2 << in << 0 << 0x20 << 1 << true;
    QTest::newRow("input left: DC") << 2 << in << 1 << 0x21 << 0 << true;
    QTest::newRow("0xE1 DC to AC") << 0 << in << 0 << 0xE1 << 1 << true;
    QTest::newRow("0xE1 AC to DC") << 0 << in << 1 << 0xE1 << 0 << true;
    QTest::newRow("0xE2 zero up") << 0 << zp << 31 << 0xE2 << 30 << true;
    QTest::newRow("0xE2 stops at the top") << 0 << zp << 0 << 0xE2 << 0 << true;
    QTest::newRow("0xE3 zero down") << 0 << zp << 31 << 0xE3 << 32 << true;
    QTest::newRow("0xE3 stops at the bottom") << 0 << zp << 62 << 0xE3 << 62 << true;
    QTest::newRow("0xE4 trigger up") << 0 << tl << 31 << 0xE4 << 30 << true;
    QTest::newRow("0xE5 trigger down") << 0 << tl << 31 << 0xE5 << 32 << true;
    QTest::newRow("0xE5 stops at the bottom") << 0 << tl << 62 << 0xE5 << 62 << true;
    QTest::newRow("0xE7 unknown") << 0 << tl << 31 << 0xE7 << 31 << false;
    QTest::newRow("0x26 unknown") << 0 << fo << 0 << 0x26 << 0 << false;
}

void TestScopeSim::commandChangesField() {
    QFETCH(int, focus);
    QFETCH(int, field);
    QFETCH(int, before);
    QFETCH(int, command);
    QFETCH(int, after);
    QFETCH(bool, known);

    SimScope scope;
    scope.Settings().SetSelectFocus(static_cast<std::uint8_t>(focus));
    // The field under test is written straight into the settings bytes, and a copy of the whole
    // header is kept for comparison.
    scope.Settings().bytes[static_cast<std::size_t>(field)] = static_cast<std::uint8_t>(before);
    const ChannelRecord old = scope.Settings();
    QCOMPARE(scope.HandleCommand(static_cast<std::uint8_t>(command)), known);
    const DeviceFrame frame = scope.Frame(0.0);
    QCOMPARE(int(frame.bytes[static_cast<std::size_t>(field)]), after);
    // Nothing else in the header moves: the horizontal scale follows the time base, and a
    // trigger-mode byte sets mode and edge together.
    const bool triggerCommand = (command & 0xF0) == 0x80 || (command & 0xF0) == 0x90;
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        // Every other header byte must stay as it was. The horizontal scale may always change
        // because it is recomputed from the time base, and the time base may change when the field
        // under test is the scale.
        const bool mayMove = i == static_cast<std::size_t>(field) || i == FieldOffset::HorizontalScale ||
                             (i == FieldOffset::TimeBase && field == int(FieldOffset::HorizontalScale)) ||
                             (triggerCommand && (i == FieldOffset::SyncMode || i == FieldOffset::SyncFlags));
        if (!mayMove)
            QCOMPARE(int(frame.bytes[i]), int(old.bytes[i]));
    }
    // After any command, the horizontal scale equals HorizontalScaleFor of the time base.
    QCOMPARE(int(frame.bytes[FieldOffset::HorizontalScale]), int(SimScope::HorizontalScaleFor(frame.bytes[FieldOffset::TimeBase])));
}

void TestScopeSim::funcHoldsTrace() {
    SimScope scope = ScopeWith({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 10, 3);
    scope.Settings().SetSyncMode(0);
    const Samples moving = SamplesOf(scope.Frame(0.0));
    // 0x24 toggles the hold; while held, every frame repeats the trace from the moment of holding.
    QVERIFY(scope.HandleCommand(0x24));
    QVERIFY(scope.Held());
    const Samples held = SamplesOf(scope.Frame(0.0005));
    QCOMPARE(held, SamplesOf(scope.Frame(0.0011)));
    QCOMPARE(held, moving);
    QVERIFY(scope.HandleCommand(0x24));
    // Released, it runs free again: the trace of a scope that was never held.
    SimScope neverHeld = ScopeWith({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 10, 3);
    neverHeld.Settings().SetSyncMode(0);
    // After release the trace equals that of a scope that was never held at the same time, so
    // holding does not shift the signal's timing.
    QCOMPARE(SamplesOf(scope.Frame(0.0011)), SamplesOf(neverHeld.Frame(0.0011)));
}

void TestScopeSim::autoScaleShowsTwoToFourPeriods_data() {
    QTest::addColumn<SignalShape>("shape");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("offset");

    QTest::newRow("1 kHz square 2 V") << SignalShape::Square << 1000.0 << 2.0 << 0.0;
    QTest::newRow("50 Hz sine 100 V") << SignalShape::Sine << 50.0 << 100.0 << 0.0;
    QTest::newRow("200 kHz triangle 20 mV") << SignalShape::Triangle << 200000.0 << 0.02 << 0.0;
    QTest::newRow("5 kHz sawtooth with offset") << SignalShape::Sawtooth << 5000.0 << 0.5 << 0.3;
}

void TestScopeSim::autoScaleShowsTwoToFourPeriods() {
    QFETCH(SignalShape, shape);
    QFETCH(double, frequency);
    QFETCH(double, amplitude);
    QFETCH(double, offset);

    // The scope starts from default settings; 0xE6 alone must choose the time base and range.
    SimScope scope({shape, frequency, amplitude, offset, 0.0});
    QVERIFY(scope.HandleCommand(0xE6));
    const DeviceFrame frame = scope.Frame(0.25);
    const ChannelRecord record = RecordOf(frame);
    const Samples s = SamplesOf(frame);
    const int tb = record.TimeBase();
    // Periods on screen = samples shown × seconds per sample × frequency.
    const double periods = SimScope::ScreenSamples(tb) * SimScope::SampleSeconds(tb) * frequency;
    QVERIFY2(periods >= 2.0 && periods <= 4.0, qPrintable(QString::number(periods)));
    const Samples shown(s.begin(), s.begin() + SimScope::ScreenSamples(tb));
    const auto [low, high] = std::minmax_element(shown.begin(), shown.end());
    // The range chosen keeps every shown sample off 0 and 255, yet spreads them over at least 75
    // counts.
    QVERIFY(*low > 0 && *high < 255);  // nothing clipped
    QVERIFY2(*high - *low >= 75, qPrintable(QString::number(*high - *low))); // the largest range that fits
    // A period text other than "?" means MeasureSignal could measure a period in the chosen trace.
    QVERIFY(MeasureSignal(record)[0] != "?");
}

void TestScopeSim::squareMeasuresAsConfigured() {
    // At "500us" the 1 kHz period spans 125 samples.
    SimScope scope = ScopeWith({SignalShape::Square, 1000.0, 2.0, 0.0, 0.0}, 9, 3);
    const MeasureTexts texts = MeasureSignal(RecordOf(scope.Frame(1.234)));
    QCOMPARE(texts[0], std::string("1.00ms"));
    QCOMPARE(texts[1], std::string("1.00kHz"));
    QCOMPARE(texts[3], std::string("2.03V")); // 13 counts either side of zero
    // At "1ms" a period is 29.3 samples, below the 33 that a measurable period needs.
    scope.Settings().SetTimeBase(10);
    QCOMPARE(MeasureSignal(RecordOf(scope.Frame(1.234)))[0], std::string("?"));
}

void TestScopeSim::requestAnsweredAtLineSpeed() {
    ScopeBus bus = TwoScopes();
    // 0x12 is answered by the scope at address 2, as LastAnswered shows.
    bus.Receive(0x12, 10.0);
    // Nothing is due at the instant of the request; the first byte needs one byte time on the
    // line.
    QVERIFY(bus.TakeDue(10.0).empty());
    const auto early = bus.TakeDue(10.04);
    QCOMPARE(static_cast<int>(early.size()), 230); // 40 ms of line time
    const Answer rest = Drain(bus);
    QCOMPARE(early.size() + rest.bytes.size(), kFrameSize);
    // A full frame takes at least 94.4 ms of line time after the request.
    QVERIFY(rest.lastDue - 10.0 >= 0.0944);
    // The final byte equals that of scope 2's frame for the request time, so the frame reflects
    // the moment of the request.
    QCOMPARE(int(rest.bytes.back()), int(bus.Scope(2)->Frame(10.0).bytes.back()));
    QCOMPARE(bus.LastAnswered(), 2);
    QCOMPARE(bus.FramesSent(2), 1);

    bus.Receive(0x00, 20.0); // the plain request is answered the same way
    QCOMPARE(Drain(bus).bytes.size(), kFrameSize);
    QCOMPARE(bus.LastAnswered(), 0);
}

void TestScopeSim::requestForAbsentAddressIsNotAnswered() {
    ScopeBus bus = TwoScopes();
    bus.Receive(0x00, 1.0);
    Drain(bus);
    // These requests name the empty addresses 1 and 3, so nothing gets scheduled and the last
    // answerer stays 0.
    for (const std::uint8_t request : std::vector<std::uint8_t>{0x01, 0x03, 0x11, 0x13}) {
        bus.Receive(request, 2.0);
        QVERIFY(!bus.NextDueTime());
    }
    QCOMPARE(bus.LastAnswered(), 0);
}

// Commands go to the scope that answered last: after scope 2 answers 0x02, 0x41 changes only scope
// 2. After 0x10 makes scope 0 the last answerer, 0x93 changes only scope 0.
void TestScopeSim::commandReachesOnlyScopeThatAnsweredLast() {
    ScopeBus bus = TwoScopes();
    bus.Receive(0x00, 1.0);
    Drain(bus);
    bus.Receive(0x02, 1.2);
    Drain(bus);
    bus.Receive(0x41, 1.4); // "1us"
    const Answer answer = Drain(bus);
    // A command is answered with a full frame that already carries the new time base.
    QCOMPARE(answer.bytes.size(), kFrameSize); // a command is answered with a new frame
    QCOMPARE(int(answer.bytes[FieldOffset::TimeBase]), 1);
    QCOMPARE(int(bus.Scope(2)->Settings().TimeBase()), 1);
    QCOMPARE(int(bus.Scope(0)->Settings().TimeBase()), 10);

    bus.Receive(0x10, 1.6);
    Drain(bus);
    bus.Receive(0x93, 1.8);
    Drain(bus);
    // 19 is the mode code after 0x93, while scope 2 keeps the default 17.
    QCOMPARE(bus.Scope(0)->Settings().TriggerModeCode(), 19);
    QCOMPARE(bus.Scope(2)->Settings().TriggerModeCode(), 17);

    bus.Receive(0x77, 2.0); // unknown: no change, no answer
    QVERIFY(!bus.NextDueTime());

    ScopeBus fresh = TwoScopes(); // nobody has answered yet: a command reaches nobody
    fresh.Receive(0x41, 0.0);
    QVERIFY(!fresh.NextDueTime());
    QCOMPARE(int(fresh.Scope(0)->Settings().TimeBase()), 10);
}

// The scope model, the bus that the panel's tests poll and the protocol table take a byte as a
// command, or refuse it, together; a refused byte changes nothing and gets no answer.
void TestScopeSim::commandAcceptedAlike_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("known");

    QTest::newRow("0x1F below the keys") << 0x1F << false;
    QTest::newRow("0x20 right") << 0x20 << true;
    QTest::newRow("0x25 Select") << 0x25 << true;
    QTest::newRow("0x26 past the keys") << 0x26 << false;
    QTest::newRow("0x3F below the time bases") << 0x3F << false;
    QTest::newRow("0x40 500ns") << 0x40 << true;
    QTest::newRow("0x57 25s") << 0x57 << true;
    QTest::newRow("0x58 past the time bases") << 0x58 << false;
    QTest::newRow("0x5F below the ranges") << 0x5F << false;
    QTest::newRow("0x60 150V") << 0x60 << true;
    QTest::newRow("0x69 5mV") << 0x69 << true;
    QTest::newRow("0x6A past the ranges") << 0x6A << false;
    QTest::newRow("0x7F below the trigger modes") << 0x7F << false;
    QTest::newRow("0x80 OFF") << 0x80 << true;
    QTest::newRow("0x83 EXT falling") << 0x83 << true;
    QTest::newRow("0x84 no mode 4") << 0x84 << false;
    QTest::newRow("0x90 OFF rising is no menu code") << 0x90 << false;
    QTest::newRow("0x91 AUTO rising") << 0x91 << true;
    QTest::newRow("0x93 EXT rising") << 0x93 << true;
    QTest::newRow("0x94 no mode 4 rising") << 0x94 << false;
    QTest::newRow("0xE0 below the panel buttons") << 0xE0 << false;
    QTest::newRow("0xE1 AC/DC") << 0xE1 << true;
    QTest::newRow("0xE6 AUTO scale") << 0xE6 << true;
    QTest::newRow("0xE7 past the panel buttons") << 0xE7 << false;
    QTest::newRow("0xFF") << 0xFF << false;
}

namespace {
// Whether the scope model, the bus and the protocol table agree on command; on failure, which not.
QString AcceptedAlike(int command, bool known) {
    SimScope scope;
    const ChannelRecord before = scope.Settings();
    const bool model = scope.HandleCommand(static_cast<std::uint8_t>(command));
    if (model != known)
        return QStringLiteral("scope model says %1").arg(model);
    if (!known && scope.Settings().bytes != before.bytes)
        return QStringLiteral("scope model changed on a refused byte");

    ScopeBus bus;
    bus.AddScope(1, SimScope());
    // The 0x01 request makes the scope at address 1 the last answerer, so the command reaches it.
    // TakeDue at 2.0 collects that whole first frame, which needs only about 94 ms.
    bus.Receive(0x01, 1.0);
    bus.TakeDue(2.0);
    bus.Receive(static_cast<std::uint8_t>(command), 2.0);
    // The bus counts a frame as soon as it takes the byte, so a second frame means the command was
    // answered.
    const bool answered = bus.FramesSent(1) == 2;
    if (answered != known)
        return QStringLiteral("bus answered %1").arg(answered);
    if (IsKnownCommand(command) != known)
        return QStringLiteral("protocol table says %1").arg(IsKnownCommand(command));
    return {};
}
} // namespace

void TestScopeSim::commandAcceptedAlike() {
    QFETCH(int, command);
    QFETCH(bool, known);
    QCOMPARE(AcceptedAlike(command, known), QString());
}

// Every byte that is not a request is checked, and the model's own answer is the expectation, so
// the bus and the protocol table must agree with it on every such byte.
void TestScopeSim::everyByteAcceptedAlike() {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        if (IsRequest(byte))
            continue;
        SimScope scope;
        QCOMPARE(AcceptedAlike(byte, scope.HandleCommand(static_cast<std::uint8_t>(byte))), QString());
    }
}

void TestScopeSim::newByteStopsAnswerUnderWay() {
    ScopeBus bus = TwoScopes();
    // 30 ms into the answer to 0x00, some bytes have gone out and the rest are pending.
    bus.Receive(0x00, 1.0);
    QVERIFY(!bus.TakeDue(1.03).empty());
    bus.Receive(0x12, 1.03);
    // The new request drops the rest of scope 0's frame; exactly one full frame from scope 2
    // follows.
    const Answer answer = Drain(bus);
    QCOMPARE(answer.bytes.size(), kFrameSize);
    QCOMPARE(int(answer.bytes[FieldOffset::TimeBase]), 10);
    QCOMPARE(bus.LastAnswered(), 2);
}

void TestScopeSim::faults_data() {
    QTest::addColumn<int>("fault");
    // Requests and commands alike are answered with a frame, so all five bytes expect an answer
    // size.
    QTest::addColumn<QList<int>>("answerSizes"); // per request 0x00, 0x00, 0x00, then 0x93, 0x41

    QTest::newRow("none") << 0 << QList<int>{544, 544, 544, 544, 544};
    QTest::newRow("silent") << 1 << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("543 bytes") << 2 << QList<int>{543, 543, 543, 543, 543};
    QTest::newRow("545 bytes") << 3 << QList<int>{545, 545, 545, 545, 545};
    // After two frames scope 0 stops answering requests and commands alike.
    QTest::newRow("stops after two frames") << 4 << QList<int>{544, 544, 0, 0, 0};
    QTest::newRow("ignores trigger commands") << 5 << QList<int>{544, 544, 544, 544, 544};
}

void TestScopeSim::faults() {
    QFETCH(int, fault);
    QFETCH(QList<int>, answerSizes);

    ScopeFaults faults;
    // Fault codes 1 to 5 each set one ScopeFaults field on scope 0 only; code 0 leaves the
    // defaults.
    faults.silent = fault == 1;
    faults.frameLength = fault == 2 ? 543 : fault == 3 ? 545 : 544;
    faults.stopAfterFrames = fault == 4 ? 2 : -1;
    faults.ignoreTriggerCommands = fault == 5;
    ScopeBus bus = TwoScopes();
    bus.SetFaults(0, faults);

    const std::uint8_t bytes[] = {0x00, 0x00, 0x00, 0x93, 0x41};
    QList<int> sizes;
    double now = 1.0;
    for (const std::uint8_t byte : bytes) {
        bus.Receive(byte, now);
        sizes.push_back(static_cast<int>(Drain(bus).bytes.size()));
        now += 0.2;
    }
    QCOMPARE(sizes, answerSizes);
    const ChannelRecord& settings = bus.Scope(0)->Settings();
    if (fault == 0) {
        // Without faults, 0x93 and 0x41 both take effect on scope 0.
        QCOMPARE(settings.TriggerModeCode(), 19);
        QCOMPARE(int(settings.TimeBase()), 1);
    }
    if (fault == 5) {
        QCOMPARE(settings.TriggerModeCode(), 17); // the mode stays, other commands still work
        QCOMPARE(int(settings.TimeBase()), 1);
    }
    // A silent scope never answers, so no scope counts as the last answerer.
    if (fault == 1)
        QCOMPARE(bus.LastAnswered(), ScopeBus::kNone);
    if (fault == 2) {
        // The 543-byte answer must equal the first 543 bytes of a full frame; the bytes are
        // dropped from the end.
        bus.Receive(0x00, now);
        const Answer cut = Drain(bus);
        const DeviceFrame full = bus.Scope(0)->Frame(now);
        QVERIFY(std::equal(cut.bytes.begin(), cut.bytes.end(), full.bytes.begin()));
    }
}

void TestScopeSim::answerDelay() {
    ScopeBus bus = TwoScopes();
    ScopeFaults late;
    late.answerDelaySeconds = 0.05;
    bus.SetFaults(2, late);
    bus.Receive(0x02, 5.0);
    // Nothing is due before the delay has passed; the first byte comes one byte time after it.
    QVERIFY(bus.TakeDue(5.05).empty());
    QCOMPARE(*bus.NextDueTime(), 5.05 + ScopeBus::kByteSeconds);
    QVERIFY(Drain(bus).lastDue >= 5.05 + 0.0944);
}

void TestScopeSim::garbageBurst() {
    ScopeBus bus = TwoScopes();
    bus.InjectGarbage(100, 3.0);
    const Answer noise = Drain(bus);
    QCOMPARE(noise.bytes.size(), std::size_t{100});
    // The burst holds 100 bytes that are not all equal.
    QVERIFY(std::count(noise.bytes.begin(), noise.bytes.end(), noise.bytes.front()) < 100);

    bus.Receive(0x00, 4.0); // a burst during a frame follows the frame on the line
    bus.InjectGarbage(7, 4.01);
    // The 7 garbage bytes follow the 544-byte frame on the line rather than cutting into it.
    QCOMPARE(Drain(bus).bytes.size(), kFrameSize + 7);
}

void TestScopeSim::arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    // addresses lists the scopes the parsed bus holds; it is empty for failing rows and for
    // --help.
    QTest::addColumn<QString>("error"); // a fragment of the message; empty for success
    QTest::addColumn<QList<int>>("addresses");

    // With only --link, the bus gets one default scope at address 0.
    QTest::newRow("default scope") << QStringList{"--link", "/tmp/s"} << QString() << QList<int>{0};
    // --scope takes ADDRESS:SHAPE:FREQUENCY:AMPLITUDE with an optional OFFSET; a sixth field is
    // refused, and the address must lie from 0 to 3.
    QTest::newRow("two scopes") << QStringList{"--link", "/tmp/s", "--scope", "1:sine:440:8",
                                               "--scope", "3:dc:0:0:-2.5", "-v"}
                                << QString() << QList<int>{1, 3};
    QTest::newRow("help needs no link") << QStringList{"--help"} << QString() << QList<int>{};
    QTest::newRow("no link") << QStringList{"--scope", "0:sine:1:1"} << "--link PATH is required" << QList<int>{};
    QTest::newRow("link without path") << QStringList{"--link"} << "--link needs a value" << QList<int>{};
    QTest::newRow("address 4") << QStringList{"--link", "x", "--scope", "4:sine:1:1"} << "address must be"
                               << QList<int>{};
    QTest::newRow("unknown shape") << QStringList{"--link", "x", "--scope", "0:pulse:1:1"} << "unknown shape"
                                   << QList<int>{};
    QTest::newRow("bad frequency") << QStringList{"--link", "x", "--scope", "0:sine:1k:1"} << "frequency"
                                   << QList<int>{};
    QTest::newRow("negative amplitude") << QStringList{"--link", "x", "--scope", "0:sine:1:-1"} << "amplitude"
                                        << QList<int>{};
    QTest::newRow("bad offset") << QStringList{"--link", "x", "--scope", "0:sine:1:1:nan"} << "offset"
                                << QList<int>{};
    QTest::newRow("too many fields") << QStringList{"--link", "x", "--scope", "0:sine:1:1:0:0"} << "expected"
                                     << QList<int>{};
    QTest::newRow("address twice") << QStringList{"--link", "x", "--scope", "2:sine:1:1", "--scope", "2:dc:0:1"}
                                   << "given twice" << QList<int>{};
    QTest::newRow("stray argument") << QStringList{"--link", "x", "/COM2"} << "unknown argument" << QList<int>{};
}

void TestScopeSim::arguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QList<int>, addresses);

    // The program name comes first, as in a real argv. The strings live in storage, so the
    // pointers in argv stay valid while the parser reads them.
    std::vector<std::string> storage{"zorvel-scope-sim"};
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<const char*> argv;
    for (const auto& text : storage)
        argv.push_back(text.c_str());
    const ParsedArguments parsed = ParseScopeSimArguments(static_cast<int>(argv.size()), argv.data());
    if (!error.isEmpty()) {
        QVERIFY2(QString::fromStdString(parsed.error).contains(error), parsed.error.c_str());
        return;
    }
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QList<int> present;
    // Addresses 0 to 3 are probed, and only present scopes are listed, in order.
    for (int address = 0; address < 4; ++address) {
        if (parsed.options.bus.Scope(address))
            present.push_back(address);
    }
    QCOMPARE(present, addresses);
    // Only the two-scope row checks that the DC scope got its offset of −2.5 V and that -v set
    // verbose.
    if (addresses == QList<int>{1, 3}) {
        const SignalSource& dc = parsed.options.bus.Scope(3)->Source();
        QCOMPARE(dc.shape, SignalShape::Dc);
        QCOMPARE(dc.offsetV, -2.5);
        QVERIFY(parsed.options.verbose);
    }
}

QTEST_GUILESS_MAIN(TestScopeSim)
#include "tst_ScopeSim.moc"
