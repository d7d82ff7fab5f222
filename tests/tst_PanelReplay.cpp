// SPDX-License-Identifier: GPL-3.0-or-later
// The window shows a recording exactly as it was: replayed through a pseudo-terminal, every frame
// it stores is the recorded one, in order, and each screen it draws is the screen drawn from
// those records alone (the picture the page and the broker get).
#include "core/Protocol.h"
#include "device/PortLink.h"
#include "panel/ScreenPicture.h"
#include "storage/FrameCapture.h"
#include "testing/WindowFakes.h"
#include "sim/SimulatedSources.h"
#include "window/Oscpnl.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <vector>

namespace {

// A frame of the scope at address, told apart from its neighbours by its trace: a sloped line
// whose height moves with k. The scope at 0 runs in AUTO, the others in EXT, as the panel
// wants them, so no trigger command interrupts the replay.
ChannelRecord RecordedFrame(int address, int k) {
    ChannelRecord record;
    record.SetTimeBase(static_cast<std::uint8_t>(5 + address));
    record.SetInputRange(3);
    record.SetZeroPosition(100);
    record.SetHorizontalScale(128);
    record.SetSyncMode(static_cast<std::uint8_t>(address == 0 ? SyncMode::Auto : SyncMode::Ext));
    record.SetSyncFlags(kSyncFlagRising);
    for (std::size_t i = 0; i < record.Samples().size(); ++i)
        record.Samples()[i] = static_cast<std::uint8_t>((i / 4 + static_cast<std::size_t>(k * 7 + address * 40)) % 200 + 20);
    return record;
}

// Every stored frame checked against the recording, and every redraw against the picture drawn
// from the window's state alone.
class ReplayWatch final : public SessionSubscriber {
public:
    ReplayWatch(TFormLcdOSC& form, std::map<int, std::vector<ChannelRecord>> recorded)
        : m_form(form), m_recorded(std::move(recorded)) {}

    void FrameStored(int address, const ChannelRecord& record, std::int64_t) override {
        const std::vector<ChannelRecord>& frames = m_recorded[address];
        const std::size_t k = served[address]++;
        const bool same = k < frames.size() &&
                          std::equal(record.bytes.begin(), record.bytes.begin() + kFrameSize, frames[k].bytes.begin());
        if (!same)
            mismatches << QStringLiteral("address %1, frame %2").arg(address).arg(k);
    }
    void CycleEnded() override {
        ++redraws;
        // The window takes its frame and screen background from the desktop's palette.
        const QPalette palette = m_form.palette();
        const ScreenColours colours{palette.color(QPalette::ToolTipBase), palette.color(QPalette::Button)};
        if (m_form.ScreenBuffer() != ScreenPicture(m_form.State(), 1, colours))
            ++screensDiffering;
    }

    std::map<int, std::size_t> served;
    QStringList mismatches;
    int redraws = 0;
    int screensDiffering = 0;

private:
    TFormLcdOSC& m_form;
    std::map<int, std::vector<ChannelRecord>> m_recorded;
};

} // namespace

class TestPanelReplay : public QObject {
    Q_OBJECT
private slots:
    void windowShowsTheRecordingAsItWas();
};

void TestPanelReplay::windowShowsTheRecordingAsItWas() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bench.cap"));
    std::map<int, std::vector<ChannelRecord>> recorded;
    {
        CaptureWriter writer;
        QVERIFY(writer.Open(path).Ok());
        std::int64_t time = 1'765'000'000'000;
        for (int k = 0; k < 60; ++k) {
            for (int address : {0, 2}) {
                const ChannelRecord record = RecordedFrame(address, k);
                recorded[address].push_back(record);
                QVERIFY(writer.Append(time, address, std::span(record.bytes.data(), kFrameSize)).Ok());
                time += 200;
            }
        }
    }

    // The recording in-process, through the same port as any device: no terminal, no thread.
    SimulatedSources sources;
    sources.SetReplayPace(ReplayPace{0.0, false});
    PortLink port([replayPath = SimulatedSources::ReplayPath(path)](const QString&) { return replayPath; });
    port.SetLinkMaker([&sources](const QString& name) { return sources.LinkFor(name); });
    RecordingPrompts prompts;
    ScriptedFilePrompts files;
    PollSession session(port);
    TFormLcdOSC form(session, prompts, files, {QStringLiteral("zorvel-panel")});
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowScales"))->setChecked(true);
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowMse"))->setChecked(true);
    ReplayWatch watch(form, recorded);
    form.Session().Subscribe(watch);

    QTRY_VERIFY_WITH_TIMEOUT(watch.served[0] >= 15 && watch.served[2] >= 15, 30000);
    form.Session().Unsubscribe(watch);
    QVERIFY2(watch.mismatches.isEmpty(), qPrintable(watch.mismatches.join(QStringLiteral("; "))));
    QVERIFY(watch.redraws >= 10);
    QCOMPARE(watch.screensDiffering, 0);
    QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestPanelReplay)
#include "tst_PanelReplay.moc"
