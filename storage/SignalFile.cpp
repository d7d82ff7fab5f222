// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/SignalFile.h"

#include "storage/NameCodec.h"
#include "storage/ReadOnlyFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Used for ENOENT: when the folder holding path exists, only the file itself is missing.
bool ParentFolderExists(const QString& path) {
    const QFileInfo parent(QFileInfo(path).absolutePath());
    return parent.exists() && parent.isDir();
}

// QSaveFile fills a temporary file and replaces path only at commit, so a failure at any step
// leaves an existing file whole. errno is cleared before each step, so a zero afterwards means
// that step's failure set no system error.
FileResult SaveBytes(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty())
        return {FileErrorText::InvalidFilename};
    QSaveFile file(path);
    errno = 0;
    // Unbuffered sends the bytes to the file within write itself, so a failure there shows in
    // written and errno.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        // A directory at path is reported as access denied, whatever errno holds.
        if (QFileInfo(path).isDir())
            return {FileErrorText::AccessDenied};
        return {error != 0 ? FileErrorTextFor(error, path) : QString::fromLatin1(FileErrorText::AccessDenied)};
    }
    errno = 0;
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        const int error = errno;
        // After cancelWriting nothing is committed, so the target keeps its old content.
        file.cancelWriting();
        // A partial count (0 up to size - 1), or a failure without errno, is taken as a full disk;
        // only -1 with an errno set gets that errno's own text.
        const bool shortWrite = written >= 0 || error == 0;
        return {shortWrite ? QString::fromLatin1(FileErrorText::DiskFull) : FileErrorTextFor(error, path)};
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        return {error != 0 ? FileErrorTextFor(error, path) : QString::fromLatin1(FileErrorText::AccessDenied)};
    }
    return {};
}

// Splits the text after the records into names, stopping at the fourth separator.
class NameTail {
public:
    // Takes the next bytes of the file; returns true once all four separators are found.
    bool Feed(const std::uint8_t* data, std::size_t size) {
        // The loop stops at the fourth separator and ignores the rest of the chunk. m_current
        // carries over between calls, so a name split across chunks is joined. Bytes past
        // kMaxNameBytes are dropped, but the name's separator still counts. Example: the chunks
        // "ab|c" and "d|||x" give ab, cd, empty and empty, and return true.
        for (std::size_t i = 0; i < size && m_index < kAddressCount; ++i) {
            const char byte = static_cast<char>(data[i]);
            if (byte == kNameSeparator) {
                m_names[static_cast<std::size_t>(m_index)] = m_current;
                m_current.clear();
                ++m_index;
            } else if (m_current.size() < kMaxNameBytes) {
                m_current.push_back(byte);
            }
        }
        return m_index == kAddressCount;
    }

    // The four names; those without a closing separator are empty.
    void Apply(SignalNameList& names) const {
        // All four entries are written, including those never closed, so a short tail replaces the
        // old names rather than keeping them.
        for (std::size_t k = 0; k < static_cast<std::size_t>(kAddressCount); ++k)
            names[k] = NameCodec::Decode(m_names[k]);
    }

private:
    std::array<std::string, kAddressCount> m_names{};
    std::string m_current;
    int m_index = 0;
};

} // namespace


QByteArray SingleFileBytes(const ChannelRecord& record) {
    return QByteArray(reinterpret_cast<const char*>(record.bytes.data()), static_cast<qsizetype>(kRecordSize));
}

QByteArray AllSignalsFileBytes(const ChannelSlots& channels, const SignalNameList& names) {
    QByteArray bytes;
    // The reserve covers the four records and their four separators; names grow the array past it.
    // Example: with names "a", "", "bc", "d" the file is 4096 + 4 + 4 = 4104 bytes.
    bytes.reserve(static_cast<qsizetype>(kAllRecordsSize + 4));
    for (std::size_t k = 0; k < static_cast<std::size_t>(kAddressCount); ++k)
        bytes.append(SingleFileBytes(channels[k]));
    for (std::size_t k = 0; k < static_cast<std::size_t>(kAddressCount); ++k) {
        const std::string name = NameCodec::Encode(names[k]);
        bytes.append(name.data(), static_cast<qsizetype>(name.size()));
        // Every name gets its separator, even an empty one and the last, so the loader can find
        // all four.
        bytes.append(kNameSeparator);
    }
    return bytes;
}

FileResult SaveSignalFile(const QString& path, const ChannelRecord& record) {
    return SaveBytes(path, SingleFileBytes(record));
}

FileResult SaveAllSignalsFile(const QString& path, const ChannelSlots& channels, const SignalNameList& names) {
    return SaveBytes(path, AllSignalsFileBytes(channels, names));
}

FileResult LoadSignalFile(const QString& path, ChannelRecord& record) {
    ReadOnlyFile file(path);
    if (!file.IsOpen())
        return {FileErrorTextFor(file.Error(), path)};
    std::array<std::uint8_t, kRecordSize> buffer{};
    const std::size_t got = file.Read(buffer.data(), buffer.size());
    std::copy_n(buffer.begin(), got, record.bytes.begin());
    if (got == kRecordSize)
        return {};
    // A short count with an error set is a failed read; without one, the file simply ended.
    if (file.Error() != 0)
        return {FileErrorTextFor(file.Error(), path)};
    return {FileErrorText::ReadBeyondEnd};
}

AllSignalsLoad LoadAllSignalsFile(const QString& path, ChannelSlots& channels, SignalNameList& names) {
    AllSignalsLoad result;
    ReadOnlyFile file(path);
    if (!file.IsOpen()) {
        result.openError = FileErrorTextFor(file.Error(), path);
        return result;
    }
    std::array<std::uint8_t, kRecordSize> buffer{};
    // A short record stops the load with complete false and no openError, which the caller takes
    // as a truncated file.
    for (std::size_t k = 0; k < static_cast<std::size_t>(kAddressCount); ++k) {
        const std::size_t got = file.Read(buffer.data(), buffer.size());
        std::copy_n(buffer.begin(), got, channels[k].bytes.begin());
        if (got != kRecordSize)
            return result;
    }
    NameTail tail;
    for (;;) {
        // A count of 0 is end of file and ends the names with those found so far. A read error
        // returns before Apply, so the names stay unchanged and complete stays false.
        const std::size_t got = file.ReadSome(buffer.data(), buffer.size());
        if (file.Error() != 0)
            return result;
        if (got == 0 || tail.Feed(buffer.data(), got))
            break;
    }
    tail.Apply(names);
    result.complete = true;
    return result;
}

QString FileErrorTextFor(int errnoValue, const QString& path) {
    switch (errnoValue) {
    case ENOENT:
        // An empty path or a missing parent folder gives Invalid filename; only a missing file in
        // an existing folder gives File not found.
        return QString::fromLatin1(!path.isEmpty() && ParentFolderExists(path) ? FileErrorText::FileNotFound
                                                                                : FileErrorText::InvalidFilename);
    case ENOTDIR:
    case ENAMETOOLONG:
        return QString::fromLatin1(FileErrorText::InvalidFilename);
    case EMFILE:
    case ENFILE:
        return QString::fromLatin1(FileErrorText::TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return QString::fromLatin1(FileErrorText::AccessDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QString::fromLatin1(FileErrorText::DiskFull);
    default:
        return QStringLiteral("I/O error %1").arg(errnoValue);
    }
}

// The C library's text for the current locale, converted from the local 8-bit encoding.
QString SystemErrorText(int errnoValue) { return QString::fromLocal8Bit(std::strerror(errnoValue)); }
