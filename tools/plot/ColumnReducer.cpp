// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/plot/ColumnReducer.h"

#include <algorithm>

namespace {
// Rounds toward minus infinity, unlike plain division: FloorDiv(-3, 2) is -1 - 1 = -2, so with
// width 2 a time one millisecond before the origin falls into bucket -1 rather than sharing bucket
// 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// An empty source changes nothing; an empty target takes the source whole, breakBefore included;
// otherwise only min and max widen and the target keeps its own breakBefore.
void Merge(ColumnReducer::Bucket& into, const ColumnReducer::Bucket& from) {
    if (!from.filled)
        return;
    if (!into.filled) {
        into = from;
        return;
    }
    into.min = std::min(into.min, from.min);
    into.max = std::max(into.max, from.max);
}
} // namespace

// At least two buckets, so the coarsening loop in Add can end: halving never brings indices -1 and
// 0 together, but two buckets hold them.
ColumnReducer::ColumnReducer(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 2)) {}

std::int64_t ColumnReducer::IndexOf(std::int64_t timeMs) const { return FloorDiv(timeMs - m_origin, m_width); }

void ColumnReducer::Add(std::int64_t timeMs, double value) {
    if (m_buckets.empty()) {
        m_origin = timeMs;
        m_first = 0;
        m_buckets.resize(1);
        m_min = m_max = value;
    }
    std::int64_t index = IndexOf(timeMs);
    const auto capacity = static_cast<std::int64_t>(m_capacity);
    // Coarsens until the lowest and highest index, the new one included, span fewer than capacity
    // buckets, recomputing the index after each doubling; with capacity 4, buckets 0..3 and new
    // index 4, one pass gives buckets 0..1 of width 2 and index 2.
    for (;;) {
        const std::int64_t last = m_first + static_cast<std::int64_t>(m_buckets.size()) - 1;
        if (std::max(last, index) - std::min(m_first, index) < capacity)
            break;
        Coarsen();
        index = IndexOf(timeMs);
    }
    if (index < m_first) {
        m_buckets.insert(m_buckets.begin(), static_cast<std::size_t>(m_first - index), Bucket{});
        m_first = index;
    } else if (index - m_first >= static_cast<std::int64_t>(m_buckets.size())) {
        m_buckets.resize(static_cast<std::size_t>(index - m_first + 1));
    }
    Bucket& bucket = m_buckets[static_cast<std::size_t>(index - m_first)];
    // A break inside one bucket is narrower than the bucket and cannot be seen.
    const bool breakHere = m_pendingBreak && index != m_lastIndex && !bucket.filled;
    m_pendingBreak = false;
    m_lastIndex = index;
    Merge(bucket, Bucket{value, value, true, breakHere});
    m_min = std::min(m_min, value);
    m_max = std::max(m_max, value);
}

// Each index i moves to FloorDiv(i, 2) while the origin stays, so BucketStartMs still holds:
// indices -3..0 become -2..0, with -2 and -1 merged into -1.
void ColumnReducer::Coarsen() {
    const std::int64_t first = FloorDiv(m_first, 2);
    const std::int64_t last = FloorDiv(m_first + static_cast<std::int64_t>(m_buckets.size()) - 1, 2);
    std::vector<Bucket> merged(static_cast<std::size_t>(last - first + 1));
    for (std::size_t k = 0; k < m_buckets.size(); ++k)
        Merge(merged[static_cast<std::size_t>(FloorDiv(m_first + static_cast<std::int64_t>(k), 2) - first)], m_buckets[k]);
    m_buckets = std::move(merged);
    m_first = first;
    m_width *= 2;
    m_lastIndex = FloorDiv(m_lastIndex, 2);
}
