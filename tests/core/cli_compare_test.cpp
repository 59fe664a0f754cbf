// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli compare: each recording's figures are those stats gives for its file over the same
// time, in both alignments; and its refusals.
#include "cli/compare_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/file_commands.h"
#include "tests/support/command_test.h"
#include "common/text.h"
#include "recording/record_file.h"

namespace k7740 {
namespace {

using Json = nlohmann::ordered_json;

// Describes one recording to write: its file name in dir_, start in epoch seconds, sample interval
// in seconds and number of readings.
struct RecordingPlan {
  const char* name;
  std::time_t start;
  int interval;
  int readings;
};

class CliCompareTest : public test::CommandTest {
 protected:
  void SetUp() override {
    // With TZ=UTC, the local times passed to --from and --to and the times printed all equal the
    // epoch values used here.
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/k7740-compare-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A record file of varying readings; the limits the same for all (25 C, 15 C, 70 %RH, 40 %RH).
  std::string Write(const RecordingPlan& s) {
    auto doc = std::make_unique<CTevDoc>();
    RecordingView rec;
    rec.readingCount = s.readings;
    rec.startTime = s.start;
    rec.sampleIntervalSeconds = s.interval;
    rec.tempAlarmHighText = "25 C";
    rec.tempAlarmLowText = "15 C";
    rec.tempHighLineC = 25;
    rec.tempLowLineC = 15;
    rec.rhHighLine = 70;
    rec.rhLowLine = 40;
    for (int i = 0; i < s.readings; ++i) {
      const size_t k = static_cast<size_t>(i);
      // Temperature swings 20 ± 7 C, reaching 13 to 27, and crosses both limits. Its period grows
      // with the interval. Humidity swings 55 ± 20 %RH, reaching 35 to 75, and also crosses both
      // limits. Both are rounded to tenths.
      doc->temperature[k] = std::round(10 * (20 + 7 * std::sin(i / (9.0 + s.interval / 30.0)))) / 10.0f;
      doc->humidity[k] = std::round(10 * (55 + 20 * std::cos(i / 13.0))) / 10.0f;
    }
    // The summary is computed before writing, so the file's stored figures agree with its
    // readings.
    ComputeSummary(*doc, rec);
    const std::vector<uint8_t> bytes = WriteRecordBytes(*doc, rec);
    const std::string path = dir_ + "/" + s.name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::string Local(std::time_t t) { return FormatLocalTime(t, "%Y-%m-%d %H:%M:%S"); }

  std::string dir_;
};

constexpr std::time_t kStart = 1'780'000'000;  // 2026-05-28 20:26:40 UTC

TEST_F(CliCompareTest, JsonOfEachRecordingIsItsStatsOverTheSameTime) {
  // Different intervals; one starting before the first and ending after it, one within it.
  const RecordingPlan plans[] = {{"a.record", kStart, 60, 300},
                                 {"b.record", kStart - 1800, 30, 1400},
                                 {"c.record", kStart + 600, 120, 100}};
  std::vector<std::string> files;
  for (const RecordingPlan& s : plans) files.push_back(Write(s));
  // The 7800 s window, kStart + 1200 to + 9000, lies inside all three recordings.
  const std::time_t from = kStart + 1200, to = kStart + 9000;

  for (const char* align : {"time", "start"}) {
    std::vector<std::string> args{"compare", "--json", "--from", Local(from), "--to", Local(to), "--align", align};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(Run(RunCompareCommand, args), 0) << err_.str();
    const Json all = Json::parse(out_.str());
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      // From the start: the same span moved by the difference of the starts.
      const std::time_t shift = std::string(align) == "start" ? plans[i].start - kStart : 0;
      ASSERT_EQ(Run(RunStatsCommand, {"stats", "--json", "--from", Local(from + shift), "--to", Local(to + shift),
                                      files[i]}),
                0)
          << err_.str();
      Json stats = Json::parse(out_.str());
      Json compared = all[i];
      EXPECT_EQ(compared["file"], files[i]);
      // Apart from its "file" key, compare's object for each recording must equal what stats
      // prints for that file over the same span.
      compared.erase("file");
      EXPECT_EQ(compared, stats) << align << " " << files[i];
      // More than 20 readings in each window keep the comparison from passing on empty figures; c
      // at 120 s over 7800 s has about 65.
      EXPECT_GT(stats["count"].get<int>(), 20);
    }
  }
}

TEST_F(CliCompareTest, TableHasAColumnPerRecordingOverTheFirstOnesTime) {
  const std::string a = Write({"a.record", kStart, 60, 100});
  // a covers offsets 0 to 5940 s. b starts at 3000 s, so its readings at 3000 to 5940 s fall in
  // a's span: (5940 − 3000) / 60 + 1 = 50.
  const std::string b = Write({"b.record", kStart + 3000, 60, 100});
  ASSERT_EQ(Run(RunCompareCommand, {"compare", a, b}), 0) << err_.str();
  const std::string text = out_.str();
  EXPECT_EQ(text.rfind("Alarm limits of a.record used for all recordings.\nRecording\ta.record\tb.record\n", 0), 0u)
      << text;
  // Without a range: a's first to last reading, of which b covers the last 49 minutes.
  EXPECT_NE(text.find("\nReadings\t100\t50\n"), std::string::npos) << text;
  // Aligned by start, b is measured over its own first 5940 s and keeps all 100 readings.
  ASSERT_EQ(Run(RunCompareCommand, {"compare", "--align", "start", a, b}), 0) << err_.str();
  EXPECT_NE(out_.str().find("\nReadings\t100\t100\n"), std::string::npos) << out_.str();
}

TEST_F(CliCompareTest, RefusesWithExitTwoAndOneLine) {
  const std::string a = Write({"a.record", kStart, 60, 10});
  std::ofstream(dir_ + "/notes.record") << "hello\n";
  std::vector<std::string> nine{"compare", a};
  // nine ends up naming ten files: the first is the one the others are compared with, and nine
  // more follow.
  for (int i = 0; i < 9; ++i) nine.push_back(a);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {nine, "At most 8 recordings can be compared with one; 9 were given."},
      {{"compare", a}, "Name at least two record files."},
      {{"compare", a, a, "--align", "end"}, "--align takes time or start, not end."},
      {{"compare", a, dir_ + "/notes.record"}, "notes.record"},
      {{"compare", a, dir_ + "/none.record"}, "none.record"},
      {{"compare", a, a, "--from", "2030-01-01 00:00"}, "No reading lies"},
  };
  for (const Case& c : cases) {
    // Every refusal exits with 2, prints nothing on standard output and exactly one line on
    // standard error.
    EXPECT_EQ(Run(RunCompareCommand, c.args), 2) << c.says;
    const std::string err = err_.str();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(out_.str(), "");
  }
}

}  // namespace
}  // namespace k7740
