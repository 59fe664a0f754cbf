// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The statistics panel's fields: its labels and the recording text each one shows, in panel order.
#pragma once

#include <array>
#include <string>

#include "recording/recording.h"

namespace k7740 {

struct PanelField {
  const char* label;                 // exactly as on the panel
  const char* key;                   // its name in info --json
  int editId;                        // the read-only edit field that shows the text
  std::string RecordingView::*text;  // the recording text it shows
};

inline constexpr std::array<PanelField, 14> kPanelFields{{
    {"Start Time:", "start_time", 1014, &RecordingView::startTimeText},
    {"End Time:", "end_time", 1016, &RecordingView::endTimeText},
    {"Sampling rate:", "sampling_rate", 1080, &RecordingView::sampleIntervalText},
    {"DataNo.", "readings", 1015, &RecordingView::readingCountText},
    {"Temp Alarm Hi:", "temp_alarm_high", 1083, &RecordingView::tempAlarmHighText},
    {"Alarm Low:", "temp_alarm_low", 1084, &RecordingView::tempAlarmLowText},
    {"RH Alarm Hi:", "rh_alarm_high", 1085, &RecordingView::rhAlarmHighText},
    {"Alarm Low:", "rh_alarm_low", 1086, &RecordingView::rhAlarmLowText},
    {"Temp MAX:", "temp_max", 1101, &RecordingView::tempMaxText},
    {"MIN", "temp_min", 1106, &RecordingView::tempMinText},
    {"AVG", "temp_avg", 1107, &RecordingView::tempAvgText},
    {" RH MAX:", "rh_max", 1077, &RecordingView::rhMaxText},
    {"MIN", "rh_min", 1079, &RecordingView::rhMinText},
    {"AVG", "rh_avg", 1081, &RecordingView::rhAvgText},
}};

// One "Label: text" line per field ("\n" ends each), the label trimmed of blanks and given a
// ":" when it has none, so that a script can read the panel.
std::string PanelInfoText(const RecordingView& view);

// One JSON object of the fields by key, each value the field's text as the panel shows it.
std::string PanelInfoJson(const RecordingView& view);

}  // namespace k7740
