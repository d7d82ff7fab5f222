// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "storage/AppendOnlyFile.h"
#include "storage/ReadOnlyFile.h"
#include "storage/SignalFile.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The frame capture file: every frame taken, with the time it was read and the address it came
// from, appended as it arrives. All numbers are little-endian.
//
//   file header, 16 bytes:
//     0..7   magic "ZVCAP" CR LF 0x1A
//     8..9   version, 1
//     10..11 size of this header, 16
//     12..15 zero
//   then records, each 20 + length bytes:
//     0..3   marker "ZFRM"
//     4..11  time the frame was read: milliseconds since 1970-01-01 00:00 UTC, signed
//     12     address 0..3 (4: the reference slot)
//     13     zero
//     14..15 length: 544 (a frame) or 1024 (a whole channel record)
//     16..   the frame's bytes as received
//     then   CRC-32 (the polynomial of zlib and Ethernet) of the record's bytes before it
//
// A record is appended in one write and cut back when the write falls short, so a file ends
// on a record boundary unless the machine stopped during that write. The reader skips what is
// not a whole record with a good checksum, resuming at the next marker, and says so.
inline constexpr std::size_t kCaptureHeaderSize = 16;
inline constexpr std::size_t kCaptureRecordOverhead = 20;
inline constexpr std::uint16_t kCaptureVersion = 1;
inline constexpr std::array<char, 8> kCaptureMagic = {'Z', 'V', 'C', 'A', 'P', '\r', '\n', '\x1a'};
inline constexpr std::array<char, 4> kCaptureMarker = {'Z', 'F', 'R', 'M'};
inline constexpr int kCaptureMaxAddress = kReferenceSlot;

// CRC-32 as zlib computes it.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

QByteArray CaptureHeaderBytes();
// One record: payload must be 544 or 1024 bytes and address 0..4.
QByteArray CaptureRecordBytes(std::int64_t timeMs, int address, std::span<const std::uint8_t> payload);

// Whether bytes start with the capture magic (only its first 8 bytes are looked at).
bool HasCaptureMagic(std::span<const std::uint8_t> bytes);

// What the first 16 bytes of a file say about it.
enum class CaptureHeaderState {
    Good,
    NotCapture,   // no capture magic
    Incomplete,   // the magic, but fewer than 16 bytes: a crash during the first write
    OtherVersion, // a version this program does not know
    Damaged,      // version 1 with a header-size field other than 16 or reserved bytes not zero
};
struct CaptureHeaderCheck {
    CaptureHeaderState state = CaptureHeaderState::Good;
    QString text; // what is wrong, empty when Good
};
CaptureHeaderCheck CheckCaptureHeader(std::span<const std::uint8_t> bytes);

// Where one record of a capture file lies.
struct CapturedFrame {
    std::size_t offset = 0;   // of the record's marker
    std::int64_t timeMs = 0;
    int address = 0;
    std::size_t length = 0;   // 544 or 1024
};

// Reads the records of a capture in order, a piece at a time, so that a file of any size takes
// the same memory. A file is read with plain reads, never mapped: one that shrinks while it is
// read ends sooner, with a line that says so, where a mapping would kill the process.
// Damaged stretches are reported as they are passed: the first kDamageNamed one line each, the
// rest in one closing line with their count, so a file of alternating records and junk gives a
// screenful of messages, not one per stretch.
class CaptureScanner {
public:
    static constexpr int kDamageNamed = 10;

    CaptureScanner() = default;
    // The bytes of a whole file in memory.
    explicit CaptureScanner(std::span<const std::uint8_t> bytes);
    ~CaptureScanner();
    CaptureScanner(const CaptureScanner&) = delete;
    CaptureScanner& operator=(const CaptureScanner&) = delete;

    // Opens path and reads its header: the file layer's text, or why it is not a capture file.
    FileResult Open(const QString& path);
    // The size the file had when it was opened.
    qint64 Size() const { return static_cast<qint64>(m_size); }
    // Not a capture file at all: Next() finds nothing.
    const QString& Error() const { return m_error; }

    // The next whole record with a good checksum, and its bytes into record when one is given;
    // nothing at the end of the file.
    std::optional<CapturedFrame> Next(ChannelRecord* record = nullptr);
    // What was skipped since the last call, one line each; the closing lines come with the end.
    std::vector<QString> TakeSkipped();
    // Back to the first record, for a second pass; what was skipped is reported again.
    void Rewind();

    // The record of frame read from the file now (not through the scan's buffer): nothing, and
    // error saying why, when the file has shrunk or changed since the frame was found.
    std::optional<ChannelRecord> ReadRecord(const CapturedFrame& frame, QString& error) const;

private:
    void BeginScan();
    std::span<const std::uint8_t> At(std::size_t offset, std::size_t count);
    std::optional<CapturedFrame> RecordAt(std::size_t offset, ChannelRecord* record);
    std::size_t NextRecord(std::size_t from);
    void Skip(std::size_t from, std::size_t to);
    void Finish();

    std::unique_ptr<ReadOnlyFile> m_file; // none when the bytes are in memory
    std::span<const std::uint8_t> m_memory;
    std::vector<std::uint8_t> m_buffer; // a piece of the file from m_bufferStart on
    std::size_t m_bufferStart = 0;
    std::size_t m_bufferLength = 0;
    std::size_t m_size = 0;      // what the file had when opened
    std::size_t m_readable = 0;  // what it still has: less once it was found to have shrunk
    std::size_t m_offset = 0;
    bool m_done = false;
    QString m_error;
    std::vector<QString> m_skipped;
    int m_named = 0;
    std::size_t m_unnamed = 0; // damaged stretches counted, not named
    std::size_t m_unnamedBytes = 0;
    std::size_t m_unnamedFrom = 0;
    std::size_t m_unnamedTo = 0;
};

// The records found in the bytes of a capture file, and what was skipped.
struct CaptureScan {
    QString error;                  // not a capture file at all; nothing else is filled
    std::vector<CapturedFrame> frames;
    std::vector<QString> skipped;   // a damaged header, then damaged stretches as CaptureScanner reports them
};
// A damaged header is reported and the records are looked for from byte 16 on, where this
// version's header always ends.
CaptureScan ScanCapture(std::span<const std::uint8_t> bytes);

// The frame's bytes in a channel record: the payload at its start, zero after it.
ChannelRecord CapturedRecord(std::span<const std::uint8_t> bytes, const CapturedFrame& frame);

// A capture file opened for reading frames in any order: where each record lies is kept (32
// bytes a frame), a record's bytes are read from the file when asked for.
class CaptureReader {
public:
    // Fails with the file layer's text, or with a reason when the file is not a capture file.
    FileResult Open(const QString& path);

    const std::vector<CapturedFrame>& Frames() const { return m_frames; }
    const std::vector<QString>& Skipped() const { return m_skipped; }
    qint64 Size() const { return m_scanner.Size(); }
    // Frame index's record, read now. When the file has shrunk or changed since it was opened
    // the record is empty and Error() says what happened: the reading should end there.
    ChannelRecord Record(std::size_t index) const;
    // Why the last Record() failed; empty when it did not.
    const QString& Error() const { return m_error; }

private:
    CaptureScanner m_scanner;
    std::vector<CapturedFrame> m_frames;
    std::vector<QString> m_skipped;
    mutable QString m_error; // a read of the file, not the reader's content, failed
};

// Appends frames to a capture file: a new or empty file gets the header first; an existing
// file must be a capture file of this version with a sound header (a damaged one is refused with
// the text that says what is damaged).
class CaptureWriter {
public:
    FileResult Open(const QString& path);
    FileResult Append(std::int64_t timeMs, int address, std::span<const std::uint8_t> payload);
    const QString& Path() const { return m_file.Path(); }

private:
    AppendOnlyFile m_file;
};
