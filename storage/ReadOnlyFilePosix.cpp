// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ReadOnlyFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReadOnlyFile::ReadOnlyFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // An empty path, or one whose encoded bytes hold a NUL, cannot be passed to open() as it
    // stands, so it fails here as ENOENT before any system call.
    if (path.isEmpty() || native.contains('\0')) {
        m_error = ENOENT;
        return;
    }
    // O_CLOEXEC keeps the descriptor out of any program this process later executes.
    m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    struct stat info {};
    // open() with O_RDONLY succeeds on a folder, so a folder is turned away here as EISDIR; when
    // fstat itself fails the file stays open.
    if (::fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        Close();
        m_error = EISDIR;
    }
}

namespace {

// Calls readAt(done) until size bytes are in, the file ends or a read fails (error then holds
// errno); readAt reads at most size - done bytes to data + done.
template <typename ReadAt> std::size_t ReadWhole(std::size_t size, int& error, ReadAt readAt) {
    // got counts the bytes in; EINTR retries the same call, any other failure keeps its errno and
    // stops, and a zero read is the end. For size 10, reads of 6 and then 4 give 10; reads of 6
    // and then 0 give 6.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = readAt(got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool IsRegular(int descriptor) {
    struct stat info {};
    return ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(CopyOf copy) {
    // F_DUPFD_CLOEXEC gives a new descriptor on the same open file, so the owner closing its own
    // leaves this one working; a descriptor that is not open fails here with its errno.
    m_fd = ::fcntl(copy.descriptor, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // O_ACCMODE picks out the access mode; only write-only is refused, so read-only and read-write
    // descriptors are both held.
    if (!IsRegular(m_fd) || (::fcntl(m_fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        Close();
        m_error = EINVAL;
    }
}

ReadOnlyFile::ReadOnlyFile(const Regular& regular) : ReadOnlyFile(regular.path) {
    // The path constructor has already refused folders; anything else that is not a regular file,
    // such as a pipe or a device, is closed here as EINVAL.
    if (IsOpen() && !IsRegular(m_fd)) {
        Close();
        m_error = EINVAL;
    }
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

std::size_t ReadOnlyFile::Read(std::uint8_t* data, std::size_t size) {
    return ReadWhole(size, m_error, [&](std::size_t done) { return ::read(m_fd, data + done, size - done); });
}

std::size_t ReadOnlyFile::ReadSome(std::uint8_t* data, std::size_t size) {
    for (;;) {
        // A failure returns 0 just as the end does, so a caller tells them apart only through
        // Error().
        const ssize_t n = ::read(m_fd, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            m_error = errno;
            return 0;
        }
    }
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) {
    return ReadWhole(size, m_error, [&](std::size_t done) {
        // pread takes its offset on each call and leaves the shared file position alone; offset +
        // done moves on past what is already in.
        return ::pread(m_fd, data + done, size - done, static_cast<off_t>(offset + done));
    });
}

std::int64_t ReadOnlyFile::Size() {
    struct stat info {};
    // fstat asks the open descriptor, so the size is that of the file being read even if its name
    // now points elsewhere.
    if (::fstat(m_fd, &info) != 0) {
        m_error = errno;
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

void ReadOnlyFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Setting -1 makes IsOpen false and turns a second Close, from the destructor after a refusing
    // constructor, into nothing.
    m_fd = -1;
}
