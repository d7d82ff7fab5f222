// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>

// A single signal file is one channel record, byte for byte.
inline constexpr std::size_t kSingleFileSize = kRecordSize;
// An all-signals file holds the records of addresses 0..3, then each name followed by '|'.
inline constexpr std::size_t kAllRecordsSize = kRecordSize * kAddressCount;
inline constexpr char kNameSeparator = '|';
// A loaded name keeps at most this many bytes; the rest of an absurdly long name is skipped.
inline constexpr std::size_t kMaxNameBytes = 65536;

using SignalNameList = std::array<QString, kSlotCount>;

// The file layer's error texts, shown with a full stop added.
namespace FileErrorText {
inline constexpr const char* FileNotFound = "File not found";
inline constexpr const char* InvalidFilename = "Invalid filename";
inline constexpr const char* TooManyOpenFiles = "Too many open files";
inline constexpr const char* AccessDenied = "File access denied";
inline constexpr const char* ReadBeyondEnd = "Read beyond end of file";
inline constexpr const char* DiskFull = "Disk full";
} // namespace FileErrorText

// The text for a failed operation on path with the system's errno value; "I/O error n" for
// anything without a text of its own. A missing file and a missing folder are told apart.
QString FileErrorTextFor(int errnoValue, const QString& path);

// The system's own text for errno ("No such file or directory", "Is a directory", "Permission
// denied", "No space left on device"): the logs and the capture file report in these words.
QString SystemErrorText(int errnoValue);

// The outcome of a file operation: the error text (without full stop) or nothing.
struct [[nodiscard]] FileResult {
    QString error;
    bool Ok() const { return error.isEmpty(); }
};

// The bytes of a single signal file: the record's 1024 bytes.
QByteArray SingleFileBytes(const ChannelRecord& record);
// The bytes of an all-signals file: slots 0..3, then names 0..3 in code page 1250, each with '|'.
QByteArray AllSignalsFileBytes(const ChannelSlots& channels, const SignalNameList& names);

// Writes a single signal file. The target is replaced only once every byte is on disk: after
// a failure the previous file, if any, is still whole.
FileResult SaveSignalFile(const QString& path, const ChannelRecord& record);
// Writes an all-signals file with the same guarantee.
FileResult SaveAllSignalsFile(const QString& path, const ChannelSlots& channels, const SignalNameList& names);

// Reads the first 1024 bytes of any file into record (further bytes are not read, so slot 0 of
// an all-signals file loads too). A shorter file gives "Read beyond end of file"; the bytes
// read so far are then at the start of record and the rest keeps its old bytes.
FileResult LoadSignalFile(const QString& path, ChannelRecord& record);

// How an all-signals load ended.
struct [[nodiscard]] AllSignalsLoad {
    QString openError;     // the file could not be opened; nothing changed
    bool complete = false; // all four records were there; otherwise the load stopped early, silently
    bool Opened() const { return openError.isEmpty(); }
};

// Fills slots 0..3 in order from the file, then names 0..3 from the text after the records, each
// ending at the next '|' (a name without a following '|' is empty, and so are the later ones).
// A file that ends inside the records leaves the slot where it ends partially overwritten and
// the later slots and all names unchanged. The names are read only up to the fourth '|'.
AllSignalsLoad LoadAllSignalsFile(const QString& path, ChannelSlots& channels, SignalNameList& names);
