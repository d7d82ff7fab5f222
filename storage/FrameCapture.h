// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "storage/AppendOnlyFile.h"
#include "storage/SignalFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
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

// The records found in the bytes of a capture file, and what was skipped.
struct CaptureScan {
    QString error;                  // not a capture file at all; nothing else is filled
    std::vector<CapturedFrame> frames;
    std::vector<QString> skipped;   // a damaged header, and one line per stretch that is not a whole record
};
// A damaged header is reported and the records are looked for from byte 16 on, where this
// version's header always ends.
CaptureScan ScanCapture(std::span<const std::uint8_t> bytes);

// The frame's bytes in a channel record: the payload at its start, zero after it.
ChannelRecord CapturedRecord(std::span<const std::uint8_t> bytes, const CapturedFrame& frame);

// A capture file opened for reading; the file is mapped, not read into memory.
class CaptureReader {
public:
    // Fails with the file layer's text, or with a reason when the file is not a capture file.
    FileResult Open(const QString& path);

    const std::vector<CapturedFrame>& Frames() const { return m_scan.frames; }
    const std::vector<QString>& Skipped() const { return m_scan.skipped; }
    qint64 Size() const { return static_cast<qint64>(m_bytes.size()); }
    ChannelRecord Record(std::size_t index) const { return CapturedRecord(m_bytes, m_scan.frames.at(index)); }

private:
    QFile m_file;
    QByteArray m_copy; // used when the file cannot be mapped
    std::span<const std::uint8_t> m_bytes;
    CaptureScan m_scan;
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
