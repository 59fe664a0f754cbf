// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The recording in memory: the document's reading arrays and the recording values that the
// graph view holds. Every operation on a recording works on the pair.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace k7740 {

inline constexpr int kMaxReadings = 16360;

struct LoggerReading {
  float temperature = 0.0f;  // degrees Celsius
  float humidity = 0.0f;     // %RH
};

// The document. The arrays are never cleared: entries beyond readingCount keep older values.
class CTevDoc {
 public:
  std::array<float, kMaxReadings> temperature{};
  std::array<float, kMaxReadings> humidity{};
  int32_t loadedStartHour = 0;
  int32_t loadedStartMinute = 0;
  int32_t loadedStartSecond = 0;
  int32_t loadedStartYear = 1970;
  int32_t loadedStartMonth = 1;
  int32_t loadedStartDay = 1;
  std::string fileIdentity;
  std::string readIdentity;
};

// What the graph view shows: nothing yet (grey), the graph, or the list.
enum class DisplayMode : uint8_t { Nothing = 0, Graph = 1, List = 2 };

// The recording values and view flags that live in the graph view (CTevView owns one).
struct RecordingView {
  std::time_t startTime = 0;
  int32_t readingCount = 0;
  int32_t sampleIntervalSeconds = 0;
  uint8_t isFahrenheit = 0;

  std::string startTimeText, endTimeText;
  std::string sampleIntervalText, readingCountText;
  std::string tempAlarmHighText, tempAlarmLowText;
  std::string rhAlarmHighText, rhAlarmLowText;
  std::string tempMaxTextC, tempMinTextC, tempAvgTextC;
  std::string tempMaxTextF, tempMinTextF, tempAvgTextF;
  std::string tempMaxText, tempMinText, tempAvgText;
  std::string rhMaxText, rhMinText, rhAvgText;

  float tempHighLineC = 0, tempHighLineF = 0, tempLowLineC = 0, tempLowLineF = 0;
  float rhHighLine = 0, rhLowLine = 0;

  // The stored texts of the file read, in file order, exactly as they were in it (the texts
  // above are their cleaned forms): a text still shown as read is written back byte for byte.
  std::vector<std::string> storedTextsAsRead;

  uint8_t rebuildTextsOnDraw = 0;
  uint8_t recordingFromFile = 0;
  uint8_t listNeedsRefill = 1;
  DisplayMode displayMode = DisplayMode::Nothing;
};

// Time of reading i.
inline std::time_t ReadingTime(const RecordingView& view, int i) {
  return view.startTime + static_cast<std::time_t>(i) * view.sampleIntervalSeconds;
}

// Maximum, minimum (with times) and average of both quantities, and the twelve texts.
// Does nothing when readingCount < 1.
void ComputeSummary(const CTevDoc& doc, RecordingView& view);

// The local time given by the six loaded start fields (daylight saving decided by the system);
// -1 when they cannot form a time (fields from a damaged file).
std::time_t LoadedStartTime(const CTevDoc& doc);
// Whether six start fields form a time the local-time conversion can represent (fields out of
// range that it normalises, such as month 13, do).
bool StartFieldsFormATime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                          int32_t second, std::time_t& out);

// Recomputes what a record file does not carry: start time from the loaded fields, the
// start/end/count/interval texts and the displayed temperature texts.
void RebuildHeaderTexts(const CTevDoc& doc, RecordingView& view);

// Copies the C or F variants into the three displayed temperature texts by isFahrenheit.
void SelectDisplayedTempTexts(RecordingView& view);

// Sets startTimeText, endTimeText, sampleIntervalText and readingCountText from the header values.
void SetHeaderTexts(RecordingView& view);

// Alarm limits in the other unit: integer arithmetic truncating toward zero.
int CelsiusToFahrenheitAlarm(int celsius);
int FahrenheitToCelsiusAlarm(int fahrenheit);

// Displayed Fahrenheit value of a stored Celsius value or a figure worked out from them (list,
// panel, report, summary): c x 1.8 + 32 in double precision, unrounded before formatting.
inline double ToFahrenheit(double celsius) { return celsius * 1.8 + 32.0; }

}  // namespace k7740
