// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The review report lists the excursions stats counts: over the same recordings, with the limits
// in either unit, shown in either unit, and with readings that are not numbers, every limit has
// as many rows as stats has runs, their durations add up to stats' total, and the longest row
// is stats' longest run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "common/text.h"
#include "report/review_report.h"

namespace k7740 {
namespace {

int64_t Seconds(const std::string& duration) {
  long long h = 0, m = 0, s = 0;
  EXPECT_EQ(std::sscanf(duration.c_str(), "%lld:%lld:%lld", &h, &m, &s), 3) << duration;
  return h * 3600 + m * 60 + s;
}

std::string When(const RecordingView& view, int i) {
  return FormatLocalTime(ReadingTime(view, i), "%Y-%m-%d %H:%M:%S");
}

TEST(ReviewStatsAgreementTest, TheReportListsTheRunsStatsCounts) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> temperature(0.0f, 12.0f), humidity(20.0f, 80.0f), chance(0.0f, 1.0f);
  std::uniform_int_distribution<int> count(0, 120);
  auto doc = std::make_unique<CTevDoc>();
  int runsSeen = 0;
  for (bool limitsInFahrenheit : {false, true}) {
    for (uint8_t shownInFahrenheit : {0, 1}) {
      for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(testing::Message() << "limits in " << (limitsInFahrenheit ? "F" : "C") << ", shown in "
                                        << (shownInFahrenheit ? "F" : "C") << ", round " << round);
        RecordingView view;
        view.readingCount = count(rng);
        view.startTime = 1773302400;  // 2026-03-12 08:00:00 UTC
        view.sampleIntervalSeconds = 600;
        view.isFahrenheit = shownInFahrenheit;
        // 8 C is 46.4 F and 2 C is 35.6 F; the F lines sit between readings' F values.
        view.tempAlarmHighText = limitsInFahrenheit ? "46 F" : "8 C";
        view.tempAlarmLowText = limitsInFahrenheit ? "36 F" : "2 C";
        view.tempHighLineC = 8;
        view.tempLowLineC = 2;
        view.tempHighLineF = 46;
        view.tempLowLineF = 36;
        view.rhAlarmHighText = "70 %RH";
        view.rhAlarmLowText = "30 %RH";
        view.rhHighLine = 70;
        view.rhLowLine = 30;
        for (size_t i = 0; i < static_cast<size_t>(view.readingCount); ++i) {
          // Some readings exactly at a limit, some not numbers at all (a damaged reading).
          const float p = chance(rng);
          doc->temperature[i] = p < 0.08f ? std::nanf("") : p < 0.12f ? 8.0f : temperature(rng);
          doc->humidity[i] = p > 0.94f ? std::nanf("") : p > 0.9f ? 70.0f : humidity(rng);
        }
        const RecordingAnalysis stats = AnalyzeRecording(*doc, view);

        ReviewReportInput in;
        in.doc = doc.get();
        in.view = &view;
        in.fileName = "x.record";
        in.made = view.startTime;
        const ReviewReport report = BuildReviewReport(in);
        const ReviewSection* verdicts = nullptr;
        for (const ReviewSection& s : report.sections)
          if (s.heading == "Alarm limits") verdicts = &s;
        ASSERT_NE(verdicts, nullptr);
        ASSERT_EQ(verdicts->rows.size(), 4u);

        const ExcursionSummary* summaries[4] = {&stats.tempHigh, &stats.tempLow, &stats.rhHigh, &stats.rhLow};
        size_t listed = 0;
        for (size_t k = 0; k < 4; ++k) {
          const std::string& limit = verdicts->rows[k].label;
          const ExcursionSummary& e = *summaries[k];
          SCOPED_TRACE(limit);
          std::vector<const ReviewExcursion*> rows;
          for (const ReviewExcursion& x : report.excursions)
            if (x.limit == limit) rows.push_back(&x);
          listed += rows.size();
          ASSERT_EQ(static_cast<int>(rows.size()), e.count);
          runsSeen += e.count;
          if (e.count == 0) {
            EXPECT_EQ(verdicts->rows[k].value, "Within limits");
            continue;
          }
          int64_t total = 0;
          const ReviewExcursion* longest = rows[0];
          for (const ReviewExcursion* x : rows) {
            total += Seconds(x->duration);
            if (Seconds(x->duration) > Seconds(longest->duration)) longest = x;
          }
          EXPECT_EQ(total, e.totalSeconds);
          EXPECT_EQ(longest->start, When(view, e.longestFirst));
          EXPECT_EQ(longest->end, When(view, e.longestLast));
          EXPECT_EQ(Seconds(longest->duration), e.longestSeconds);
        }
        EXPECT_EQ(listed, report.excursions.size()) << "a row under no limit";
      }
    }
  }
  EXPECT_GT(runsSeen, 500) << "the recordings hardly leave the limits";
}

}  // namespace
}  // namespace k7740
