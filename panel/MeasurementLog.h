// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PanelState.h"
#include "measure/MeasureSignal.h"
#include "storage/AppendOnlyFile.h"
#include "storage/FrameCapture.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// What the panel and the logger do with every frame taken: a row in the measurement CSV and,
// when asked for, a record in the frame capture file. Rows and records are appended whole; the
// first write that fails is reported once through the failure callback, and nothing more is
// written after it.
class MeasurementLog {
public:
    using Clock = std::function<std::int64_t()>; // milliseconds since 1970-01-01 UTC
    using FailureReport = std::function<void(const QString& text)>;

    explicit MeasurementLog(Clock clock = {});

    // Opens the CSV for appending; "-" is standard output. A new or empty file gets the header.
    // An existing file must start with the header; a last line cut short by a crash is dropped
    // and note says so.
    FileResult OpenCsv(const QString& path, QString& note);
    FileResult OpenFrames(const QString& path);
    void SetFailureReport(FailureReport report) { m_report = std::move(report); }
    // Told once when a pipe's reader falls so far behind that rows are lost; logging goes on.
    void SetNotice(FailureReport notice) { m_notice = std::move(notice); }
    // The descriptor of the open CSV, -1 without one.
    int CsvDescriptor() const;
    // Rows a pipe's reader was too slow for.
    std::int64_t LostRows() const;

    // The frame just stored in slot address of state: its row and its record.
    void FrameStored(const PanelState& state, int address);
    // The same, stamped with timeUtcMs, so every view of the frame carries the same time.
    void FrameStored(const PanelState& state, int address, std::int64_t timeUtcMs);
    // The port was lost (at timeUtcMs, else now): a gap row.
    void PortLost();
    void PortLost(std::int64_t timeUtcMs);

    bool Failed() const { return m_failed; }
    int Frames(int address) const { return m_frames.at(static_cast<std::size_t>(address)); }
    std::int64_t RowsWritten() const { return m_rows; }
    int Gaps() const { return m_gaps; }
    std::optional<double> LastFrequency(int address) const { return m_lastFrequency.at(static_cast<std::size_t>(address)); }

private:
    void Write(AppendOnlyFile& file, const char* data, std::size_t size);

    Clock m_clock;
    FailureReport m_report;
    std::unique_ptr<AppendOnlyFile> m_csv;
    std::unique_ptr<CaptureWriter> m_capture;
    std::array<int, kAddressCount> m_frames{};
    std::array<std::optional<double>, kAddressCount> m_lastFrequency{};
    std::int64_t m_rows = 0;
    int m_gaps = 0;
    bool m_failed = false;
    FailureReport m_notice;
};

// Milliseconds since 1970-01-01 UTC on the system clock.
std::int64_t SystemClockMs();
