// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/recording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"

namespace k7740 {
namespace {

// Pairs a heap-owned document with the view that the summary functions read and fill; moving the
// unique_ptr out of Make keeps the document at the same address.
struct Recording {
  std::unique_ptr<CTevDoc> doc = std::make_unique<CTevDoc>();
  RecordingView view;
};

// Readings every 300 s from 5 October 2007 14:00:00 (UTC in these tests).
Recording Make(const std::vector<LoggerReading>& readings, uint8_t fahrenheit = 0) {
  Recording r;
  // Copies readings by index into the document's fixed arrays, so callers pass no more readings
  // than those arrays hold; the largest test passes exactly kMaxReadings.
  for (size_t i = 0; i < readings.size(); ++i) {
    r.doc->temperature[i] = readings[i].temperature;
    r.doc->humidity[i] = readings[i].humidity;
  }
  // readingCount, not the size of the arrays, tells the summary code how many readings to use.
  r.view.readingCount = static_cast<int32_t>(readings.size());
  // Built with MakeLocalTime so that, with TZ set to UTC, the first reading prints as 14:00:00 in
  // the expected texts.
  r.view.startTime = MakeLocalTime(2007, 10, 5, 14, 0, 0);
  r.view.sampleIntervalSeconds = 300;
  // Nonzero picks the Fahrenheit texts as the displayed tempMaxText, tempMinText and tempAvgText.
  r.view.isFahrenheit = fahrenheit;
  return r;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from UTC, so the expected local-time texts do not depend on the machine's
    // zone, and a test that switches TZ to another zone does not carry that zone into the next
    // test.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(RecordingTest, SummaryTextsOfOneReading) {
  Recording r = Make({{21.5f, 48.0f}});
  // A single reading is both the maximum and the minimum, so every extreme text carries its
  // 14:10:00 time; 21.5 * 9 / 5 + 32 = 70.7 F, and averages get two decimals where extremes get
  // one.
  r.view.startTime = MakeLocalTime(2007, 10, 5, 14, 10, 0);
  ComputeSummary(*r.doc, r.view);
  const std::string at = "@14:10:00 05/10/07";
  EXPECT_EQ(r.view.tempMaxTextC, "21.5 C " + at);
  EXPECT_EQ(r.view.tempMinTextC, "21.5 C " + at);
  EXPECT_EQ(r.view.tempAvgTextC, "21.50 C");
  EXPECT_EQ(r.view.tempMaxTextF, "70.7 F " + at);
  EXPECT_EQ(r.view.tempMinTextF, "70.7 F " + at);
  EXPECT_EQ(r.view.tempAvgTextF, "70.70 F");
  EXPECT_EQ(r.view.rhMaxText, "48.0 %RH " + at);
  EXPECT_EQ(r.view.rhMinText, "48.0 %RH " + at);
  EXPECT_EQ(r.view.rhAvgText, "48.00 %RH");
  // isFahrenheit is 0 here, so the displayed texts are copies of the Celsius ones.
  EXPECT_EQ(r.view.tempMaxText, r.view.tempMaxTextC);
  EXPECT_EQ(r.view.tempAvgText, "21.50 C");
}

TEST_F(RecordingTest, SummaryExtremesAndTheirTimes) {
  struct Case {
    const char* name;
    std::vector<LoggerReading> readings;
    const char *tMax, *tMin, *hMax, *hMin;
  };
  // The maximum starts at -40.0 and the minimum at 70.0, both stamped with the start time;
  // comparisons that accept equal values let a later equal reading take over, which is why both
  // humidity extremes of the first case sit at 14:05.
  const Case cases[] = {
      // No temperature reaches the initial maximum: it stays -40.0 at the start time.
      {"all below -40",
       {{-45.0f, 50.0f}, {-41.0f, 50.0f}},
       "-40.0 C @14:00:00 05/10/07",
       "-45.0 C @14:00:00 05/10/07",
       "50.0 %RH @14:05:00 05/10/07",
       "50.0 %RH @14:05:00 05/10/07"},
      {"all above 70",
       {{75.0f, 20.0f}, {71.0f, 30.0f}},
       "75.0 C @14:00:00 05/10/07",
       "70.0 C @14:00:00 05/10/07",
       "30.0 %RH @14:05:00 05/10/07",
       "20.0 %RH @14:00:00 05/10/07"},
      // An equal value moves the extreme to the later reading.
      {"equal maxima and minima",
       {{25.0f, 60.0f}, {10.0f, 40.0f}, {25.0f, 60.0f}, {10.0f, 40.0f}, {20.0f, 50.0f}},
       "25.0 C @14:10:00 05/10/07",
       "10.0 C @14:15:00 05/10/07",
       "60.0 %RH @14:10:00 05/10/07",
       "40.0 %RH @14:15:00 05/10/07"},
      {"exactly the initial extremes",
       {{-40.0f, 0.0f}, {70.0f, 100.0f}},
       "70.0 C @14:05:00 05/10/07",
       "-40.0 C @14:00:00 05/10/07",
       "100.0 %RH @14:05:00 05/10/07",
       "0.0 %RH @14:00:00 05/10/07"},
      {"negative values round like printf",
       {{-3.25f, 50.5f}, {-3.35f, 50.45f}},
       "-3.2 C @14:00:00 05/10/07",
       "-3.3 C @14:05:00 05/10/07",
       "50.5 %RH @14:00:00 05/10/07",
       "50.5 %RH @14:05:00 05/10/07"},
  };
  // In the last case -3.25 is exact in binary, so printf's tie goes to -3.2, while -3.35f is
  // stored just under 3.35 in size and 50.45f just over 50.45, giving -3.3 and 50.5.
  for (const Case& c : cases) {
    Recording r = Make(c.readings);
    ComputeSummary(*r.doc, r.view);
    EXPECT_EQ(r.view.tempMaxTextC, c.tMax) << c.name;
    EXPECT_EQ(r.view.tempMinTextC, c.tMin) << c.name;
    EXPECT_EQ(r.view.rhMaxText, c.hMax) << c.name;
    EXPECT_EQ(r.view.rhMinText, c.hMin) << c.name;
  }
}

TEST_F(RecordingTest, AveragesAccumulateInSinglePrecision) {
  // In double precision these would read 9.58 C / 49.24 F and 55.70 %RH.
  Recording small = Make({{20.0f, 45.0f}, {-3.25f, 50.5f}, {21.5f, 48.0f}, {0.05f, 99.95f}});
  // (20 - 3.25 + 21.5 + 0.05) / 4 is 9.575 in decimal, but the float sum lands slightly under it,
  // so the text rounds down to 9.57; the Fahrenheit average follows from the same sum.
  ComputeSummary(*small.doc, small.view);
  EXPECT_EQ(small.view.tempAvgTextC, "9.57 C");
  EXPECT_EQ(small.view.tempAvgTextF, "49.23 F");
  EXPECT_EQ(small.view.rhAvgText, "60.86 %RH");

  // kMaxReadings equal readings: float rounding over the long sum pulls the humidity average of
  // 55.7 down to 55.69, while the temperature still prints 21.30.
  Recording full = Make(std::vector<LoggerReading>(kMaxReadings, LoggerReading{21.3f, 55.7f}));
  ComputeSummary(*full.doc, full.view);
  EXPECT_EQ(full.view.tempAvgTextC, "21.30 C");
  EXPECT_EQ(full.view.tempAvgTextF, "70.34 F");
  EXPECT_EQ(full.view.rhAvgText, "55.69 %RH");
  // Each equal value moves the maximum, so its time is that of the last reading, start plus
  // (kMaxReadings - 1) * 300 s.
  EXPECT_EQ(full.view.tempMaxTextC, "21.3 C @09:15:00 01/12/07") << "the last of equal maxima";
}

TEST_F(RecordingTest, SummaryWithoutReadingsChangesNothing) {
  // With readingCount 0 ComputeSummary writes no text; the "kept" markers show that nothing was
  // overwritten.
  Recording r = Make({});
  r.view.tempMaxTextC = "kept";
  r.view.rhAvgText = "kept";
  ComputeSummary(*r.doc, r.view);
  EXPECT_EQ(r.view.tempMaxTextC, "kept");
  EXPECT_EQ(r.view.rhAvgText, "kept");
}

TEST_F(RecordingTest, UnitSwitchChangesOnlyTheDisplayedTemperatureTexts) {
  // 21.5 C is 70.7 F and -5.04 C is -9.072 + 32 = 22.928 F, written as 22.9 F.
  Recording r = Make({{21.5f, 48.0f}, {-5.04f, 30.0f}}, 1);
  ComputeSummary(*r.doc, r.view);
  EXPECT_EQ(r.view.tempMaxText, "70.7 F @14:00:00 05/10/07");
  EXPECT_EQ(r.view.tempMinText, "22.9 F @14:05:00 05/10/07");
  EXPECT_EQ(r.view.tempAvgText, r.view.tempAvgTextF);

  const std::string rhMax = r.view.rhMaxText;
  // SelectDisplayedTempTexts only re-picks among the Celsius and Fahrenheit texts already
  // computed; humidity texts and the stored readings stay as they were.
  r.view.isFahrenheit = 0;
  SelectDisplayedTempTexts(r.view);
  EXPECT_EQ(r.view.tempMaxText, "21.5 C @14:00:00 05/10/07");
  EXPECT_EQ(r.view.tempMinText, "-5.0 C @14:05:00 05/10/07");
  EXPECT_EQ(r.view.tempAvgText, r.view.tempAvgTextC);
  EXPECT_EQ(r.view.rhMaxText, rhMax);
  EXPECT_EQ(r.doc->temperature[1], -5.04f);
}

TEST_F(RecordingTest, RebuildHeaderTextsFromTheLoadedStart) {
  Recording r = Make({});
  r.doc->loadedStartYear = 2007;
  r.doc->loadedStartMonth = 10;
  r.doc->loadedStartDay = 5;
  r.doc->loadedStartHour = 23;
  r.doc->loadedStartMinute = 58;
  r.doc->loadedStartSecond = 30;
  // The end time is start + (3 - 1) * 60 s: 23:58:30 plus 120 s crosses midnight to 00:00:30 the
  // next day.
  r.view.readingCount = 3;
  r.view.sampleIntervalSeconds = 60;
  r.view.isFahrenheit = 1;
  // Only the Fahrenheit texts are filled in for all three; with isFahrenheit 1 the displayed texts
  // must be copies of them.
  r.view.tempMaxTextF = "F max";
  r.view.tempMinTextF = "F min";
  r.view.tempAvgTextF = "F avg";
  r.view.tempMaxTextC = "C max";
  RebuildHeaderTexts(*r.doc, r.view);
  EXPECT_EQ(r.view.startTime, MakeLocalTime(2007, 10, 5, 23, 58, 30));
  EXPECT_EQ(r.view.startTimeText, "05/10/07 23:58:30");
  EXPECT_EQ(r.view.endTimeText, "06/10/07 00:00:30");
  EXPECT_EQ(r.view.sampleIntervalText, "60");
  EXPECT_EQ(r.view.readingCountText, "3");
  EXPECT_EQ(r.view.tempMaxText, "F max");
  EXPECT_EQ(r.view.tempMinText, "F min");
  EXPECT_EQ(r.view.tempAvgText, "F avg");

  // One reading: the end is the start.
  r.view.readingCount = 1;
  RebuildHeaderTexts(*r.doc, r.view);
  EXPECT_EQ(r.view.endTimeText, r.view.startTimeText);
  EXPECT_EQ(r.view.readingCountText, "1");
}

TEST_F(RecordingTest, LoadedStartFollowsDaylightSaving) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  Recording r;
  CTevDoc* doc = r.doc.get();
  RecordingView& view = r.view;
  doc->loadedStartYear = 2007;
  doc->loadedStartMonth = 7;
  doc->loadedStartDay = 1;
  doc->loadedStartHour = 12;
  // Minute and second keep the document's defaults; 12:00 in Berlin summer time, UTC+2, is 10:00
  // UTC.
  view.readingCount = 1;
  RebuildHeaderTexts(*doc, view);
  EXPECT_EQ(view.startTime, 1183284000);  // 10:00 UTC: summer time
  EXPECT_EQ(view.startTimeText, "01/07/07 12:00:00");

  // Fields from a damaged file give no time instead of overflowing.
  doc->loadedStartYear = INT32_MIN;
  EXPECT_EQ(LoadedStartTime(*doc), static_cast<std::time_t>(-1));
}

// The expected values match integer arithmetic that truncates toward zero: -1 C gives -9 / 5 = -1,
// plus 32 is 31, where the exact 30.2 would round to 30; -18 C gives -162 / 5 = -32, so 0.
TEST_F(RecordingTest, AlarmConversionsTruncateTowardZero) {
  struct Case {
    int from, want;
  };
  for (const Case c :
       {Case{41, 105}, Case{-5, 23}, Case{40, 104}, Case{-40, -40}, Case{-18, 0}, Case{-1, 31}}) {
    EXPECT_EQ(CelsiusToFahrenheitAlarm(c.from), c.want) << c.from << " C";
  }
  // The other way, 31 F gives -1 * 5 / 9, truncated to 0, and -10 F gives -210 / 9, truncated to
  // -23.
  for (const Case c :
       {Case{-10, -23}, Case{0, -17}, Case{104, 40}, Case{-40, -40}, Case{33, 0}, Case{31, 0}}) {
    EXPECT_EQ(FahrenheitToCelsiusAlarm(c.from), c.want) << c.from << " F";
  }
}

}  // namespace
}  // namespace k7740
