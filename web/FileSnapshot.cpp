// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/FileSnapshot.h"

#include "web/HeldFile.h"

#include <algorithm>

FileSnapshot::FileSnapshot(std::shared_ptr<const HeldFile> file, qint64 size, QObject* parent)
    : QIODevice(parent), m_file(std::move(file)), m_size(size) {}

qint64 FileSnapshot::readData(char* data, qint64 maxSize) {
    const qint64 wanted = std::min(maxSize, m_size - pos());
    if (wanted <= 0)
        return 0;
    const qint64 read = m_file->ReadAt(pos(), data, wanted);
    if (read < 0)
        setErrorString(QStringLiteral("cannot read the log"));
    // A log cut shorter meanwhile ends the download early rather than making it wait forever.
    return read == 0 ? -1 : read;
}
