// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

// Reads a fuzzer's input from the front; past the end every read gives zeros and empty spans.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data, size) {}

    bool Empty() const { return m_position >= m_data.size(); }
    std::size_t Left() const { return m_data.size() - m_position; }

    std::uint8_t Byte() { return Empty() ? 0 : m_data[m_position++]; }

    // Up to count bytes, fewer at the end.
    std::span<const std::uint8_t> Take(std::size_t count) {
        const std::size_t length = count < Left() ? count : Left();
        const auto piece = m_data.subspan(m_position, length);
        m_position += length;
        return piece;
    }

    std::span<const std::uint8_t> Rest() { return Take(Left()); }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_position = 0;
};

// Stops the run when a promise of the code under test is broken; the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
