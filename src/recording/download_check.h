// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The protocol has no checksum: line noise decodes into readings, an interval and a start time
// like any other. A download is always kept; this says when it does not look like what a
// logger records.
#pragma once

#include <ctime>
#include <string>

#include "recording/recording.h"

namespace k7740 {

// What the logger can measure.
inline constexpr double kLowestTemperatureC = -40.0;
inline constexpr double kHighestTemperatureC = 70.0;
inline constexpr double kLowestHumidity = 0.0;
inline constexpr double kHighestHumidity = 100.0;

// How far the start may lie ahead of the computer's clock (the two clocks may differ a little).
inline constexpr std::time_t kStartAheadAllowance = 24 * 3600;

// Readings 0 .. readingCount - 1 outside what the logger measures (compared in tenths, as the
// logger reports them; a value that is not a finite number counts as outside).
int ReadingsOutsideRange(const CTevDoc& doc, const RecordingView& view);

// Empty when the download looks plausible; otherwise the message to show, one clause for each
// finding: readings outside the range, an interval of 0, a start more than a day after now.
std::string ImplausibleDownloadText(const CTevDoc& doc, const RecordingView& view, std::time_t now);
// The same findings for a recording read from a file: empty when it looks plausible.
std::string ImplausibleFileText(const CTevDoc& doc, const RecordingView& view, std::time_t now);

}  // namespace k7740
