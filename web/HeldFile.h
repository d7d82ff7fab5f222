// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// A file held open for reading and read by position: what was opened is what is read, whatever
// later happens to its name (moved away, replaced by a link), and readers at different positions
// do not disturb each other. The system calls are in HeldFilePosix.cpp.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Opens path for reading; false with error set when it cannot.
    bool Open(const QString& path, QString& error);
    // Holds a duplicate of a descriptor the program has open for reading (its writer's, opened
    // for reading and appending), so that it stays valid when the writer closes its own; false
    // with error set when it cannot.
    bool Adopt(int descriptor, QString& error);

    bool IsOpen() const { return m_descriptor >= 0; }
    // The size now; -1 on an error.
    qint64 Size() const;
    // Up to size bytes from offset into data: how many, 0 at the end, -1 on an error.
    qint64 ReadAt(qint64 offset, char* data, qint64 size) const;

private:
    int m_descriptor = -1;
};
