// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DisplayFixtures.h"

#include "display/Colours.h"
#include "measure/MeasureSignal.h"
#include "panel/ControlPanel.h"

#include <QtTest>

namespace {
// Every slot starts absent, so a test fills only the slots it needs.
ChannelSlots AllEmpty()
{
    ChannelSlots channelSlots{};
    for (ChannelRecord& record : channelSlots)
        record.MarkEmpty();
    return channelSlots;
}

// Colours are compared by their "#rrggbb" name, which ignores alpha and prints readably when a
// compare fails.
QString Name(const QColor& colour)
{
    return colour.name();
}
} // namespace

class TestControlPanel : public QObject {
    Q_OBJECT

private slots:
    void settingTexts_data();
    void settingTexts();
    void highlightBySelectFocus_data();
    void highlightBySelectFocus();
    void measurementCycle_data();
    void measurementCycle();
    void measuredTextsComeFromTheShownSlot();
};

void TestControlPanel::settingTexts_data()
{
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("inputRange");
    QTest::addColumn<int>("syncMode");
    QTest::addColumn<int>("syncFlags");
    QTest::addColumn<int>("inputFlags");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("inputText");
    QTest::addColumn<QString>("synText");
    QTest::addColumn<QString>("coupling");
    QTest::addColumn<int>("timeTick");  // -1: no entry ticked
    QTest::addColumn<int>("inputTick");

    // AC is shown when bit 0 of the input flags is set, DC otherwise. The trigger text is the mode
    // name plus R when bit 6 of the sync flags is set or F when it is clear, but OFF gets no edge.
    // A mode outside the table gives an empty name, hence " R" and " F".
    QTest::newRow("first entries, OFF ignores the edge") << 0 << 0 << 0 << 0x40 << 0x01 << "500ns" << "150V" << "OFF" << "AC" << 0 << 0;
    QTest::newRow("last entries, EXT rising") << 23 << 9 << 3 << 0x40 << 0x00 << "25s" << "5mV" << "EXT R" << "DC" << 23 << 9;
    QTest::newRow("NORM falling, other input bits") << 10 << 4 << 2 << 0xBF << 0xFE << "1ms" << "1.5V" << "NORM F" << "DC" << 10 << 4;
    QTest::newRow("AUTO rising") << 5 << 6 << 1 << 0x40 << 0xFF << "25us" << "150mV" << "AUTO R" << "AC" << 5 << 6;
    QTest::newRow("outside the tables") << 24 << 10 << 4 << 0x40 << 0x01 << "" << "" << " R" << "AC" << -1 << -1;
    QTest::newRow("empty marker") << 0xFF << 255 << 7 << 0x00 << 0x00 << "" << "" << " F" << "DC" << -1 << -1;
}

void TestControlPanel::settingTexts()
{
    QFETCH(int, timeBase);
    QFETCH(int, inputRange);
    QFETCH(int, syncMode);
    QFETCH(int, syncFlags);
    QFETCH(int, inputFlags);
    QFETCH(int, timeTick);
    QFETCH(int, inputTick);
    const ControlPanelView view = ControlPanelFor(
        RecordBuilder().TimeBase(timeBase).InputRange(inputRange).SyncMode(syncMode).SyncFlags(syncFlags).InputFlags(inputFlags));
    QTEST(view.ScaleTimeText, "timeText");
    QTEST(view.ScaleInputText, "inputText");
    QTEST(view.SynchText, "synText");
    QTEST(view.InputText, "coupling");
    QCOMPARE(view.TickedTimeBase.value_or(-1), timeTick);
    QCOMPARE(view.TickedInputRange.value_or(-1), inputTick);
}

// Focus 0 lights both scale texts, 1 the trigger text and 2 the input text. Lit texts are Lime and
// the rest Silver.
void TestControlPanel::highlightBySelectFocus_data()
{
    QTest::addColumn<int>("focus");
    QTest::addColumn<bool>("scales");
    QTest::addColumn<bool>("synch");
    QTest::addColumn<bool>("input");
    QTest::newRow("scales") << 0 << true << false << false;
    QTest::newRow("trigger") << 1 << false << true << false;
    QTest::newRow("input") << 2 << false << false << true;
    QTest::newRow("3 lights none") << 3 << false << false << false;
    QTest::newRow("255 lights none") << 255 << false << false << false;
}

void TestControlPanel::highlightBySelectFocus()
{
    QFETCH(int, focus);
    QFETCH(bool, scales);
    QFETCH(bool, synch);
    QFETCH(bool, input);
    const ControlPanelView view = ControlPanelFor(RecordBuilder().SelectFocus(focus));
    const auto colourOf = [](bool lit) { return QColor::fromRgb(lit ? Colours::Lime : Colours::Silver).name(); };
    QCOMPARE(Name(view.ScaleTimeColour), colourOf(scales));
    QCOMPARE(Name(view.ScaleInputColour), colourOf(scales));
    QCOMPARE(Name(view.SynchColour), colourOf(synch));
    QCOMPARE(Name(view.InputColour), colourOf(input));
}

void TestControlPanel::measurementCycle_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("shown");    // slot shown per tick, -1 = blank
    QTest::addColumn<QList<int>>("channels"); // MeasureChannel after each tick

    // The search starts at the channel after the current one and wraps within 0..3, so the current
    // channel is tried last. With nothing present, each call still moves one step: 0 goes to 1, 2,
    // 3, 0, 1.
    QTest::newRow("nothing present: blank, one step per tick")
        << QList<int>{} << 0 << QList<int>{-1, -1, -1, -1, -1} << QList<int>{1, 2, 3, 0, 1};
    QTest::newRow("only slot 2") << QList<int>{2} << 0 << QList<int>{2, 2, 2} << QList<int>{2, 2, 2};
    QTest::newRow("channelSlots 0 and 3 alternate") << QList<int>{0, 3} << 0 << QList<int>{3, 0, 3, 0} << QList<int>{3, 0, 3, 0};
    QTest::newRow("only the starting slot, found last") << QList<int>{1} << 1 << QList<int>{1, 1} << QList<int>{1, 1};
    // Slot 4 lies outside 0..3, so a start of 3 walks to 0 and then 1, both blank.
    QTest::newRow("reference slot never measured") << QList<int>{4} << 3 << QList<int>{-1, -1} << QList<int>{0, 1};
    // A start of 7 acts like 3, so the next channel tried is 0.
    QTest::newRow("out-of-range start brought into 0..3") << QList<int>{0, 1} << 7 << QList<int>{0, 1} << QList<int>{0, 1};
}

// measureChannel carries over between calls, as it would across timer ticks. Each call's result is
// checked against the row.
void TestControlPanel::measurementCycle()
{
    QFETCH(QList<int>, present);
    QFETCH(int, start);
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, channels);
    ChannelSlots channelSlots = AllEmpty();
    for (int s : present)
        channelSlots[static_cast<std::size_t>(s)] = RecordBuilder();
    // The colour for each measured slot 0..3, indexed by the slot shown.
    const QList<QRgb> panelColours = {Colours::Red, Colours::Aqua, Colours::Lime, Colours::Gray};

    int measureChannel = start;
    for (qsizetype tick = 0; tick < shown.size(); ++tick) {
        const MeasurePanelView view = NextMeasurement(channelSlots, measureChannel);
        QCOMPARE(measureChannel, channels.at(tick));
        QCOMPARE(view.Slot, shown.at(tick));
        QCOMPARE(view.Blank, shown.at(tick) == -1);
        if (view.Blank) {
            QCOMPARE(Name(view.Colour), QColor::fromRgb(Colours::Silver).name());
            for (const QString& text : view.Texts)
                QVERIFY(text.isEmpty());
        } else {
            // A shown slot takes its panel colour. A blank panel is Silver with every text empty.
            QCOMPARE(Name(view.Colour), QColor::fromRgb(panelColours.at(view.Slot)).name());
        }
    }
}

void TestControlPanel::measuredTextsComeFromTheShownSlot()
{
    ChannelSlots channelSlots = AllEmpty();
    // Sample i is 128 - 60 or 128 + 60, switching every 20 samples. Slot 2 switches every 50
    // samples with ±30, so the two measurements differ.
    channelSlots[1] = RecordBuilder().TimeBase(12).InputRange(3).Samples([](int i) { return 128 + ((i / 20) % 2 ? 60 : -60); });
    channelSlots[2] = RecordBuilder().TimeBase(12).InputRange(3).Samples([](int i) { return 128 + ((i / 50) % 2 ? 30 : -30); });
    int measureChannel = 0;
    for (int slot : {1, 2}) {
        const MeasurePanelView view = NextMeasurement(channelSlots, measureChannel);
        QCOMPARE(view.Slot, slot);
        // The panel texts must match MeasureSignal on the slot shown, entry by entry.
        const MeasureTexts expected = MeasureSignal(channelSlots[static_cast<std::size_t>(slot)]);
        for (std::size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(view.Texts[i], QString::fromStdString(expected[i]));
    }
    // With slots 1 and 2 present, consecutive calls alternate between them, so their texts must
    // differ.
    const MeasurePanelView first = NextMeasurement(channelSlots, measureChannel);
    QVERIFY(first.Texts != NextMeasurement(channelSlots, measureChannel).Texts);
}

QTEST_MAIN(TestControlPanel)
#include "tst_ControlPanel.moc"
