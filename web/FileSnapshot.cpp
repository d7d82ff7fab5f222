// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/FileSnapshot.h"

#include "storage/ReadOnlyFile.h"

#include <algorithm>

FileSnapshot::FileSnapshot(std::shared_ptr<ReadOnlyFile> file, qint64 size, QObject* parent)
    : QIODevice(parent), m_file(std::move(file)), m_size(size) {}

// Reads from where the device stands, capped at the size fixed when it was made, so bytes appended
// to the log later are never served; QIODevice moves pos() on by whatever is returned.
qint64 FileSnapshot::readData(char* data, qint64 maxSize) {
    // With m_size 1000, pos() 900 and maxSize 4096, wanted is 100; at or past the fixed end it is
    // zero or less, and 0 reports the end.
    const qint64 wanted = std::min(maxSize, m_size - pos());
    if (wanted <= 0)
        return 0;
    const auto read = static_cast<qint64>(m_file->ReadAt(static_cast<std::uint64_t>(pos()),
                                                          reinterpret_cast<std::uint8_t*>(data),
                                                          static_cast<std::size_t>(wanted)));
    if (read == 0 && m_file->Error() != 0)
        setErrorString(QStringLiteral("cannot read the log"));
    // A log cut shorter meanwhile ends the download early rather than making it wait forever.
    return read == 0 ? -1 : read;
}
