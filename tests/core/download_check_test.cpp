// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// When a download does not look like what a logger records: readings outside its range, an
// interval of 0, a start far ahead of the computer's clock; each said, in one message.
#include "recording/download_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"

namespace k7740 {
namespace {

// Each expected non-empty text is kLead, then the findings joined by "; ", then kTail; a plausible
// download gives the empty string, with neither lead nor tail.
constexpr const char* kLead = "The downloaded data look implausible: ";
constexpr const char* kTail = ". They were kept; check the cable and download again.";

TEST(DownloadCheck, SaysEachImplausibleFinding) {
  // With the zone fixed to UTC, MakeLocalTime and the dates in the expected texts do not depend on
  // the machine running the test.
  setenv("TZ", "UTC", 1);
  tzset();
  // The computer's clock is passed in as this value rather than read, so the "more than a day
  // ahead" comparison is the same on every run.
  const std::time_t now = MakeLocalTime(2026, 12, 12, 12, 0, 0);
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> readings;
    int interval;
    std::time_t start;
    std::string findings;  // empty: plausible
  };
  const std::string range = "outside what the logger can measure (-40 to 70 C, 0 to 100 %RH)";
  // The cases show an inclusive range (-40 and 70 C, 0 and 100 %RH pass) and that NaN and infinity
  // count as outside. Readings are counted, not values: "line noise" has both values out but makes
  // "1 reading". A start exactly 86400 s ahead passes and 86401 s does not.
  const Case cases[] = {
      {"plausible", {{21.5f, 48.0f}, {-5.0f, 0.0f}}, 60, now - 86400, ""},
      {"the range's ends are inside", {{-40.0f, 0.0f}, {70.0f, 100.0f}}, 60, now, ""},
      {"one tenth beyond each end",
       {{-40.1f, 50.0f}, {70.1f, 50.0f}, {20.0f, -0.1f}, {20.0f, 100.1f}, {20.0f, 50.0f}},
       60,
       now,
       "4 readings lie " + range},
      {"line noise", {{-3276.8f, 6553.5f}}, 60, now, "1 reading lies " + range},
      {"not a number", {{NAN, 50.0f}, {20.0f, INFINITY}}, 60, now, "2 readings lie " + range},
      {"interval 0", {{20.0f, 50.0f}}, 0, now, "the interval between readings is 0 seconds"},
      {"start a day ahead is still fine", {{20.0f, 50.0f}}, 60, now + 86400, ""},
      {"start more than a day ahead",
       {{20.0f, 50.0f}},
       60,
       now + 86401,
       "the recording starts on 13/12/2026 12:00:01, more than a day after this computer's clock "
       "(12/12/2026 12:00:00)"},
      {"all three",
       {{100.0f, 50.0f}},
       0,
       MakeLocalTime(2053, 1, 2, 3, 4, 5),
       "1 reading lies " + range +
           "; the interval between readings is 0 seconds; the recording starts on 02/01/2053 03:04:05, more "
           "than a day after this computer's clock (12/12/2026 12:00:00)"},
  };
  for (const Case& c : cases) {
    auto doc = std::make_unique<CTevDoc>();
    RecordingView view;
    for (size_t i = 0; i < c.readings.size(); ++i) {
      doc->temperature[i] = c.readings[i].first;
      doc->humidity[i] = c.readings[i].second;
    }
    // A sentinel one past readingCount: if the check read beyond the count, this 999 C would add a
    // finding to every case.
    doc->temperature[c.readings.size()] = 999.0f;  // beyond the count: not looked at
    view.readingCount = static_cast<int>(c.readings.size());
    view.sampleIntervalSeconds = c.interval;
    view.startTime = c.start;
    // Only the first readingCount entries of the document are filled, so the view alone tells the
    // check how many to look at.
    const std::string text = ImplausibleDownloadText(*doc, view, now);
    EXPECT_EQ(text, c.findings.empty() ? "" : kLead + c.findings + kTail) << c.name;
  }
}

}  // namespace
}  // namespace k7740
