// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/FrameCapture.h"
#include "tools/sig/SigContents.h"

#include <QString>

#include <optional>
#include <string>

// Whether path starts with the frame capture magic (a signal file never does: its first bytes
// are a frame header, and byte 9 would be the time base 'P').
bool IsCaptureFile(const QString& path);

// One line for the file, then "frame K: TIME; address A; <settings>" per frame (or only frame K).
std::string CaptureInfoText(const CaptureReader& capture, std::optional<std::size_t> only);

// Frame K (or every frame) as the records that measure and csv take, each numbered by its frame
// index.
SigContents CaptureRecords(const CaptureReader& capture, std::optional<std::size_t> only);

// Frame K drawn in the slot, and the colour, of its address.
SigContents CaptureScreenContents(const CaptureReader& capture, std::size_t index);
