// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sig/SigContents.h"

#include "core/ErrorText.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"
#include "measure/MeasureSignal.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

std::string ByteText(int value) { return std::to_string(value); }

// With no label the field's name and raw value stand in, e.g. a TimeBase of 99 without a table
// entry gives "none (TimeBase 99)".
std::string LabelOr(std::optional<std::string_view> label, const char* field, int value) {
    if (label)
        return std::string(*label);
    return "none (" + std::string(field) + " " + ByteText(value) + ")";
}

// Modes 0..3 index kModes and any higher mode is named with its raw value; the edge is rising only
// when kSyncFlagRising is set in SyncFlags, otherwise falling.
std::string TriggerText(const ChannelRecord& record) {
    static constexpr std::array<const char*, 4> kModes = {"OFF", "AUTO", "NORM", "EXT"};
    const int mode = record.SyncMode();
    std::string text = mode < 4 ? kModes[static_cast<std::size_t>(mode)] : "unknown (SyncMode " + ByteText(mode) + ")";
    text += (record.SyncFlags() & kSyncFlagRising) ? ", rising edge" : ", falling edge";
    return text;
}

// Shortest text that reads back as the same double, "." as the decimal point.
std::string Number(double value) {
    // std::to_chars without a format gives the shortest round-trip text, and 32 characters hold
    // any double written that way; a failure yields an empty string, which leaves a CSV cell
    // empty.
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc())
        return {};
    return std::string(buffer.data(), end);
}

// Indexes, in file order, of the records that are present; measure and csv skip the empty slots
// through this list.
std::vector<std::size_t> PresentIndexes(const SigContents& contents) {
    std::vector<std::size_t> indexes;
    for (std::size_t n = 0; n < contents.records.size(); ++n) {
        if (contents.records[n].IsPresent())
            indexes.push_back(n);
    }
    return indexes;
}

} // namespace

std::optional<SigContents> ReadSigFile(const QString& path, bool asSingle, QString& error) {
    SigContents contents;
    ChannelRecord first;
    first.MarkEmpty();
    // The first record is loaded whatever the size, so the file layer's open and read errors come
    // out before any size check, and the single-file branch can use it directly.
    if (const FileResult result = LoadSignalFile(path, first); !result.Ok()) {
        error = WithFullStop(result.error);
        return std::nullopt;
    }
    contents.size = QFileInfo(path).size();
    const auto size = static_cast<std::size_t>(contents.size);
    // asSingle wins over the size: a 4096-byte file read with it yields only its first record.
    if (asSingle || size == kSingleFileSize) {
        contents.kind = SigContents::Kind::Single;
        contents.records = {first};
        return contents;
    }
    // A size that is neither 1024 nor at least the all-signals size, e.g. 2000 bytes, is refused
    // with both sizes named.
    if (size < kAllRecordsSize) {
        error = QStringLiteral("not a signal file: %1 bytes (a single signal file has 1024 bytes, an all-signals "
                               "file 4096 or more); --single reads its first 1024 bytes as \"Load Signal\" does")
                    .arg(contents.size);
        return std::nullopt;
    }
    ChannelSlots channels = EmptySlots();
    const AllSignalsLoad load = LoadAllSignalsFile(path, channels, contents.names);
    // A load that opened but stopped short reports ReadBeyondEnd; one that did not open reports
    // its own open error.
    if (!load.Opened() || !load.complete) {
        error = WithFullStop(load.Opened() ? QString::fromLatin1(FileErrorText::ReadBeyondEnd) : load.openError);
        return std::nullopt;
    }
    // A scope writes a time base and an input range from its tables into every slot it fills;
    // four slots without either are some other file (a text, a picture) of that size.
    const bool anyKnown = std::any_of(channels.begin(), channels.begin() + kAddressCount, [](const ChannelRecord& record) {
        return TimeBaseLabelOf(record.TimeBase()) || InputRangeLabelOf(record.InputRange());
    });
    if (!anyKnown) {
        error = QStringLiteral("not a signal file: none of its four records has a time base or input range that a "
                               "scope could have set; --single reads its first 1024 bytes as \"Load Signal\" does");
        return std::nullopt;
    }
    contents.kind = SigContents::Kind::AllSignals;
    // Only the first kAddressCount slots become records, matching names 0..3.
    contents.records.assign(channels.begin(), channels.begin() + kAddressCount);
    return contents;
}

std::string SettingsText(const ChannelRecord& record) {
    std::string text = "time base " + LabelOr(TimeBaseLabelOf(record.TimeBase()), "TimeBase", record.TimeBase());
    text += "; input range " + LabelOr(InputRangeLabelOf(record.InputRange()), "InputRange", record.InputRange());
    text += "; trigger " + TriggerText(record);
    text += std::string("; coupling ") + ((record.InputFlags() & kInputFlagAc) ? "AC" : "DC");
    return text;
}

// Records are numbered by their index here, not by NumberOf; the name appears only for all-signals
// files, because a single file has no names.
std::string InfoText(const SigContents& contents) {
    const bool all = contents.kind == SigContents::Kind::AllSignals;
    std::string text = std::string("kind: ") + (all ? "all-signals file" : "single signal file") + ", " +
                       std::to_string(contents.size) + " bytes\n";
    for (std::size_t n = 0; n < contents.records.size(); ++n) {
        const ChannelRecord& record = contents.records[n];
        text += "record " + std::to_string(n) + ": " + (record.IsPresent() ? "present" : "empty");
        text += "; " + SettingsText(record);
        if (all)
            text += "; name \"" + Utf8(contents.names[n]) + "\"";
        text += "\n";
    }
    return text;
}

std::string MeasureLine(std::size_t number, const ChannelRecord& record) {
    std::string text = std::to_string(number);
    for (const std::string& value : MeasureSignal(record))
        text += "\t" + value;
    text += "\n";
    return text;
}

// Each present record is called by NumberOf, which is its index unless numbers was filled.
std::string MeasureText(const SigContents& contents) {
    std::string text;
    for (std::size_t n : PresentIndexes(contents))
        text += MeasureLine(contents.NumberOf(n), contents.records[n]);
    return text;
}

std::string CsvHeader() { return "record,index,time_s,volts\n"; }

// Every row has four fields even when the time or the volts are missing, e.g. "0,5,," when neither
// table has an entry. The time of sample i is i * kSampleTimeFactor[TimeBase] /
// kSampleTimeDivisor, worked in double; a TimeBase past the table leaves the whole time column
// empty. Volts come from VoltsPerCount of the sample shifted by the record's zero offset, and an
// empty answer leaves that cell empty.
std::string CsvRows(std::size_t number, const ChannelRecord& record) {
    std::string text;
    const int zeroOffset = ZeroOffset(record.ZeroPosition());
    const std::size_t timeBase = record.TimeBase();
    const bool timed = timeBase < kSampleTimeFactor.size();
    const auto samples = record.Samples();
    const std::string prefix = std::to_string(number) + ",";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        text += prefix + std::to_string(i) + ",";
        if (timed)
            text += Number(static_cast<double>(i) * kSampleTimeFactor[timeBase] / kSampleTimeDivisor);
        text += ",";
        if (const auto volts = VoltsPerCount(record, samples[i] + zeroOffset))
            text += Number(*volts);
        text += "\n";
    }
    return text;
}

std::string CsvText(const SigContents& contents) {
    std::string text = CsvHeader();
    for (std::size_t n : PresentIndexes(contents))
        text += CsvRows(contents.NumberOf(n), contents.records[n]);
    return text;
}

// The contents are put into a PanelState as the panel would hold them and drawn through the same
// FromState and DrawScreen path. A single file becomes the reference slot with ReferenceShown set;
// an all-signals file copies each record and name into Slots and SignalNames by index. The image
// is sized to the window frame around ScreenRect, filled with the button face colour and framed,
// then the screen is drawn over it.
QImage ScreenImage(const SigContents& contents, bool showScales, bool showMse, int selected) {
    PanelState state;
    state.SelectedChannel = selected;
    if (contents.kind == SigContents::Kind::Single) {
        state.ReferenceSlot() = contents.records.front();
        state.ReferenceShown = true;
    } else {
        for (std::size_t k = 0; k < contents.records.size(); ++k) {
            state.Slots[k] = contents.records[k];
            state.SignalNames[k] = contents.names[k];
        }
    }
    const ScreenColours colours;
    QImage image(WindowFrameSize(state.ScreenRect), QImage::Format_RGB32);
    image.fill(colours.btnFace);
    RasterCanvas canvas(image);
    DrawWindowFrame(canvas, state.ScreenRect, colours);
    DrawScreen(canvas, FromState(state, showScales, showMse), colours);
    return image;
}
