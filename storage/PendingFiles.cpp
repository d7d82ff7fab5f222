// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/PendingFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

PendingFiles::~PendingFiles() {
    for (const Entry& entry : m_entries)
        QFile::remove(entry.temporary);
}

FileResult PendingFiles::Add(const QString& target, QString& temporary) {
    if (QFileInfo(target).isDir())
        return {QStringLiteral("%1: is a folder").arg(target)};
    // The same folder as the target, so that the rename never crosses file systems.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX.part"));
    file.setAutoRemove(false);
    if (!file.open())
        return {QStringLiteral("%1: cannot be written: %2").arg(target, file.errorString())};
    temporary = file.fileName();
    m_entries.push_back({target, temporary});
    return {};
}

FileResult PendingFiles::Commit() {
    for (std::size_t n = 0; n < m_entries.size(); ++n) {
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(m_entries[n].temporary).toStdString(),
                                QFile::encodeName(m_entries[n].target).toStdString(), error);
        if (error) {
            const QString text = QStringLiteral("%1: cannot be written: %2")
                                     .arg(m_entries[n].target, QString::fromStdString(error.message()));
            // Those already renamed are whole; the rest are removed with the set.
            m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(n));
            return {text};
        }
    }
    m_entries.clear();
    return {};
}
