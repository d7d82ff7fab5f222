// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/FrameCapture.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Offsets within one record, as in the layout described with the constants: marker, time, address,
// length, payload, with the 4 CRC bytes right after the payload.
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

// Lowest byte first: a value of 0x0210 written as 2 bytes appends 0x10 and then 0x02.
void PutLittle(QByteArray& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Builds from the last byte down, so the byte at at ends least significant; the caller must make
// sure at..at+count lies inside bytes.
std::uint64_t GetLittle(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

bool IsPayloadLength(std::size_t length) { return length == kFrameSize || length == kRecordSize; }

// Written as two comparisons so that at + text.size() cannot wrap around.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::span<const char> text) {
    if (bytes.size() < at || bytes.size() - at < text.size())
        return false;
    return std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The most bytes one record can take: the fixed overhead plus the longer of the two payload
// lengths.
constexpr std::size_t kLongestRecord = kCaptureRecordOverhead + kRecordSize;
// A file is read in pieces of this size; the marker search looks at a quarter of one at a time.
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::size_t kSearchSize = kPieceSize / 4;

// The whole record at the start of bytes (which lie at offset in the file), if one with a good
// checksum stands there; bytes may end early.
std::optional<CapturedFrame> ParseRecord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // At least the 16 fixed bytes are needed before the address and length can be read.
    if (!StartsWith(bytes, 0, kCaptureMarker) || bytes.size() < kPayloadOffset)
        return std::nullopt;
    const auto length = static_cast<std::size_t>(GetLittle(bytes, kLengthOffset, 2));
    const int address = bytes[kAddressOffset];
    // A bad length or address is rejected before the size check, so a damaged length field never
    // makes a record look merely cut short.
    if (!IsPayloadLength(length) || address > kCaptureMaxAddress)
        return std::nullopt;
    if (bytes.size() < kCaptureRecordOverhead + length)
        return std::nullopt;
    const std::size_t crcAt = kPayloadOffset + length;
    // The checksum covers marker, time, address, zero byte, length and payload: every byte before
    // it.
    if (Crc32(bytes.first(crcAt)) != GetLittle(bytes, crcAt, static_cast<int>(kCrcSize)))
        return std::nullopt;
    CapturedFrame frame;
    frame.offset = offset;
    frame.timeMs = static_cast<std::int64_t>(GetLittle(bytes, kTimeOffset, 8));
    frame.address = address;
    frame.length = length;
    return frame;
}

// record must span exactly one whole record; its payload, without the trailing CRC, is copied to
// the start of the result's bytes.
ChannelRecord PayloadRecord(std::span<const std::uint8_t> record) {
    ChannelRecord result;
    const auto payload = record.subspan(kPayloadOffset, record.size() - kPayloadOffset - kCrcSize);
    std::copy(payload.begin(), payload.end(), result.bytes.begin());
    return result;
}

} // namespace

// Starts from all ones and inverts the result, processing one byte per table lookup.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes)
        c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// 8 magic bytes, version, header size and 4 zero bytes: 16 bytes in all.
QByteArray CaptureHeaderBytes() {
    QByteArray header(kCaptureMagic.data(), static_cast<qsizetype>(kCaptureMagic.size()));
    PutLittle(header, kCaptureVersion, 2);
    PutLittle(header, kCaptureHeaderSize, 2);
    PutLittle(header, 0, 4);
    return header;
}

// The CRC is computed over all bytes appended so far, from marker to payload, and then appended
// itself; only the address's low byte is kept.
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

// A file shorter than the magic is NotCapture even when its bytes begin the magic, since
// StartsWith needs all 8.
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

// Without m_file, At hands out views into bytes directly; nothing is copied.
CaptureScanner::CaptureScanner(std::span<const std::uint8_t> bytes) : m_memory(bytes), m_size(bytes.size()) { BeginScan(); }

CaptureScanner::~CaptureScanner() = default;

// Opening as a signal file first yields the usual error texts for missing or unreadable paths; a
// file too short to be a signal file still goes on.
FileResult CaptureScanner::Open(const QString& path) {
    ChannelRecord probe;
    // The same error texts as for signal files; a short file is no error here.
    if (const FileResult opened = LoadSignalFile(path, probe);
        !opened.Ok() && opened.error != QLatin1String(FileErrorText::ReadBeyondEnd))
        return opened;
    m_file = std::make_unique<ReadOnlyFile>(path);
    const std::int64_t size = m_file->IsOpen() ? m_file->Size() : -1;
    if (size < 0)
        return {FileErrorTextFor(m_file->Error(), path)};
    m_memory = {};
    m_size = static_cast<std::size_t>(size);
    m_buffer.assign(kPieceSize, 0);
    BeginScan();
    // Only a missing magic or another version fails here; an incomplete or damaged header opens
    // fine and is reported among the skipped lines.
    if (!m_error.isEmpty())
        return {m_error};
    return {};
}

// m_readable goes back to the size at opening, so a file that has since shrunk is found shrunk
// again and reported again.
void CaptureScanner::Rewind() { BeginScan(); }

void CaptureScanner::BeginScan() {
    m_bufferStart = m_bufferLength = 0;
    m_readable = m_size;
    // Scanning always starts at byte 16, whatever the size field says.
    m_offset = kCaptureHeaderSize;
    m_done = false;
    m_error.clear();
    m_skipped.clear();
    m_named = 0;
    m_unnamed = m_unnamedBytes = m_unnamedFrom = m_unnamedTo = 0;
    // At may return fewer than 16 bytes, which CheckCaptureHeader reports as NotCapture or
    // Incomplete.
    const CaptureHeaderCheck header = CheckCaptureHeader(At(0, kCaptureHeaderSize));
    switch (header.state) {
    case CaptureHeaderState::NotCapture:
    case CaptureHeaderState::OtherVersion:
        m_error = header.text;
        m_done = true;
        break;
    case CaptureHeaderState::Incomplete:
        m_skipped.push_back(header.text);
        // An incomplete header holds no records, so the scan ends with a note, not an error.
        m_done = true;
        break;
    case CaptureHeaderState::Damaged:
        // Records start where the fixed header ends, whatever a damaged size field says.
        m_skipped.push_back(header.text + QStringLiteral("; the records are looked for from byte %1 on")
                                              .arg(kCaptureHeaderSize));
        break;
    case CaptureHeaderState::Good:
        break;
    }
}

// Returns up to count bytes, fewer near the end; in the file case the span points into m_buffer
// and stays valid only until the next At call.
std::span<const std::uint8_t> CaptureScanner::At(std::size_t offset, std::size_t count) {
    if (offset >= m_readable)
        return {};
    const std::size_t wanted = std::min(count, m_readable - offset);
    if (!m_file)
        return m_memory.subspan(offset, wanted);
    if (offset >= m_bufferStart && offset + wanted <= m_bufferStart + m_bufferLength)
        return {m_buffer.data() + (offset - m_bufferStart), wanted};
    // Keep what the buffer already holds from offset on, and read the rest of a piece.
    std::size_t kept = 0;
    // For example, with the buffer holding bytes 0..262143 and a request for 1044 bytes at 262000,
    // the 144 bytes already held move to the front and the rest of the piece is read from 262144
    // on.
    if (offset >= m_bufferStart && offset < m_bufferStart + m_bufferLength) {
        kept = m_bufferStart + m_bufferLength - offset;
        std::memmove(m_buffer.data(), m_buffer.data() + (offset - m_bufferStart), kept);
    }
    m_bufferStart = offset;
    // Never reads beyond what the file had at opening.
    const std::size_t fill = std::min(m_buffer.size(), m_readable - offset);
    const std::size_t got = m_file->ReadAt(offset + kept, m_buffer.data() + kept, fill - kept);
    m_bufferLength = kept + got;
    if (m_bufferLength < fill) {
        // The file shrank (or a read failed) since it was opened: it ends here now.
        m_readable = offset + m_bufferLength;
        m_skipped.push_back(m_file->Error() != 0
                                ? QStringLiteral("cannot be read past byte %1: %2; the rest is not read")
                                      .arg(m_readable)
                                      .arg(SystemErrorText(m_file->Error()))
                                : QStringLiteral("the file ends at byte %1 where it had %2 bytes when it was opened "
                                                 "(it was cut while it was read); the rest is not read")
                                      .arg(m_readable)
                                      .arg(m_size));
    }
    return {m_buffer.data(), std::min(wanted, m_bufferLength)};
}

// Asks for the longest possible record; ParseRecord decides how much of it belongs to this one,
// and the payload is copied from the same span before any other At call can replace it.
std::optional<CapturedFrame> CaptureScanner::RecordAt(std::size_t offset, ChannelRecord* record) {
    const auto bytes = At(offset, kLongestRecord);
    const std::optional<CapturedFrame> frame = ParseRecord(bytes, offset);
    if (frame && record)
        *record = PayloadRecord(bytes.first(kCaptureRecordOverhead + frame->length));
    return frame;
}

// The next offset after from where a whole record stands, or the end of the file.
std::size_t CaptureScanner::NextRecord(std::size_t from) {
    const auto isMarker = [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); };
    std::size_t at = from;
    while (at < m_readable) {
        const auto piece = At(at, kSearchSize);
        const auto found = std::search(piece.begin(), piece.end(), kCaptureMarker.begin(), kCaptureMarker.end(), isMarker);
        if (found == piece.end()) {
            if (at + piece.size() >= m_readable)
                break;
            // Stepping back 3 bytes finds a marker split across two pieces: after a full
            // 65536-byte piece at 16, the next search starts at 65549.
            at += piece.size() - (kCaptureMarker.size() - 1); // a marker may straddle two pieces
            continue;
        }
        const std::size_t candidate = at + static_cast<std::size_t>(found - piece.begin());
        // A "ZFRM" inside payload bytes or junk fails the record check, and the search resumes one
        // byte after it.
        if (RecordAt(candidate, nullptr))
            return candidate;
        at = candidate + 1;
    }
    return m_readable;
}

// The first kDamageNamed stretches get a line each; later ones are only counted, from the start of
// the first uncounted one to the end of the last.
void CaptureScanner::Skip(std::size_t from, std::size_t to) {
    if (m_named < kDamageNamed) {
        ++m_named;
        if (to == m_readable)
            m_skipped.push_back(QStringLiteral("the last %1 bytes (from offset %2) are not a whole record: ignored")
                                    .arg(to - from)
                                    .arg(from));
        else
            m_skipped.push_back(QStringLiteral("%1 bytes at offset %2 are not a whole record: ignored").arg(to - from).arg(from));
        return;
    }
    // Post-increment: only the first uncounted stretch sets the start of the range.
    if (m_unnamed++ == 0)
        m_unnamedFrom = from;
    m_unnamedBytes += to - from;
    m_unnamedTo = to;
}

void CaptureScanner::Finish() {
    if (m_unnamed > 0)
        m_skipped.push_back(QStringLiteral("%1 more stretches that are not whole records, %2 bytes in all between "
                                           "offsets %3 and %4: ignored")
                                .arg(m_unnamed)
                                .arg(m_unnamedBytes)
                                .arg(m_unnamedFrom)
                                .arg(m_unnamedTo));
    // Once done, Next returns nothing at once, so the closing line is added only once per scan.
    m_done = true;
}

// A good record advances the offset past its whole length; anything else is searched past from the
// next byte on and reported, for example 7 junk bytes at 16 before a record at 23 give "7 bytes at
// offset 16".
std::optional<CapturedFrame> CaptureScanner::Next(ChannelRecord* record) {
    if (m_done)
        return std::nullopt;
    while (m_offset < m_readable) {
        if (const auto frame = RecordAt(m_offset, record)) {
            m_offset += kCaptureRecordOverhead + frame->length;
            return frame;
        }
        const std::size_t next = NextRecord(m_offset + 1);
        Skip(m_offset, next);
        m_offset = next;
    }
    Finish();
    return std::nullopt;
}

// Leaves m_skipped empty, so each line is handed out once.
std::vector<QString> CaptureScanner::TakeSkipped() { return std::exchange(m_skipped, {}); }

// Reads the record afresh with exactly its known length and parses it again; differing length,
// time or address counts as a change.
std::optional<ChannelRecord> CaptureScanner::ReadRecord(const CapturedFrame& frame, QString& error) const {
    const std::size_t total = kCaptureRecordOverhead + frame.length;
    std::array<std::uint8_t, kLongestRecord> bytes{};
    std::span<const std::uint8_t> record;
    if (m_file) {
        const std::size_t got = m_file->ReadAt(frame.offset, bytes.data(), total);
        if (got < total) {
            const std::int64_t now = m_file->Size();
            // The system's error text is used only when the read failed with nothing read; any
            // other short read is reported as a shrunk file with the size found now.
            error = m_file->Error() != 0 && got == 0
                        ? QStringLiteral("the record at offset %1 cannot be read: %2")
                              .arg(frame.offset)
                              .arg(SystemErrorText(m_file->Error()))
                        : QStringLiteral("the file has shrunk to %1 bytes since it was opened: the record at offset "
                                         "%2 is gone")
                              .arg(now)
                              .arg(frame.offset);
            return std::nullopt;
        }
        record = {bytes.data(), total};
    } else if (frame.offset <= m_memory.size() && m_memory.size() - frame.offset >= total) {
        record = m_memory.subspan(frame.offset, total);
    }
    // An offset outside the memory leaves record empty, which fails the parse and gives the
    // changed-record error.
    const std::optional<CapturedFrame> found = ParseRecord(record, frame.offset);
    if (!found || found->length != frame.length || found->timeMs != frame.timeMs || found->address != frame.address) {
        error = QStringLiteral("the record at offset %1 has changed since the file was opened").arg(frame.offset);
        return std::nullopt;
    }
    return PayloadRecord(record);
}

// Scans bytes in memory to the end; the only error is a missing magic or another version.
CaptureScan ScanCapture(std::span<const std::uint8_t> bytes) {
    CaptureScan scan;
    CaptureScanner scanner(bytes);
    if (!scanner.Error().isEmpty()) {
        scan.error = scanner.Error();
        return scan;
    }
    while (const auto frame = scanner.Next())
        scan.frames.push_back(*frame);
    scan.skipped = scanner.TakeSkipped();
    return scan;
}

// Copies without checks: frame must come from scanning these same bytes.
ChannelRecord CapturedRecord(std::span<const std::uint8_t> bytes, const CapturedFrame& frame) {
    ChannelRecord record;
    const auto payload = bytes.subspan(frame.offset + kPayloadOffset, frame.length);
    std::copy(payload.begin(), payload.end(), record.bytes.begin());
    return record;
}

// State is cleared first, so a failed open leaves no frames from an earlier file; the whole file
// is scanned once and only each record's position is kept.
FileResult CaptureReader::Open(const QString& path) {
    m_frames.clear();
    m_skipped.clear();
    m_error.clear();
    if (const FileResult opened = m_scanner.Open(path); !opened.Ok())
        return opened;
    while (const auto frame = m_scanner.Next())
        m_frames.push_back(*frame);
    m_skipped = m_scanner.TakeSkipped();
    return {};
}

ChannelRecord CaptureReader::Record(std::size_t index) const {
    m_error.clear();
    // m_frames.at throws std::out_of_range for an index past the last frame.
    if (std::optional<ChannelRecord> record = m_scanner.ReadRecord(m_frames.at(index), m_error))
        return *record;
    ChannelRecord empty;
    empty.MarkEmpty();
    return empty;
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
        // A sound header means the file is appended to as it stands; nothing is written here.
        if (check.state == CaptureHeaderState::Good)
            return {};
        // A header cut short by a crash: the file holds nothing yet and starts afresh.
        if (size >= header.size() || !header.startsWith(start)) {
            m_file.Close();
            if (check.state == CaptureHeaderState::Damaged || check.state == CaptureHeaderState::OtherVersion)
                return {check.text + QStringLiteral("; refusing to append to it")};
            return {QStringLiteral("not a frame capture file of this program; refusing to append to it")};
        }
        // Truncation comes before the header is appended, so the file never holds the old partial
        // header followed by a new one.
        if (FileResult cut = m_file.TruncateTo(0); !cut.Ok())
            return cut;
    }
    return m_file.Append(header);
}

// Each record goes to the file in one Append call.
FileResult CaptureWriter::Append(std::int64_t timeMs, int address, std::span<const std::uint8_t> payload) {
    return m_file.Append(CaptureRecordBytes(timeMs, address, payload));
}
