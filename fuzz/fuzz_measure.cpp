// SPDX-License-Identifier: GPL-3.0-or-later
// The measurements of any record (settings and samples from the input) and the formatting of
// any double: each text is "?" or a plain number with its prefix and unit, and short where the
// value is not huge.

#include "core/ChannelRecord.h"
#include "fuzz/FuzzInput.h"
#include "measure/FormatValue.h"
#include "measure/MeasureSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kLongestText = 16;

// A number with at least one digit before an optional ".", an optional SI prefix and the unit;
// at most kLongestText characters unless the value is huge (the "M" row has no upper end).
void CheckText(const std::string& text, std::string_view unit, bool bounded) {
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(!bounded || text.size() <= kLongestText);
    if (text == "?")
        return;
    FUZZ_CHECK(text.size() > unit.size() && text.compare(text.size() - unit.size(), unit.size(), unit) == 0);
    std::string_view number(text.data(), text.size() - unit.size());
    if (!number.empty() && std::string_view("Mkmu").find(number.back()) != std::string_view::npos)
        number.remove_suffix(1);
    if (!number.empty() && number.front() == '-')
        number.remove_prefix(1);
    FUZZ_CHECK(!number.empty() && number.front() >= '0' && number.front() <= '9');
    FUZZ_CHECK(number.back() >= '0' && number.back() <= '9');
    FUZZ_CHECK(std::count(number.begin(), number.end(), '.') <= 1);
    FUZZ_CHECK(std::all_of(number.begin(), number.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);

    // The first eight bytes are a double to format, the rest the record.
    double value = 0.0;
    const auto valueBytes = input.Take(sizeof value);
    std::memcpy(&value, valueBytes.data(), valueBytes.size());
    static constexpr std::array<std::string_view, 3> kUnits = {"s", "Hz", "V"};
    for (const std::string_view unit : kUnits)
        CheckText(FormatValue(value, unit), unit, std::fabs(value) < 1e9);

    ChannelRecord record;
    const auto recordBytes = input.Take(kRecordSize);
    std::copy(recordBytes.begin(), recordBytes.end(), record.bytes.begin());
    const ChannelRecord copy = record;

    const MeasureTexts texts = MeasureSignal(record);
    static constexpr std::array<std::string_view, 5> kTextUnits = {"s", "Hz", "V", "V", "V"};
    for (std::size_t i = 0; i < texts.size(); ++i)
        CheckText(texts[i], kTextUnits[i], true);
    FUZZ_CHECK(record.bytes == copy.bytes);

    for (const int p : {-6, -1, 0, 4, 5, 6, 255, 506, 507, 511, 512, 600})
        static_cast<void>(MovingAverage(record, p));
    const auto volts = VoltsPerCount(record, static_cast<double>(record.bytes[kHeaderSize]) - 128.0);
    FUZZ_CHECK(!volts || std::isfinite(*volts));
    return 0;
}
