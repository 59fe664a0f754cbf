// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/file_commands.h"
#include "common/file_io.h"
#include "recording/record_file.h"
#include "tests/support/command_test.h"
#include "tests/support/faulty_file_system.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

// K7740_TEST_DATA is a build-time define naming the folder of test files.
const std::string kFixture = std::string(K7740_TEST_DATA) + "/one_reading.record";

// What Save writes for the fixture: one reading, 21.5 C / 48.0 %RH at 5 October 2007 14:10:00.
const std::string kReport =
    "                                 Test Report\r\n"
    "\r\n"
    ">>Start Time: 05/10/07 14:10:00       End Time: 05/10/07 14:10:00\r\n"
    ">>Sampling rate: 60sec\r\n"
    ">>Data number: 1\r\n"
    ">>Temp Alarm HI: 40 C   Temp Alarm Low: -10 C\r\n"
    ">>RH Alarm HI: 90 %RH   RH Alarm Low: 20 %RH\r\n"
    ">>Temp MAX: 21.5 C @14:10:00 05/10/07  Temp MIN: 21.5 C @14:10:00 05/10/07  Temp AVG: 21.50 C\r\n"
    ">>RH MAX: 48.0 %RH @14:10:00 05/10/07  RH MIN: 48.0 %RH @14:10:00 05/10/07  RH AVG: 48.00 %RH\r\n" +
    std::string(100, '-') +
    "\r\n"
    "NO\tTemp(C)\tRH(%RH)\tTIME \r\n"
    "1\t21.5\t48.0\t05-10-07/14:10:00 \r\n";

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CliFileCommandsTest : public test::CommandTest {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    std::string pattern = (fs::temp_directory_path() / "k7740-cli-XXXXXX").string();
    // Since C++17 string::data() is writable, so mkdtemp can fill in the X's in place.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing if the folder is already gone.
    fs::remove_all(dir_, ec);
  }

  // A copy of the fixture with some bytes changed or cut.
  std::string Variant(const char* name, size_t keep, size_t at = std::string::npos, char value = 0) {
    // keep = npos copies the whole file. An at at or past the kept length is ignored, so the
    // default leaves the bytes unchanged.
    std::string bytes = Slurp(kFixture).substr(0, keep);
    if (at < bytes.size()) bytes[at] = value;
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

TEST_F(CliFileCommandsTest, ReportWritesWhatSaveWrites) {
  EXPECT_EQ(Run(RunReportCommand, {"report", kFixture}), 0);
  EXPECT_EQ(out_.str(), kReport);
  EXPECT_EQ(err_.str(), "");

  const std::string out = dir_ + "/out.xls";
  // With -o the same text goes to the file and nothing to standard output.
  EXPECT_EQ(Run(RunReportCommand, {"report", "-o", out, kFixture}), 0) << err_.str();
  EXPECT_EQ(Slurp(out), kReport);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(CliFileCommandsTest, InfoPrintsThePanelTexts) {
  EXPECT_EQ(Run(RunInfoCommand, {"info", kFixture}), 0);
  EXPECT_EQ(out_.str(),
            "Start Time: 05/10/07 14:10:00\n"
            "End Time: 05/10/07 14:10:00\n"
            "Sampling rate: 60\n"
            "DataNo.: 1\n"
            "Temp Alarm Hi: 40 C\n"
            "Alarm Low: -10 C\n"
            "RH Alarm Hi: 90 %RH\n"
            "Alarm Low: 20 %RH\n"
            "Temp MAX: 21.5 C @14:10:00 05/10/07\n"
            "MIN: 21.5 C @14:10:00 05/10/07\n"
            "AVG: 21.50 C\n"
            "RH MAX: 48.0 %RH @14:10:00 05/10/07\n"
            "MIN: 48.0 %RH @14:10:00 05/10/07\n"
            "AVG: 48.00 %RH\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CliFileCommandsTest, UnitStoredInTheFileDecidesTheTemperatureTexts) {
  const std::string fahrenheit = Variant("f.record", std::string::npos, 47, 1);
  // 21.5 C read as Fahrenheit is 21.5 × 9 / 5 + 32 = 70.7, which info and report must both show.
  EXPECT_EQ(Run(RunInfoCommand, {"info", fahrenheit}), 0);
  EXPECT_NE(
      out_.str().find("Temp MAX: 70.7 F @14:10:00 05/10/07\nMIN: 70.7 F @14:10:00 05/10/07\nAVG: 70.70 F\n"),
      std::string::npos)
      << out_.str();
  EXPECT_EQ(Run(RunReportCommand, {"report", fahrenheit}), 0);
  EXPECT_NE(out_.str().find("NO\tTemp(F)\tRH(%RH)\tTIME \r\n1\t70.7\t48.0\t05-10-07/14:10:00 \r\n"),
            std::string::npos);
}

TEST_F(CliFileCommandsTest, BadArgumentsAndBadFilesExitWithTwoAndOneLine) {
  const std::string wrongIdentity = Variant("lower.record", std::string::npos, 1, 't');
  const std::string truncated = Variant("short.record", 100);
  const std::string missing = dir_ + "/none.record";
  const std::string text = dir_ + "/notes.record";  // a text file renamed
  {
    std::ofstream notes(text);
    // 200 lines make the renamed text long enough not to end early, so it must be refused by its
    // content.
    for (int i = 0; i < 200; ++i) notes << "2007-10-05\t14:" << i % 60 << "\t21.5\t48.0\n";
  }
  const std::string empty = Variant("empty.record", 0);
  // A short text renamed: its first byte, read as a length, runs past the end.
  const std::string note = dir_ + "/note.record";
  // A short text must be named as not a record file rather than reported as cut off.
  std::ofstream(note) << "hello\n";
  const std::string badDate = Variant("date.record", std::string::npos);
  {
    // Opened for reading and writing, the stream keeps the rest of the copy and overwrites only
    // the four bytes at this offset.
    std::fstream f(badDate, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(7 + 4 + 8);
    f.write("\xff\xff\xff\x7f", 4);  // year 2147483647
  }
  const std::string fifo = dir_ + "/pipe.record";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_ + "/folder.record";
  fs::create_directory(folder);
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
  struct Case {
    Command command;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {RunReportCommand, {"report"}, "No record file given."},
      {RunReportCommand, {"report", kFixture, kFixture}, "Only one record file"},
      {RunReportCommand, {"report", kFixture, "-o"}, "-o needs a file name."},
      {RunReportCommand, {"report", kFixture, "--verbose"}, "Unknown option --verbose."},
      // An empty name is no file for any command, also before or after a real one.
      {RunReportCommand, {"report", ""}, "The record file name is empty."},
      {RunReportCommand, {"report", "", kFixture}, "The record file name is empty."},
      {RunReportCommand, {"report", kFixture, "-o", ""}, "-o needs a file name."},
      {RunReportCommand, {"report", missing}, "Cannot read " + missing + ": No such file or directory."},
      {RunReportCommand, {"report", wrongIdentity}, "Invalid Format!"},
      {RunReportCommand, {"report", truncated}, "ends early"},
      {RunReportCommand,
       {"report", kFixture, "-o", dir_ + "/no/out.xls"},
       "Cannot write " + dir_ + "/no/out.xls: No such file or directory."},
      {RunInfoCommand, {"info"}, "No record file given."},
      {RunInfoCommand, {"info", kFixture, kFixture}, "Only one record file"},
      {RunInfoCommand, {"info", missing}, "Cannot read " + missing},
      {RunInfoCommand, {"info", wrongIdentity}, "Invalid Format!"},
      {RunInfoCommand, {"info", truncated}, "ends early"},
      {RunInfoCommand, {"info", text}, "Invalid Format!"},
      {RunInfoCommand,
       {"info", empty},
       "Invalid Format! " + empty + " is not a record file of this program."},
      {RunInfoCommand, {"info", note}, "Invalid Format! " + note + " is not a record file of this program."},
      {RunInfoCommand,
       {"info", badDate},
       "Invalid Format! " + badDate + ": its stored start date is no time"},
      {RunInfoCommand, {"info", fifo}, "Cannot read " + fifo + ": it is a FIFO, not a regular file."},
      {RunReportCommand, {"report", "/dev/zero"}, "Cannot read /dev/zero: it is a character device"},
      {RunInfoCommand, {"info", folder}, "Cannot read " + folder + ": Is a directory."},
  };
  // Each case must exit with 2, keep standard output empty and put the message on exactly one line
  // of standard error.
  for (const Case& c : cases) {
    const std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(Run(c.command, c.args), 2) << line;
    EXPECT_EQ(out_.str(), "") << line;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << line << ": " << err_.str();
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << line << ": " << err;
  }
}

TEST_F(CliFileCommandsTest, StatsPrintsTheFiguresAsLinesOrJson) {
  EXPECT_EQ(Run(RunStatsCommand, {"stats", kFixture}), 0) << err_.str();
  const std::string text = out_.str();
  for (const char* line : {"Readings: 1\n", "Start: 05/10/07 14:10:00\n", "Temperature mean: 21.50 C\n",
                           "Dew point max: 10.02 C\n", "MKT: 21.50 C\n",
                           "Temperature low limit: -10 C\n", "Humidity high longest: none\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  }
  EXPECT_EQ(err_.str(), "");

  EXPECT_EQ(Run(RunStatsCommand, {"stats", "--json", kFixture}), 0) << err_.str();
  const nlohmann::json j = nlohmann::json::parse(out_.str());
  EXPECT_EQ(j.at("count"), 1);
  EXPECT_EQ(j.at("start"), "2007-10-05T14:10:00+00:00");
  EXPECT_EQ(j.at("humidity_rh").at("max"), 48.0);
  EXPECT_EQ(j.at("excursions").at("temperature_high").at("count"), 0);

  EXPECT_EQ(Run(RunStatsCommand, {"stats", "--help"}), 0);
  // The help text must state the constants used for the mean kinetic temperature and the dew
  // point.
  EXPECT_NE(out_.str().find("dH/R = 10,000 K"), std::string::npos);
  EXPECT_NE(out_.str().find("a = 17.62, b = 243.12 C"), std::string::npos);
}

TEST_F(CliFileCommandsTest, ExportWritesEachFormatToStdoutOrAtomicallyToAFile) {
  struct Case {
    std::vector<std::string> options;
    std::string text;
  };
  const Case cases[] = {
      {{},
       "time,temperature_c,temperature_f,humidity_rh,dew_point_c\n"
       "2007-10-05T14:10:00+00:00,21.5,70.7,48.0,10.0\n"},
      {{"--format", "influx", "--measurement", "lab 1", "--tag", "room=b,2", "--tag", "k=x=y"},
       "lab\\ 1,k=x\\=y,room=b\\,2 temperature=21.5,humidity=48.0,dew_point=10.0 1191593400000000000\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", kFixture};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Run(RunExportCommand, args), 0) << err_.str();
    EXPECT_EQ(out_.str(), c.text);
    const std::string out = dir_ + "/out.txt";
    // -o comes after the format options, so the same arguments must give the same text in the file
    // and nothing on standard output.
    args.insert(args.end(), {"-o", out});
    EXPECT_EQ(Run(RunExportCommand, args), 0) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(Slurp(out), c.text);
  }
  EXPECT_EQ(Run(RunExportCommand, {"export", "--format", "json", kFixture}), 0) << err_.str();
  const nlohmann::json j = nlohmann::json::parse(out_.str());
  // The same dew point appears as 10.0 in CSV, 10.02 in the stats text and 10.023 here.
  EXPECT_EQ(j.at("readings").at(0).at("dew_point_c"), 10.023);  // 3 decimals, a derived figure
  EXPECT_EQ(j.at("alarms").at("temperature_low"), -10);
}

TEST_F(CliFileCommandsTest, StatsAndExportRefuseBadArgumentsWithTwoAndOneLine) {
  const std::string missing = dir_ + "/none.record";
  const std::string truncated = Variant("short.record", 100);
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
  struct Case {
    Command command;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {RunStatsCommand, {"stats"}, "No record file given."},
      {RunStatsCommand, {"stats", kFixture, kFixture}, "Only one record file"},
      {RunStatsCommand, {"stats", kFixture, "--csv"}, "Unknown option --csv."},
      {RunStatsCommand, {"stats", missing}, "Cannot read " + missing},
      {RunStatsCommand, {"stats", truncated}, "ends early"},
      {RunExportCommand, {"export"}, "No record file given."},
      {RunExportCommand, {"export", kFixture, "--format"}, "--format needs a value."},
      {RunExportCommand, {"export", kFixture, "--format", "xml"}, "Unknown format xml"},
      {RunExportCommand,
       {"export", kFixture, "--format", "csv", "--format", "json"},
       "--format is given twice."},
      {RunExportCommand, {"export", kFixture, "-o"}, "-o needs a file name."},
      {RunExportCommand, {"export", kFixture, "--tag", "a=b"}, "--tag belongs to --format influx."},
      {RunExportCommand,
       {"export", kFixture, "--measurement", "m"},
       "--measurement belongs to --format influx."},
      {RunExportCommand, {"export", kFixture, "--format", "influx", "--tag", "ab"}, "--tag needs KEY=VALUE"},
      {RunExportCommand,
       {"export", kFixture, "--format", "influx", "--tag", "a="},
       "needs a key and a value"},
      {RunExportCommand,
       {"export", kFixture, "--format", "influx", "--tag", "a=1", "--tag", "a=2"},
       "given twice"},
      {RunExportCommand,
       {"export", kFixture, "--format", "influx", "--measurement", "#m"},
       "cannot start with #"},
      {RunExportCommand, {"export", kFixture, "--verbose"}, "Unknown option --verbose."},
      {RunExportCommand, {"export", missing}, "Cannot read " + missing},
      {RunExportCommand, {"export", truncated, "--format", "json"}, "ends early"},
      {RunExportCommand,
       {"export", kFixture, "-o", dir_ + "/no/out.csv"},
       "Cannot write " + dir_ + "/no/out.csv"},
  };
  for (const Case& c : cases) {
    const std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(Run(c.command, c.args), 2) << line;
    EXPECT_EQ(out_.str(), "") << line;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << line << ": " << err_.str();
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << line << ": " << err;
  }
}

// Each I/O call is failed in turn. The earlier output file must survive whole and no temporary
// file may be left in the folder, unless the failure could not lose data.
TEST_F(CliFileCommandsTest, ReportOutputFailingAtAnyCallKeepsTheEarlierFile) {
  const std::string out = dir_ + "/out.xls";
  const int points =
      test::ForEachFailurePoint([&](test::FaultyFileSystem& faulty, const test::FailurePoint& p) {
        // out is reset to "earlier" before every run, so each run shows whether this failure point
        // replaced it.
        std::ofstream(out, std::ios::binary | std::ios::trunc) << "earlier";
        int status = 0;
        {
          ScopedFileSystem scoped(faulty);
          status = Run(RunReportCommand, {"report", "-o", out, kFixture});
        }
        // The record file is read whole first: a failing close after that read loses nothing.
        const bool readersClose = p.call == test::Call::Close && p.nth == 1;
        if (faulty.Hits() == 0 || readersClose) {
          EXPECT_EQ(status, 0) << err_.str();
          EXPECT_EQ(Slurp(out), kReport);
          return;
        }
        SCOPED_TRACE(std::string(test::CallName(p.call)) + " #" + std::to_string(p.nth));
        EXPECT_EQ(status, 2);
        // The message names the output and the strerror text of the injected errno, with nothing
        // else on standard error.
        EXPECT_EQ(err_.str(), "Cannot write " + out + ": " + std::strerror(p.err) + ".\n");
        EXPECT_EQ(Slurp(out), "earlier");
        std::vector<std::string> names;
        // Only out.xls may remain in the folder, so no temporary file was left behind.
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out.xls"});
      });
  // The write's create, write, sync, close, rename and folder sync, and the reader's close.
  EXPECT_EQ(points, 7 * 3);
}

// Line protocol counts nanoseconds in 64 bits, up to 2262-04-11: a later reading is named and
// nothing is written; the other formats carry any time.
TEST_F(CliFileCommandsTest, InfluxExportRefusesATimeBeyond2262) {
  const std::string late = Variant("late.record", std::string::npos, 20, 0x08);  // year 2007 -> 2263
  const std::string out = dir_ + "/late.lp";
  // With -o the refusal must come before anything is created at out.
  EXPECT_EQ(Run(RunExportCommand, {"export", late, "--format", "influx", "-o", out}), 2);
  // After the warning that no logger starts so far ahead.
  EXPECT_EQ(err_.str().substr(err_.str().find('\n') + 1),
            "Reading 1 (2263-10-05T14:10:00+00:00) lies outside 1677-09-21 to 2262-04-11, the times line "
            "protocol's 64-bit nanoseconds can carry; nothing was exported.\n");
  EXPECT_FALSE(fs::exists(out));
  // CSV has no such limit and prints the same reading.
  EXPECT_EQ(Run(RunExportCommand, {"export", late}), 0) << err_.str();
  EXPECT_NE(out_.str().find("2263-10-05T14:10:00+00:00,21.5"), std::string::npos) << out_.str();
}

// A file with a reading no logger makes is read as the window opens it: with the window's warning
// on standard error, the exit status unchanged, and figures that keep their columns.
TEST_F(CliFileCommandsTest, AFileNoLoggerCouldRecordIsReadWithAWarning) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView v;
  // The middle temperature is far outside any logger's range. The other two readings are ordinary.
  const float temps[] = {21.5f, -1.0e35f, 22.0f};
  for (size_t i = 0; i < 3; ++i) {
    doc->temperature[i] = temps[i];
    doc->humidity[i] = 50.0f;
  }
  v.readingCount = 3;
  v.startTime = 1191593400;  // 05/10/07 14:10:00
  v.sampleIntervalSeconds = 60;
  v.tempAlarmHighText = "40 C";
  v.tempAlarmLowText = "-10 C";
  v.tempHighLineC = 40;
  v.tempLowLineC = -10;
  v.rhHighLine = 90;
  v.rhLowLine = 20;
  const std::string damaged = dir_ + "/damaged.record";
  const std::vector<uint8_t> bytes = WriteRecordBytes(*doc, v);
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  // Ten or more digits in a row would show the huge value printed in fixed notation, which the
  // columns must not contain.
  const std::regex longNumber(R"(\d{10,})");
  for (const Command command : {RunInfoCommand, RunStatsCommand, RunExportCommand}) {
    // The command name in args[0] is "x". The warning goes to standard error but the exit status
    // stays 0.
    EXPECT_EQ(Run(command, {"x", damaged}), 0);
    EXPECT_EQ(err_.str(),
              "Warning: The file's data look implausible: 1 reading lies outside what the logger can measure "
              "(-40 to 70 C, 0 to 100 %RH). No logger records such data; the file may be damaged.\n");
    if (command == RunExportCommand) continue;  // data for programs, every digit kept
    EXPECT_EQ(out_.str().find("nan"), std::string::npos) << out_.str();
    EXPECT_FALSE(std::regex_search(out_.str(), longNumber)) << out_.str();
  }
  EXPECT_EQ(Run(RunStatsCommand, {"stats", damaged}), 0);
  // stats shows the value in scientific notation rather than as a long run of digits.
  EXPECT_NE(out_.str().find("-1.0e+35 C"), std::string::npos) << out_.str();
  // A plausible file gives no warning.
  EXPECT_EQ(Run(RunInfoCommand, {"info", kFixture}), 0);
  EXPECT_EQ(err_.str(), "");
}

// The program itself on a FIFO nobody writes to: it answers at once instead of waiting.
TEST_F(CliFileCommandsTest, TheProgramAnswersAtOnceOnAFifo) {
  const std::string cli = std::string(K7740_BINARY_DIR) + "/k7740-cli";
#ifndef K7740_CLI_BUILT
  GTEST_SKIP() << "k7740-cli is not part of this build (no Qt)";
#endif
  ASSERT_TRUE(fs::exists(cli)) << cli;
  const std::string fifo = dir_ + "/pipe.record";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  int status = -1;
  // timeout ends the program after 10 s with status 124. 2>&1 sends its message into out along
  // with any output.
  if (std::FILE* p = ::popen(("timeout 10 " + cli + " info " + fifo + " 2>&1").c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    status = ::pclose(p);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "124 means it waited for a writer";
  EXPECT_EQ(out, "Cannot read " + fifo + ": it is a FIFO, not a regular file.\n");
}

// -o -, a device, a FIFO and the input itself as the output of the commands that read a record file.
TEST_F(CliFileCommandsTest, OutputsGoToStandardOutputOrDevicesButNeverOverTheInput) {
  for (auto* command : {&RunReportCommand, &RunExportCommand}) {
    // "-o -" writes to standard output, the same as giving no -o.
    EXPECT_EQ(Run(command, {"x", kFixture, "-o", "-"}), 0) << err_.str();
    EXPECT_NE(out_.str(), "");
    const std::string toStdout = out_.str();
    EXPECT_EQ(Run(command, {"x", kFixture}), 0);
    EXPECT_EQ(out_.str(), toStdout);
  }
  EXPECT_EQ(Run(RunReportCommand, {"report", kFixture, "-o", "-"}), 0);
  EXPECT_EQ(out_.str(), kReport);

  const std::string input = dir_ + "/week.record";
  fs::copy_file(kFixture, input);
  fs::create_symlink(input, dir_ + "/alias.record");
  fs::create_directory(dir_ + "/sub");
  // The input under its own name, through a link and through sub/.. must each be refused, and the
  // input left byte for byte as it was.
  for (const std::string& output : {input, dir_ + "/alias.record", dir_ + "/sub/../week.record"}) {
    for (auto* command : {&RunReportCommand, &RunExportCommand}) {
      SCOPED_TRACE(output);
      EXPECT_EQ(Run(command, {"x", input, "-o", output}), 2);
      EXPECT_EQ(err_.str(), "Cannot write " + output + ": it is the file being read, " + input +
                                "; choose another output.\n");
      EXPECT_EQ(Slurp(input), Slurp(kFixture));
    }
  }

  // Every write to /dev/full fails with ENOSPC, and that error text is reported.
  EXPECT_EQ(Run(RunReportCommand, {"report", kFixture, "-o", "/dev/full"}), 2);
  EXPECT_EQ(err_.str(), "Cannot write /dev/full: No space left on device.\n");
  EXPECT_EQ(Run(RunExportCommand, {"export", kFixture, "-o", "/dev/full"}), 2);

  // As root a rename would have made a regular file of the node.
  const std::string null = dir_ + "/null";
  // mknod of a character device usually succeeds only as root, so the check runs only then. The
  // output is written into the node, which stays a character device.
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_EQ(Run(RunReportCommand, {"report", kFixture, "-o", null}), 0) << err_.str();
    EXPECT_TRUE(fs::is_character_file(null));
  }
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no reader on the FIFO the command refuses at once instead of blocking, and the FIFO is
  // left in place.
  EXPECT_EQ(Run(RunExportCommand, {"export", kFixture, "-o", fifo}), 2) << "nobody reads: no wait";
  EXPECT_EQ(err_.str(), "Cannot write " + fifo + ": no program is reading from this FIFO.\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
}  // namespace k7740
