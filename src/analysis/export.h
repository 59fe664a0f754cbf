// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The readings of a recording in formats other tools read: CSV, JSON and the InfluxDB line
// protocol; and the analysis figures as one JSON object.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "recording/recording.h"

namespace k7740 {

// ISO 8601 local time with its UTC offset, e.g. 2007-10-05T14:10:00+02:00 (TZ governs it).
std::string FormatIsoLocalTime(std::time_t t);

// RFC 4180 with "\n" line ends: header time,temperature_c,temperature_f,humidity_rh,dew_point_c,
// one row a reading; values "%.1f", a field empty when it has no finite value (the dew point
// when there is none).
std::string ExportCsv(const CTevDoc& doc, const RecordingView& view);

// {"start", "interval_s", "count", "unit", "alarms": {...}, "readings": [...]}: the readings
// (temperature_c, humidity_rh) the tenths the logger reported, temperature_f and dew_point_c
// rounded to 3 decimals, null for what is not a finite number; the alarms the stored alarm-line
// values (AlarmLimitsOf), as the figures compare against them.
std::string ExportJson(const CTevDoc& doc, const RecordingView& view);

struct InfluxOptions {
  std::string measurement = "k7740";
  std::vector<std::pair<std::string, std::string>> tags;  // written sorted by key
};

// Why the options cannot be written as line protocol (empty names, a line break, a key given
// twice); empty when they can.
std::string CheckInfluxOptions(const InfluxOptions& options);

// Why the readings' times cannot be written as line protocol's 64-bit nanoseconds (the first
// reading before 1677-09-21 or after 2262-04-11, numbered from 1); empty when they can.
std::string CheckInfluxTimes(const RecordingView& view);

// One line a reading: NAME[,KEY=VALUE...] temperature=21.5,humidity=48.0,dew_point=10.1 NS
// (Celsius, one decimal, dew_point left out when there is none, UTC nanoseconds).
// The options must pass CheckInfluxOptions and the times CheckInfluxTimes.
std::string ExportInflux(const CTevDoc& doc, const RecordingView& view, const InfluxOptions& options);

// Line-protocol escaping: a measurement escapes commas and blanks; tag keys and values also
// equals signs.
std::string EscapeInfluxMeasurement(std::string_view name);
std::string EscapeInfluxTag(std::string_view text);

// The figures of AnalyzeRecording as one JSON object (times ISO 8601 local; minimum and maximum
// of temperature and humidity the tenths reported, every other figure rounded to 3 decimals;
// durations whole seconds, null where there is no value).
std::string FormatAnalysisJson(const RecordingAnalysis& a);

// The readings a recording holds: readingCount, or 0 when it is outside 0..kMaxReadings.
int ExportedReadingCount(const RecordingView& view);

}  // namespace k7740
