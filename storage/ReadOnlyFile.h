// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// A file read by the signal files' loaders; ReadOnlyFilePosix.cpp holds its system calls, and
// another platform replaces that file.

// A file opened for reading with the system's errno kept for the error text.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path);
    // A copy of a descriptor the program has open for reading, held so that it stays valid when
    // its owner closes it: what was opened is what is read, whatever later happens to its name.
    // Not open (Error() EBADF, or EINVAL for a descriptor that is not a regular file open for
    // reading) when it cannot be held.
    struct CopyOf {
        int descriptor;
    };
    explicit ReadOnlyFile(CopyOf copy);
    // Opens path only when it is a regular file; not open with Error() EINVAL otherwise.
    struct Regular {
        QString path;
    };
    explicit ReadOnlyFile(const Regular& regular);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Error() const { return m_error; }

    // Reads until size bytes are in, the file ends or a read fails (Error() then says why).
    std::size_t Read(std::uint8_t* data, std::size_t size);
    // One read of at most size bytes: what the file has now, 0 at its end.
    std::size_t ReadSome(std::uint8_t* data, std::size_t size);
    // Reads from offset on until size bytes are in, the file ends or a read fails, without
    // moving the file position: a file that shrinks under the reader gives fewer bytes.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size);
    // The file's size now; -1 when it cannot be told (Error() then says why).
    std::int64_t Size();

private:
    void Close();

    int m_fd = -1;
    int m_error = 0;
};
