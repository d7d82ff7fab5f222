// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/PendingFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

PendingFiles::~PendingFiles() {
    for (const Entry& entry : m_entries)
        QFile::remove(entry.temporary);
}

FileResult PendingFiles::Add(const QString& target, QString& temporary) {
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir())
        return {QStringLiteral("%1: is a folder").arg(target)};
    // The same folder as the target, so that the rename never crosses file systems. A new file
    // of its own (NewOnly) gets the permissions the umask gives, as the target itself would.
    QFile file;
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        file.setFileName(QStringLiteral("%1.%2.part").arg(target).arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0')));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(file.fileName()))
            break; // not a name taken by chance: the folder cannot be written
    }
    if (!file.isOpen())
        return {QStringLiteral("%1: cannot be written: %2").arg(target, file.errorString())};
    // A replaced file keeps its permissions.
    if (targetInfo.exists())
        file.setPermissions(targetInfo.permissions());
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
