// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The link on virtual time against the simulated logger: scan and probe timelines, the link
// check, replies, the setup repeat, every path of the download and the battery reply.
#include "link/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "link/virtual_clock.h"
#include "recording/record_file.h"
#include "sim/logger_simulator.h"
#include "sim/sim_serial_port.h"

namespace k7740 {
namespace {

// Records each window callback the link makes, so tests can assert on titles, enabled flags,
// status text, battery display, messages, the progress window and download outcomes without a user
// interface.
struct FakeWindows : LinkWindows {
  std::set<DeviceWindow> open;
  std::map<DeviceWindow, std::string> title;
  std::map<DeviceWindow, bool> enabled;
  std::map<DeviceWindow, std::string> status;
  // Starts at -1, which no battery level maps to, so a test can tell a picture that was never
  // shown from picture 0.
  int batteryPicture = -1;
  std::string batteryText = "unset";
  std::vector<std::pair<std::string, MessageIcon>> messages;
  bool progress = false;
  int progressMax = -1;
  std::vector<int> progressPositions;
  // Counters that go up by one for each recordingReplaced, redrawAllViews and undoZoom call, so a
  // test can check exact call counts.
  int replaced = 0, redraws = 0, undoZooms = 0;
  std::vector<DownloadOutcome> outcomes;
  // Set by the fixture so each message can be stamped with virtual time; while null, messages are
  // stamped 0.
  const VirtualClock* clock = nullptr;
  // Kept parallel to messages: entry i is the virtual time at which message i was shown.
  std::vector<int64_t> messageTimes;

  bool isWindowOpen(DeviceWindow w) const override { return open.count(w) != 0; }
  void setWindowTitle(DeviceWindow w, const std::string& t) override { title[w] = t; }
  void setActionEnabled(DeviceWindow w, bool e) override { enabled[w] = e; }
  void setPortStatus(DeviceWindow w, const std::string& s) override { status[w] = s; }
  void showBatteryPicture(int p) override { batteryPicture = p; }
  void setBatteryText(const std::string& t) override { batteryText = t; }
  void showMessage(const std::string& t, MessageIcon i) override {
    messages.emplace_back(t, i);
    messageTimes.push_back(clock ? clock->now() : 0);
  }
  bool progressWindowExists() const override { return progress; }
  // A new progress window resets the position history to its starting position, so the front entry
  // is always the first position of the latest window.
  void createProgressWindow(int maximum, int position) override {
    progress = true;
    progressMax = maximum;
    progressPositions = {position};
  }
  void setProgressPosition(int p) override { progressPositions.push_back(p); }
  void destroyProgressWindow() override { progress = false; }
  void recordingReplaced() override { ++replaced; }
  void redrawAllViews() override { ++redraws; }
  void undoZoom() override { ++undoZooms; }
  void downloadFinished(DownloadOutcome o) override { outcomes.push_back(o); }
};

// The simulated ports, with the hint a real port gives when no port reaches the logger.
struct HintingPort : SimSerialPort {
  using SimSerialPort::SimSerialPort;
  // Text the link may show as port status when no port reaches the logger; tests set it to check
  // which status wins.
  std::string hint;
  std::string noLoggerHint() const override { return hint; }
};

// Builds the link on a virtual clock, with simulated ports and fake windows, so the timers and
// replies run in exact milliseconds. Tests drive them with clock.advance and clock.runUntil.
class LinkTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not in the order written here. The clock comes first
  // because timers and port take it, and link is declared last so everything it refers to already
  // exists. TZ is fixed to UTC so any local-time formatting in the link gives the same text on
  // every machine.
  LinkTest() : timers(clock), port(clock), link(port, timers, windows, doc, view, viewSettings, main, flags) {
    setenv("TZ", "UTC", 1);
    tzset();
    windows.clock = &clock;
    link.InitPort();
  }

  // The window is marked open before the link is told, so isWindowOpen already answers true when
  // the link checks it. An ASSERT failing here leaves only this helper, not the calling test.
  void Open(DeviceWindow w) {
    windows.open.insert(w);
    ASSERT_TRUE(link.OpenDeviceWindow(w));
    link.WindowStarted(w);
  }
  // Writes of one byte (probes) as (time, port).
  std::vector<std::pair<int64_t, int>> Probes() const {
    std::vector<std::pair<int64_t, int>> out;
    for (const auto& w : port.writes()) {
      if (w.bytes.size() == 1) out.emplace_back(w.at, w.port);
    }
    return out;
  }
  // Seven-byte writes are the command frames (download request, block requests, setup, set time);
  // one-byte writes are probes and acknowledgements.
  std::vector<SimSerialPort::Write> Frames() const {
    std::vector<SimSerialPort::Write> out;
    for (const auto& w : port.writes()) {
      if (w.bytes.size() == 7) out.push_back(w);
    }
    return out;
  }
  // Connects on port 1 through the Download window and presses "Download".
  void ConnectAndDownload(const std::function<void()>& beforeDownload = {}) {
    // Adding port 1 again in later calls puts the logger back after a test removed the port.
    port.addPort(1, &logger);
    Open(DeviceWindow::Download);
    ASSERT_TRUE(clock.runUntil([&] { return windows.title[DeviceWindow::Download] == kConnected; }, 5000));
    // Runs after the connection is made, so a fault set here, such as noAnswer, affects only the
    // download and not the connection.
    if (beforeDownload) beforeDownload();
    // No window stays open and the logs are cleared, so Frames, Probes and timers.starts() hold
    // only what the download itself does. The link timers are stopped after startDownload, and the
    // tests that read timers.starts() find the download's timers at its first two entries.
    windows.open.clear();
    port.clearLogs();
    timers.clearLog();
    link.startDownload();
    link.stopLinkTimers();
  }
  // An earlier recording, to prove failed downloads leave it alone.
  void SeedRecording() {
    // Two readings, each with a distinct temperature and humidity, so a download that wrongly
    // overwrote or cleared the recording shows up in ExpectSeedRecordingIntact.
    view.readingCount = 2;
    doc.temperature[0] = 11.5f;
    doc.temperature[1] = 12.5f;
    doc.humidity[0] = 40.0f;
    doc.humidity[1] = 41.0f;
  }
  void ExpectSeedRecordingIntact() const {
    EXPECT_EQ(view.readingCount, 2);
    EXPECT_FLOAT_EQ(doc.temperature[0], 11.5f);
    EXPECT_FLOAT_EQ(doc.temperature[1], 12.5f);
    EXPECT_FLOAT_EQ(doc.humidity[1], 41.0f);
  }

  VirtualClock clock;
  VirtualTimerHost timers;
  HintingPort port;
  LoggerSimulator logger;
  FakeWindows windows;
  CTevDoc doc;
  RecordingView view;
  ViewSettings viewSettings;
  MainSettings main;
  PromptFlags flags;
  LoggerLink link;
};

// The fixture's InitPort sets the line to 9600 baud, no parity, 8 data bits, 1 stop bit with a
// receive threshold of one byte, and leaves the port closed.
TEST_F(LinkTest, InitPortAppliesLineSettingsAndThresholdOne) {
  EXPECT_EQ(port.lineSettings(), "9600,n,8,1");
  EXPECT_EQ(port.receiveThreshold(), 1);
  EXPECT_FALSE(port.isOpen());
}

// Port 1 has the logger and port 3 is silent. The first probe goes out 100 ms after the window
// starts, port 3 is probed twice 500 ms apart, then port 1 at 1100 ms. The logger answers within
// 10 ms; the link then switches from probing to the link check and closes the port.
TEST_F(LinkTest, ScanProbesHighestCandidateTwiceThenLowerOnesAndConnects) {
  port.addPort(1, &logger);
  port.addPort(3, nullptr);
  Open(DeviceWindow::Setup);
  EXPECT_EQ(windows.title.count(DeviceWindow::Setup), 0u) << "template title kept while scanning";
  clock.advance(1100);
  const std::vector<std::pair<int64_t, int>> expected = {{100, 3}, {600, 3}, {1100, 1}};
  EXPECT_EQ(Probes(), expected);
  clock.advance(10);
  EXPECT_EQ(windows.title[DeviceWindow::Setup], kConnected);
  EXPECT_TRUE(windows.enabled[DeviceWindow::Setup]);
  EXPECT_TRUE(link.everConnected);
  EXPECT_EQ(main.comPort, 1);
  EXPECT_TRUE(timers.isRunning(kTimerLinkCheck));
  EXPECT_FALSE(timers.isRunning(kTimerProbeStep));
  EXPECT_FALSE(port.isOpen());
}

// Both ports stay silent. The cycle fails 500 ms after its last probe at 1100, which is 1600 ms,
// and the next cycle starts 1000 ms after that, at 2600.
TEST_F(LinkTest, ProbeCycleWithoutAnswerSaysNotConnectedAndScansAgain) {
  port.addPort(1, nullptr);
  port.addPort(3, nullptr);
  Open(DeviceWindow::Download);
  clock.advance(1599);
  EXPECT_EQ(windows.title.count(DeviceWindow::Download), 0u);
  clock.advance(1);
  EXPECT_EQ(windows.title[DeviceWindow::Download], kNotConnected);
  EXPECT_FALSE(windows.enabled[DeviceWindow::Download]);
  // 2600 - 1600 + 1100 - 100 = 2000 ms, taking the clock from 1600 to 3600: the first cycle's
  // timeline shifted by 2500 ms, up to its third probe.
  clock.advance(2600 - 1600 + 1100 - 100);
  const std::vector<std::pair<int64_t, int>> expected = {{100, 3},  {600, 3},  {1100, 1},
                                                         {2600, 3}, {3100, 3}, {3600, 1}};
  EXPECT_EQ(Probes(), expected);
}

// With no ports the scan timer fires every 100 ms and sends nothing. Port 2 added at 450 ms is
// found by the scan at 500 ms and probed at once.
TEST_F(LinkTest, NoPortOpensKeepsTemplateTitleAndRescansEvery100ms) {
  Open(DeviceWindow::CorrectTime);
  clock.advance(450);
  EXPECT_EQ(windows.title.count(DeviceWindow::CorrectTime), 0u);
  EXPECT_TRUE(Probes().empty());
  EXPECT_EQ(windows.status[DeviceWindow::CorrectTime], kNoPortFound);
  port.addPort(2, &logger);
  clock.advance(100);
  ASSERT_EQ(Probes().size(), 1u);
  EXPECT_EQ(Probes()[0], (std::pair<int64_t, int>{500, 2}));
}

// The hint fills the status when no port exists at all, and again when an opened port stays silent
// through a whole probe cycle. Only a refusal replaces it.
TEST_F(LinkTest, WithoutARefusalTheWindowsShowWhereTheLoggerMayBe) {
  port.hint = "No serial port found; the logger's adapter appears as /dev/ttyUSB8, beyond port 12: ...";
  Open(DeviceWindow::CorrectTime);
  clock.advance(450);
  EXPECT_EQ(windows.status[DeviceWindow::CorrectTime], port.hint);
  // Ports that open but stay silent say the same once the probe cycle has failed.
  windows.status.clear();
  port.addPort(1, nullptr);
  clock.advance(2000);
  EXPECT_EQ(windows.title[DeviceWindow::CorrectTime], kNotConnected);
  EXPECT_EQ(windows.status[DeviceWindow::CorrectTime], port.hint);
  // A port that refuses is the more pressing news.
  port.refusePort(2, "Permission denied on /dev/ttyS1: add your user to the 'dialout' group.");
  clock.advance(3000);
  EXPECT_EQ(windows.status[DeviceWindow::CorrectTime],
            "Permission denied on /dev/ttyS1: add your user to the 'dialout' group.");
}

// Port 1 refuses and port 2 stays silent. After the probe cycle fails, the refusal text, not a
// generic status, is what the window shows.
TEST_F(LinkTest, PermissionRefusalIsShownWhenTheLoggerIsNotReached) {
  port.refusePort(1, "Permission denied on /dev/ttyUSB0: add your user to the 'dialout' group.");
  port.addPort(2, nullptr);
  Open(DeviceWindow::Download);
  clock.advance(2000);
  EXPECT_EQ(windows.title[DeviceWindow::Download], kNotConnected);
  EXPECT_NE(windows.status[DeviceWindow::Download].find("dialout"), std::string::npos);
}

// The logger is first found through the Setup window; its window is then closed and the link
// timers stopped, so nothing runs while port 1 is replaced by a silent one.
TEST_F(LinkTest, AfterFirstConnectionWindowsOnlyCheckThatThePortOpens) {
  port.addPort(1, &logger);
  Open(DeviceWindow::Setup);
  ASSERT_TRUE(clock.runUntil([&] { return link.everConnected; }, 5000));
  windows.open.clear();
  link.stopLinkTimers();
  port.addPort(1, nullptr);  // the logger is unplugged, the port remains
  port.clearLogs();
  windows.title.clear();
  // Because the link has connected before, a newly opened window is marked connected at once,
  // without a scan, even though no logger answers. Only the port's disappearance turns it to not
  // connected, and no probe is sent for it.
  Open(DeviceWindow::CorrectTime);
  EXPECT_EQ(windows.title[DeviceWindow::CorrectTime], kConnected);
  EXPECT_TRUE(windows.enabled[DeviceWindow::CorrectTime]);
  EXPECT_FALSE(timers.isRunning(kTimerPortScan));
  EXPECT_TRUE(timers.isRunning(kTimerLinkCheck));
  port.removePort(1);
  clock.advance(3000);
  EXPECT_EQ(windows.title[DeviceWindow::CorrectTime], kNotConnected);
  EXPECT_FALSE(windows.enabled[DeviceWindow::CorrectTime]);
  EXPECT_TRUE(Probes().empty());
}

// The link check stops itself on a tick that finds no device window open; the 3000 ms advance
// covers such a tick.
TEST_F(LinkTest, LinkCheckStopsWhenNoWindowIsOpen) {
  port.addPort(1, &logger);
  Open(DeviceWindow::Battery);
  ASSERT_TRUE(clock.runUntil([&] { return link.everConnected; }, 5000));
  windows.open.clear();  // closing the battery window leaves the timers running
  EXPECT_TRUE(timers.isRunning(kTimerLinkCheck));
  clock.advance(3000);
  EXPECT_FALSE(timers.isRunning(kTimerLinkCheck));
}

// Battery levels 1 to 4 map to pictures 0 to 3 and their percentage texts. From the second pass on
// the link is already connected. Each pass ends by closing the window and advancing 3000 ms, so
// the link check stops before the next pass.
TEST_F(LinkTest, BatteryWindowShowsLevelAndIgnoresPresenceReplies) {
  struct Case {
    int level;
    int picture;
    const char* text;
  };
  for (const Case c :
       {Case{1, 0, "(<5%)"}, Case{2, 1, "(20%-40%)"}, Case{3, 2, "(40%-70%)"}, Case{4, 3, "(70%-100%)"}}) {
    SCOPED_TRACE(c.level);
    logger.setBatteryLevel(c.level);
    port.addPort(1, &logger);
    Open(DeviceWindow::Battery);
    ASSERT_TRUE(clock.runUntil([&] { return windows.batteryText != ""; }, 5000));
    EXPECT_EQ(windows.batteryPicture, c.picture);
    EXPECT_EQ(windows.batteryText, c.text);
    EXPECT_EQ(windows.title[DeviceWindow::Battery], kConnected);
    windows.open.clear();
    clock.advance(3000);
  }
  // Once connected the query goes out as soon as the window opens: no scan.
  port.clearLogs();
  Open(DeviceWindow::Battery);
  ASSERT_FALSE(Probes().empty());
  EXPECT_EQ(Probes()[0], (std::pair<int64_t, int>{clock.now(), 1}));
}

// In the Battery window the probe byte is the battery query itself. When the single silent port
// fails the cycle at 1100 ms, the empty picture 0 is shown.
TEST_F(LinkTest, BatteryProbeCycleFailureShowsEmptyPicture) {
  port.addPort(1, nullptr);
  Open(DeviceWindow::Battery);
  clock.advance(1100);
  EXPECT_EQ(windows.title[DeviceWindow::Battery], kNotConnected);
  EXPECT_EQ(windows.batteryPicture, 0);
  EXPECT_EQ(Probes()[0].first, 100);
  EXPECT_EQ(port.writes()[0].bytes, std::vector<uint8_t>{kBatteryQuery});
}

// After 5 ms the header has arrived and the progress window exists. A device window opened now is
// refused, and neither the scan nor the link check timer is started.
TEST_F(LinkTest, OpeningADeviceWindowDuringTheTransferDoesNothing) {
  ConnectAndDownload();
  clock.advance(5);
  ASSERT_TRUE(windows.progress);
  EXPECT_FALSE(link.OpenDeviceWindow(DeviceWindow::Setup));
  EXPECT_FALSE(timers.isRunning(kTimerPortScan));
  EXPECT_FALSE(timers.isRunning(kTimerLinkCheck));
}

// The logger stops answering after the connection. The setup frame is sent at t0 and repeated
// once, with the same bytes, 500 ms later; no third frame goes out within 5000 ms, and no message
// is shown.
TEST_F(LinkTest, SetupIsRepeatedOnceWithoutAcknowledgement) {
  port.addPort(1, &logger);
  Open(DeviceWindow::Setup);
  ASSERT_TRUE(clock.runUntil([&] { return windows.title[DeviceWindow::Setup] == kConnected; }, 5000));
  logger.faults().noAnswer = true;
  port.clearLogs();
  const int64_t t0 = clock.now();
  link.SendSetup(main.logger);
  windows.open.clear();
  link.stopLinkTimers();
  clock.advance(5000);
  ASSERT_EQ(Frames().size(), 2u);
  EXPECT_EQ(Frames()[0].at, t0);
  EXPECT_EQ(Frames()[1].at, t0 + 500);
  EXPECT_EQ(Frames()[1].bytes, Frames()[0].bytes);
  EXPECT_TRUE(windows.messages.empty());
}

// The acknowledgement message depends on the start mode and the overwrite flag; the two cases
// cover start mode 0 with overwrite 0, and start mode 1 with overwrite 1.
TEST_F(LinkTest, SetupAcknowledgementShowsTheTextForTheModes) {
  struct Case {
    uint8_t startMode, overwrite;
    const char* text;
  };
  const Case cases[] = {
      {0, 0,
       "To start logging,you must press the button once in housing of DATA LOGGER.\n"
       "If the DATA LOGGER is full, it will stop logging."},
      {1, 1,
       "DATA LOGGER is running.\n"
       "If the DATA LOGGER is full,it will continue logging to cover the earlier data."},
  };
  port.addPort(1, &logger);
  Open(DeviceWindow::Setup);
  ASSERT_TRUE(clock.runUntil([&] { return link.everConnected; }, 5000));
  for (const Case& c : cases) {
    windows.messages.clear();
    main.logger.startMode = c.startMode;
    main.logger.overwriteWhenFull = c.overwrite;
    port.clearLogs();
    // A single frame per pass shows the acknowledged setup was not repeated. lastSetup confirms
    // the logger decoded the start mode that was sent.
    link.SendSetup(main.logger);
    clock.advance(2000);
    ASSERT_EQ(windows.messages.size(), 1u);
    EXPECT_EQ(windows.messages[0].first, c.text);
    EXPECT_EQ(windows.messages[0].second, MessageIcon::Information);
    EXPECT_TRUE(link.setupAcknowledged);
    EXPECT_EQ(Frames().size(), 1u) << "an acknowledged setup is not repeated";
    ASSERT_TRUE(logger.lastSetup().has_value());
    EXPECT_EQ(logger.lastSetup()->startMode, c.startMode);
  }
}

// Sending the set-time frame stops the link check; the logger's acknowledgement within 10 ms
// closes the port without a message.
TEST_F(LinkTest, SetTimeSendsTheFrameAndTheAcknowledgementClosesThePort) {
  port.addPort(1, &logger);
  Open(DeviceWindow::CorrectTime);
  ASSERT_TRUE(clock.runUntil([&] { return link.everConnected; }, 5000));
  link.SendSetTime(2024, 3, 9, 7, 5, 3);
  EXPECT_FALSE(timers.isRunning(kTimerLinkCheck)) << "sending stops the link check";
  clock.advance(10);
  ASSERT_TRUE(logger.lastSetTime().has_value());
  EXPECT_EQ(logger.lastSetTime()->year, 2024);
  EXPECT_EQ(logger.lastSetTime()->second, 3);
  EXPECT_FALSE(port.isOpen());
  EXPECT_TRUE(windows.messages.empty());
}

// Runs a download of `bytes` data bytes and returns the block requests' (time, number).
struct BlockCase {
  // Number of data bytes the logger reports; fewer than a full reading's four bytes are ignored in
  // the reading count.
  int bytes;
  // In every case equals bytes / 654 + 1, using the 654-byte block size the other cases show: 400
  // gives 1, 1308 and 1310 give 3, and 65440 gives 101.
  int progressMax;
  // Expected block numbers in request order; left empty for the 101-block case, whose list is not
  // compared.
  std::vector<int> blocks;
  // Only the first entry, the threshold right after the header, is compared. It is the full block
  // size or, for a single short block, that block's length.
  std::vector<int> thresholds;  // threshold after the header and after each block
  // bytes / 4 rounded down: 1310 bytes give 327 readings, and the last two bytes are dropped.
  int readings;
};

TEST_F(LinkTest, DownloadsOfEveryShapeStepByStep) {
  const BlockCase cases[] = {
      {400, 1, {0}, {400}, 100},
      {1308, 3, {0, 1}, {654, 654}, 327},
      {1310, 3, {0, 1, 2}, {654, 654, 2}, 327},
      {65440, 101, {}, {}, 16360},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The logger holds bytes / 4 readings rounded up, so it always has enough to fill the byte
    // count forced by the fault.
    logger.config().readingCount = (c.bytes + 3) / 4;
    logger.setReadings(GenerateReadings(logger.config().startTime, 60, (c.bytes + 3) / 4, 7));
    logger.faults().byteCount = c.bytes;
    ConnectAndDownload();
    const int64_t t0 = clock.now();
    // The request, the threshold for the header, timers 9 and 2.
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0].bytes, std::vector<uint8_t>(7, 0x68));
    EXPECT_EQ(port.receiveThreshold(), kHeaderSize);
    ASSERT_GE(timers.starts().size(), 2u);
    EXPECT_EQ(timers.starts()[0].id, kTimerHeaderTimeout);
    EXPECT_EQ(timers.starts()[0].periodMs, 10000);
    EXPECT_EQ(timers.starts()[1].id, kTimerDownloadRepeat);
    EXPECT_EQ(timers.starts()[1].periodMs, 500);

    // The header (1 ms later) opens the progress window and asks for block 0 a millisecond on.
    clock.advance(1);
    EXPECT_TRUE(windows.progress);
    EXPECT_EQ(windows.progressMax, c.progressMax);
    EXPECT_EQ(windows.progressPositions.front(), 1);
    EXPECT_FALSE(timers.isRunning(kTimerDownloadRepeat));
    EXPECT_FALSE(timers.isRunning(kTimerHeaderTimeout));
    EXPECT_TRUE(timers.isRunning(kTimerBlockRetry));
    EXPECT_TRUE(timers.isRunning(kTimerTransferTimeout));
    if (!c.thresholds.empty()) {
      EXPECT_EQ(port.receiveThreshold(), c.thresholds[0]);
    }
    // The block 0 request follows the header by the 1 ms block-request delay, so it goes out at t0
    // + 2, with block number 0 in byte 6.
    clock.advance(1);
    ASSERT_EQ(Frames().size(), 2u);
    EXPECT_EQ(Frames()[1].at, t0 + 2);
    EXPECT_EQ(Frames()[1].bytes, (std::vector<uint8_t>{0x68, 0x68, 0x68, 0x68, 0x68, 0x68, 0x00}));

    ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 60000));
    // The header arms block request, retry and time-out at 1, 3000 and 8000 ms; each later
    // block at 20, 1900 and 8000 ms.
    std::vector<std::pair<int, int>> armed;
    for (const auto& st : timers.starts()) {
      if (st.id == kTimerBlockRequest || st.id == kTimerBlockRetry || st.id == kTimerTransferTimeout) {
        armed.emplace_back(st.id, st.periodMs);
      }
    }
    ASSERT_GE(armed.size(), 3u);
    EXPECT_EQ(armed[0], (std::pair<int, int>{kTimerBlockRequest, 1}));
    EXPECT_EQ(armed[1], (std::pair<int, int>{kTimerBlockRetry, 3000}));
    EXPECT_EQ(armed[2], (std::pair<int, int>{kTimerTransferTimeout, 8000}));
    for (size_t i = 3; i + 2 < armed.size(); i += 3) {
      EXPECT_EQ(armed[i], (std::pair<int, int>{kTimerBlockRequest, 20}));
      EXPECT_EQ(armed[i + 1], (std::pair<int, int>{kTimerBlockRetry, 1900}));
      EXPECT_EQ(armed[i + 2], (std::pair<int, int>{kTimerTransferTimeout, 8000}));
    }
    // Three timers are armed per block request and at least one request is made. For 65440 bytes
    // that is 100 full blocks plus 40 bytes, so 101 requests and 303 starts.
    EXPECT_EQ(armed.size(), 3u * static_cast<size_t>(std::max(
                                     1, c.bytes / kBlockSize + (c.bytes % kBlockSize != 0 ? 1 : 0))));
    std::vector<int> blocks;
    for (size_t i = 1; i < Frames().size(); ++i) blocks.push_back(Frames()[i].bytes[6]);
    if (!c.blocks.empty()) {
      EXPECT_EQ(blocks, c.blocks);
    }
    const int expectedRequests = std::max(1, c.bytes / kBlockSize + (c.bytes % kBlockSize != 0 ? 1 : 0));
    EXPECT_EQ(static_cast<int>(blocks.size()), expectedRequests);
    // 20 ms between a block's arrival and the next request.
    for (size_t i = 2; i < Frames().size(); ++i) {
      EXPECT_EQ(Frames()[i].at - Frames()[i - 1].at, 21) << "request " << i;
    }
    EXPECT_EQ(windows.progressPositions.back(), c.progressMax);
    EXPECT_FALSE(windows.progress);
    EXPECT_EQ(view.readingCount, c.readings);
    // After the last block the threshold returns to one byte and the progress window ends at its
    // maximum. The download counts as unsaved and is shown as a graph.
    EXPECT_EQ(port.receiveThreshold(), 1) << "short replies must be noticed after a download";
    EXPECT_EQ(windows.outcomes.back(), DownloadOutcome::Completed);
    EXPECT_EQ(flags.downloadUnsaved, 1);
    EXPECT_EQ(view.displayMode, DisplayMode::Graph);
    EXPECT_EQ(view.recordingFromFile, 0);
    // The readings decoded are the ones the logger holds.
    const auto& r = logger.readings();
    EXPECT_FLOAT_EQ(doc.temperature[0], r[0].temperatureTenths * 0.1f);
    EXPECT_FLOAT_EQ(doc.humidity[c.readings - 1], r[c.readings - 1].humidityTenths * 0.1f);
    // The undo-zoom timer runs once, 50 ms after completion.
    const int before = windows.undoZooms;
    clock.advance(49);
    EXPECT_EQ(windows.undoZooms, before);
    clock.advance(1);
    EXPECT_EQ(windows.undoZooms, before + 1);
    clock.advance(500);
    EXPECT_EQ(windows.undoZooms, before + 1);
    windows.outcomes.clear();
  }
}

// A 5-minute interval gives 300 seconds, and three readings end two intervals after the start, at
// 13:15. The '$' alarm unit makes the alarms Fahrenheit: 86 F is drawn at 30 C and 32 F at 0 C.
TEST_F(LinkTest, CompletedDownloadFillsTheRecording) {
  logger.config().startTime = {2009, 7, 4, 13, 5, 0};
  logger.config().unitCode = kUnitCodeMinutes;
  logger.config().intervalCount = 5;
  logger.config().skippedBytes = 40;
  logger.config().tempAlarmHigh = 86;
  logger.config().tempAlarmLow = 32;
  logger.config().alarmUnitChar = '$';
  logger.setReadings({{235, 600}, {-100, 1000}, {250, 550}});
  ConnectAndDownload();
  ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 10000));
  EXPECT_EQ(view.readingCount, 3);
  EXPECT_EQ(view.sampleIntervalSeconds, 300);
  EXPECT_EQ(view.startTimeText, "04/07/09 13:05:00");
  EXPECT_EQ(view.endTimeText, "04/07/09 13:15:00");
  EXPECT_EQ(view.tempAlarmHighText, "86 F");
  EXPECT_EQ(view.tempAlarmLowText, "32 F");
  EXPECT_FLOAT_EQ(view.tempHighLineC, 30.0f);
  EXPECT_FLOAT_EQ(view.tempLowLineC, 0.0f);
  EXPECT_EQ(view.isFahrenheit, 1);
  EXPECT_EQ(viewSettings.yTempLow, -50);
  EXPECT_EQ(viewSettings.yTempHigh, 165);
  EXPECT_EQ(view.rhAlarmHighText, "90 %RH");
  EXPECT_EQ(view.tempMaxText, view.tempMaxTextF);
  EXPECT_EQ(view.readingCountText, "3");
  EXPECT_EQ(windows.replaced, 1);
}

// 0, 1 and 3 bytes all hold less than one four-byte reading. Each reports no data without a
// progress window and keeps the seeded readings, while the header's interval is still applied.
TEST_F(LinkTest, EmptyLoggerAndPartialReadingSayNoDataAndKeepTheReadings) {
  for (int bytes : {0, 1, 3}) {
    SCOPED_TRACE(bytes);
    SeedRecording();
    windows.messages.clear();
    logger.faults().byteCount = bytes;
    ConnectAndDownload();
    clock.advance(100);
    EXPECT_FALSE(link.downloading);
    EXPECT_FALSE(windows.progress) << "no progress window without data";
    ASSERT_EQ(windows.messages.size(), 1u);
    EXPECT_EQ(windows.messages[0].first, kNoData);
    EXPECT_EQ(windows.messages[0].second, MessageIcon::None);
    ExpectSeedRecordingIntact();
    EXPECT_EQ(view.sampleIntervalSeconds, 60) << "the header's values are taken";
    EXPECT_EQ(port.receiveThreshold(), 1);
    EXPECT_EQ(view.displayMode, DisplayMode::Graph);
  }
}

// 65444 bytes is one four-byte reading more than the 65440 bytes the download case above accepts.
// The header is refused before any block is requested, and neither the readings nor the interval
// of 17 seconds change.
TEST_F(LinkTest, HeaderBeyondCapacityIsRefusedWithoutTouchingTheRecording) {
  SeedRecording();
  view.sampleIntervalSeconds = 17;
  logger.faults().byteCount = 65444;
  ConnectAndDownload();
  clock.advance(3000);
  EXPECT_FALSE(link.downloading);
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_EQ(windows.messages[0].first, kTooMuchData);
  ExpectSeedRecordingIntact();
  EXPECT_EQ(view.sampleIntervalSeconds, 17);
  EXPECT_EQ(port.receiveThreshold(), 1);
  EXPECT_EQ(Frames().size(), 1u) << "no block is requested";
}

TEST_F(LinkTest, SilenceAfterBlock3Of10RetriesOnceThenReportsInterruption) {
  // 1635 readings are 6540 bytes, exactly ten 654-byte blocks.
  logger.setReadings(GenerateReadings(logger.config().startTime, 60, 1635, 3));  // 6540 bytes, 10 blocks
  logger.faults().silentAfterBlock = 3;
  SeedRecording();
  ConnectAndDownload();
  // The request plus the requests for blocks 0 to 4: block 3 arrived, block 4 never does.
  ASSERT_TRUE(clock.runUntil([&] { return Frames().size() == 6; }, 10000));  // request, blocks 0..4
  const int64_t block3At = Frames()[5].at - 20;  // block 3 arrived 20 ms before block 4 was asked for
  EXPECT_EQ(Frames()[5].bytes[6], 4);
  // The single retry repeats the block 4 request 1900 ms after block 3 arrived. The transfer
  // time-out then reports the interruption 8000 ms after that arrival, and the progress window and
  // the old recording are left as they were.
  ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 20000));
  ASSERT_EQ(Frames().size(), 7u);
  EXPECT_EQ(Frames()[6].bytes[6], 4) << "the retry repeats the current block request";
  EXPECT_EQ(Frames()[6].at, block3At + 1900);
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_EQ(windows.messages[0].first, kInterrupted);
  EXPECT_EQ(windows.messageTimes[0], block3At + 8000);
  EXPECT_FALSE(windows.progress);
  ExpectSeedRecordingIntact();
  EXPECT_EQ(port.receiveThreshold(), 1);
}

TEST_F(LinkTest, LostBlockIsRecoveredByTheRetry) {
  // 700 readings are 2800 bytes, four full blocks and a 184-byte remainder. The lost block 2 is
  // requested again by the retry, and the download still completes with no message.
  logger.setReadings(GenerateReadings(logger.config().startTime, 60, 700, 3));
  logger.faults().loseBlock = 2;
  ConnectAndDownload();
  ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 20000));
  EXPECT_EQ(windows.outcomes.back(), DownloadOutcome::Completed);
  EXPECT_EQ(view.readingCount, 700);
  EXPECT_TRUE(windows.messages.empty());
}

// The logger is silenced only after the connection. The request is repeated once at 500 ms, and
// the download ends exactly at the 10000 ms header time-out, with no message and the HeaderTimeout
// outcome.
TEST_F(LinkTest, HeaderTimeoutRepeatsTheRequestOnceThenEndsSilently) {
  SeedRecording();
  ConnectAndDownload([&] { logger.faults().noAnswer = true; });
  const int64_t t0 = clock.now();
  clock.advance(9999);
  EXPECT_TRUE(link.downloading);
  clock.advance(1);
  EXPECT_FALSE(link.downloading);
  ASSERT_EQ(Frames().size(), 2u);
  EXPECT_EQ(Frames()[1].at, t0 + 500);
  EXPECT_TRUE(windows.messages.empty());
  EXPECT_EQ(windows.outcomes.back(), DownloadOutcome::HeaderTimeout);
  EXPECT_EQ(port.receiveThreshold(), 1);
  ExpectSeedRecordingIntact();
}

// Three frames means blocks 0 and 1 have been requested. Removing the port then ends the download
// as interrupted, leaving the earlier recording unchanged.
TEST_F(LinkTest, PortVanishingMidDownloadEndsWithInterruption) {
  logger.setReadings(GenerateReadings(logger.config().startTime, 60, 1635, 3));
  SeedRecording();
  ConnectAndDownload();
  ASSERT_TRUE(clock.runUntil([&] { return Frames().size() == 3; }, 10000));
  port.removePort(1);
  ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 20000));
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_EQ(windows.messages[0].first, kInterrupted);
  EXPECT_EQ(windows.outcomes.back(), DownloadOutcome::Interrupted);
  ExpectSeedRecordingIntact();
  EXPECT_EQ(port.receiveThreshold(), 1);
  EXPECT_FALSE(windows.progress);
}

// The port vanishes at each step of a download: the download ends, and the earlier recording
// (readings, start, interval, unit, alarm values: every byte a Save would write) is untouched.
TEST_F(LinkTest, PortVanishingAtEachStepLeavesThePreviousRecordingExactly) {
  // 1640 readings are 6560 bytes: ten 654-byte blocks and a 20-byte remainder, so the remainder
  // phase is reached.
  logger.setReadings(GenerateReadings(logger.config().startTime, 60, 1640, 3));  // 10 blocks and 20 bytes
  logger.config().alarmUnitChar = '$';
  struct Step {
    const char* name;
    std::function<bool()> reached;
    DownloadOutcome outcome;
  };
  // The first step is reached at once, before the header, so removing the port there ends in a
  // header time-out. Every later step ends as interrupted.
  const Step steps[] = {
      {"request sent", [] { return true; }, DownloadOutcome::HeaderTimeout},
      {"header received",
       [&] { return link.downloadPhase == DownloadPhase::ReceivingBlocks && link.receivedBytes == 0; },
       DownloadOutcome::Interrupted},
      {"block 1 of 10", [&] { return link.receivedBytes == kBlockSize; }, DownloadOutcome::Interrupted},
      {"block 6 of 10", [&] { return link.receivedBytes == 6 * kBlockSize; }, DownloadOutcome::Interrupted},
      {"remainder due", [&] { return link.downloadPhase == DownloadPhase::ReceivingRemainder; },
       DownloadOutcome::Interrupted},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    SeedRecording();
    // Values that differ from the logger's header (interval 60, Fahrenheit alarm unit) are set
    // before the snapshot, so any header value copied into the view would change the written
    // record bytes.
    view.sampleIntervalSeconds = 17;
    view.startTime = 1000000;
    view.isFahrenheit = 0;
    view.tempAlarmHighText = "35 C";
    view.tempHighLineC = 35;
    view.rhAlarmLowText = "25 %RH";
    const std::vector<uint8_t> before = WriteRecordBytes(doc, view);
    windows.outcomes.clear();
    // Each pass calls ConnectAndDownload again, which puts port 1 back after the previous pass
    // removed it.
    ConnectAndDownload();
    ASSERT_TRUE(clock.runUntil(step.reached, 20000));
    ASSERT_TRUE(link.downloading);
    port.removePort(1);
    ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 30000));
    ASSERT_EQ(windows.outcomes.size(), 1u);
    EXPECT_EQ(windows.outcomes[0], step.outcome);
    EXPECT_EQ(WriteRecordBytes(doc, view), before);
    EXPECT_EQ(view.sampleIntervalSeconds, 17);
    EXPECT_EQ(view.isFahrenheit, 0);
    EXPECT_FALSE(windows.progress);
    EXPECT_EQ(port.receiveThreshold(), 1);
  }
  // With the port back, the same logger downloads completely and its header values arrive.
  ConnectAndDownload();
  ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 30000));
  EXPECT_EQ(view.readingCount, 1640);
  EXPECT_EQ(view.isFahrenheit, 1);
  EXPECT_EQ(view.sampleIntervalSeconds, 60);
}

// After a download the threshold is back at one byte, so the one-byte set-time acknowledgement is
// still received and closes the port.
TEST_F(LinkTest, AcknowledgementAfterADownloadIsStillNoticed) {
  logger.setReadings(GenerateReadings(logger.config().startTime, 60, 10, 3));
  ConnectAndDownload();
  ASSERT_TRUE(clock.runUntil([&] { return !link.downloading; }, 10000));
  link.SendSetTime(2025, 1, 2, 3, 4, 5);
  clock.advance(10);
  EXPECT_FALSE(port.isOpen()) << "the one-byte acknowledgement closed the port";
}

}  // namespace
}  // namespace k7740
