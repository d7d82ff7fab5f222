// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChannelRecord.h"
#include "core/PanelState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

// The trigger menu's caption for the record's trigger mode ("AUTO rise edge"); "OFF" for a
// scope that does not trigger, whatever its edge bit says; empty for a mode the menu lacks.
QString TriggerCaption(const ChannelRecord& record);

// One scope as the page and the broker show it: address, present, name, time_base, input_range,
// trigger, the five measurement texts as the window shows them (T, f, Uavg, Urms, Upp) and the
// same five as the CSV's numbers (T_s, f_Hz, Uavg_V, Urms_V, Upp_V; null where the window shows
// "?"). An empty slot has empty texts and null values.
QJsonObject ScopeJson(const PanelState& state, int address);

// The whole state: {"redraw": redraw, "selected": address or null, "scopes": [one per address
// 0..3]}.
QJsonObject StateObject(const PanelState& state, std::int64_t redraw);
// The same as compact UTF-8 JSON: state.json.
QByteArray StateJson(const PanelState& state, std::int64_t redraw);
