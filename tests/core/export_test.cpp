// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The exports read back: CSV and JSON parsed and compared with every reading of a full
// recording over both daylight-saving changes in Berlin, the line protocol and its escaping.
#include "analysis/export.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"

namespace k7740 {
namespace {

// The document is allocated on the heap; each test fills only the readings that its view's
// readingCount covers and sets the view's start and interval itself.
struct Fixture {
  std::unique_ptr<CTevDoc> doc = std::make_unique<CTevDoc>();
  RecordingView view;
};

// Both temperature lines agree (40 C is 104 F, -10 C is 14 F), so whichever unit the texts name,
// the JSON alarms are 40/-10 or 104/14 and 90/20 for humidity.
void SetLimits(RecordingView& v) {
  v.tempAlarmHighText = "40 C";
  v.tempAlarmLowText = "-10 C";
  v.tempHighLineC = 40;
  v.tempHighLineF = 104;
  v.tempLowLineC = -10;
  v.tempLowLineF = 14;
  v.rhAlarmHighText = "90 %RH";
  v.rhAlarmLowText = "20 %RH";
  v.rhHighLine = 90;
  v.rhLowLine = 20;
}

// 16,360 readings every 30 minutes from 15 January 2026 (local): both changes of 2026 inside.
// Every tenth from -40.0 to 70.0 C and 0.0 to 100.0 %RH occurs; 0 %RH has no dew point.
Fixture Full() {
  // A fixed seed makes the random readings, and so any failing index, the same on every run.
  Fixture f;
  std::mt19937 rng(7);
  // Whole tenths from -400 to 700 and 0 to 1000, divided by 10, give every reportable value from
  // -40.0 to 70.0 C and 0.0 to 100.0 %RH.
  std::uniform_int_distribution<int> tenths(-400, 700), rh(0, 1000);
  for (size_t i = 0; i < kMaxReadings; ++i) {
    f.doc->temperature[i] = static_cast<float>(tenths(rng)) / 10.0f;
    // Index 0, 97, 194, … get 0 %RH: at least 169 readings without a dew point, plus any where
    // rh(rng) itself draws 0.
    f.doc->humidity[i] = i % 97 == 0 ? 0.0f : static_cast<float>(rh(rng)) / 10.0f;
  }
  f.view.readingCount = kMaxReadings;
  f.view.startTime = MakeLocalTime(2026, 1, 15, 9, 0, 0);
  f.view.sampleIntervalSeconds = 1800;
  SetLimits(f.view);
  return f;
}

// The instant an ISO 8601 text with offset names, worked out without the local-time functions.
std::time_t ParseIso(const std::string& text) {
  // Expects exactly the 25-character form "YYYY-MM-DDTHH:MM:SS+HH:MM". The sign is read on its own
  // so that an offset such as -00:30 keeps its sign.
  int y, mo, d, h, mi, s, oh, om;
  char sign;
  EXPECT_EQ(text.size(), 25u) << text;
  EXPECT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &y, &mo, &d, &h, &mi, &s, &sign,
                        &oh, &om),
            9)
      << text;
  struct tm utc {};
  utc.tm_year = y - 1900;
  utc.tm_mon = mo - 1;
  utc.tm_mday = d;
  utc.tm_hour = h;
  utc.tm_min = mi;
  utc.tm_sec = s;
  const long offset = (oh * 3600L + om * 60L) * (sign == '-' ? -1 : 1);
  // timegm reads the wall time as if it were UTC, and the offset is then taken off. For
  // "2026-03-29T03:00:00+02:00": 03:00 UTC minus 7200 s is 01:00 UTC, 1774746000. For "-02:30" the
  // offset is -9000, so 9000 s are added instead.
  return timegm(&utc) - offset;
}

// What "%.1f" makes of a value, read back as a number.
double OneDecimal(double v) { return std::stod(StrFormat("%.1f", v)); }
// The tests compare exported numbers with what printf's rounding makes of the same double, so an
// exporter that rounds the same way matches exactly.
double ThreeDecimals(double v) { return std::stod(StrFormat("%.3f", v)); }

// std::getline drops a trailing empty field, which the last step adds back. "a,b," gives
// {"a","b",""}, so a CSV row with an empty dew point still has five fields. An empty text gives no
// parts.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!text.empty() && text.back() == sep) parts.push_back("");
  return parts;
}

class ExportTest : public ::testing::Test {
 protected:
  // Every test in this fixture runs in Berlin time, on which the ISO offsets and the repeated
  // autumn hour depend.
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
};

TEST_F(ExportTest, IsoTimesCarryTheOffsetThroughBothChanges) {
  struct Case {
    std::time_t utc;
    const char* text;
  };
  // Around each change, one UTC time falls just before it and one just after: spring skips
  // 02:00–03:00 local, and autumn shows 02:30 twice with offsets +02:00 and then +01:00.
  const Case cases[] = {
      {1774744200, "2026-03-29T01:30:00+01:00"},  // 00:30 UTC, the last winter half hour
      {1774746000, "2026-03-29T03:00:00+02:00"},  // 01:00 UTC: 02:00 never happens
      {1792888200, "2026-10-25T02:30:00+02:00"},  // 00:30 UTC
      {1792891800, "2026-10-25T02:30:00+01:00"},  // 01:30 UTC: the same wall time again
      {1191586200, "2007-10-05T14:10:00+02:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatIsoLocalTime(c.utc), c.text);
  // A zone with a negative, half-hour offset checks that the sign and the minutes of the offset
  // are both written.
  setenv("TZ", "America/St_Johns", 1);  // a zone west of UTC with half hours
  tzset();
  EXPECT_EQ(FormatIsoLocalTime(1191586200), "2007-10-05T09:40:00-02:30");
}

TEST_F(ExportTest, CsvReadsBackAsEveryReading) {
  const Fixture f = Full();
  const std::string csv = ExportCsv(*f.doc, f.view);
  // The final newline is required; it is stripped before splitting, so the split gives no empty
  // last line.
  ASSERT_EQ(csv.back(), '\n');
  EXPECT_EQ(csv.find('\r'), std::string::npos);
  EXPECT_EQ(csv.find('"'), std::string::npos);  // no field needs quoting
  const std::vector<std::string> lines = Split(csv.substr(0, csv.size() - 1), '\n');
  // One header line plus one line per reading.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kMaxReadings) + 1);
  EXPECT_EQ(lines[0], "time,temperature_c,temperature_f,humidity_rh,dew_point_c");
  int noDewPoint = 0;
  for (int i = 0; i < kMaxReadings; ++i) {
    const std::vector<std::string> row = Split(lines[static_cast<size_t>(i) + 1], ',');
    ASSERT_EQ(row.size(), 5u) << lines[static_cast<size_t>(i) + 1];
    const float c = f.doc->temperature[static_cast<size_t>(i)], h = f.doc->humidity[static_cast<size_t>(i)];
    // Times are compared as instants through ParseIso, so the rows of the repeated autumn hour are
    // told apart by their offsets.
    ASSERT_EQ(ParseIso(row[0]), ReadingTime(f.view, i)) << row[0];
    ASSERT_EQ(std::stod(row[1]), OneDecimal(c)) << i;
    // Fahrenheit is worked from the stored float in double arithmetic and then rounded to one
    // decimal, as the exporter is expected to do.
    ASSERT_EQ(std::stod(row[2]), OneDecimal(c * 1.8 + 32)) << i;
    ASSERT_EQ(std::stod(row[3]), OneDecimal(h)) << i;
    // A humidity of 0 or less has no dew point, and the CSV leaves that field empty rather than
    // writing a number.
    if (h <= 0) {
      ASSERT_EQ(row[4], "") << i;
      ++noDewPoint;
    } else {
      // For positive humidity DewPointC is expected to yield a value, so it is dereferenced
      // directly.
      ASSERT_EQ(std::stod(row[4]), OneDecimal(*DewPointC(c, h))) << i;
    }
  }
  // The i % 97 rule alone gives 169 readings without a dew point, so this holds for any draws.
  EXPECT_GT(noDewPoint, 100);
}

TEST_F(ExportTest, CsvOfTheAutumnNightRepeatsTheWallTimeWithAnotherOffset) {
  Fixture f;
  for (size_t i = 0; i < 6; ++i) {
    f.doc->temperature[i] = 4.25f;  // halfway between tenths in decimal, not in binary
    f.doc->humidity[i] = 60.0f;
  }
  f.view.readingCount = 6;
  // 01:30 local on 25 October is still summer time. Six half-hour steps cross 03:00 +02:00, which
  // becomes 02:00 +01:00, so 02:00 and 02:30 each appear twice with different offsets.
  f.view.startTime = MakeLocalTime(2026, 10, 25, 1, 30, 0);
  f.view.sampleIntervalSeconds = 1800;
  EXPECT_EQ(ExportCsv(*f.doc, f.view),
            "time,temperature_c,temperature_f,humidity_rh,dew_point_c\n"
            "2026-10-25T01:30:00+02:00,4.2,39.6,60.0,-2.8\n"
            "2026-10-25T02:00:00+02:00,4.2,39.6,60.0,-2.8\n"
            "2026-10-25T02:30:00+02:00,4.2,39.6,60.0,-2.8\n"
            "2026-10-25T02:00:00+01:00,4.2,39.6,60.0,-2.8\n"
            "2026-10-25T02:30:00+01:00,4.2,39.6,60.0,-2.8\n"
            "2026-10-25T03:00:00+01:00,4.2,39.6,60.0,-2.8\n");
  // No readings: the header line alone, still ending in a newline.
  f.view.readingCount = 0;
  EXPECT_EQ(ExportCsv(*f.doc, f.view), "time,temperature_c,temperature_f,humidity_rh,dew_point_c\n");
}

TEST_F(ExportTest, JsonReadsBackAsEveryReading) {
  Fixture f = Full();
  // Displaying Fahrenheit changes only the top-level "unit". Every reading still carries both
  // temperature_c and temperature_f, and the alarms keep the unit of the alarm texts.
  f.view.isFahrenheit = 1;
  const nlohmann::json j = nlohmann::json::parse(ExportJson(*f.doc, f.view));
  // January is winter time, so the start is written with +01:00.
  EXPECT_EQ(j.at("start"), "2026-01-15T09:00:00+01:00");
  EXPECT_EQ(j.at("interval_s"), 1800);
  EXPECT_EQ(j.at("count"), kMaxReadings);
  EXPECT_EQ(j.at("unit"), "F");
  EXPECT_EQ(
      j.at("alarms"),
      nlohmann::json::parse(
          R"({"unit":"C","temperature_high":40,"temperature_low":-10,"humidity_high":90,"humidity_low":20})"));
  const nlohmann::json& readings = j.at("readings");
  ASSERT_EQ(readings.size(), static_cast<size_t>(kMaxReadings));
  for (int i = 0; i < kMaxReadings; ++i) {
    const nlohmann::json& r = readings[static_cast<size_t>(i)];
    const float c = f.doc->temperature[static_cast<size_t>(i)], h = f.doc->humidity[static_cast<size_t>(i)];
    // Exactly five members per reading: time, both temperatures, humidity and dew point.
    ASSERT_EQ(r.size(), 5u);
    ASSERT_EQ(ParseIso(r.at("time").get<std::string>()), ReadingTime(f.view, i)) << r;
    ASSERT_EQ(r.at("temperature_c").get<double>(), OneDecimal(c)) << r;
    // Unlike the CSV, the JSON gives the derived values (Fahrenheit and dew point) three decimals,
    // while the measured values keep one.
    ASSERT_EQ(r.at("temperature_f").get<double>(), ThreeDecimals(c * 1.8 + 32)) << r;
    ASSERT_EQ(r.at("humidity_rh").get<double>(), OneDecimal(h)) << r;
    if (h <= 0) {
      ASSERT_TRUE(r.at("dew_point_c").is_null()) << r;
    } else {
      ASSERT_EQ(r.at("dew_point_c").get<double>(), ThreeDecimals(*DewPointC(c, h))) << r;
    }
  }
}

// The numbers as written: a reading is the tenth the logger reported, not the float's digits.
TEST_F(ExportTest, JsonWritesReadingsAsTenthsAndDerivedValuesToThreeDecimals) {
  Fixture f;
  f.doc->temperature[0] = 15.7f;
  f.doc->humidity[0] = 48.3f;
  // -0.04f is about -0.0399999991, so -0.04 x 1.8 + 32 is about 31.92800000162, which rounds to
  // 31.928 F. Its 0 %RH gives a null dew point.
  f.doc->temperature[1] = -0.04f;
  f.doc->humidity[1] = 0.0f;
  f.view.readingCount = 2;
  f.view.startTime = MakeLocalTime(2026, 7, 1, 12, 0, 0);
  f.view.sampleIntervalSeconds = 60;
  const std::string json = ExportJson(*f.doc, f.view);
  // 15.7 C is 60.26 F; the dew point of 15.7 C at 48.3 %RH by the Magnus formula is 4.7992... C.
  EXPECT_NE(json.find(R"("temperature_c":15.7,"temperature_f":60.26,"humidity_rh":48.3,"dew_point_c":4.799})"),
            std::string::npos)
      << json;
  const nlohmann::json j = nlohmann::json::parse(json);
  EXPECT_EQ(j.at("readings")[1].at("temperature_f").get<double>(), 31.928);
  EXPECT_EQ(j.at("readings")[1].at("dew_point_c"), nullptr);
}

// The limits are the stored alarm-line values the figures compare against; the texts only give
// the unit, whatever else they hold.
TEST_F(ExportTest, JsonAlarmsAreTheStoredLimitsInTheUnitOfTheLoggersTexts) {
  Fixture f;
  f.view.startTime = MakeLocalTime(2026, 7, 1, 12, 0, 0);
  f.view.sampleIntervalSeconds = 60;
  // The texts name F, so the alarms take the Fahrenheit lines (104 and -4), not the Celsius ones
  // (40 and -20).
  f.view.tempAlarmHighText = "104 F";
  f.view.tempAlarmLowText = "-4 F";
  f.view.rhAlarmHighText = "85 %RH";
  f.view.rhAlarmLowText = "0 %RH";
  f.view.tempHighLineF = 104;
  f.view.tempHighLineC = 40;
  f.view.tempLowLineF = -4;
  f.view.tempLowLineC = -20;
  f.view.rhHighLine = 85;
  // A low limit of 0 is still written as 0, not dropped.
  f.view.rhLowLine = 0;
  nlohmann::json j = nlohmann::json::parse(ExportJson(*f.doc, f.view));
  // With isFahrenheit left at its default, the top-level unit is C, independent of the alarm
  // texts' F.
  EXPECT_EQ(j.at("unit"), "C");
  EXPECT_EQ(j.at("count"), 0);
  // No readings: count 0 and an empty readings array, while the alarms are still written.
  EXPECT_TRUE(j.at("readings").empty());
  EXPECT_EQ(
      j.at("alarms"),
      nlohmann::json::parse(
          R"({"unit":"F","temperature_high":104,"temperature_low":-4,"humidity_high":85,"humidity_low":0})"));

  SetLimits(f.view);
  // Texts that begin like spreadsheet formulas or hold no unit at all: only the unit is taken from
  // them, and the numbers still come from the stored lines.
  f.view.tempAlarmHighText = "=40 C";
  f.view.tempAlarmLowText = "@SUM(-10) C";
  f.view.rhAlarmHighText = "=HYPERLINK(\"x\")";
  // A fractional limit keeps its fraction (20.5), so limits are not rounded to whole numbers.
  f.view.rhLowLine = 20.5f;
  j = nlohmann::json::parse(ExportJson(*f.doc, f.view));
  EXPECT_EQ(
      j.at("alarms"),
      nlohmann::json::parse(
          R"({"unit":"C","temperature_high":40,"temperature_low":-10,"humidity_high":90,"humidity_low":20.5})"));
  // The analysis of the same view reports the same high limit, so the export and the statistics
  // judge excursions against one value.
  const RecordingAnalysis a = AnalyzeRecording(*f.doc, f.view);
  EXPECT_EQ(j.at("alarms").at("temperature_high"), a.tempHighLimit) << "stats compares against the same";
}

TEST_F(ExportTest, LineProtocolOneLineAReading) {
  Fixture f;
  const float temps[] = {21.5f, -3.25f, 8.0f};
  // -3.25 C is written -3.2, as %.1f rounds it. At 0 %RH the line has no dew_point field at all,
  // and at 100 %RH the dew point equals the temperature (8.0).
  const float rh[] = {48.0f, 0.0f, 100.0f};
  for (size_t i = 0; i < 3; ++i) {
    f.doc->temperature[i] = temps[i];
    f.doc->humidity[i] = rh[i];
  }
  f.view.readingCount = 3;
  f.view.startTime = MakeLocalTime(2007, 10, 5, 14, 10, 0);
  f.view.sampleIntervalSeconds = 60;
  f.view.isFahrenheit = 1;  // the protocol's temperature is Celsius whatever the display shows
  InfluxOptions options;
  // The output lists logger before site, so tags appear in key order, not in the order given.
  // Commas, equals signs and spaces in tag values are escaped with a backslash.
  options.tags = {{"site", "cold room 2"}, {"logger", "a,b=c"}};
  // Timestamps are seconds times 10^9: 1191586200 s becomes 1191586200000000000, and each reading
  // adds 60 x 10^9.
  EXPECT_EQ(ExportInflux(*f.doc, f.view, options),
            "k7740,logger=a\\,b\\=c,site=cold\\ room\\ 2 temperature=21.5,humidity=48.0,dew_point=10.0 "
            "1191586200000000000\n"
            "k7740,logger=a\\,b\\=c,site=cold\\ room\\ 2 temperature=-3.2,humidity=0.0 1191586260000000000\n"
            "k7740,logger=a\\,b\\=c,site=cold\\ room\\ 2 temperature=8.0,humidity=100.0,dew_point=8.0 "
            "1191586320000000000\n");
  // Default options give the measurement "k7740" and no tags. In a measurement, the space and
  // comma are escaped.
  options = {};
  options.measurement = "cold chain,v2";
  f.view.readingCount = 1;
  EXPECT_EQ(ExportInflux(*f.doc, f.view, options),
            "cold\\ chain\\,v2 temperature=21.5,humidity=48.0,dew_point=10.0 1191586200000000000\n");
}

// Values a damaged record file can carry: no "nan" or "inf" reaches a CSV field or a JSON number.
TEST_F(ExportTest, ValuesThatAreNotNumbersLeaveCsvFieldsEmptyAndJsonNull) {
  Fixture f;
  const float temps[] = {NAN, 20.0f, -INFINITY};
  const float rh[] = {50.0f, INFINITY, NAN};
  for (size_t i = 0; i < 3; ++i) {
    f.doc->temperature[i] = temps[i];
    f.doc->humidity[i] = rh[i];
  }
  f.view.readingCount = 3;
  f.view.startTime = MakeLocalTime(2026, 7, 1, 12, 0, 0);
  f.view.sampleIntervalSeconds = 60;
  // NaN or infinite temperature empties both temperature fields, and a bad humidity empties its
  // own field. Either one empties the dew point, since that is derived from both.
  EXPECT_EQ(ExportCsv(*f.doc, f.view),
            "time,temperature_c,temperature_f,humidity_rh,dew_point_c\n"
            "2026-07-01T12:00:00+02:00,,,50.0,\n"
            "2026-07-01T12:01:00+02:00,20.0,68.0,,\n"
            "2026-07-01T12:02:00+02:00,,,,\n");
  // DewPointC yields no value when either input is not a finite number.
  EXPECT_FALSE(DewPointC(NAN, 50.0f));
  EXPECT_FALSE(DewPointC(20.0f, INFINITY));

  const nlohmann::json j = nlohmann::json::parse(ExportJson(*f.doc, f.view));
  // Each of the three readings has at least one non-finite value, so no dew point is written for
  // any of them.
  for (const nlohmann::json& r : j.at("readings")) EXPECT_EQ(r.at("dew_point_c"), nullptr) << r;
  EXPECT_EQ(j.at("readings")[0].at("temperature_c"), nullptr);
  EXPECT_EQ(j.at("readings")[1].at("humidity_rh"), nullptr);
}

// Line protocol counts nanoseconds since 1970 in 64 bits: 1677-09-21 to 2262-04-11.
TEST_F(ExportTest, LineProtocolRefusesTimesItsNanosecondsCannotCarry) {
  Fixture f;
  f.view.readingCount = 2;
  f.view.sampleIntervalSeconds = 60;
  // INT64_MAX nanoseconds is 9223372036.854… s. The second reading, at start + 60 = 9223372036 s,
  // fits; a third, at 9223372096 s, does not.
  f.view.startTime = 9223372036 - 60;  // the second reading is at the last second that fits
  EXPECT_EQ(CheckInfluxTimes(f.view), "");
  f.view.readingCount = 3;
  const std::string late = CheckInfluxTimes(f.view);
  // Readings are numbered from 1 in the message, followed by the refused local time.
  EXPECT_EQ(late.rfind("Reading 3 (2262-04-1", 0), 0u) << late;
  EXPECT_NE(late.find("nothing was exported"), std::string::npos) << late;
  // INT64_MIN nanoseconds is -9223372036.854… s, so -9223372037 s is already out of range at the
  // first reading.
  f.view.startTime = -9223372036 - 1;
  EXPECT_EQ(CheckInfluxTimes(f.view).rfind("Reading 1 (1677-09-2", 0), 0u) << CheckInfluxTimes(f.view);
  f.view.readingCount = 0;
  // With no readings there is no time to check, even though the start alone is out of range.
  EXPECT_EQ(CheckInfluxTimes(f.view), "") << "no reading, no time to write";
}

TEST_F(ExportTest, LineProtocolEscapingAndRefusedNames) {
  // Measurement escaping covers only the space and the comma; '=', backslashes and quotes pass
  // unchanged.
  const std::pair<const char*, const char*> measurements[] = {{"k7740", "k7740"}, {"a b", "a\\ b"},
                                                              {"a,b", "a\\,b"},   {"a=b", "a=b"},
                                                              {"a\\b", "a\\b"},   {"\"q\"", "\"q\""}};
  for (const auto& [raw, escaped] : measurements) EXPECT_EQ(EscapeInfluxMeasurement(raw), escaped) << raw;
  // Tag escaping adds '=' to the space and comma; quotes pass unchanged.
  const std::pair<const char*, const char*> tags[] = {{"room", "room"},       {"a b", "a\\ b"},
                                                      {"a,b", "a\\,b"},       {"a=b", "a\\=b"},
                                                      {"x= ,", "x\\=\\ \\,"}, {"\"q\"", "\"q\""}};
  for (const auto& [raw, escaped] : tags) EXPECT_EQ(EscapeInfluxTag(raw), escaped) << raw;

  struct Case {
    InfluxOptions options;
    const char* problem;  // empty: accepted
  };
  // The first case shows a space in a tag value is accepted (it is escaped when written). The
  // others cover an empty measurement, a line break, a leading '#', a trailing backslash, an empty
  // key or value, and a key given twice.
  const Case cases[] = {
      {{"k7740", {{"site", "a b"}, {"room", "1"}}}, ""},
      {{"", {}}, "measurement name is empty"},
      {{"a\nb", {}}, "line break"},
      {{"#x", {}}, "cannot start with #"},
      {{"x\\", {}}, "backslash"},
      {{"k7740", {{"", "v"}}}, "needs a key and a value"},
      {{"k7740", {{"k", ""}}}, "needs a key and a value"},
      {{"k7740", {{"k", "a\nb"}}}, "line break"},
      {{"k7740", {{"k", "v\\"}}}, "backslash"},
      {{"k7740", {{"k", "1"}, {"k", "2"}}}, "given twice"},
  };
  for (const Case& c : cases) {
    const std::string problem = CheckInfluxOptions(c.options);
    // An empty expected problem means the options must be accepted; otherwise the returned text
    // only has to contain the expected phrase.
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.options.measurement;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.options.measurement << ": " << problem;
    }
  }
}

TEST_F(ExportTest, AnalysisJsonHasEveryMember) {
  Fixture f;
  // With the 40 C high limit from SetLimits, readings 1 and 2 form one excursion. The 0 %RH of
  // reading 3 is below the 20 %RH limit, making one humidity_low excursion.
  const float temps[] = {20.0f, 41.0f, 42.0f, 20.0f};
  for (size_t i = 0; i < 4; ++i) {
    f.doc->temperature[i] = temps[i];
    f.doc->humidity[i] = i == 3 ? 0.0f : 50.0f;
  }
  f.view.readingCount = 4;
  // The four readings fall at 02:00 and 02:30 +02:00, then 02:00 and 02:30 +01:00, so "end" is the
  // last reading's time and not start plus a wall-clock span.
  f.view.startTime = 1792886400;  // 2026-10-25 00:00 UTC: the first 02:00, summer time
  f.view.sampleIntervalSeconds = 1800;
  SetLimits(f.view);
  const RecordingAnalysis a = AnalyzeRecording(*f.doc, f.view);
  const nlohmann::json j = nlohmann::json::parse(FormatAnalysisJson(a));
  EXPECT_EQ(j.at("count"), 4);
  EXPECT_EQ(j.at("interval_s"), 1800);
  EXPECT_EQ(j.at("start"), "2026-10-25T02:00:00+02:00");
  EXPECT_EQ(j.at("end"), "2026-10-25T02:30:00+01:00");
  EXPECT_EQ(j.at("temperature_c").at("max"), 42.0);
  // (20 + 41 + 42 + 20) / 4 = 30.75.
  EXPECT_EQ(j.at("temperature_c").at("mean"), 30.75);
  // Worked out apart from the code: sqrt(462.75 / 3) = 12.4197...; Magnus at 42 C and 50 %RH:
  // g = ln 0.5 + 17.62 x 42 / 285.12 = 1.9024..., 243.12 g / (17.62 - g) = 29.4262...;
  // MKT = 10000 / -ln(mean exp(-10000 / (c + 273.15))) - 273.15 = 35.6766..., 96.2178... F.
  EXPECT_EQ(j.at("temperature_c").at("stdev"), 12.42);
  // The minimum humidity includes the 0 %RH reading, even though that reading has no dew point.
  EXPECT_EQ(j.at("humidity_rh").at("min"), 0.0);
  EXPECT_EQ(j.at("dew_point_c").at("max"), 29.426);
  EXPECT_EQ(j.at("mkt_c"), 35.677);
  EXPECT_EQ(j.at("mkt_f"), 96.218);
  const nlohmann::json& e = j.at("excursions");
  // The excursion runs from the first reading above the limit (index 1) to the first reading back
  // inside (index 3). That is two intervals, 3600 s, even though both wall times read 02:…
  EXPECT_EQ(e.at("temperature_high"), nlohmann::json::parse(R"({"count": 1, "total_s": 3600, "longest":
            {"start": "2026-10-25T02:30:00+02:00", "end": "2026-10-25T02:00:00+01:00", "duration_s": 3600}})"));
  // An empty kind keeps its count and total as 0 and writes longest as null.
  EXPECT_EQ(e.at("temperature_low"), nlohmann::json::parse(R"({"count": 0, "total_s": 0, "longest": null})"));
  EXPECT_EQ(e.at("humidity_low").at("count"), 1);
  EXPECT_EQ(e.at("humidity_high").at("longest"), nullptr);

  // Extremes are readings: the tenth reported, whatever digits the float carries.
  f.doc->temperature[0] = 15.7f;
  // With one reading, temperature min and humidity max are that reading's tenths, written as
  // reported.
  f.doc->humidity[0] = 48.3f;
  f.view.readingCount = 1;
  const std::string one = FormatAnalysisJson(AnalyzeRecording(*f.doc, f.view));
  EXPECT_NE(one.find(R"("min": 15.7,)"), std::string::npos) << one;
  EXPECT_NE(one.find(R"("max": 48.3,)"), std::string::npos) << one;
  EXPECT_EQ(one.find("15.69999"), std::string::npos) << one;

  // No readings: end, MKT and every dew-point statistic are null, while the object keys are still
  // present.
  f.view.readingCount = 0;
  const nlohmann::json none = nlohmann::json::parse(FormatAnalysisJson(AnalyzeRecording(*f.doc, f.view)));
  EXPECT_EQ(none.at("end"), nullptr);
  EXPECT_EQ(none.at("mkt_c"), nullptr);
  EXPECT_EQ(none.at("dew_point_c"),
            nlohmann::json::parse(R"({"min": null, "max": null, "mean": null, "stdev": null})"));
}

}  // namespace
}  // namespace k7740
