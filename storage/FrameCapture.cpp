// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/FrameCapture.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kMarkerOffset = 0;
constexpr std::size_t kTimeOffset = 4;
constexpr std::size_t kAddressOffset = 12;
constexpr std::size_t kLengthOffset = 14;
constexpr std::size_t kPayloadOffset = 16;
constexpr std::size_t kCrcSize = 4;
// The fields of the file header.
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kHeaderSizeOffset = 10;
constexpr std::size_t kReservedOffset = 12;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void PutLittle(QByteArray& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetLittle(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

bool IsPayloadLength(std::size_t length) { return length == kFrameSize || length == kRecordSize; }

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::span<const char> text) {
    if (bytes.size() < at || bytes.size() - at < text.size())
        return false;
    return std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The whole record at offset, if one with a good checksum stands there.
std::optional<CapturedFrame> RecordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!StartsWith(bytes, offset, kCaptureMarker) || bytes.size() - offset < kPayloadOffset)
        return std::nullopt;
    const auto length = static_cast<std::size_t>(GetLittle(bytes, offset + kLengthOffset, 2));
    const int address = bytes[offset + kAddressOffset];
    if (!IsPayloadLength(length) || address > kCaptureMaxAddress)
        return std::nullopt;
    const std::size_t total = kCaptureRecordOverhead + length;
    if (bytes.size() - offset < total)
        return std::nullopt;
    const std::size_t crcAt = offset + kPayloadOffset + length;
    if (Crc32(bytes.subspan(offset, crcAt - offset)) != GetLittle(bytes, crcAt, static_cast<int>(kCrcSize)))
        return std::nullopt;
    CapturedFrame frame;
    frame.offset = offset;
    frame.timeMs = static_cast<std::int64_t>(GetLittle(bytes, offset + kTimeOffset, 8));
    frame.address = address;
    frame.length = length;
    return frame;
}

// The next offset after from where a whole record stands, or the end of the bytes.
std::size_t NextRecord(std::span<const std::uint8_t> bytes, std::size_t from) {
    const auto* begin = bytes.data();
    const auto* end = begin + bytes.size();
    for (const auto* at = begin + from; at < end; ++at) {
        at = std::search(at, end, kCaptureMarker.begin(), kCaptureMarker.end(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
        if (at == end)
            break;
        const auto offset = static_cast<std::size_t>(at - begin);
        if (RecordAt(bytes, offset))
            return offset;
    }
    return bytes.size();
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes)
        c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray CaptureHeaderBytes() {
    QByteArray header(kCaptureMagic.data(), static_cast<qsizetype>(kCaptureMagic.size()));
    PutLittle(header, kCaptureVersion, 2);
    PutLittle(header, kCaptureHeaderSize, 2);
    PutLittle(header, 0, 4);
    return header;
}

QByteArray CaptureRecordBytes(std::int64_t timeMs, int address, std::span<const std::uint8_t> payload) {
    QByteArray record(kCaptureMarker.data(), static_cast<qsizetype>(kCaptureMarker.size()));
    record.reserve(static_cast<qsizetype>(kCaptureRecordOverhead + payload.size()));
    PutLittle(record, static_cast<std::uint64_t>(timeMs), 8);
    PutLittle(record, static_cast<std::uint64_t>(address & 0xFF), 1);
    PutLittle(record, 0, 1);
    PutLittle(record, payload.size(), 2);
    record.append(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()));
    const auto* data = reinterpret_cast<const std::uint8_t*>(record.constData());
    PutLittle(record, Crc32({data, static_cast<std::size_t>(record.size())}), 4);
    return record;
}

bool HasCaptureMagic(std::span<const std::uint8_t> bytes) { return StartsWith(bytes, 0, kCaptureMagic); }

CaptureHeaderCheck CheckCaptureHeader(std::span<const std::uint8_t> bytes) {
    CaptureHeaderCheck check;
    if (!HasCaptureMagic(bytes)) {
        check.state = CaptureHeaderState::NotCapture;
        check.text = QStringLiteral("not a frame capture file (it does not start with the capture magic)");
        return check;
    }
    if (bytes.size() < kCaptureHeaderSize) {
        check.state = CaptureHeaderState::Incomplete;
        check.text = QStringLiteral("the file header is incomplete (%1 of %2 bytes); the file holds no frames")
                         .arg(bytes.size()).arg(kCaptureHeaderSize);
        return check;
    }
    const auto version = GetLittle(bytes, kVersionOffset, 2);
    if (version != kCaptureVersion) {
        check.state = CaptureHeaderState::OtherVersion;
        check.text = QStringLiteral("a frame capture file of version %1, which this program cannot read").arg(version);
        return check;
    }
    // This version's header has one size; any other value, or reserved bytes that are not zero,
    // are damage (a flipped bit), not a longer header of a later version.
    const auto headerSize = GetLittle(bytes, kHeaderSizeOffset, 2);
    if (headerSize != kCaptureHeaderSize) {
        check.state = CaptureHeaderState::Damaged;
        check.text = QStringLiteral("the file header is damaged: its size field reads %1 where it must be %2")
                         .arg(headerSize).arg(kCaptureHeaderSize);
    } else if (GetLittle(bytes, kReservedOffset, 4) != 0) {
        check.state = CaptureHeaderState::Damaged;
        check.text = QStringLiteral("the file header is damaged: its bytes %1..%2 are not zero")
                         .arg(kReservedOffset).arg(kCaptureHeaderSize - 1);
    }
    return check;
}

CaptureScan ScanCapture(std::span<const std::uint8_t> bytes) {
    CaptureScan scan;
    const CaptureHeaderCheck header = CheckCaptureHeader(bytes);
    switch (header.state) {
    case CaptureHeaderState::NotCapture:
    case CaptureHeaderState::OtherVersion:
        scan.error = header.text;
        return scan;
    case CaptureHeaderState::Incomplete:
        scan.skipped.push_back(header.text);
        return scan;
    case CaptureHeaderState::Damaged:
        scan.skipped.push_back(header.text + QStringLiteral("; the records are looked for from byte %1 on")
                                                 .arg(kCaptureHeaderSize));
        break;
    case CaptureHeaderState::Good:
        break;
    }
    // Records start where the fixed header ends, whatever a damaged size field says.
    std::size_t offset = kCaptureHeaderSize;
    while (offset < bytes.size()) {
        if (const auto frame = RecordAt(bytes, offset)) {
            scan.frames.push_back(*frame);
            offset += kCaptureRecordOverhead + frame->length;
            continue;
        }
        const std::size_t next = NextRecord(bytes, offset + 1);
        if (next == bytes.size())
            scan.skipped.push_back(QStringLiteral("the last %1 bytes (from offset %2) are not a whole record: "
                                                  "ignored")
                                       .arg(next - offset).arg(offset));
        else
            scan.skipped.push_back(QStringLiteral("%1 bytes at offset %2 are not a whole record: ignored")
                                       .arg(next - offset).arg(offset));
        offset = next;
    }
    return scan;
}

ChannelRecord CapturedRecord(std::span<const std::uint8_t> bytes, const CapturedFrame& frame) {
    ChannelRecord record;
    const auto payload = bytes.subspan(frame.offset + kPayloadOffset, frame.length);
    std::copy(payload.begin(), payload.end(), record.bytes.begin());
    return record;
}

FileResult CaptureReader::Open(const QString& path) {
    ChannelRecord probe;
    // The same error texts as for signal files; a short file is no error here.
    if (const FileResult opened = LoadSignalFile(path, probe);
        !opened.Ok() && opened.error != QLatin1String(FileErrorText::ReadBeyondEnd))
        return opened;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return {m_file.errorString()};
    m_bytes = {};
    if (m_file.size() > 0) {
        if (uchar* mapped = m_file.map(0, m_file.size())) {
            m_bytes = {mapped, static_cast<std::size_t>(m_file.size())};
        } else {
            m_copy = m_file.readAll();
            m_bytes = {reinterpret_cast<const std::uint8_t*>(m_copy.constData()), static_cast<std::size_t>(m_copy.size())};
        }
    }
    m_scan = ScanCapture(m_bytes);
    if (!m_scan.error.isEmpty())
        return {m_scan.error};
    return {};
}

FileResult CaptureWriter::Open(const QString& path) {
    if (FileResult opened = m_file.Open(path); !opened.Ok())
        return opened;
    const qint64 size = m_file.Size();
    const QByteArray header = CaptureHeaderBytes();
    if (size > 0) {
        const QByteArray start = m_file.ReadAt(0, header.size());
        const auto* data = reinterpret_cast<const std::uint8_t*>(start.constData());
        const CaptureHeaderCheck check = CheckCaptureHeader({data, static_cast<std::size_t>(start.size())});
        if (check.state == CaptureHeaderState::Good)
            return {};
        // A header cut short by a crash: the file holds nothing yet and starts afresh.
        if (size >= header.size() || !header.startsWith(start)) {
            m_file.Close();
            if (check.state == CaptureHeaderState::Damaged || check.state == CaptureHeaderState::OtherVersion)
                return {check.text + QStringLiteral("; refusing to append to it")};
            return {QStringLiteral("not a frame capture file of this program; refusing to append to it")};
        }
        if (FileResult cut = m_file.TruncateTo(0); !cut.Ok())
            return cut;
    }
    return m_file.Append(header);
}

FileResult CaptureWriter::Append(std::int64_t timeMs, int address, std::span<const std::uint8_t> payload) {
    return m_file.Append(CaptureRecordBytes(timeMs, address, payload));
}
