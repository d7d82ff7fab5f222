// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ChannelRecord.h"
#include "core/PanelState.h"

#include <QTest>

class TestChannelRecord : public QObject {
    Q_OBJECT
private slots:
    void emptyAfterStart();
    void timeBaseLabel_data();
    void timeBaseLabel();
    void inputRangeLabel_data();
    void inputRangeLabel();
    void storeFrameKeepsLoadedTail();
    void triggerModeCode_data();
    void triggerModeCode();
};

// A fresh state has every slot absent and every record byte zero except the time-base byte, which
// holds the 0xFF empty marker. Scope 0 is selected, there is no current channel and no pending
// command, and the wanted sync mode is 17.
void TestChannelRecord::emptyAfterStart() {
    PanelState state;
    for (const auto& slot : state.Slots) {
        QVERIFY(!slot.IsPresent());
        for (std::size_t i = 0; i < kRecordSize; ++i)
            QCOMPARE(slot.bytes[i], i == FieldOffset::TimeBase ? 0xFF : 0);
    }
    QCOMPARE(state.SelectedChannel, 0);
    QCOMPARE(state.CurrentChannel, -1);
    QCOMPARE(state.PendingCommand, -1);
    QCOMPARE(state.WantedSyncMode, 17);
    QVERIFY(!state.ReferenceShown);
}

// A label lookup leaves the caller's text alone outside the table.
void TestChannelRecord::timeBaseLabel_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    // The time-base table has 24 labels, indices 0..23. Index 24 and the 0xFF marker fall outside
    // it.
    QTest::newRow("first") << 0 << "500ns";
    QTest::newRow("1ms") << 10 << "1ms";
    QTest::newRow("last") << 23 << "25s";
    QTest::newRow("past the table") << 24 << "untouched";
    QTest::newRow("empty marker") << 0xFF << "untouched";
}

void TestChannelRecord::timeBaseLabel() {
    QFETCH(int, index);
    QFETCH(QString, expected);
    ChannelRecord record;
    record.SetTimeBase(static_cast<std::uint8_t>(index));
    std::string text = "untouched";
    TimeBaseLabel(record, text);
    QCOMPARE(QString::fromStdString(text), expected);
}

// The input-range table has 10 labels, indices 0..9, running from 150V down to 5mV. Any byte from
// 10 to 255 leaves the text as it was.
void TestChannelRecord::inputRangeLabel_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << 0 << "150V";
    QTest::newRow("last") << 9 << "5mV";
    QTest::newRow("past the table") << 10 << "untouched";
    QTest::newRow("top byte") << 255 << "untouched";
}

void TestChannelRecord::inputRangeLabel() {
    QFETCH(int, index);
    QFETCH(QString, expected);
    ChannelRecord record;
    record.SetInputRange(static_cast<std::uint8_t>(index));
    std::string text = "untouched";
    InputRangeLabel(record, text);
    QCOMPARE(QString::fromStdString(text), expected);
}

// StoreFrame overwrites only the first kFrameSize bytes, so the tail of a record loaded from a
// file survives.
void TestChannelRecord::storeFrameKeepsLoadedTail() {
    ChannelRecord record;
    record.bytes.fill(0xAA); // as if loaded from a file
    DeviceFrame frame;
    for (std::size_t i = 0; i < kFrameSize; ++i)
        frame.bytes[i] = static_cast<std::uint8_t>(i * 7);
    record.StoreFrame(frame);
    for (std::size_t i = 0; i < kFrameSize; ++i)
        QCOMPARE(record.bytes[i], frame.bytes[i]);
    for (std::size_t i = kFrameSize; i < kRecordSize; ++i)
        QCOMPARE(record.bytes[i], std::uint8_t{0xAA});
    // Samples begin at frame byte 32: sample 0 is byte 32 and sample 511 is byte 543, which gives
    // 512 samples.
    QCOMPARE(record.Samples()[0], frame.bytes[32]);
    QCOMPARE(record.Samples()[511], frame.bytes[543]);
}

// The code is the sync mode, plus 16 when bit 6 (0x40) of the flags is set. Other flag bits are
// ignored. For example, mode 3 with flags 0xBF has bit 6 clear and gives 3, while mode 1 with 0x40
// gives 17.
void TestChannelRecord::triggerModeCode_data() {
    QTest::addColumn<int>("syncMode");
    QTest::addColumn<int>("syncFlags");
    QTest::addColumn<int>("code");
    QTest::newRow("AUTO rising") << 1 << 0x40 << 17;
    QTest::newRow("EXT falling, other bits set") << 3 << 0xBF << 3;
    QTest::newRow("OFF with bit 6") << 0 << 0x40 << 16;
    QTest::newRow("NORM rising, all bits") << 2 << 0xFF << 18;
}

void TestChannelRecord::triggerModeCode() {
    QFETCH(int, syncMode);
    QFETCH(int, syncFlags);
    QFETCH(int, code);
    ChannelRecord record;
    record.SetSyncMode(static_cast<std::uint8_t>(syncMode));
    record.SetSyncFlags(static_cast<std::uint8_t>(syncFlags));
    QCOMPARE(record.TriggerModeCode(), code);
}

QTEST_APPLESS_MAIN(TestChannelRecord)
#include "tst_ChannelRecord.moc"
