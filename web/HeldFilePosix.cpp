// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/HeldFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Text of the current errno, so it must be called before any other call can change errno.
QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Only a regular file has a size to read up to; a folder, a pipe or a terminal has none.
bool IsRegular(int descriptor) {
    // A failing fstat also counts as not regular.
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

HeldFile::~HeldFile() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// The new descriptor replaces the held one only once it is open and regular; on any failure the
// file held before stays held.
bool HeldFile::Open(const QString& path, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    int descriptor = -1;
    // Retried when a signal interrupts the open; O_CLOEXEC keeps the descriptor from passing to
    // programs this one starts.
    do
        descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(path, SystemError());
        return false;
    }
    if (!IsRegular(descriptor)) {
        ::close(descriptor);
        error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor;
    return true;
}

bool HeldFile::Adopt(int descriptor, QString& error) {
    // A close-on-exec copy at the lowest free number; the caller's descriptor stays the caller's
    // to close.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error = QStringLiteral("cannot duplicate descriptor %1: %2").arg(descriptor).arg(SystemError());
        return false;
    }
    // pread cannot read a descriptor opened only for writing, so that one is refused; read-only
    // and read-write both pass.
    if (!IsRegular(copy) || (::fcntl(copy, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        ::close(copy);
        error = QStringLiteral("descriptor %1 is not a regular file open for reading").arg(descriptor);
        return false;
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = copy;
    return true;
}

// fstat gives the size at this moment, so a file still being written can report more on the next
// call.
qint64 HeldFile::Size() const {
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0)
        return -1;
    return static_cast<qint64>(status.st_size);
}

qint64 HeldFile::ReadAt(qint64 offset, char* data, qint64 size) const {
    if (m_descriptor < 0)
        return -1;
    ssize_t read = -1;
    // pread takes the offset itself and leaves the descriptor's shared position alone; it is
    // retried on EINTR, and any other failure returns -1.
    do
        read = ::pread(m_descriptor, data, static_cast<size_t>(size), static_cast<off_t>(offset));
    while (read < 0 && errno == EINTR);
    return static_cast<qint64>(read);
}
