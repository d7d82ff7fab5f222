// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/MeasurementMessage.h"

#include "core/JsonNumber.h"
#include "core/UtcTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// A label as the row writes it: empty where the record's code has none.
QJsonValue Label(std::optional<std::string_view> label) {
    return QString::fromUtf8(label ? label->data() : "", label ? static_cast<qsizetype>(label->size()) : 0);
}

// A JSON object with its members in the given order (the CSV's), each value written by Qt's
// JSON writer.
QByteArray Object(std::initializer_list<std::pair<const char*, QJsonValue>> members) {
    QByteArray text = "{";
    for (const auto& [key, value] : members) {
        if (text.size() > 1)
            text += ',';
        const QByteArray pair =
            QJsonDocument(QJsonArray{QString::fromLatin1(key), value}).toJson(QJsonDocument::Compact);
        // "[key,value]" becomes "key:value"; the key holds no comma.
        const qsizetype comma = pair.indexOf(',');
        text += pair.mid(1, comma - 1) + ':' + pair.mid(comma + 1, pair.size() - comma - 2);
    }
    return text + '}';
}

} // namespace

QByteArray MeasurementMessage(std::int64_t msSinceEpoch, int address, const QString& name,
                              const ChannelRecord& record) {
    return MeasurementMessage(msSinceEpoch, address, name, record, MeasureSignalValues(record));
}

QByteArray MeasurementMessage(std::int64_t msSinceEpoch, int address, const QString& name,
                              const ChannelRecord& record, const MeasureValues& values) {
    return Object({{"time_utc", QString::fromStdString(UtcTimeText(msSinceEpoch))},
                   {"address", address},
                   {"name", name},
                   {"time_base", Label(TimeBaseLabelOf(record.TimeBase()))},
                   {"input_range", Label(InputRangeLabelOf(record.InputRange()))},
                   {"T_s", JsonNumber(values.period)},
                   {"f_Hz", JsonNumber(values.frequency)},
                   {"Uavg_V", JsonNumber(values.average)},
                   {"Urms_V", JsonNumber(values.rms)},
                   {"Upp_V", JsonNumber(values.peakToPeak)}});
}

QByteArray GapMessage(std::int64_t msSinceEpoch) {
    return Object({{"time_utc", QString::fromStdString(UtcTimeText(msSinceEpoch))}});
}
