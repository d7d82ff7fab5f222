// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/SignalFile.h"

#include <QString>

#include <vector>

// Files written under temporary names beside their targets and renamed into place together once
// every one is whole, so that a failure part way leaves no half-written file and the targets
// as they were. Whatever was not committed is removed when the set ends.
class PendingFiles {
public:
    PendingFiles() = default;
    ~PendingFiles();
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    // Creates an empty temporary file beside target and gives its name in temporary.
    FileResult Add(const QString& target, QString& temporary);
    // Renames every temporary file onto its target (a rename replaces the target in one step).
    FileResult Commit();

private:
    struct Entry {
        QString target;
        QString temporary;
    };
    std::vector<Entry> m_entries;
};
