// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/AppendOnlyFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

AppendOnlyFile::~AppendOnlyFile() { Close(); }

FileResult AppendOnlyFile::Open(const QString& path) {
    Close();
    const QByteArray native = QFile::encodeName(path);
    // open would cut the path short at an embedded NUL, so such a name is refused with EINVAL.
    if (native.contains('\0'))
        return {SystemErrorText(EINVAL)};
    // O_APPEND puts every write at the current end, and O_CLOEXEC keeps the descriptor from child
    // programs.
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return {SystemErrorText(errno)};
    struct stat info {};
    // If fstat fails, info stays zeroed, S_ISDIR is false and fstat's errno is reported.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return {SystemErrorText(error)};
    }
    m_fd = fd;
    m_owned = true;
    // Only a regular file is sized, read back and cut back; anything else is treated like a pipe.
    m_regular = S_ISREG(info.st_mode);
    m_path = path;
    return {};
}

void AppendOnlyFile::UseDescriptor(int fd, const QString& name) {
    Close();
    m_fd = fd;
    m_owned = false;
    struct stat info {};
    // A borrowed descriptor is never closed here, and one that fstat cannot examine counts as not
    // regular.
    m_regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    m_path = name;
}

void AppendOnlyFile::UseStandardOutput() { UseDescriptor(STDOUT_FILENO, QStringLiteral("standard output")); }

void AppendOnlyFile::Close() {
    // Only an owned descriptor is closed; a borrowed one such as standard output stays open.
    if (m_fd >= 0 && m_owned)
        ::close(m_fd);
    m_fd = -1;
    m_owned = false;
    m_regular = false;
}

qint64 AppendOnlyFile::Size() const {
    struct stat info {};
    if (m_fd < 0 || !m_regular || ::fstat(m_fd, &info) != 0)
        return -1;
    return static_cast<qint64>(info.st_size);
}

QByteArray AppendOnlyFile::ReadAt(qint64 offset, qint64 size) const {
    QByteArray bytes;
    if (m_fd < 0 || !m_regular || size <= 0 || offset < 0)
        return bytes;
    bytes.resize(size);
    qint64 got = 0;
    while (got < size) {
        // pread reads at the given offset without moving the file position; EINTR is retried and
        // end of file stops early. For example, 100 bytes at offset 950 of a 1000-byte file return
        // 50.
        const ssize_t n = ::pread(m_fd, bytes.data() + got, static_cast<std::size_t>(size - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// A pipe reports itself writable when at least PIPE_BUF bytes fit, and a piece of at most PIPE_BUF
// bytes goes into a pipe whole, so such a write never waits.
bool AppendOnlyFile::Writable() const {
    pollfd watch{m_fd, POLLOUT, 0};
    // A zero timeout makes poll answer at once instead of waiting for the reader.
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLOUT) != 0;
}

bool AppendOnlyFile::Flush() {
    while (!m_held.empty() && Writable()) {
        const QByteArray& piece = m_held.front();
        const ssize_t n = ::write(m_fd, piece.constData(), static_cast<std::size_t>(piece.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // A piece must go out whole; a partial write is recorded as EIO and the piece stays at the
        // front.
        if (n != piece.size()) {
            m_lastErrno = n < 0 ? errno : EIO;
            return false;
        }
        m_heldBytes -= static_cast<std::size_t>(piece.size());
        m_held.erase(m_held.begin());
    }
    return true;
}

FileResult AppendOnlyFile::Append(const char* data, std::size_t size) {
    if (m_fd < 0)
        return {SystemErrorText(EBADF)};
    // Only a piece of at most PIPE_BUF bytes to a non-regular descriptor can be held. Larger
    // pieces, and every piece for a regular file, are written directly and may wait.
    if (!m_regular && size <= PIPE_BUF) {
        if (!Flush())
            return {SystemErrorText(m_lastErrno)};
        // Held pieces go out first, and a new piece queues behind any still held, so pieces keep
        // their order.
        if (!m_held.empty() || !Writable()) {
            // With 1,048,000 bytes held, a 1000-byte piece would pass 1,048,576, so it is dropped
            // and counted, and the call still reports success.
            if (m_heldBytes + size > kHeldBytes) {
                ++m_dropped;
                return {};
            }
            m_held.emplace_back(data, static_cast<qsizetype>(size));
            m_heldBytes += size;
            return {};
        }
    }
    // Size is -1 for a non-regular descriptor, so only a regular file is ever cut back.
    const qint64 before = Size();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that stores nothing is treated as a full disk.
            const int error = n == 0 ? ENOSPC : errno;
            m_lastErrno = error;
            // Whatever part of the piece did get in is taken back out.
            if (done > 0 && before >= 0) {
                const int cut = ::ftruncate(m_fd, before);
                static_cast<void>(cut); // should even that fail, the error still stops all writing
            }
            return {SystemErrorText(error)};
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

FileResult AppendOnlyFile::TruncateTo(qint64 size) {
    // Only a regular file can be cut back.
    if (m_fd < 0 || !m_regular)
        return {SystemErrorText(EBADF)};
    if (::ftruncate(m_fd, size) != 0)
        return {SystemErrorText(errno)};
    return {};
}
