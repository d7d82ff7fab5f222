#pragma once

#include "app/ChannelRecord.h"

#include <array>
#include <string>

// The five measurement texts of one trace, in the order T, f, Uavg, Urms, Upp.
using MeasureTexts = std::array<std::string, 5>;

// Period, frequency, mean, RMS and peak-to-peak voltage of a record, formatted for display;
// "?" where a quantity cannot be determined. Reads the record only.
MeasureTexts MeasureSignal(const ChannelRecord& record);
