// SPDX-License-Identifier: GPL-3.0-or-later
// Loading any file as a single signal file and as an all-signals file: what was read lands in
// the right place, nothing else changes, and a loaded set saves and loads back unchanged.

#include "core/ChannelRecord.h"
#include "fuzz/FuzzInput.h"
#include "storage/SignalFile.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Fill byte for everything a load should leave alone. The checks below require that the unread
// parts still hold it.
constexpr std::uint8_t kOldByte = 0x5A;

// A file of this process's own in the temporary folder, removed at exit.
const std::string& ScratchPath(const char* kind) {
    // The statics are built on the first call only. The process id in the name keeps fuzzing
    // processes that run at the same time from sharing a file.
    static const std::string base =
        (std::filesystem::temp_directory_path() / ("zorvel-fuzz-" + std::to_string(::getpid()))).string();
    static std::string single = base + "-single.sig";
    static std::string all = base + "-all.sig";
    // The immediately called lambda registers the exit cleanup once. It can use single and all
    // without a capture because they are static locals.
    static const bool registered = [] {
        std::atexit([] {
            std::remove(single.c_str());
            std::remove(all.c_str());
        });
        return true;
    }();
    static_cast<void>(registered);
    // Any kind other than "single" gives the all-signals path.
    return std::strcmp(kind, "single") == 0 ? single : all;
}

// True only when every byte was written and the close succeeded. fclose runs even after a short
// write, so the handle is never left open.
bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void FillOld(ChannelSlots& records, SignalNameList& names) {
    for (auto& slot : records)
        slot.bytes.fill(kOldByte);
    for (auto& name : names)
        name = QStringLiteral("old");
}

bool IsOld(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == kOldByte; });
}

// A single file fills at most kSingleFileSize bytes of the record, and the rest must stay old. For
// example, a 10-byte input must match in bytes 0..9, keep kOldByte from byte 10 on, and fail with
// ReadBeyondEnd.
void CheckSingle(const std::string& path, const std::uint8_t* data, std::size_t size) {
    ChannelRecord record;
    record.bytes.fill(kOldByte);
    const FileResult result = LoadSignalFile(QString::fromStdString(path), record);
    const std::size_t read = std::min(size, kSingleFileSize);
    FUZZ_CHECK(std::memcmp(record.bytes.data(), data, read) == 0);
    FUZZ_CHECK(IsOld(record.bytes.data() + read, kRecordSize - read));
    if (size >= kSingleFileSize)
        FUZZ_CHECK(result.Ok());
    else
        FUZZ_CHECK(result.error == QLatin1String(FileErrorText::ReadBeyondEnd));
}

// The all-signals file holds kAddressCount records back to back, with slot s at offset s ×
// kRecordSize. For an input of kRecordSize + 3 bytes, slot 0 is full, slot 1 gets 3 bytes, and
// every later slot gets none.
void CheckAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
    ChannelSlots records;
    SignalNameList names;
    FillOld(records, names);
    const AllSignalsLoad load = LoadAllSignalsFile(QString::fromStdString(path), records, names);
    FUZZ_CHECK(load.Opened());
    FUZZ_CHECK(load.complete == (size >= kAllRecordsSize));
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(kAddressCount); ++slot) {
        const std::size_t start = slot * kRecordSize;
        const std::size_t read = size > start ? std::min(size - start, kRecordSize) : 0;
        FUZZ_CHECK(std::memcmp(records[slot].bytes.data(), data + start, read) == 0);
        FUZZ_CHECK(IsOld(records[slot].bytes.data() + read, kRecordSize - read));
    }
    // The reference slot and its name are never loaded from this file, whatever its length.
    FUZZ_CHECK(IsOld(records[kReferenceSlot].bytes.data(), kRecordSize));
    FUZZ_CHECK(names[kReferenceSlot] == QLatin1String("old"));
    // Names are taken only from a complete file. A short file leaves every name as it was.
    if (!load.complete) {
        for (int i = 0; i < kAddressCount; ++i)
            FUZZ_CHECK(names[static_cast<std::size_t>(i)] == QLatin1String("old"));
        return;
    }
    // No loaded name may hold the separator, since the separator is what divides the names in the
    // saved file.
    for (int i = 0; i < kAddressCount; ++i)
        FUZZ_CHECK(!names[static_cast<std::size_t>(i)].contains(QLatin1Char(kNameSeparator)));

    // What was loaded saves and loads back unchanged.
    const QByteArray saved = AllSignalsFileBytes(records, names);
    // At least all records plus one byte for each address.
    FUZZ_CHECK(static_cast<std::size_t>(saved.size()) >= kAllRecordsSize + kAddressCount);
    // The saved bytes overwrite the same scratch file, so the reload below reads exactly what was
    // saved.
    FUZZ_CHECK(WriteFile(path, reinterpret_cast<const std::uint8_t*>(saved.constData()),
                         static_cast<std::size_t>(saved.size())));
    ChannelSlots again;
    SignalNameList againNames;
    FillOld(again, againNames);
    const AllSignalsLoad reload = LoadAllSignalsFile(QString::fromStdString(path), again, againNames);
    FUZZ_CHECK(reload.Opened() && reload.complete);
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(kAddressCount); ++slot)
        FUZZ_CHECK(again[slot].bytes == records[slot].bytes);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kAddressCount); ++i)
        FUZZ_CHECK(againNames[i] == names[i]);
}

} // namespace

// Both checks get the same input, each through its own scratch file, which is rewritten on every
// call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& single = ScratchPath("single");
    const std::string& all = ScratchPath("all");
    FUZZ_CHECK(WriteFile(single, data, size));
    CheckSingle(single, data, size);
    FUZZ_CHECK(WriteFile(all, data, size));
    CheckAll(all, data, size);
    return 0;
}
