// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/SignalFile.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// A file that grows only by whole pieces: every Append is written at the end in one call, and a
// write that stores only part of a piece (a full disk, a file-size limit) is cut back, so the
// file always ends where a piece ended. After a crash or a power cut every piece appended
// before it reads back whole. Errors are the system's own texts (SystemErrorText); the system
// calls are in AppendOnlyFilePosix.cpp.
class AppendOnlyFile {
public:
    AppendOnlyFile() = default;
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Opens path for reading and appending, creating it when missing; a folder is refused.
    FileResult Open(const QString& path);
    // Appends to an open descriptor this object does not own, such as standard output; a pipe
    // or terminal cannot be cut back, so its pieces are written whole or the error is returned.
    void UseDescriptor(int fd, const QString& name);
    // Appends to this process's standard output, named "standard output".
    void UseStandardOutput();
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    // The open descriptor, for a reader that must see this very file (the page's /log.csv).
    int Descriptor() const { return m_fd; }
    const QString& Path() const { return m_path; }
    // The size of the file now; -1 for a descriptor that is not a regular file.
    qint64 Size() const;
    // Reads size bytes at offset of the file; fewer at its end.
    QByteArray ReadAt(qint64 offset, qint64 size) const;

    // Writes the piece at the end. On failure nothing of it stays in a regular file, and the
    // error is the system's text ("No space left on device", "File too large" at a size limit).
    FileResult Append(const char* data, std::size_t size);
    FileResult Append(const QByteArray& bytes) { return Append(bytes.constData(), static_cast<std::size_t>(bytes.size())); }
    // Cuts the file back to size bytes (a torn tail left by an earlier crash).
    FileResult TruncateTo(qint64 size);
    // The system's errno of the last failed write, 0 before any.
    int LastErrno() const { return m_lastErrno; }

    // A pipe, a FIFO or a terminal whose reader does not keep up never holds the writer: a piece
    // that cannot go out at once waits in a queue of at most kHeldBytes, and past that it is
    // dropped and counted. A regular file is written as always.
    static constexpr std::size_t kHeldBytes = 1 << 20;
    std::int64_t DroppedPieces() const { return m_dropped; }

private:
    // Writes the held pieces while the reader takes them; false on a write error.
    bool Flush();
    bool Writable() const;

    std::vector<QByteArray> m_held;
    std::size_t m_heldBytes = 0;
    std::int64_t m_dropped = 0;
    int m_lastErrno = 0;
    int m_fd = -1;
    bool m_owned = false;
    bool m_regular = false;
    QString m_path;
};
