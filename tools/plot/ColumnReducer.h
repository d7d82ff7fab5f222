// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One line of a trend picture, reduced as it is read: the values fall into at most `capacity`
// equal stretches of time (buckets) that keep only their smallest and largest value, so a
// month of rows takes the memory of a few thousand buckets and every spike survives. When the
// times no longer fit, the buckets pair up and each stretch doubles.
class ColumnReducer {
public:
    struct Bucket {
        double min = 0;
        double max = 0;
        bool filled = false;
        bool breakBefore = false; // the line does not join this bucket to the filled one before it
    };

    explicit ColumnReducer(std::size_t capacity = 8192);

    // A value at timeMs (milliseconds since 1970-01-01 UTC); times may come in any order.
    void Add(std::int64_t timeMs, double value);
    // The line stops here: the next value added starts a new piece.
    void Break() { m_pendingBreak = true; }

    bool Empty() const { return m_buckets.empty(); }
    std::int64_t BucketWidthMs() const { return m_width; }
    // The start of bucket k of Buckets(), in milliseconds since 1970.
    std::int64_t BucketStartMs(std::size_t k) const { return m_origin + (m_first + static_cast<std::int64_t>(k)) * m_width; }
    const std::vector<Bucket>& Buckets() const { return m_buckets; }
    double Min() const { return m_min; }
    double Max() const { return m_max; }

private:
    std::int64_t IndexOf(std::int64_t timeMs) const;
    // Doubles the stretch of every bucket, merging pairs.
    void Coarsen();

    std::size_t m_capacity;
    std::int64_t m_origin = 0; // bucket 0 starts here
    std::int64_t m_width = 1;
    std::int64_t m_first = 0; // the bucket index of m_buckets[0]
    std::vector<Bucket> m_buckets;
    std::int64_t m_lastIndex = 0; // the bucket of the last value added
    bool m_pendingBreak = false;
    double m_min = 0;
    double m_max = 0;
};
