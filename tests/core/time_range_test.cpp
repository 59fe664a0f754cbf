// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Time ranges of a recording: local times read in a zone with daylight saving, the readings a
// range holds, and a recording cut down to them.
#include "range/time_range.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "analysis/analysis.h"
#include "analysis/export.h"
#include "common/text.h"

namespace k7740 {
namespace {

// Every test here runs with TZ set to Europe/Berlin, so local times are read and printed with the
// daylight saving changes that the expected values are built on. The last argument 1 to setenv
// replaces any TZ already in the environment, and tzset makes the C library take up the new zone
// before the first conversion.
class TimeRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
};

// 2026-10-25 03:00 CEST becomes 02:00 CET: 02:00 .. 02:59 happen twice. Ten readings half an hour
// apart from 01:00 CEST (23:00 UTC the day before): local 01:00, 01:30, 02:00, 02:30 (summer
// time), 02:00, 02:30 (winter time), 03:00, 03:30, 04:00, 04:30.
RecordingView AutumnNight() {
  RecordingView view;
  view.startTime = 1'792'882'800;  // 2026-10-24T23:00:00Z
  // Ten readings 1800 s apart put the last one 9 × 1800 = 16 200 s after the first: 23:00Z plus
  // 4.5 h is 03:30Z, which is shown as 04:30 in winter time.
  view.readingCount = 10;
  view.sampleIntervalSeconds = 1800;
  return view;
}

TEST_F(TimeRangeTest, LocalTimesAsWrittenAndAcrossBothChanges) {
  struct Case {
    const char* text;
    Occurrence which;
    LocalTimeStatus status;
    std::time_t utc;  // when Ok
  };
  // Earlier and Later choose between the two instants of a repeated wall time. 02:30 Earlier is 1
  // h 30 min after 01:00 CEST, 1'792'882'800 + 5400, and Later adds the 3600 s of the repeated
  // hour. Outside that hour both give the one instant, so 01:00:30 Later is just 30 s on. Only
  // "YYYY-MM-DD HH:MM" with an optional ":SS", two digits per field, is accepted. A skipped time
  // is Nonexistent rather than Unreadable.
  const Case cases[] = {
      {"2026-10-25 01:00", Occurrence::Earlier, LocalTimeStatus::Ok, 1'792'882'800},
      {"2026-10-25 01:00:30", Occurrence::Later, LocalTimeStatus::Ok, 1'792'882'830},
      // The repeated hour: summer time first, winter time an hour later.
      {"2026-10-25 02:30", Occurrence::Earlier, LocalTimeStatus::Ok, 1'792'888'200},
      {"2026-10-25 02:30", Occurrence::Later, LocalTimeStatus::Ok, 1'792'891'800},
      // The hour skipped in spring (02:00 CET becomes 03:00 CEST on 29 March).
      {"2026-03-29 02:30", Occurrence::Earlier, LocalTimeStatus::Nonexistent, 0},
      {"2026-03-29 02:00:00", Occurrence::Later, LocalTimeStatus::Nonexistent, 0},
      {"2026-03-29 03:00", Occurrence::Earlier, LocalTimeStatus::Ok, 1'774'746'000},
      {"2028-02-29 12:00", Occurrence::Earlier, LocalTimeStatus::Ok, 1'835'434'800},
      {"2026-02-29 12:00", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-13-01 12:00", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-10-25 24:00", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-10-25 10:60", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-10-25 10:00:60", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-10-25T10:00", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-10-25 10:00:5", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-10-25 10", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"26-10-25 10:00", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"2026-1O-25 10:00", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
      {"", Occurrence::Earlier, LocalTimeStatus::Unreadable, 0},
  };
  for (const Case& c : cases) {
    // -7 is a marker: the second check needs t to come back unchanged from every parse that is not
    // Ok, so a failing call must not write its output.
    std::time_t t = -7;
    EXPECT_EQ(ParseLocalTime(c.text, c.which, t), c.status) << c.text;
    EXPECT_EQ(t, c.status == LocalTimeStatus::Ok ? c.utc : -7) << c.text;
  }
}

TEST_F(TimeRangeTest, ReadingsOfARange) {
  const RecordingView night = AutumnNight();
  struct Case {
    const char* name;
    std::optional<std::string> from, to;
    ReadingSpan expected;
  };
  // A ReadingSpan holds its first and last reading, both included, so {2, 5} is four readings and
  // {0, -1} is the empty span. Readings 0..9 fall at 01:00, 01:30, 02:00, 02:30, 02:00, 02:30,
  // 03:00 ... 04:30. A from in the repeated hour is read as the earlier instant and a to as the
  // later one, which is why 02:00 .. 02:30 takes both hours, readings 2 to 5.
  const Case cases[] = {
      {"no ends", std::nullopt, std::nullopt, {0, 9}},
      {"both ends on readings, inclusive", "2026-10-25 01:00", "2026-10-25 01:30", {0, 1}},
      {"between two readings", "2026-10-25 01:10", "2026-10-25 01:20", {0, -1}},
      {"around one reading", "2026-10-25 01:10", "2026-10-25 01:40", {1, 1}},
      {"one instant", "2026-10-25 01:30:00", "2026-10-25 01:30:00", {1, 1}},
      {"the repeated hour holds both hours", "2026-10-25 02:00", "2026-10-25 02:30", {2, 5}},
      {"from means the first 02:30", "2026-10-25 02:30", std::nullopt, {3, 9}},
      {"to means the second 02:00", std::nullopt, "2026-10-25 02:00", {0, 4}},
      {"after the last reading", "2026-10-25 04:31", std::nullopt, {0, -1}},
      {"before the first reading", std::nullopt, "2026-10-25 00:59:59", {0, -1}},
  };
  for (const Case& c : cases) {
    TimeRange range;
    // ReadTimeRange gives an empty string when both ends can be read, and otherwise the message
    // that the next test spells out.
    ASSERT_EQ(ReadTimeRange(c.from, c.to, range), "") << c.name;
    const ReadingSpan span = ReadingsInRange(night, range);
    EXPECT_EQ(span.count(), c.expected.count()) << c.name;
    // For an empty result only the count is compared, so an empty span is accepted whatever first
    // and last it carries.
    if (!c.expected.empty()) {
      EXPECT_EQ(span, c.expected) << c.name;
    }
  }
}

TEST_F(TimeRangeTest, WhatIsWrongWithARange) {
  struct Case {
    std::optional<std::string> from, to;
    const char* why;
  };
  // Each message quotes the option and the text just as it was given.
  const Case cases[] = {
      {"2026-10-25 04:00", "2026-10-25 01:00",
       "--from \"2026-10-25 04:00\" is after --to \"2026-10-25 01:00\"."},
      {"2026-10-25 4:00", std::nullopt,
       "--from \"2026-10-25 4:00\" cannot be read as a time; write it as \"YYYY-MM-DD HH:MM\" or "
       "\"YYYY-MM-DD HH:MM:SS\"."},
      {std::nullopt, "2026-03-29 02:15",
       "--to \"2026-03-29 02:15\" does not exist in this computer's local time: the clocks skip it."},
  };
  for (const Case& c : cases) {
    TimeRange range;
    EXPECT_EQ(ReadTimeRange(c.from, c.to, range), c.why);
  }
  // The same wall time for both ends of the repeated hour is an hour, not a reversed range.
  TimeRange range;
  EXPECT_EQ(ReadTimeRange("2026-10-25 02:00", "2026-10-25 02:00", range), "");
  // From is read as the summer-time 02:00 and to as the winter-time 02:00, and these lie 3600 s
  // apart.
  EXPECT_EQ(*range.to - *range.from, 3600);

  const RecordingView night = AutumnNight();
  ASSERT_EQ(ReadTimeRange("2026-10-26 08:00", std::nullopt, range), "");
  // With only a from, the message names that bound alone. The recording runs from its first
  // reading to the last one at start + 9 × 1800 s, both given in local time with seconds.
  EXPECT_EQ(EmptyRangeText(night, range),
            "No reading lies at or after 2026-10-26 08:00:00: the recording runs from 2026-10-25 01:00:00 "
            "to 2026-10-25 04:30:00.");
  ASSERT_EQ(ReadTimeRange("2026-10-25 01:10", "2026-10-25 01:20", range), "");
  // With both ends the two bounds are joined by "and"; 01:10 .. 01:20 falls between readings 0 and
  // 1.
  EXPECT_EQ(EmptyRangeText(night, range),
            "No reading lies at or after 2026-10-25 01:10:00 and at or before 2026-10-25 01:20:00: the "
            "recording runs from 2026-10-25 01:00:00 to 2026-10-25 04:30:00.");
}

TEST_F(TimeRangeTest, ASliceIsTheRecordingOfItsReadings) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view = AutumnNight();
  for (int i = 0; i < 10; ++i) {
    // Reading i holds 10 + i °C and 40 + i %RH, so the span {3, 6} keeps 13..16 °C and 43..46 %RH
    // and starts 3 × 1800 s later, at the summer-time 02:30.
    doc->temperature[static_cast<size_t>(i)] = 10.0f + static_cast<float>(i);
    doc->humidity[static_cast<size_t>(i)] = 40.0f + static_cast<float>(i);
  }
  // The alarm text and the unit flag are carried over unchanged, so "40 C" stays as written even
  // though Fahrenheit is shown.
  view.tempAlarmHighText = "40 C";
  view.tempHighLineC = 40;
  view.isFahrenheit = 1;
  auto part = std::make_unique<CTevDoc>();
  RecordingView partView;
  // The source is left as it was: it is cut again in place below and must still give the same
  // result.
  SliceRecording(*doc, view, ReadingSpan{3, 6}, *part, partView);
  EXPECT_EQ(partView.readingCount, 4);
  EXPECT_EQ(partView.startTime, view.startTime + 3 * 1800);
  EXPECT_EQ(part->temperature[0], 13.0f);
  EXPECT_EQ(part->humidity[3], 46.0f);
  EXPECT_EQ(partView.startTimeText, "25/10/26 02:30:00");
  EXPECT_EQ(partView.endTimeText, "25/10/26 03:00:00");
  EXPECT_EQ(partView.readingCountText, "4");
  EXPECT_EQ(partView.tempAlarmHighText, "40 C");
  EXPECT_EQ(partView.isFahrenheit, 1);
  // The summary texts are the run's own, in the unit shown.
  EXPECT_EQ(partView.tempMaxText, "60.8 F @03:00:00 25/10/26");
  EXPECT_EQ(partView.rhMinText, "43.0 %RH @02:30:00 25/10/26");
  EXPECT_EQ(SpanText(view, ReadingSpan{3, 6}), "25/10/26 02:30:00 to 25/10/26 03:00:00, 4 readings");
  // A single reading is written in the singular.
  EXPECT_EQ(SpanText(view, ReadingSpan{3, 3}), "25/10/26 02:30:00 to 25/10/26 02:30:00, 1 reading");

  // Cut in place, as the command line does.
  SliceRecording(*doc, view, ReadingSpan{3, 6}, *doc, view);
  EXPECT_EQ(FormatAnalysisText(AnalyzeRecording(*doc, view)),
            FormatAnalysisText(AnalyzeRecording(*part, partView)));
  EXPECT_EQ(ExportCsv(*doc, view), ExportCsv(*part, partView));
}

}  // namespace
}  // namespace k7740
