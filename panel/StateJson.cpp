// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/StateJson.h"

#include "core/JsonNumber.h"
#include "core/Protocol.h"
#include "measure/MeasureSignal.h"
#include "panel/TriggerMenu.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>
#include <string_view>

namespace {

QString Label(std::optional<std::string_view> label) {
    // An absent label becomes an empty QString. The explicit size means the view need not be
    // null-terminated.
    return label ? QString::fromLatin1(label->data(), static_cast<qsizetype>(label->size())) : QString();
}

} // namespace

QString TriggerCaption(const ChannelRecord& record) {
    if (record.SyncMode() == SyncMode::Off)
        return QString::fromLatin1(kTriggerMenu[0].caption);
    const int code = record.TriggerModeCode();
    // This is a linear search by tag. The first entry whose tag equals the code gives the caption,
    // and if none matches the caption is empty.
    for (const TriggerMenuEntry& entry : kTriggerMenu)
        if (entry.tag == code)
            return QString::fromLatin1(entry.caption);
    return {};
}

QJsonObject ScopeJson(const PanelState& state, int address) {
    // address must lie in 0 .. kAddressCount-1, because it indexes Slots and SignalNames directly.
    const ChannelRecord& record = state.Slots[static_cast<std::size_t>(address)];
    const bool present = record.IsPresent();
    QJsonObject scope{{"address", address},
                      {"present", present},
                      {"name", state.SignalNames[static_cast<std::size_t>(address)]}};
    QJsonArray texts;
    QJsonObject values;
    if (present) {
        // Measured once, so the texts and the numbers come from the same values.
        const MeasureValues measured = MeasureSignalValues(record);
        for (const std::string& text : FormatMeasureValues(measured))
            texts.append(QString::fromStdString(text));
        values = {{"T_s", JsonNumber(measured.period)},
                  {"f_Hz", JsonNumber(measured.frequency)},
                  {"Uavg_V", JsonNumber(measured.average)},
                  {"Urms_V", JsonNumber(measured.rms)},
                  {"Upp_V", JsonNumber(measured.peakToPeak)}};
    } else {
        // Five empty texts keep the array the same length as a present slot's, so readers can
        // index it by position.
        for (int k = 0; k < 5; ++k)
            texts.append(QString());
        for (const char* name : {"T_s", "f_Hz", "Uavg_V", "Urms_V", "Upp_V"})
            values.insert(QLatin1String(name), QJsonValue(QJsonValue::Null));
    }
    // The time base, input range and trigger fields are always written, as empty strings for an
    // empty slot, so every scope object has the same keys.
    scope.insert("time_base", present ? Label(TimeBaseLabelOf(record.TimeBase())) : QString());
    scope.insert("input_range", present ? Label(InputRangeLabelOf(record.InputRange())) : QString());
    scope.insert("trigger", present ? TriggerCaption(record) : QString());
    scope.insert("texts", texts);
    scope.insert("values", values);
    return scope;
}

QJsonObject StateObject(const PanelState& state, std::int64_t redraw) {
    QJsonArray scopes;
    // Every address is written, present or not, so scopes always has kAddressCount entries in
    // address order.
    for (int address = 0; address < kAddressCount; ++address)
        scopes.append(ScopeJson(state, address));
    const int selected = state.SelectedChannel;
    return QJsonObject{
        {"redraw", static_cast<qint64>(redraw)},
        {"selected", selected >= 0 && selected < kAddressCount ? QJsonValue(selected) : QJsonValue(QJsonValue::Null)},
        {"scopes", scopes}};
}

QByteArray StateJson(const PanelState& state, std::int64_t redraw) {
    return QJsonDocument(StateObject(state, redraw)).toJson(QJsonDocument::Compact);
}
