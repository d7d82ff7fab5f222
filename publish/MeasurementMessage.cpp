// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/MeasurementMessage.h"

#include "panel/MeasurementRow.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>
#include <string_view>

namespace {

// A label as the row writes it: empty where the record's code has none.
QJsonValue Label(std::optional<std::string_view> label) {
    return QString::fromUtf8(label ? label->data() : "", label ? static_cast<qsizetype>(label->size()) : 0);
}

// A number, or null where the row leaves its field empty.
QJsonValue Number(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QByteArray MeasurementMessage(std::int64_t msSinceEpoch, int address, const QString& name, const ChannelRecord& record) {
    return MeasurementMessage(msSinceEpoch, address, name, record, MeasureSignalValues(record));
}

QByteArray MeasurementMessage(std::int64_t msSinceEpoch, int address, const QString& name, const ChannelRecord& record,
                              const MeasureValues& values) {
    QJsonObject message;
    message.insert(QStringLiteral("time_utc"), QString::fromStdString(UtcTimeText(msSinceEpoch)));
    message.insert(QStringLiteral("address"), address);
    message.insert(QStringLiteral("name"), name);
    message.insert(QStringLiteral("time_base"), Label(TimeBaseLabelOf(record.TimeBase())));
    message.insert(QStringLiteral("input_range"), Label(InputRangeLabelOf(record.InputRange())));
    message.insert(QStringLiteral("T_s"), Number(values.period));
    message.insert(QStringLiteral("f_Hz"), Number(values.frequency));
    message.insert(QStringLiteral("Uavg_V"), Number(values.average));
    message.insert(QStringLiteral("Urms_V"), Number(values.rms));
    message.insert(QStringLiteral("Upp_V"), Number(values.peakToPeak));
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray GapMessage(std::int64_t msSinceEpoch) {
    QJsonObject message;
    message.insert(QStringLiteral("time_utc"), QString::fromStdString(UtcTimeText(msSinceEpoch)));
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}
