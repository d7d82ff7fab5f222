// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "tools/plot/ColumnReducer.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The five quantities of a measurement row, in the order of its columns.
enum class TrendQuantity { Period, Frequency, Average, Rms, PeakToPeak };
inline constexpr std::size_t kTrendQuantityCount = 5;
// The column names of the measurement CSV: T_s, f_Hz, Uavg_V, Urms_V, Upp_V.
std::string_view QuantityColumn(TrendQuantity quantity);
// The symbol and the unit of a quantity: "f" and "Hz".
std::string_view QuantitySymbol(TrendQuantity quantity);
std::string_view QuantityUnit(TrendQuantity quantity);
std::optional<TrendQuantity> QuantityFromColumn(std::string_view column);

// What a trend picture may show, and of which rows.
struct TrendFilter {
    std::array<bool, kAddressCount> addresses{true, true, true, true};
    std::optional<std::int64_t> fromMs; // rows before it are left out
    std::optional<std::int64_t> toMs;   // rows after it are left out
};

// The measurements of one or more files, reduced per scope and quantity as they are read, with
// everything that could not be used said in a line each.
class TrendData {
public:
    explicit TrendData(TrendFilter filter = {}, std::size_t buckets = 8192);

    // Reads a measurement CSV or a frame capture file (told by its first bytes). Returns false
    // when the file cannot be used at all: unreadable, empty, another header, not a capture file
    // of this version (the reason is in Problems()).
    bool ReadFile(const QString& path);

    const ColumnReducer& Series(int address, TrendQuantity quantity) const;
    // The signal name last seen for the address; empty when none.
    const QString& Name(int address) const { return m_names.at(static_cast<std::size_t>(address)); }
    // Rows and frames used.
    std::int64_t Points() const { return m_points; }
    // Each line names a file and the line, record or stretch it is about.
    const QStringList& Problems() const { return m_problems; }
    // A file could not be read at all, or rows or records of a file were skipped.
    bool Skipped() const { return m_skipped; }

    // The moments the values are taken at, and where lines break: a gap row breaks every scope,
    // a pause of more than ten of a scope's usual intervals breaks that scope.
    void AddValues(std::int64_t timeMs, int address, const std::array<std::optional<double>, kTrendQuantityCount>& values);
    void AddGap(std::int64_t timeMs);
    void SetName(int address, const QString& name) { m_names.at(static_cast<std::size_t>(address)) = name; }
    void Problem(const QString& text, bool skipped);
    bool Wanted(std::int64_t timeMs, int address) const;

private:
    bool ReadCsv(const QString& path);
    bool ReadCapture(const QString& path);

    struct Cadence {
        std::optional<std::int64_t> lastMs;
        double intervalMs = 0; // the usual interval between two of the scope's rows, 0 before known
    };

    TrendFilter m_filter;
    std::array<std::array<ColumnReducer, kTrendQuantityCount>, kAddressCount> m_series;
    std::array<QString, kAddressCount> m_names;
    std::array<Cadence, kAddressCount> m_cadence;
    std::int64_t m_points = 0;
    QStringList m_problems;
    bool m_skipped = false;
};
