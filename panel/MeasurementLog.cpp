// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/MeasurementLog.h"

#include "panel/MeasurementRow.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>

namespace {

const QString kStandardOutput = QStringLiteral("-");

// Drops a last line that has no line end; returns how many bytes went.
qint64 DropTornLine(AppendOnlyFile& file, qint64 size, FileResult& result) {
    // The file is scanned backwards in chunks, so a long file need not be read whole to find its
    // last line end.
    constexpr qint64 kChunk = 4096;
    qint64 end = size;
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - kChunk);
        const QByteArray chunk = file.ReadAt(start, end - start);
        const qsizetype newline = chunk.lastIndexOf('\n');
        if (newline >= 0) {
            // The cut falls just after the newline. With size 10000, the first chunk starts at
            // 5904; a newline at index 3096 gives end 9001, so 999 bytes go.
            end = start + newline + 1;
            break;
        }
        // With no newline in this chunk, the scan moves on to the one before it; a file with none
        // at all ends at 0 and is emptied.
        end = start;
    }
    // The file is only truncated when there is something to drop; otherwise result keeps its
    // default value.
    if (end < size)
        result = file.TruncateTo(end);
    return size - end;
}

} // namespace

std::int64_t SystemClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

// An empty clock falls back to the system clock, so m_clock is always callable.
MeasurementLog::MeasurementLog(Clock clock) : m_clock(clock ? std::move(clock) : Clock(SystemClockMs)) {}

FileResult MeasurementLog::OpenCsv(const QString& path, QString& note) {
    auto file = std::make_unique<AppendOnlyFile>();
    if (path == kStandardOutput) {
        file->UseStandardOutput();
    } else if (FileResult opened = file->Open(path); !opened.Ok()) {
        return opened;
    }
    const QByteArray header = QByteArray::fromStdString(std::string(kMeasurementHeader) + '\n');
    qint64 size = file->Size();
    // Standard output is only written: a pipe or terminal gets the header, a file it appends to
    // gets it when empty, and nothing there is read or cut.
    if (path != kStandardOutput && size > 0) {
        const QByteArray start = file->ReadAt(0, header.size());
        // A file that is only a prefix of the header, cut inside its first line, is accepted: it
        // has no line end, so DropTornLine empties it and the header is written again.
        if (!start.startsWith(header) && !header.startsWith(start))
            return {QStringLiteral("not a measurement log: its first line is not the header %1; refusing to append to it")
                        .arg(QLatin1String(kMeasurementHeader.data(), static_cast<qsizetype>(kMeasurementHeader.size())))};
        FileResult cut;
        if (const qint64 dropped = DropTornLine(*file, size, cut); dropped > 0) {
            if (!cut.Ok())
                return cut;
            note = QStringLiteral("its last line was cut short (%1 bytes without a line end) and is dropped").arg(dropped);
            size -= dropped;
        }
    }
    // The header goes only into a new or empty file.
    if (size <= 0) {
        if (FileResult written = file->Append(header); !written.Ok())
            return written;
    }
    // The log takes the file only once every step has succeeded; on an early return the new file
    // is released and any earlier one stays in place.
    m_csv = std::move(file);
    return {};
}

FileResult MeasurementLog::OpenFrames(const QString& path) {
    auto capture = std::make_unique<CaptureWriter>();
    if (FileResult opened = capture->Open(path); !opened.Ok())
        return opened;
    m_capture = std::move(capture);
    return {};
}

void MeasurementLog::Write(AppendOnlyFile& file, const char* data, std::size_t size) {
    const std::int64_t droppedBefore = file.DroppedPieces();
    const FileResult written = file.Append(data, size);
    if (written.Ok()) {
        // The notice is sent only when the count of dropped pieces rises from zero during this
        // call, so it comes once for each file.
        if (droppedBefore == 0 && file.DroppedPieces() > 0 && m_notice)
            m_notice(file.Path() + QStringLiteral(": its reader does not keep up; rows that cannot wait are "
                                                  "counted as lost, polling goes on"));
        return;
    }
    // Setting m_failed stops FrameStored and PortLost from writing anything more.
    m_failed = true;
    QString text = written.error;
    // A broken pipe replaces the library's message with a plainer one.
    if (file.LastErrno() == EPIPE)
        text = QStringLiteral("closed by the reader");
    if (m_report)
        m_report(file.Path() + QStringLiteral(": ") + text);
}

int MeasurementLog::CsvDescriptor() const { return m_csv ? m_csv->Descriptor() : -1; }

std::int64_t MeasurementLog::LostRows() const { return m_csv ? m_csv->DroppedPieces() : 0; }

// The time is read once, so the record and the row carry the same stamp.
void MeasurementLog::FrameStored(const PanelState& state, int address) { FrameStored(state, address, m_clock()); }

void MeasurementLog::FrameStored(const PanelState& state, int address, std::int64_t now) {
    // An address out of range is neither counted nor written.
    if (address < 0 || address >= kAddressCount)
        return;
    const auto index = static_cast<std::size_t>(address);
    const ChannelRecord& record = state.Slots[index];
    const MeasureValues values = MeasureSignalValues(record);
    // The frame count and the last frequency are updated before the failure check, so they go on
    // after writing stops.
    ++m_frames[index];
    m_lastFrequency[index] = values.frequency;
    if (m_failed)
        return;
    // The capture record is written before the row; when it fails, the row for that frame is not
    // written.
    if (m_capture) {
        const FileResult appended =
            m_capture->Append(now, address, std::span<const std::uint8_t>(record.bytes.data(), kFrameSize));
        if (!appended.Ok()) {
            m_failed = true;
            if (m_report)
                m_report(m_capture->Path() + QStringLiteral(": ") + appended.error);
            return;
        }
    }
    if (m_csv) {
        const std::string row = MeasurementRow(now, address, state.SignalNames[index], record, values);
        Write(*m_csv, row.data(), row.size());
        // Write may have just set m_failed, so only rows written without failure are counted.
        if (!m_failed)
            ++m_rows;
    }
}

void MeasurementLog::PortLost() { PortLost(m_clock()); }

void MeasurementLog::PortLost(std::int64_t timeUtcMs) {
    // Gaps are counted even when nothing can be written.
    ++m_gaps;
    if (m_failed || !m_csv)
        return;
    const std::string row = GapRow(timeUtcMs);
    Write(*m_csv, row.data(), row.size());
    if (!m_failed)
        ++m_rows;
}
