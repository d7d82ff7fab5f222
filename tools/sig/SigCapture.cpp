// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sig/SigCapture.h"

#include "core/UtcTime.h"

#include <QFile>

// A file that cannot be opened counts as no capture, so callers go on to read it as a signal file;
// a file shorter than the magic hands HasCaptureMagic only the bytes it has.
bool IsCaptureFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(static_cast<qint64>(kCaptureMagic.size()));
    return HasCaptureMagic({reinterpret_cast<const std::uint8_t*>(start.constData()), static_cast<std::size_t>(start.size())});
}

std::string CaptureHeadLine(qint64 size, std::size_t frames) {
    return "kind: frame capture file, " + std::to_string(size) + " bytes, " + std::to_string(frames) + " frames\n";
}

std::string CaptureFrameLine(std::size_t index, const CapturedFrame& frame, const ChannelRecord& record) {
    return "frame " + std::to_string(index) + ": " + UtcTimeText(frame.timeMs) + "; address " +
           std::to_string(frame.address) + "; " + SettingsText(record) + "\n";
}

// Every slot starts empty and the frame's record goes into the slot of its address, so it is drawn
// in that address's colour; an address of kAddressCount or more has no slot, and the contents
// become a single file whose one record is drawn as the reference trace.
SigContents CaptureScreenContents(const CapturedFrame& frame, const ChannelRecord& record, qint64 size) {
    SigContents contents;
    contents.kind = SigContents::Kind::AllSignals;
    contents.size = size;
    contents.records.resize(kAddressCount);
    for (auto& slot : contents.records)
        slot.MarkEmpty();
    if (frame.address < kAddressCount) {
        contents.records[static_cast<std::size_t>(frame.address)] = record;
    } else {
        contents.kind = SigContents::Kind::Single;
        contents.records = {record};
    }
    return contents;
}
