// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sig/SigCapture.h"

#include "core/UtcTime.h"

#include <QFile>

bool IsCaptureFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(static_cast<qint64>(kCaptureMagic.size()));
    return HasCaptureMagic({reinterpret_cast<const std::uint8_t*>(start.constData()), static_cast<std::size_t>(start.size())});
}

std::string CaptureInfoText(const CaptureReader& capture, std::optional<std::size_t> only) {
    const auto& frames = capture.Frames();
    std::string text = "kind: frame capture file, " + std::to_string(capture.Size()) + " bytes, " +
                       std::to_string(frames.size()) + " frames\n";
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (only && *only != k)
            continue;
        const CapturedFrame& frame = frames[k];
        text += "frame " + std::to_string(k) + ": " + UtcTimeText(frame.timeMs) + "; address " +
                std::to_string(frame.address) + "; " + SettingsText(capture.Record(k)) + "\n";
    }
    return text;
}

SigContents CaptureRecords(const CaptureReader& capture, std::optional<std::size_t> only) {
    SigContents result;
    result.size = capture.Size();
    for (std::size_t k = 0; k < capture.Frames().size(); ++k) {
        if (only && *only != k)
            continue;
        result.numbers.push_back(k);
        result.records.push_back(capture.Record(k));
    }
    return result;
}

SigContents CaptureScreenContents(const CaptureReader& capture, std::size_t index) {
    SigContents contents;
    contents.kind = SigContents::Kind::AllSignals;
    contents.size = capture.Size();
    contents.records.resize(kAddressCount);
    for (auto& record : contents.records)
        record.MarkEmpty();
    const int address = capture.Frames().at(index).address;
    const ChannelRecord record = capture.Record(index);
    if (address < kAddressCount) {
        contents.records[static_cast<std::size_t>(address)] = record;
    } else {
        contents.kind = SigContents::Kind::Single;
        contents.records = {record};
    }
    return contents;
}
