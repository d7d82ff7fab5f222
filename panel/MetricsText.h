// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The bench's counters and last measurements in the Prometheus text exposition format, version
// 0.0.4: each family opens with its # HELP and # TYPE lines, and its samples follow it. A sample
// always belongs to the family opened last, so none can stand without its HELP and TYPE.
class MetricsText {
public:
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    enum class Type { Counter, Gauge };
    // Label names and their values, in the order written; values are escaped here.
    using Labels = std::vector<std::pair<std::string_view, QString>>;

    // name and help are the program's own constants: [a-z_] names, help without line breaks.
    void Family(std::string_view name, Type type, std::string_view help);
    // A sample of the family opened last. A value that is absent or not finite gives no sample,
    // as a measurement the window shows as "?" and the CSV leaves empty.
    void Sample(const Labels& labels, const std::optional<double>& value);
    void Sample(const Labels& labels, std::int64_t value);

    const QByteArray& Bytes() const { return m_text; }

    // A label value as the format wants it: backslash, double quote and line feed escaped.
    static QByteArray LabelValue(const QString& value);

private:
    void Line(const Labels& labels, const QByteArray& value);

    QByteArray m_text;
    QByteArray m_family;
};
