// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli stats and export over a time range: the output for a range is the output for a file
// that holds only the range's readings, and every wrong range ends with status 2 and says why.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/file_commands.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "tests/support/command_test.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

class CliRangeTest : public test::CommandTest {
 protected:
  // The Europe/Berlin zone fixes how the local times in --from and --to and the printed Start and
  // End are read; 2026-03-29 02:30 falls in that zone's spring-forward gap, which the wrong-range
  // cases rely on. mkdtemp gives each test a fresh directory, and a failed ASSERT stops SetUp
  // before dir_ is set.
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    std::string pattern = (fs::temp_directory_path() / "k7740-range-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // The error_code overload keeps a failed removal from throwing out of the test.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Readings first .. last of a day of 30 half-hourly readings from 12/03/26 06:00, written as a
  // record file. Temperatures rise above the 30 C limit for readings 2 .. 6 and fall below 0 C for
  // 16 .. 19; humidity drops below 20 %RH at 10 .. 11.
  std::string WriteDay(const std::string& name, int first, int last) {
    // Each reading's values depend only on its index i, and the slot is offset by first, so a file
    // of readings 4 .. 17 holds exactly readings 4 .. 17 of the whole day.
    auto doc = std::make_unique<CTevDoc>();
    RecordingView view;
    for (int i = first; i <= last; ++i) {
      // For example, i = 5 gives 31.5 + 0.5 = 32.0 C, above the limit; i = 17 gives -1.5 - 2 =
      // -3.5 C, below it.
      float t = 12.0f + 0.3f * static_cast<float>(i);
      if (i >= 2 && i <= 6) t = 31.5f + static_cast<float>(i) * 0.1f;
      if (i >= 16 && i <= 19) t = -1.5f - static_cast<float>(i % 3);
      const float h = i == 10 || i == 11 ? 15.0f : 45.0f + static_cast<float>(i % 7);
      doc->temperature[static_cast<size_t>(i - first)] = t;
      doc->humidity[static_cast<size_t>(i - first)] = h;
    }
    view.readingCount = last - first + 1;
    view.sampleIntervalSeconds = 1800;
    // Shifting the start by first × 1800 s makes a part file start at its first reading's time:
    // first = 4 gives 06:00 + 2 h = 08:00.
    view.startTime = MakeLocalTime(2026, 3, 12, 6, 0, 0) + static_cast<std::time_t>(first) * 1800;
    view.tempAlarmHighText = "30 C";
    view.tempAlarmLowText = "0 C";
    view.rhAlarmHighText = "80 %RH";
    view.rhAlarmLowText = "20 %RH";
    view.tempHighLineC = 30;
    view.tempHighLineF = 86;
    view.tempLowLineC = 0;
    view.tempLowLineF = 32;
    view.rhHighLine = 80;
    view.rhLowLine = 20;
    ComputeSummary(*doc, view);
    const std::vector<uint8_t> bytes = WriteRecordBytes(*doc, view);
    const std::string path = dir_ + "/" + name;
    // The bytes are written unchanged in binary mode, so the commands read them as a record file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string dir_;
};

TEST_F(CliRangeTest, ARangeGivesTheFiguresAndExportsOfAFileOfItsReadings) {
  const std::string day = WriteDay("day.record", 0, 29);
  // 08:00 .. 14:30 are readings 4 .. 17: both excursions of the temperature are cut by the ends.
  const std::string part = WriteDay("part.record", 4, 17);
  const std::vector<std::string> range = {"--from", "2026-03-12 08:00", "--to", "2026-03-12 14:30"};
  // This pairs a command function with the words that come before the file name.
  struct Command {
    int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&);
    std::vector<std::string> args;
  };
  const Command commands[] = {
      {RunStatsCommand, {"stats"}},
      {RunStatsCommand, {"stats", "--json"}},
      {RunExportCommand, {"export"}},
      {RunExportCommand, {"export", "--format", "json"}},
      {RunExportCommand, {"export", "--format", "influx", "--tag", "site=cellar"}},
  };
  // Each command runs twice: once on the part file to get the expected output, and once on the
  // whole day with the range, and the two outputs must match byte for byte.
  for (const Command& c : commands) {
    std::vector<std::string> whole = c.args;
    whole.push_back(part);
    ASSERT_EQ(Run(c.run, whole), 0) << err_.str();
    const std::string expected = out_.str();

    std::vector<std::string> ranged = c.args;
    ranged.push_back(day);
    ranged.insert(ranged.end(), range.begin(), range.end());
    ASSERT_EQ(Run(c.run, ranged), 0) << err_.str();
    // The last word names the variant in a failure message.
    EXPECT_EQ(out_.str(), expected) << c.args.back();
    EXPECT_EQ(err_.str(), "");
  }

  // The range gives 14 readings (17 - 4 + 1). Readings 4, 5 and 6 lie at 08:00, 08:30 and 09:00,
  // and the longest excursion counts three half-hour intervals, 1:30:00.
  ASSERT_EQ(Run(RunStatsCommand, {"stats", day, "--from", "2026-03-12 08:00", "--to", "2026-03-12 14:30"}), 0);
  const std::string text = out_.str();
  EXPECT_NE(text.find("Readings: 14\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Start: 12/03/26 08:00:00\nEnd: 12/03/26 14:30:00\n"), std::string::npos) << text;
  // Readings 4 .. 6 of the excursion 2 .. 6 lie in the range.
  EXPECT_NE(text.find("Temperature high longest: 1:30:00 from 12/03/26 08:00:00 to 12/03/26 09:00:00\n"),
            std::string::npos)
      << text;

  // Either end alone; the "to" end inclusive.
  const auto lines = [this] {
    const std::string csv = out_.str();
    return std::count(csv.begin(), csv.end(), '\n');
  };
  // --to is inclusive: readings 0 (06:00) and 1 (06:30) plus the header make 3 lines.
  ASSERT_EQ(Run(RunExportCommand, {"export", day, "--to", "2026-03-12 06:30"}), 0) << err_.str();
  EXPECT_EQ(lines(), 3);  // the header and two readings
  // Here the option comes before the file and has seconds. Reading 29 lies at 06:00 + 29 × 30 min
  // = 20:30, so only the header and that reading remain.
  ASSERT_EQ(Run(RunExportCommand, {"export", "--from", "2026-03-12 20:30:00", day}), 0) << err_.str();
  EXPECT_EQ(lines(), 2);
}

TEST_F(CliRangeTest, WrongRangesEndWithStatusTwoAndSayWhy) {
  const std::string day = WriteDay("day.record", 0, 29);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // 08:10 .. 08:20 lies between the readings at 08:00 and 08:30, so it selects nothing, just as a
  // --from after the last reading at 20:30 does.
  const Case cases[] = {
      {{"stats", day, "--from", "2026-03-12 14:00", "--to", "2026-03-12 08:00"},
       "--from \"2026-03-12 14:00\" is after --to \"2026-03-12 08:00\".\n"},
      {{"export", day, "--from", "12/03/26 08:00"}, "--from \"12/03/26 08:00\" cannot be read as a time"},
      {{"stats", day, "--to", "2026-03-29 02:30"}, "--to \"2026-03-29 02:30\" does not exist"},
      {{"export", day, "--from", "2026-03-13 08:00"},
       "No reading lies at or after 2026-03-13 08:00:00: the recording runs from 2026-03-12 06:00:00 to "
       "2026-03-12 20:30:00.\n"},
      {{"stats", day, "--from", "2026-03-12 08:10", "--to", "2026-03-12 08:20"}, "No reading lies at or after"},
      {{"stats", day, "--from", "2026-03-12 08:00", "--from", "2026-03-12 09:00"}, "--from is given twice."},
      {{"export", day, "--to"}, "--to needs a value."},
      // The range is checked before the file is read.
      {{"stats", dir_ + "/missing.record", "--from", "yesterday"}, "--from \"yesterday\" cannot be read"},
  };
  // Every wrong range must give status 2 and write nothing to stdout. rfind at position 0 checks
  // that stderr begins with the expected text.
  for (const Case& c : cases) {
    // The command function is chosen by the first word.
    const auto run = c.args[0] == "stats" ? RunStatsCommand : RunExportCommand;
    EXPECT_EQ(Run(run, c.args), 2) << c.says;
    EXPECT_EQ(out_.str(), "") << c.says;
    EXPECT_EQ(err_.str().rfind(c.says, 0), 0u) << err_.str();
  }

  // The help texts must describe the time format that --from and --to accept.
  ASSERT_EQ(Run(RunStatsCommand, {"stats", "--help"}), 0);
  EXPECT_NE(out_.str().find("--from \"YYYY-MM-DD HH:MM[:SS]\""), std::string::npos);
  ASSERT_EQ(Run(RunExportCommand, {"export", "--help"}), 0);
  EXPECT_NE(out_.str().find("its second for --to"), std::string::npos);
}

}  // namespace
}  // namespace k7740
