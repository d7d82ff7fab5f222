// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/MetricsText.h"

#include "panel/MeasurementRow.h"

#include <string>

namespace {

QByteArray Latin(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// HELP texts escape backslash and line feed only.
QByteArray HelpText(std::string_view help) {
    QByteArray text = Latin(help);
    text.replace('\\', "\\\\");
    text.replace('\n', "\\n");
    return text;
}

} // namespace

void MetricsText::Family(std::string_view name, Type type, std::string_view help) {
    m_family = Latin(name);
    m_text += "# HELP " + m_family + ' ' + HelpText(help) + '\n';
    m_text += "# TYPE " + m_family + (type == Type::Counter ? " counter\n" : " gauge\n");
}

void MetricsText::Sample(const Labels& labels, const std::optional<double>& value) {
    // The CSV's own text of the double: %.17g, which reads back as the same number.
    const std::string text = CsvNumber(value);
    if (!text.empty())
        Line(labels, QByteArray::fromStdString(text));
}

void MetricsText::Sample(const Labels& labels, std::int64_t value) {
    Line(labels, QByteArray::number(static_cast<qint64>(value)));
}

void MetricsText::Line(const Labels& labels, const QByteArray& value) {
    if (m_family.isEmpty())
        return; // no family opened: a sample without HELP and TYPE is never written
    m_text += m_family;
    if (!labels.empty()) {
        m_text += '{';
        bool first = true;
        for (const auto& [name, labelValue] : labels) {
            if (!first)
                m_text += ',';
            first = false;
            m_text += Latin(name) + "=\"" + LabelValue(labelValue) + '"';
        }
        m_text += '}';
    }
    m_text += ' ' + value + '\n';
}

QByteArray MetricsText::LabelValue(const QString& value) {
    QByteArray text = value.toUtf8();
    text.replace('\\', "\\\\");
    text.replace('"', "\\\"");
    text.replace('\n', "\\n");
    return text;
}
