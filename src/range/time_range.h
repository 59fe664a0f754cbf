// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Part of a recording by time: local times read from text, the run of readings a time range
// holds, and a recording cut down to such a run. A cut recording is a recording like any other,
// so every figure, text and export of a run is the one of a file that held only those readings.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "recording/recording.h"

namespace k7740 {

// Readings first .. last of a recording, both ends inclusive; empty when last < first.
struct ReadingSpan {
  int first = 0;
  int last = -1;
  int count() const { return last >= first ? last - first + 1 : 0; }
  bool empty() const { return last < first; }
  bool operator==(const ReadingSpan&) const = default;
};

// Both ends inclusive; an end that is absent does not limit.
struct TimeRange {
  std::optional<std::time_t> from, to;
};

// Which instant a local time means when the clocks go back and it occurs twice.
enum class Occurrence { Earlier, Later };

enum class LocalTimeStatus {
  Ok,
  Unreadable,   // not "YYYY-MM-DD HH:MM[:SS]", or no such date or time of day
  Nonexistent,  // the clocks skip it (the hour lost in spring)
};

// Reads "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" as a local time of this computer (TZ
// governs it) into out; out is left alone unless the status is Ok.
LocalTimeStatus ParseLocalTime(std::string_view text, Occurrence which, std::time_t& out);

// Reads the --from (earlier occurrence) and --to (later occurrence) texts, either absent.
// Returns an empty text when both can be used, else one sentence that says what is wrong:
// a time that cannot be read, one that does not exist, or a from after the to.
std::string ReadTimeRange(const std::optional<std::string>& from, const std::optional<std::string>& to,
                          TimeRange& range);

// The readings i (0 .. readingCount - 1) whose time t satisfies from <= t <= to. The times of a
// recording run one way, so they are one run (empty when none qualifies).
ReadingSpan ReadingsInRange(const RecordingView& view, const TimeRange& range);

// Why the range holds no reading, naming the range and the recording's own first and last time.
std::string EmptyRangeText(const RecordingView& view, const TimeRange& range);

// The recording of span's readings alone (span clipped to the recording): the readings moved to
// the front, the start at the span's first reading, the count, header texts and summary texts
// of the run; alarm limits, interval, unit and flags as in view.
void SliceRecording(const CTevDoc& doc, const RecordingView& view, ReadingSpan span, CTevDoc& outDoc,
                    RecordingView& outView);

// "12/03/26 08:00:00 to 13/03/26 08:00:00, 145 readings" (times as the panel shows them).
std::string SpanText(const RecordingView& view, ReadingSpan span);

}  // namespace k7740
