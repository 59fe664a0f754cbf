// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// End to end over a real pseudo-terminal: QSerialPort against k7740-sim, the port scan, the
// probe, a full 16,360-reading download, and the files Save writes; then k7740-cli on the same
// simulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "link/link.h"
#include "link/qt/qt_serial_port.h"
#include "link/qt/qt_timer_host.h"
#include "recording/record_file.h"
#include "recording/text_report.h"
#include "sim/logger_simulator.h"
#include "tests/support/sim_process.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

// The command-line program is looked for in the build's binary folder; SetUp fails every test of
// the fixture when it is not there.
const std::string kCli = std::string(K7740_BINARY_DIR) + "/k7740-cli";

// Stands in for the program's windows and drives one download: the first time the link sets the
// title to kConnected, it queues the download's start, closes the download window and stops the
// link's timers. downloadFinished and probeCycleFailed end the event loop with 0 and 1, which the
// test reads from exec. Most other callbacks do nothing.
struct Windows : LinkWindows {
  // Must be set before the event loop runs, since the queued lambda in setWindowTitle calls
  // through it.
  LoggerLink* link = nullptr;
  // isWindowOpen answers true only for the Download window and only until the download has been
  // started.
  bool open = true;
  bool connected = false;
  // Stays HeaderTimeout unless downloadFinished is called; finished tells whether it was called at
  // all.
  DownloadOutcome outcome = DownloadOutcome::HeaderTimeout;
  bool finished = false;
  // Counts each setProgressPosition call the link makes during the download.
  int blocks = 0;
  bool isWindowOpen(DeviceWindow w) const override { return open && w == DeviceWindow::Download; }
  void setWindowTitle(DeviceWindow, const std::string& t) override {
    // The connected flag makes the download start once, however often kConnected is set as the
    // title again.
    if (t == kConnected && !connected) {
      connected = true;
      // A zero-delay single shot runs the start from the event loop after setWindowTitle has
      // returned, not inside the link's own call.
      QTimer::singleShot(0, [this] {
        link->startDownload();
        open = false;
        link->stopLinkTimers();
      });
    }
  }
  void setActionEnabled(DeviceWindow, bool) override {}
  void setPortStatus(DeviceWindow, const std::string&) override {}
  void showBatteryPicture(int) override {}
  void setBatteryText(const std::string&) override {}
  void showMessage(const std::string&, MessageIcon) override {}
  // Answers progressWindowExists with what the link last created or destroyed, so the link sees
  // its progress window as it left it.
  bool progress = false;
  bool progressWindowExists() const override { return progress; }
  void createProgressWindow(int, int) override { progress = true; }
  void setProgressPosition(int) override { ++blocks; }
  void destroyProgressWindow() override { progress = false; }
  void recordingReplaced() override {}
  void redrawAllViews() override {}
  void undoZoom() override {}
  // Exit status 1 marks a failed probe, 0 a finished download, and 2 the test's 30-second guard.
  void probeCycleFailed() override { QCoreApplication::exit(1); }
  void downloadFinished(DownloadOutcome o) override {
    outcome = o;
    finished = true;
    QCoreApplication::exit(0);
  }
};

// Each test gets its own folder under the temporary directory. Environment variables point the
// serial-port list, the settings, and the XDG data and cache folders into it, so the link and the
// command-line program find the simulator's terminal and write nothing outside.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build makes both programs before this test; a missing one is a fault, not a skip.
    ASSERT_TRUE(fs::exists(test::kSimProgram)) << test::kSimProgram;
    ASSERT_TRUE(fs::exists(kCli)) << kCli;
    // With TZ set to UTC and applied by tzset, local times equal UTC; the archive's "+00:00" end
    // time checked later depends on it.
    setenv("TZ", "UTC", 1);
    tzset();
    // The process id and the test's name keep runs of different tests and processes in separate
    // folders.
    dir_ = fs::temp_directory_path() / ("k7740-pty-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same process id and test name left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "settings");
    // This path is given to the simulator for its terminal and is the only entry of
    // K7740_SERIAL_PORTS, so it is port 1 in the scan.
    link_ = dir_ / "tty";
    setenv("K7740_SERIAL_PORTS", link_.c_str(), 1);
    setenv("K7740_SETTINGS_DIR", (dir_ / "settings").c_str(), 1);
    // The download archive and its index stay inside the test's folder.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  // dir_ is empty when SetUp stopped before setting it; nothing is removed then.
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_, link_;
};

// The simulator holds 16,360 readings one minute apart from 2026-11-01 00:00 with seed 5; the link
// must scan, probe and download them all through QSerialPort within the 30-second guard.
TEST_F(PtyTest, FullDownloadOverQSerialPortWritesTheFilesSaveWrites) {
  test::SimProcess sim(link_, {"--readings", "16360", "--interval", "1", "--unit", "m", "--start",
                         "2026-11-01 00:00:00", "--seed", "5"});
  ASSERT_EQ(sim.problem(), "");
  int argc = 1;
  char name[] = "pty_test";
  char* argv[] = {name, nullptr};
  // QSerialPort and the timers need a running Qt event loop, so the application object exists
  // before any of them.
  QCoreApplication app(argc, argv);

  QtTimerHost timers;
  QtSerialPort port;
  Windows windows;
  CTevDoc doc;
  RecordingView view;
  ViewSettings viewSettings;
  MainSettings main;
  PromptFlags flags;
  // The link keeps references to everything passed here; all of it is declared before the link and
  // so outlives it.
  LoggerLink link(port, timers, windows, doc, view, viewSettings, main, flags);
  windows.link = &link;
  // Port setup, then the download window, then its start: the probe that follows sets the
  // kConnected title, which starts the download.
  link.InitPort();
  ASSERT_TRUE(link.OpenDeviceWindow(DeviceWindow::Download));
  link.WindowStarted(DeviceWindow::Download);
  // A link that never finishes ends the loop with 2, so the ASSERT on exec fails instead of the
  // test hanging.
  QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(QCoreApplication::exec(), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  ASSERT_TRUE(windows.finished);
  ASSERT_EQ(windows.outcome, DownloadOutcome::Completed);
  // The scan found the terminal as the only listed port, number 1.
  EXPECT_EQ(main.comPort, 1);
  ASSERT_EQ(view.readingCount, 16360);
  EXPECT_EQ(view.sampleIntervalSeconds, 60);
  EXPECT_EQ(view.startTimeText, "01/11/26 00:00:00");
  // The download is not paced, so all readings take a few seconds.
  EXPECT_LT(seconds, 10.0) << "an unpaced download takes a few seconds at most";

  // Every reading as the logger holds it.
  const auto expected = GenerateReadings(LoggerTime{2026, 11, 1, 0, 0, 0}, 60, 16360, 5);
  ASSERT_EQ(expected.size(), 16360u);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Compared exactly, as the stored tenths scaled by 0.1f.
    ASSERT_EQ(doc.temperature[i], expected[i].temperatureTenths * 0.1f) << i;
    ASSERT_EQ(doc.humidity[i], expected[i].humidityTenths * 0.1f) << i;
  }

  // The two files Save writes, put down together: the binary record and the text report under the
  // .xls name.
  std::vector<FileImage> files(2);
  files[0].path = (dir_ / "week.record").string();
  files[0].bytes = WriteRecordBytes(doc, view);
  files[1].path = (dir_ / "week.xls").string();
  const std::string report = BuildTextReport(doc, view);
  files[1].bytes.assign(report.begin(), report.end());
  std::string error;
  ASSERT_TRUE(WriteFilesAtomically(files, error)) << error;

  // The record read back into a fresh document must give the same count and maximum temperature
  // text.
  CTevDoc doc2;
  RecordingView view2;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(files[0].path, bytes, error));
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), doc2, view2), RecordReadStatus::Ok);
  EXPECT_EQ(view2.readingCount, 16360);
  EXPECT_EQ(view2.tempMaxTextC, view.tempMaxTextC);
}

// Runs k7740-cli with args; returns the exit status and fills out/err.
int RunCli(const std::vector<std::string>& args, std::string& out, std::string& err, const fs::path& dir) {
  // Passes an empty first argument to the shared helper, with the test's folder.
  return test::RunCli("", args, out, err, dir);
}

// Covers each logger command of the CLI against one simulator, in order: find, battery, set-time,
// setup, download, then the offline info, report and archive.
TEST_F(PtyTest, CliFindsQueriesSetsUpAndDownloads) {
  test::SimProcess sim(link_, {"--readings", "500", "--battery", "3", "--start", "2026-11-01 00:00:00"});
  ASSERT_EQ(sim.problem(), "");
  std::string out, err;

  EXPECT_EQ(RunCli({"find"}, out, err, dir_), 0) << err;
  EXPECT_EQ(out, "Port 1: " + link_.string() + "\n");

  EXPECT_EQ(RunCli({"battery", "--port", "1"}, out, err, dir_), 0) << err;
  // The simulator, started with --battery 3, answers with this range.
  EXPECT_EQ(out, "(40%-70%)\n");

  EXPECT_EQ(RunCli({"set-time"}, out, err, dir_), 0) << err;
  EXPECT_NE(out.find("acknowledged"), std::string::npos) << out;
  // "Clock set to 2026-12-12 23:01:38." is, as the panel writes it, "12/12/26 23:01:38".
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "Clock set to %d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec), 6) << out;
  char clockText[32];
  // Rewritten day first with a two-digit year, the form the info output uses for End Time.
  std::snprintf(clockText, sizeof clockText, "%02d/%02d/%02d %02d:%02d:%02d", d, mo, y % 100, h, mi, sec);

  // Five minutes gives a sampling rate of 5 × 60 = 300 seconds, which info shows after the
  // download.
  EXPECT_EQ(RunCli({"setup", "--start", "auto", "--when-full", "overwrite", "--interval", "5", "--unit", "minute",
                    "--temp-high", "77", "--temp-low", "-4", "--alarm-unit", "f"},
                   out, err, dir_),
            0)
      << err;
  EXPECT_EQ(out,
            "DATA LOGGER is running.\n"
            "If the DATA LOGGER is full,it will continue logging to cover the earlier data.\n");
  // Equal low and high alarms are refused with status 2.
  EXPECT_EQ(RunCli({"setup", "--temp-low", "40", "--temp-high", "40"}, out, err, dir_), 2);
  EXPECT_EQ(err, "High alarm must be larger than low alarm!\n");

  const std::string base = (dir_ / "run").string();
  EXPECT_EQ(RunCli({"download", "-o", base}, out, err, dir_), 0) << err;
  EXPECT_NE(out.find("DataNo.: 500"), std::string::npos) << out;
  std::string info;
  EXPECT_EQ(RunCli({"info", base + ".record"}, info, err, dir_), 0) << err;
  EXPECT_NE(info.find("DataNo.: 500"), std::string::npos);
  // The simulator took the setup and the clock: the last reading was taken when the clock was
  // set, and the readings are five minutes apart.
  EXPECT_NE(info.find("End Time: " + std::string(clockText) + "\n"), std::string::npos) << info;
  // The interval set above: 5 minutes times 60 is 300.
  EXPECT_NE(info.find("Sampling rate: 300\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Temp Alarm Hi: 77 F\nAlarm Low: -4 F\n"), std::string::npos) << info;
  std::string report;
  EXPECT_EQ(RunCli({"report", base + ".record"}, report, err, dir_), 0) << err;
  std::ifstream xls(base + ".xls", std::ios::binary);
  std::stringstream saved;
  saved << xls.rdbuf();
  // The report built again from the reopened record equals the .xls written at download byte for
  // byte.
  EXPECT_EQ(report, saved.str()) << "report of the reopened file equals what the download saved";

  // The download was also kept in the archive, and the archive lists it.
  const fs::path archived = dir_ / "data" / "k7740" / "downloads";
  // Exactly one file lies in XDG_DATA_HOME/k7740/downloads after the one download.
  ASSERT_EQ(std::distance(fs::directory_iterator(archived), fs::directory_iterator()), 1);
  const fs::path kept = fs::directory_iterator(archived)->path();
  // out still holds the download's output; info, report and archive write to other strings.
  EXPECT_NE(out.find("Kept in the archive as " + kept.string() + "\n"), std::string::npos) << out;
  std::string listed;
  EXPECT_EQ(RunCli({"archive", "--json"}, listed, err, dir_), 0) << err;
  EXPECT_NE(listed.find("\"file\": \"" + kept.string() + "\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"readings\": 500"), std::string::npos) << listed;
  // Its last reading is the simulator's clock, as set above.
  char endText[48];
  // The archive gives the end time in ISO form with a +00:00 offset, which holds because TZ is
  // UTC.
  std::snprintf(endText, sizeof endText, "\"end\": \"%04d-%02d-%02dT%02d:%02d:%02d+00:00\"", y, mo, d, h, mi, sec);
  EXPECT_NE(listed.find(endText), std::string::npos) << listed;

  // --no-archive keeps nothing more.
  EXPECT_EQ(RunCli({"download", "-o", base + "2", "--no-archive"}, out, err, dir_), 0) << err;
  EXPECT_EQ(out.find("Kept in the archive"), std::string::npos) << out;
  // Still one archived file after the --no-archive download.
  EXPECT_EQ(std::distance(fs::directory_iterator(archived), fs::directory_iterator()), 1);
}

// Stored settings: 60 seconds and Fahrenheit alarms of 150 and -60. Switching to hour and Celsius
// clamps 60 to 24 with unit 2, 150 to 70 and -60 to -40, with alarm unit 0.
TEST_F(PtyTest, CliSetupAppliesTheWindowsRulesToStoredValues) {
  {
    std::ofstream ini(dir_ / "settings" / "TEVARO.ini");
    ini << "[SAMPRATEINFO]\nSAMPRATE=60\nSAMPUNIT=0\n[ALARMInfo]\nALARMUNIT=1\nTEMPHI=150\nTEMPLOW=-60\n";
  }
  // setup talks to the logger, so a simulator must answer even though only the saved settings are
  // checked.
  test::SimProcess sim(link_, {"--readings", "10"});
  ASSERT_EQ(sim.problem(), "");
  std::string out, err;
  ASSERT_EQ(RunCli({"setup", "--unit", "hour", "--alarm-unit", "c"}, out, err, dir_), 0) << err;
  std::ifstream ini(dir_ / "settings" / "TEVARO.ini");
  std::stringstream text;
  text << ini.rdbuf();
  // Hour caps the interval at 24; Celsius caps the high limit at 70 and the low one at -40.
  EXPECT_NE(text.str().find("SAMPRATE=24\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("SAMPUNIT=2\n"), std::string::npos);
  EXPECT_NE(text.str().find("TEMPHI=70\n"), std::string::npos);
  EXPECT_NE(text.str().find("TEMPLOW=-40\n"), std::string::npos);
  EXPECT_NE(text.str().find("ALARMUNIT=0\n"), std::string::npos);
}

// Readings no logger can measure are saved as they came, with a warning; the exit status stays 0.
TEST_F(PtyTest, CliWarnsAfterAnImplausibleDownloadAndKeepsIt) {
  // Five readings; three lie outside -40 to 70 C or 0 to 100 %RH: the second row (both values),
  // the third (3276.7 C) and the fourth (101 %RH).
  const fs::path csv = dir_ / "noise.csv";
  std::ofstream(csv) << "temperature,humidity\n21.5,48\n-3276.8,6553.5\n3276.7,20\n22,101\n21.9,47\n";
  test::SimProcess sim(link_, {"--from-file", csv.string(), "--start", "2026-11-01 00:00:00"});
  ASSERT_EQ(sim.problem(), "");
  std::string out, err;
  const std::string base = (dir_ / "noise").string();
  EXPECT_EQ(RunCli({"download", "-o", base}, out, err, dir_), 0) << err;
  EXPECT_NE(out.find("Saved "), std::string::npos) << out;
  ASSERT_NE(err.find("Warning: "), std::string::npos) << err;
  EXPECT_EQ(err.substr(err.find("Warning: ")),
            "Warning: The downloaded data look implausible: 3 readings lie outside what the logger can measure "
            "(-40 to 70 C, 0 to 100 %RH). They were kept; check the cable and download again.\n")
      << err;

  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(base + ".record", bytes, error)) << error;
  CTevDoc doc;
  RecordingView view;
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), doc, view), RecordReadStatus::Ok);
  ASSERT_EQ(view.readingCount, 5);
  // The out-of-range second reading is stored as it came, not clamped.
  EXPECT_FLOAT_EQ(doc.temperature[1], -3276.8f);
  EXPECT_FLOAT_EQ(doc.humidity[1], 6553.5f);
}

// Each failure gives its own exit status and message: 1 for an empty or silent logger, 2 for a bad
// output name.
TEST_F(PtyTest, CliSaysWhyItFailed) {
  std::string out, err;
  {
    test::SimProcess sim(link_, {"--empty"});
    ASSERT_EQ(sim.problem(), "");
    EXPECT_EQ(RunCli({"download", "-o", (dir_ / "x").string()}, out, err, dir_), 1);
    EXPECT_EQ(err, "There is no data in DATALOGGER!\n");
    EXPECT_FALSE(fs::exists(dir_ / "x.record"));
  }
  // Removes the path the first simulator used before the second one takes it.
  fs::remove(link_);
  {
    test::SimProcess sim(link_, {"--no-answer"});
    ASSERT_EQ(sim.problem(), "");
    EXPECT_EQ(RunCli({"find"}, out, err, dir_), 1);
    // Only the first line is compared; "Not Connected\n" is 14 characters.
    EXPECT_EQ(err.substr(0, 14), "Not Connected\n");
  }
  // No simulator runs here; a folder that does not exist gives status 2 and the message names it.
  EXPECT_EQ(RunCli({"download", "-o", (dir_ / "no-such-folder" / "x").string()}, out, err, dir_), 2);
  EXPECT_NE(err.find("no-such-folder"), std::string::npos) << err;
  // Two files cannot go to standard output, and a folder is no base name.
  for (const std::string& base : {std::string("-"), dir_.string(), dir_.string() + "/"}) {
    EXPECT_EQ(RunCli({"download", "-o", base}, out, err, dir_), 2) << base;
    EXPECT_NE(err.find(base == "-" ? "-o - cannot take them" : "a base name for the files is needed"),
              std::string::npos)
        << err;
  }
  // The base ending in a slash left no file named ".record" in the folder.
  EXPECT_FALSE(fs::exists(dir_ / ".record"));
}

// The logger's commands read their words as every other command does: each refusal is one line
// that ends with the command's usage, and exit status 2, before any port is opened.
TEST_F(PtyTest, CliRefusesBadWordsOfTheLoggersCommands) {
  // Each refusal message ends with one of these usage lines.
  const std::string find = "Usage: k7740-cli find [--port N]\n";
  const std::string download = "Usage: k7740-cli download -o BASE [--no-archive] [--no-library] [--port N]\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An out-of-range and a non-numeric port share one message; a missing port value has its own.
  const Case cases[] = {
      {{"download"}, "-o is needed. " + download},
      {{"download", "-o"}, "-o needs the base name of the files to write. " + download},
      {{"download", "-o", "a", "-o", "b"}, "-o is given twice. " + download},
      {{"download", "-o", "a", "now"}, "Unknown argument now. " + download},
      {{"find", "--port", "17"}, "--port takes a port number from 1 to 16. " + find},
      {{"find", "--port", "x"}, "--port takes a port number from 1 to 16. " + find},
      {{"find", "--port"}, "--port needs a port number from 1 to 16. " + find},
      {{"find", "--no-archive"}, "Unknown option --no-archive. " + find},
      {{"battery", "-o", "a"}, "Unknown option -o. Usage: k7740-cli battery [--port N]\n"},
      {{"set-time", "--interval", "5"}, "Unknown option --interval. Usage: k7740-cli set-time [--port N]\n"},
      {{"setup", "--interval"},
       "--interval needs a value. Usage: k7740-cli setup [--interval N] [--unit second|minute|hour] "
       "[--led 10s|20s|30s|off] [--temp-low N] [--temp-high N] [--rh-low N] [--rh-high N] [--alarm-unit c|f] "
       "[--alarm-led on|off] [--start manual|auto] [--when-full stop|overwrite] [--port N]\n"},
      {{"setup", "--unit", "day"}, "--unit takes one of: second, minute, hour.\n"},
      {{"dance"},
       "k7740-cli: unknown command 'dance'.\nRun 'k7740-cli --help' for the commands and their options.\n"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    // The command word goes into the failure message to tell the cases apart.
    EXPECT_EQ(RunCli(c.args, out, err, dir_), 2) << c.args[0];
    EXPECT_EQ(err, c.err);
  }
  // A signed recording is not replaced by a download under its name; before any logger is asked.
  const std::string base = (dir_ / "signed").string();
  // A .record with a .record.sig beside it counts as signed; download refuses that base with
  // status 2.
  std::ofstream(base + ".record") << "the recording as signed";
  std::ofstream(base + ".record.sig") << "its statements";
  std::string out, err;
  EXPECT_EQ(RunCli({"download", "-o", base}, out, err, dir_), 2);
  EXPECT_EQ(
      err,
      base + ".record is signed (" + base +
          ".record.sig holds its signatures): a download does not replace it. Give another base name.\n");
  std::stringstream kept;
  kept << std::ifstream(base + ".record").rdbuf();
  // The signed recording's bytes are unchanged.
  EXPECT_EQ(kept.str(), "the recording as signed");
}

}  // namespace
}  // namespace k7740
