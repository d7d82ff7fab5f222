// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/FrameCapture.h"
#include "tools/sig/SigContents.h"

#include <QString>

#include <cstddef>
#include <string>

// Whether path starts with the frame capture magic (a signal file never does: its first bytes
// are a frame header, and byte 9 would be the time base 'P').
bool IsCaptureFile(const QString& path);

// The first line info prints for a capture file of size bytes holding frames frames.
std::string CaptureHeadLine(qint64 size, std::size_t frames);
// "frame K: TIME; address A; <settings>" for frame K, whose record is record.
std::string CaptureFrameLine(std::size_t index, const CapturedFrame& frame, const ChannelRecord& record);

// A frame drawn in the slot, and the colour, of its address; size is the file's.
SigContents CaptureScreenContents(const CapturedFrame& frame, const ChannelRecord& record, qint64 size);
