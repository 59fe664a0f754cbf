// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The review report's content against a small recording worked out by hand: the figures, every
// excursion's start and end, a range, the UTC offsets, the hash and how the lines fall on pages.
#include "report/review_report.h"
#include "recording/recording.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace k7740 {
namespace {

// Owns the document and the view; the report input takes pointers to both, so they must stay alive
// while BuildReviewReport runs.
struct Fixture {
  std::unique_ptr<CTevDoc> doc = std::make_unique<CTevDoc>();
  RecordingView view;
};

// Readings every 10 minutes from 2026-03-12 08:00:00 UTC; limits 8 / 2 C and 70 / 30 %RH.
Fixture Make(const std::vector<float>& t, const std::vector<float>& h, std::time_t start = 1773302400,
             int interval = 600) {
  Fixture f;
  for (size_t i = 0; i < t.size(); ++i) {
    f.doc->temperature[i] = t[i];
    f.doc->humidity[i] = h[i];
  }
  f.view.readingCount = static_cast<int32_t>(t.size());
  f.view.startTime = start;
  f.view.sampleIntervalSeconds = interval;
  // Each limit is given as a text for the rows and as line values in both units: 8 C * 9 / 5 + 32
  // = 46.4 F and 2 C gives 35.6 F.
  f.view.tempAlarmHighText = "8 C";
  f.view.tempAlarmLowText = "2 C";
  f.view.tempHighLineC = 8;
  f.view.tempHighLineF = 46.4f;
  f.view.tempLowLineC = 2;
  f.view.tempLowLineF = 35.6f;
  f.view.rhAlarmHighText = "70 %RH";
  f.view.rhAlarmLowText = "30 %RH";
  f.view.rhHighLine = 70;
  f.view.rhLowLine = 30;
  return f;
}

Fixture HandWorked() {
  // Temperature is above 8 C at the 2nd, 3rd and 7th readings and below 2 C at the 5th; humidity
  // is above 70 at the 3rd and 4th and below 30 at the 6th.
  return Make({5, 8.5f, 9.5f, 5, 1.5f, 5, 8.5f, 5}, {50, 50, 75, 72, 50, 25, 50, 50});
}

ReviewReport Build(const Fixture& f, std::optional<ReadingSpan> span = std::nullopt) {
  // Built in one initialisation: g++ 12 at -O3 takes assigning a short literal to the sha256 of a
  // default-made input for a read of uninitialised bytes (a false maybe-uninitialized).
  const ReviewReportInput in{.doc = f.doc.get(),
                             .view = &f.view,
                             .span = span,
                             .fileName = "week.record",
                             .sha256 = "00",
                             .archivePath = {},
                             .made = 1773360000,  // 2026-03-13 00:00:00 UTC
                             .signatures = {},
                             .signatureProblem = {},
                             .auditTrail = {}};
  return BuildReviewReport(in);
}

// Searches every section for the first row with the label; a missing label returns a marker text,
// so an absent row shows up as a failed comparison, which the check for "Readings in the file"
// relies on.
std::string Row(const ReviewReport& r, const std::string& label) {
  for (const ReviewSection& s : r.sections)
    for (const ReviewRow& row : s.rows)
      if (row.label == label) return row.value;
  return "(no row " + label + ")";
}

class ReviewReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(ReviewReportTest, Sha256OfKnownTexts) {
  // A null pointer with length zero is accepted and hashed as empty input.
  EXPECT_EQ(Sha256Hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(ReviewReportTest, FiguresOfAHandWorkedRecording) {
  const Fixture f = HandWorked();
  const ReviewReport r = Build(f);
  EXPECT_EQ(Row(r, "File"), "week.record");
  EXPECT_EQ(Row(r, "Report made"), "2026-03-13 00:00:00 +00:00");
  EXPECT_EQ(Row(r, "Program"), std::string("k7740 ") + K7740_VERSION);
  EXPECT_EQ(Row(r, "Times"), "local, UTC +00:00");
  EXPECT_EQ(Row(r, "First reading"), "2026-03-12 08:00:00");
  EXPECT_EQ(Row(r, "Last reading"), "2026-03-12 09:10:00");
  EXPECT_EQ(Row(r, "Readings"), "8");
  // Without a span the report leaves out the row with the file's own reading count.
  EXPECT_EQ(Row(r, "Readings in the file"), "(no row Readings in the file)");
  EXPECT_EQ(Row(r, "Interval"), "600 s");
  EXPECT_EQ(Row(r, "Temperature high limit"), "8.0 C");
  EXPECT_EQ(Row(r, "Humidity low limit"), "30.0 %RH");
  EXPECT_EQ(Row(r, "Temperature minimum"), "1.5 C at 2026-03-12 08:40:00");
  EXPECT_EQ(Row(r, "Temperature maximum"), "9.5 C at 2026-03-12 08:20:00");
  // 48 / 8 = 6; the squared deviations sum to 49 and are divided by n - 1 = 7 for the standard
  // deviation.
  EXPECT_EQ(Row(r, "Temperature mean"), "6.00 C");
  EXPECT_EQ(Row(r, "Temperature standard deviation"), "2.65 C");  // sqrt(49 / 7)
  // 422 / 8 = 52.75; the squared deviations sum to 1673.5, divided by 7 is 239.07, and its root is
  // 15.46.
  EXPECT_EQ(Row(r, "Humidity mean"), "52.75 %RH");
  EXPECT_EQ(Row(r, "Humidity standard deviation"), "15.46 %RH");
  EXPECT_EQ(Row(r, "Dew point minimum"), "-13.44 C at 2026-03-12 08:50:00");
  EXPECT_EQ(Row(r, "Dew point maximum"), "5.29 C at 2026-03-12 08:20:00");
  EXPECT_EQ(Row(r, "Dew point mean"), "-3.43 C");
  EXPECT_EQ(Row(r, "Mean kinetic temperature"), "6.36 C (43.45 F)");
  EXPECT_EQ(Row(r, "Activation energy"), "83.144 kJ/mol");
  // Each reading beyond a limit counts one interval: the run 08:10 to 08:20 gives 0:20:00 and the
  // single reading at 09:00 gives 0:10:00, 0:30:00 in all.
  EXPECT_EQ(Row(r, "Temperature above 8.0 C"), "2 excursions, 0:30:00 beyond, longest 0:20:00");
  EXPECT_EQ(Row(r, "Temperature below 2.0 C"), "1 excursion, 0:10:00 beyond, longest 0:10:00");
  EXPECT_EQ(Row(r, "Humidity above 70.0 %RH"), "1 excursion, 0:20:00 beyond, longest 0:20:00");
  EXPECT_EQ(Row(r, "Humidity below 30.0 %RH"), "1 excursion, 0:10:00 beyond, longest 0:10:00");

  // Excursions are grouped by limit (temperature above, temperature below, humidity above,
  // humidity below), each in time order; start and end are the first and last reading beyond, so a
  // single reading's start equals its end.
  const std::vector<std::vector<std::string>> expected = {
      {"Temperature above 8.0 C", "2026-03-12 08:10:00", "2026-03-12 08:20:00", "0:20:00", "9.5 C"},
      {"Temperature above 8.0 C", "2026-03-12 09:00:00", "2026-03-12 09:00:00", "0:10:00", "8.5 C"},
      {"Temperature below 2.0 C", "2026-03-12 08:40:00", "2026-03-12 08:40:00", "0:10:00", "1.5 C"},
      {"Humidity above 70.0 %RH", "2026-03-12 08:20:00", "2026-03-12 08:30:00", "0:20:00", "75.0 %RH"},
      {"Humidity below 30.0 %RH", "2026-03-12 08:50:00", "2026-03-12 08:50:00", "0:10:00", "25.0 %RH"},
  };
  ASSERT_EQ(r.excursions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ReviewExcursion& e = r.excursions[i];
    EXPECT_EQ((std::vector<std::string>{e.limit, e.start, e.end, e.duration, e.extreme}), expected[i]) << i;
  }
}

TEST_F(ReviewReportTest, ARangeHoldsOnlyItsReadingsAndExcursions) {
  const Fixture f = HandWorked();
  // The span holds indices 3 to 6 inclusive, four readings from 08:30 to 09:00; the run at 09:00
  // is the only temperature-high excursion left in it.
  const ReviewReport r = Build(f, ReadingSpan{3, 6});
  EXPECT_EQ(Row(r, "First reading"), "2026-03-12 08:30:00");
  EXPECT_EQ(Row(r, "Last reading"), "2026-03-12 09:00:00");
  EXPECT_EQ(Row(r, "Readings"), "4");
  EXPECT_EQ(Row(r, "Readings in the file"), "8");
  EXPECT_EQ(Row(r, "Temperature maximum"), "8.5 C at 2026-03-12 09:00:00");
  EXPECT_EQ(Row(r, "Temperature above 8.0 C"), "1 excursion, 0:10:00 beyond, longest 0:10:00");
  // The four are humidity above (cut), temperature below at 08:40, humidity below at 08:50 and
  // temperature above at 09:00; by the same grouping the humidity-above run is index 2, and its
  // extreme is 72 because the 75 at 08:20 lies outside the span.
  ASSERT_EQ(r.excursions.size(), 4u);
  // The humidity run 08:20-08:30 is cut at the range's first reading.
  EXPECT_EQ(r.excursions[2].start, "2026-03-12 08:30:00");
  EXPECT_EQ(r.excursions[2].extreme, "72.0 %RH");
  EXPECT_EQ(r.rangeText, "2026-03-12 08:30:00 to 2026-03-12 09:00:00, 4 readings");
}

// On ties the report names the reading the panel names: the last with that value.
TEST_F(ReviewReportTest, ATiedMinimumOrMaximumIsTheLastReadingWithIt) {
  // Temperature ties 3 at 08:10 and 08:20 and 7 at 08:30 and 08:40; humidity ties 40 at 08:10 and
  // 08:40 and 60 at 08:20 and 08:30; ComputeSummary is run so the panel texts can be compared with
  // the report.
  Fixture f = Make({5, 3, 3, 7, 7}, {50, 40, 60, 60, 40});
  ComputeSummary(*f.doc, f.view);
  const ReviewReport r = Build(f);
  EXPECT_EQ(Row(r, "Temperature minimum"), "3.0 C at 2026-03-12 08:20:00");
  EXPECT_EQ(Row(r, "Temperature maximum"), "7.0 C at 2026-03-12 08:40:00");
  EXPECT_EQ(Row(r, "Humidity minimum"), "40.0 %RH at 2026-03-12 08:40:00");
  EXPECT_EQ(Row(r, "Humidity maximum"), "60.0 %RH at 2026-03-12 08:30:00");
  EXPECT_NE(f.view.tempMinTextC.find("08:20:00"), std::string::npos) << f.view.tempMinTextC;
  EXPECT_NE(f.view.tempMaxTextC.find("08:40:00"), std::string::npos) << f.view.tempMaxTextC;
}

TEST_F(ReviewReportTest, WithinLimitsAndFahrenheitLimits) {
  Fixture f = Make({5, 6}, {50, 50});
  // isFahrenheit stays 0, yet the rows come out in F, so here the unit follows the alarm texts;
  // the limit value comes from tempHighLineF, 46.4, not from the text's 46. 5 C is 41.0 F, and the
  // mean 5.5 C is 41.9 F.
  f.view.tempAlarmHighText = "46 F";
  f.view.tempAlarmLowText = "35 F";
  const ReviewReport r = Build(f);
  EXPECT_EQ(Row(r, "Temperature above 46.4 F"), "Within limits");
  EXPECT_EQ(Row(r, "Temperature minimum"), "41.0 F at 2026-03-12 08:00:00");
  EXPECT_EQ(Row(r, "Temperature mean"), "41.90 F");
  EXPECT_TRUE(r.excursions.empty());
}

TEST_F(ReviewReportTest, AnExtremeReadingReadsApartFromTheLimitItCrossed) {
  // 23.9 C is 75.02 F: over a high limit of 75 F, one decimal would write the limit itself.
  Fixture f = Make({20, 23.9f, 20}, {50, 50, 50});
  f.view.tempAlarmHighText = "75 F";
  f.view.tempAlarmLowText = "35 F";
  f.view.tempHighLineF = 75;
  f.view.tempLowLineF = 35;
  const ReviewReport r = Build(f);
  ASSERT_EQ(r.excursions.size(), 1u);
  EXPECT_EQ(r.excursions[0].limit, "Temperature above 75.0 F");
  EXPECT_EQ(r.excursions[0].extreme, "75.02 F");
  EXPECT_EQ(Row(r, "Temperature maximum"), "75.02 F at 2026-03-12 08:10:00");
  // The minimum 20 C is 68.0 F, which needs only one decimal; of the two 20 C readings the later
  // one, at 08:20, is named.
  EXPECT_EQ(Row(r, "Temperature minimum"), "68.0 F at 2026-03-12 08:20:00");

  struct Case {
    double value;
    std::vector<double> limits;
    const char* written;
  };
  const Case cases[] = {
      {75.02, {75}, "75.02"},         // crossed by less than the first decimal shows
      {75.2, {75}, "75.2"},           // one decimal is enough
      {74.98, {75}, "74.98"},         // within, but "75.0" would read as on the limit
      {-0.04, {0}, "-0.04"},          // below a low limit of 0, not "-0.0"
      {75.0, {75}, "75.0"},           // on the limit reads as the limit
      {75.001, {75}, "75.00"},        // two decimals at most
      {41.0, {35.6, 46.4}, "41.0"},   // between both limits
      {35.62, {35.6, 46.4}, "35.62"}, // apart from the nearer one
  };
  // FigureBesideLimits writes one decimal unless that rounding would show a limit the value does
  // not equal, and then two; one or two limits are passed as a brace list.
  for (const Case& c : cases) {
    const std::string written = c.limits.size() == 1 ? FigureBesideLimits(c.value, {c.limits[0]}, 1, 2)
                                                      : FigureBesideLimits(c.value, {c.limits[0], c.limits[1]}, 1, 2);
    EXPECT_EQ(written, c.written) << c.value;
  }
}

TEST_F(ReviewReportTest, ReadingsNoLoggerMakesKeepTheirFiguresReadable) {
  // A damaged file: a reading of -1e35 C and one that is not finite.
  const Fixture f = Make({5, -1.0e35f, -std::numeric_limits<float>::infinity(), 5}, {50, 50, 50, 50});
  const ReviewReport r = Build(f);
  // rfind at position 0 tests that the text starts with the prefix; the huge negative reading is
  // written in exponent form.
  EXPECT_EQ(Row(r, "Temperature minimum").rfind("-1.0e+35 C at ", 0), 0u) << Row(r, "Temperature minimum");
  // No row may show nan or inf from the non-finite reading, nor a long run of zeros from writing
  // -1e35 in fixed notation.
  for (const ReviewSection& s : r.sections) {
    for (const ReviewRow& row : s.rows) {
      EXPECT_EQ(row.value.find("nan"), std::string::npos) << row.label << ": " << row.value;
      EXPECT_EQ(row.value.find("inf"), std::string::npos) << row.label << ": " << row.value;
      EXPECT_EQ(row.value.find("0000000000"), std::string::npos) << row.label << ": " << row.value;
    }
  }
}

TEST_F(ReviewReportTest, TheGraphsValueRangesHoldEveryReadingAndLimitOnWholeSteps) {
  struct Case {
    const char* name;
    std::vector<float> t, h;
    bool fahrenheit;
    ReviewGraphRanges expected;
  };
  const Case cases[] = {
      // 1.5 .. 9.5 C with limits 2 and 8: steps of 1 from 1; 25 .. 75 %RH: steps of 5.
      {"hand-worked", {5, 8.5f, 9.5f, 5, 1.5f, 5, 8.5f, 5}, {50, 50, 75, 72, 50, 25, 50, 50}, false, {1, 11, 25, 75}},
      // Inside the limits: the limits decide (2 .. 8 C, 30 .. 70 %RH).
      {"quiet", {5, 6}, {50, 51}, false, {2, 12, 30, 80}},
      // Shown in F: 35.6 .. 46.4 F limits, readings 41 and 104 F: steps of 10 from 30.
      {"in F", {5, 40}, {50, 51}, true, {30, 130, 30, 80}},
      // Humidity of 28 .. 95 %RH: steps of 10 from 0, not from 20 to 120.
      {"humid", {5, 6}, {28, 95}, false, {2, 12, 0, 100}},
      // A damaged file's reading stays a finite range in whole steps.
      {"far beyond", {5, -1e35f}, {50, 51}, false, {-10000000, 10000000, 30, 80}},
  };
  for (const Case& c : cases) {
    Fixture f = Make(c.t, c.h);
    f.view.isFahrenheit = c.fahrenheit ? 1 : 0;
    // In the commented cases each range spans ten of its steps: 1 to 11 in steps of 1, 25 to 75 in
    // 5, 30 to 130 in 10, 0 to 100 in 10.
    const ReviewGraphRanges r = ReviewGraphRangesOf(*f.doc, f.view);
    EXPECT_EQ(r.tempLow, c.expected.tempLow) << c.name;
    EXPECT_EQ(r.tempHigh, c.expected.tempHigh) << c.name;
    EXPECT_EQ(r.rhLow, c.expected.rhLow) << c.name;
    EXPECT_EQ(r.rhHigh, c.expected.rhHigh) << c.name;
  }
}

TEST_F(ReviewReportTest, EveryTimeCarriesItsOffsetWhenTheRangeCrossesAChange) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // Hourly from 2026-03-29 00:00 CET: the clocks go forward at 02:00.
  const Fixture f = Make({5, 5, 5, 5}, {50, 50, 50, 50}, 1774738800, 3600);
  const ReviewReport r = Build(f);
  EXPECT_EQ(Row(r, "First reading"), "2026-03-29 00:00:00 +01:00");
  EXPECT_EQ(Row(r, "Last reading"), "2026-03-29 04:00:00 +02:00");
  EXPECT_EQ(Row(r, "Times"), "local, each with its UTC offset (the offset changes in the range)");
  // Within one offset it is said once.
  const ReviewReport summer = Build(f, ReadingSpan{2, 3});
  EXPECT_EQ(Row(summer, "First reading"), "2026-03-29 03:00:00");
  EXPECT_EQ(Row(summer, "Times"), "local, UTC +02:00");
}

TEST_F(ReviewReportTest, ALongExcursionTableRunsOverPagesWithItsHeader) {
  std::vector<float> t, h;
  for (int i = 0; i < 1000; ++i) {
    // Readings at odd indices are above 8 C and those at even indices are not, so each high
    // reading is a run of its own: 500 excursions.
    t.push_back(i % 2 ? 9.0f : 5.0f);  // 500 runs above 8 C
    h.push_back(50);
  }
  const Fixture f = Make(t, h);
  const ReviewReport r = Build(f);
  ASSERT_EQ(r.excursions.size(), 500u);
  // The test checks that no page exceeds 60 lines.
  const auto pages = PaginateReviewReport(r, 60, 30);
  ASSERT_GE(pages.size(), 9u);
  // Collects each table row's index; a false second member from insert would mean a row was
  // printed twice.
  std::set<int> rows;
  for (size_t p = 0; p < pages.size(); ++p) {
    ASSERT_LE(pages[p].size(), 60u) << p;
    for (const ReviewLine& line : pages[p])
      if (line.kind == ReviewLine::Kind::TableRow) {
        EXPECT_TRUE(rows.insert(line.index).second);
      }
    // A page after the first begins either with a graph or with a repeated table header, so a
    // table continued onto a new page shows its column header again.
    if (p > 0 && pages[p].front().kind != ReviewLine::Kind::Graph) {
      EXPECT_EQ(pages[p].front().kind, ReviewLine::Kind::TableHeader) << p;
    }
  }
  EXPECT_EQ(rows.size(), 500u);
  const auto& last = pages.back();
  // The last page is expected to start with a graph and to hold exactly three signature lines.
  EXPECT_EQ(last.front().kind, ReviewLine::Kind::Graph);
  int signatures = 0;
  for (const ReviewLine& line : last) signatures += line.kind == ReviewLine::Kind::Signature;
  EXPECT_EQ(signatures, 3);
}

// Signers stand apart, and only a state that does not hold, or a damaged signature file, is
// marked to stand out.
TEST_F(ReviewReportTest, SignaturesThatDoNotHoldStandOut) {
  const Fixture f = HandWorked();
  // The final field marks whether the state holds; the second signer's is false, with a state
  // saying the recording changed.
  ReviewSignature ann{"Reviewed", "Ann Smith", "ann@lab.example", "2026-03-31 09:12:44 +00:00", "AA",
                      "Good",     true};
  ReviewSignature bob{"Approved",
                      "Bob Jones",
                      "bob@lab.example",
                      "2026-04-01 10:00:00 +00:00",
                      "BB",
                      "The recording changed since it was signed",
                      false};
  const ReviewReportInput in{
      .doc = f.doc.get(),
      .view = &f.view,
      .span = std::nullopt,
      .fileName = "week.record",
      .sha256 = "00",
      .archivePath = {},
      .made = 1773360000,
      .signatures = {ann, bob},
      .signatureProblem = "The signature file ends in the middle of a statement at line 40.",
      .auditTrail = {}};
  const ReviewReport r = BuildReviewReport(in);
  // signatureSection is an index into sections and is at least 0 when a signature section exists.
  ASSERT_GE(r.signatureSection, 0);
  const std::vector<ReviewRow>& rows = r.sections[static_cast<size_t>(r.signatureSection)].rows;
  std::vector<std::string> labels;
  std::vector<std::string> alerts;
  for (const ReviewRow& row : rows) {
    labels.push_back(row.label);
    if (row.alert) alerts.push_back(row.value);
  }
  // Each signer gets five rows, with the detail labels indented; a row with an empty label
  // separates the signers, and the problem gets a "Signature file" row. Only the state that does
  // not hold and the problem are alerts; a state that holds is not.
  const std::vector<std::string> expected = {"Reviewed by", "  E-mail", "  Signed",    "  Key",
                                             "  State",     "",         "Approved by", "  E-mail",
                                             "  Signed",    "  Key",    "  State",     "Signature file"};
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(alerts,
            (std::vector<std::string>{"The recording changed since it was signed",
                                      "The signature file ends in the middle of a statement at line 40."}));
}

}  // namespace
}  // namespace k7740
