// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIODevice>

#include <memory>

class ReadOnlyFile;

// The first `size` bytes of a held file as a random-access device, the size fixed when made: a
// download of a log that is still being written ends where the log ended when it was asked for.
class FileSnapshot final : public QIODevice {
public:
    FileSnapshot(std::shared_ptr<ReadOnlyFile> file, qint64 size, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<ReadOnlyFile> m_file;
    qint64 m_size;
};
