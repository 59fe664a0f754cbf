// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sim/logger_simulator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "recording/record_file.h"
#include "sim/reading_files.h"

namespace k7740 {
namespace {

using Bytes = std::vector<uint8_t>;

// Each overload hands the bytes of one write to the simulator and returns everything it sent back
// for that write; an empty result means no reply, which most assertions below rely on.
Bytes Send(LoggerSimulator& sim, const CommandFrame& f) { return sim.receive(f.data(), f.size()); }
Bytes Send(LoggerSimulator& sim, std::initializer_list<uint8_t> bytes) { return sim.receive(Bytes(bytes)); }

// Readings 0..n-1 with temperature i tenths and humidity 500 + i tenths: every byte position
// is recognisable in the assembled data.
std::vector<SimReading> Ramp(int n) {
  // Ramp(3) gives (0, 500), (1, 501) and (2, 502); on the wire reading 0 is 00 00 01 F4, which is
  // the prefix the byte-count fault case checks.
  std::vector<SimReading> r;
  for (int i = 0; i < n; ++i) r.push_back({static_cast<int16_t>(i), static_cast<uint16_t>(500 + i)});
  return r;
}

// A seconds unit with a count of 60 makes readings one minute apart starting at midnight; the
// timing expectations in later tests are worked out from these two values.
SimConfig SmallConfig() {
  SimConfig c;
  c.startTime = {2024, 3, 1, 0, 0, 0};
  c.unitCode = kUnitCodeSeconds;
  c.intervalCount = 60;
  return c;
}

// 0x78 is always answered with 0xAC, and 0x79 with whatever level setBatteryLevel stored; bytes
// that start no frame give no reply and leave framesReceived empty.
TEST(LoggerSimulator, AnswersProbesAndIgnoresStrayBytes) {
  LoggerSimulator sim(SmallConfig(), Ramp(1));
  sim.setBatteryLevel(2);
  EXPECT_EQ(Send(sim, {0x78}), Bytes{0xAC});
  EXPECT_EQ(Send(sim, {0x79}), Bytes{0x02});
  EXPECT_EQ(Send(sim, {0x00, 0x99, 0xAC, 0xDD}), Bytes{});
  // Two probes in one write give two replies.
  EXPECT_EQ(Send(sim, {0x78, 0x79}), (Bytes{0xAC, 0x02}));
  // The counters add up across writes: one probe of each kind alone, then one of each in the
  // combined write, makes two apiece.
  EXPECT_EQ(sim.presenceProbeCount(), 2);
  EXPECT_EQ(sim.batteryQueryCount(), 2);
  EXPECT_TRUE(sim.framesReceived().empty());
}

// Once a frame's first byte is taken, the next six bytes belong to it whatever their values, so
// bytes that would be probes on their own are not answered.
TEST(LoggerSimulator, FramesAreSevenBytesWhateverTheyContain) {
  LoggerSimulator sim(SmallConfig(), Ramp(1));
  // A set-time frame split over two writes answers only after its seventh byte.
  EXPECT_EQ(Send(sim, {0x58, 0x09, 0x07}), Bytes{});
  // The date and time fields are BCD: 0x09 becomes year 2009, 0x13 hour 13 and 0x59 second 59; the
  // set time also becomes the simulator's clock.
  EXPECT_EQ(Send(sim, {0x04, 0x13, 0x05, 0x59}), Bytes{0xEE});
  ASSERT_TRUE(sim.lastSetTime().has_value());
  EXPECT_EQ(sim.lastSetTime()->year, 2009);
  EXPECT_EQ(sim.lastSetTime()->second, 59);
  EXPECT_EQ(sim.clock().hour, 13);

  // 0x78 and 0x79 inside a setup frame are data (interval 120, limits 121), not probes.
  EXPECT_EQ(Send(sim, {0x28, 0x01, 0x78, 0x79, 0x00, 0x5A, 0x1E}), Bytes{0x1E});
  ASSERT_TRUE(sim.lastSetup().has_value());
  EXPECT_EQ(sim.lastSetup()->sampleInterval, "120");
  EXPECT_EQ(sim.lastSetup()->tempAlarmHigh, "121");
  // The probe counter stays at zero, showing that the 0x78 inside the frame was treated as data.
  EXPECT_EQ(sim.presenceProbeCount(), 0);

  // A frame starting 0x68 that is neither request is swallowed whole; the probe after it is answered.
  EXPECT_EQ(Send(sim, {0x68, 0x01, 0x68, 0x68, 0x68, 0x68, 0x68, 0x78}), Bytes{0xAC});
  // Three frames were recorded (set-time, setup and the 0x68 one), yet neither request counter
  // moved, so only a real request is counted.
  EXPECT_EQ(sim.framesReceived().size(), 3u);
  EXPECT_EQ(sim.downloadRequestCount(), 0);
  EXPECT_EQ(sim.blockRequestCount(), 0);
}

// Each case sends one raw setup frame and checks every decoded field, then builds a frame back
// from the decoded settings; equal bytes prove the simulator and buildSetupCommand read the frame
// the same way.
TEST(LoggerSimulator, SetupDecodesBackToTheSentFields) {
  struct Case {
    const char* name;
    CommandFrame frame;
    uint8_t startMode, overwrite, ledOnAlarm;
    int alarmUnit, sampleUnit;
    const char *interval, *high, *low;
  };
  // In the first case byte 0 (0x18) comes back as ledFlashCycle, byte 5 (0x5A) as humidity limit
  // "90" and byte 6 (0x1E) as "30"; the temperature limits are 0x28 and 0x0A, read as 40 and -10
  // through the flags in byte 1.
  const Case cases[] = {
      {"automatic circular Celsius minutes",
       {0x18, 0x06, 0x05, 0x28, 0x0A, 0x5A, 0x1E},
       1,
       1,
       1,
       0,
       1,
       "5",
       "40",
       "-10"},
      {"all flags set", {0x48, 0xFF, 0x18, 0x04, 0x28, 0x64, 0x00}, 0, 0, 0, 1, 2, "24", "-4", "-40"},
      {"positive limits seconds", {0x38, 0xC1, 0x0A, 0x28, 0x00, 0x5A, 0x1E}, 0, 0, 1, 0, 0, "10", "40", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerSimulator sim(SmallConfig(), Ramp(1));
    EXPECT_EQ(Send(sim, c.frame), Bytes{0x1E});
    ASSERT_TRUE(sim.lastSetup().has_value());
    const LoggerSettings& s = *sim.lastSetup();
    EXPECT_EQ(s.ledFlashCycle, c.frame[0]);
    EXPECT_EQ(s.startMode, c.startMode);
    EXPECT_EQ(s.overwriteWhenFull, c.overwrite);
    EXPECT_EQ(s.alarmLedFlash, c.ledOnAlarm);
    EXPECT_EQ(s.alarmUnit, c.alarmUnit);
    EXPECT_EQ(s.sampleUnit, c.sampleUnit);
    EXPECT_EQ(s.sampleInterval, c.interval);
    EXPECT_EQ(s.tempAlarmHigh, c.high);
    EXPECT_EQ(s.tempAlarmLow, c.low);
    EXPECT_EQ(s.rhAlarmHigh, std::to_string(c.frame[5]));
    EXPECT_EQ(s.rhAlarmLow, std::to_string(c.frame[6]));
    // What the program would build from these fields is the frame that arrived.
    EXPECT_EQ(buildSetupCommand(s), c.frame);
    // The raw frame is kept alongside the decoded settings, so a test can compare the exact bytes
    // that arrived.
    EXPECT_EQ(sim.lastSetupFrame(), c.frame);
  }
}

// The expected header is 21 bytes: code 0xDD, then 0x0190 = 400 stored bytes (100 readings of 4
// bytes), the BCD start time 09 07 04 13 05 59, the limits 0x28, 0x0A, 0x5A and 0x1E (40, 10, 90,
// 30), '#' as 0x23 and sign code 0x76.
TEST(LoggerSimulator, HeaderCarriesTheConfiguration) {
  SimConfig c = SmallConfig();
  c.startTime = {2009, 7, 4, 13, 5, 59};
  c.unitCode = kUnitCodeMinutes;
  c.intervalCount = 5;
  c.tempAlarmHigh = 40;
  c.tempAlarmLow = -10;
  c.rhAlarmHigh = 90;
  c.rhAlarmLow = 30;
  LoggerSimulator sim(c, Ramp(100));
  EXPECT_EQ(Send(sim, buildDownloadRequest()),
            (Bytes{0xDD, 0x01, 0x90, 0x00, 0x00, 0x30, 0x05, 0x00, 0x09, 0x07, 0x04,
                   0x13, 0x05, 0x59, 0x28, 0x0A, 0x5A, 0x1E, 0x23, 0x76, 0x00}));
  EXPECT_EQ(sim.downloadRequestCount(), 1);
}

// The sign code at header byte 19 depends only on the signs of the two limits: 0x76 for a high
// limit of zero or more with a negative low, 0x77 when both are negative, and 0x78 when neither
// is; {0, -1} shows that zero counts as not negative.
TEST(LoggerSimulator, SignCodeAndUnitFollowTheLimits) {
  struct Case {
    int high, low;
    char unit;
    uint8_t sign;
  };
  const Case cases[] = {
      {40, -10, '#', 0x76}, {-4, -40, '$', 0x77}, {40, 0, '#', 0x78}, {86, 32, '$', 0x78}, {0, -1, '#', 0x76},
  };
  for (const Case& k : cases) {
    SimConfig c = SmallConfig();
    c.tempAlarmHigh = k.high;
    c.tempAlarmLow = k.low;
    c.alarmUnitChar = k.unit;
    LoggerSimulator sim(c, Ramp(1));
    const Bytes h = sim.headerBytes();
    ASSERT_EQ(h.size(), static_cast<size_t>(kHeaderSize));
    // The limits are sent as plain bytes, so the decoder needs the sign code to get -10 or -40
    // back.
    EXPECT_EQ(h[19], k.sign) << k.high << "/" << k.low;
    // The program's decoder gets the configured limits back.
    const DownloadHeader d = decodeDownloadHeader(h.data(), h.size());
    EXPECT_EQ(d.tempAlarmHigh, k.high);
    EXPECT_EQ(d.tempAlarmLow, k.low);
    EXPECT_EQ(d.alarmUnit, k.unit == '$' ? AlarmUnit::Fahrenheit : AlarmUnit::Celsius);
  }
}

// 42 skipped bytes make 10 whole readings, because the 2 leftover bytes are dropped; the header
// time moves back 10 × 60 s from the first delivered reading, to 23:50.
TEST(LoggerSimulator, SkippedBytesMoveTheHeaderTimeBack) {
  SimConfig c = SmallConfig();  // first reading 2024-03-01 00:00:00, every 60 s
  c.skippedBytes = 42;          // 10 readings, truncated
  LoggerSimulator sim(c, Ramp(3));
  const Bytes h = sim.headerBytes();
  const DownloadHeader d = decodeDownloadHeader(h.data(), h.size());
  EXPECT_EQ(d.skippedReadings, 10);
  // Ten minutes before midnight, across the leap day.
  EXPECT_EQ(d.loggerTime.year, 2024);
  EXPECT_EQ(d.loggerTime.month, 2);
  EXPECT_EQ(d.loggerTime.day, 29);
  EXPECT_EQ(d.loggerTime.hour, 23);
  EXPECT_EQ(d.loggerTime.minute, 50);
}

// Requests the header and every block the program would, and returns the data bytes.
Bytes DownloadAll(LoggerSimulator& sim, std::vector<size_t>* blockSizes = nullptr) {
  const Bytes h = Send(sim, buildDownloadRequest());
  if (h.size() != static_cast<size_t>(kHeaderSize)) return {};
  const int total = decodeDownloadHeader(h.data(), h.size()).totalBytes;
  Bytes data;
  for (int n = 0; n * kBlockSize < total; ++n) {
    const Bytes block = Send(sim, buildBlockRequest(n));
    if (blockSizes) blockSizes->push_back(block.size());
    data.insert(data.end(), block.begin(), block.end());
  }
  return data;
}

// Reading 163 sits at bytes 652–655, so its temperature bytes end block 0 and its humidity bytes
// begin block 1, which shows the blocks are cut from one continuous byte stream.
TEST(LoggerSimulator, DownloadDeliversTheStoredReadingsInBlocks) {
  LoggerSimulator sim(SmallConfig(), Ramp(400));  // 1600 bytes: 654 + 654 + 292
  std::vector<size_t> sizes;
  const Bytes data = DownloadAll(sim, &sizes);
  EXPECT_EQ(sizes, (std::vector<size_t>{654, 654, 292}));
  ASSERT_EQ(data.size(), 1600u);
  const auto readings = decodeReadings(data.data(), data.size(), 1600);
  ASSERT_EQ(readings.size(), 400u);
  EXPECT_EQ(readings[0].temperature, 0.0f);
  EXPECT_EQ(readings[163].temperature, 163 * 0.1f);  // straddles the first block boundary
  // Humidity of the last reading is 500 + 399 = 899 tenths.
  EXPECT_EQ(readings[399].humidity, 899 * 0.1f);
  EXPECT_EQ(sim.blockRequests(), (std::vector<int>{0, 1, 2}));

  // Beyond the data there is no answer; a repeat of a real block is answered again.
  EXPECT_EQ(Send(sim, buildBlockRequest(3)), Bytes{});
  EXPECT_EQ(Send(sim, buildBlockRequest(1)).size(), 654u);
}

// The logger's clock fields as seconds of a calendar without time zones.
int64_t Seconds(const LoggerTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return static_cast<int64_t>(timegm(&tm));
}

// Each call is also a download request, so it adds to the simulator's download counter.
DownloadHeader Header(LoggerSimulator& sim) {
  const Bytes h = Send(sim, buildDownloadRequest());
  return decodeDownloadHeader(h.data(), h.size());
}

// The next download reports what a setup sent; the readings keep their values and the time of
// the last one (the logger's clock) and are spread back from it at the new interval.
TEST(LoggerSimulator, SetupChangesWhatTheNextDownloadReports) {
  struct Case {
    const char* name;
    LoggerSettings setup;
    int intervalSeconds;
    std::optional<AlarmUnit> unit;
  };
  // Fields left unset keep the LoggerSettings defaults, and the expectations read those same
  // defaults through LeadingInt, so they need no fixed values here.
  LoggerSettings fahrenheit;  // k7740-cli setup --temp-high 77 --temp-low -4 --alarm-unit f ...
  fahrenheit.tempAlarmHigh = "77";
  fahrenheit.tempAlarmLow = "-4";
  fahrenheit.alarmUnit = 1;
  fahrenheit.sampleInterval = "5";
  fahrenheit.sampleUnit = 1;
  fahrenheit.rhAlarmHigh = "80";
  fahrenheit.rhAlarmLow = "20";
  fahrenheit.ledFlashCycle = 0x28;
  fahrenheit.alarmLedFlash = 0;
  fahrenheit.startMode = 1;
  fahrenheit.overwriteWhenFull = 1;
  LoggerSettings belowZero;  // both limits negative, hours
  belowZero.tempAlarmHigh = "-18";
  belowZero.tempAlarmLow = "-40";
  belowZero.sampleInterval = "2";
  belowZero.sampleUnit = 2;
  belowZero.ledFlashCycle = 0x48;
  // Interval "5" with sampleUnit 1 (minutes) gives 300 s, and "2" with sampleUnit 2 (hours) gives
  // 7200 s.
  const Case cases[] = {{"Fahrenheit every 5 minutes", fahrenheit, 300, AlarmUnit::Fahrenheit},
                        {"below zero every 2 hours", belowZero, 7200, AlarmUnit::Celsius}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerSimulator sim(SmallConfig(), Ramp(100));  // 2024-03-01 00:00 to 01:39, every 60 s
    const Bytes before = DownloadAll(sim);
    const DownloadHeader old = Header(sim);
    EXPECT_EQ(old.intervalSeconds, 60);

    EXPECT_EQ(Send(sim, buildSetupCommand(c.setup)), Bytes{0x1E});
    const DownloadHeader h = Header(sim);
    EXPECT_EQ(h.intervalSeconds, c.intervalSeconds);
    EXPECT_EQ(h.tempAlarmHigh, LeadingInt(c.setup.tempAlarmHigh));
    EXPECT_EQ(h.tempAlarmLow, LeadingInt(c.setup.tempAlarmLow));
    EXPECT_EQ(h.rhAlarmHigh, LeadingInt(c.setup.rhAlarmHigh));
    EXPECT_EQ(h.rhAlarmLow, LeadingInt(c.setup.rhAlarmLow));
    EXPECT_EQ(h.alarmUnit, c.unit);
    EXPECT_EQ(h.totalBytes, 400);
    // The last reading stays at 01:39:00; the first moves back 99 intervals from it.
    EXPECT_EQ(Seconds(h.loggerTime) + 99LL * c.intervalSeconds, Seconds(old.loggerTime) + 99LL * 60);
    // The stored values are untouched by the setup; only the times and settings the header reports
    // change.
    EXPECT_EQ(DownloadAll(sim), before);

    // What the header has no room for is kept as well.
    EXPECT_EQ(sim.config().ledFlashCycle, c.setup.ledFlashCycle);
    EXPECT_EQ(sim.config().alarmLedFlash, c.setup.alarmLedFlash);
    EXPECT_EQ(sim.config().startMode, c.setup.startMode);
    EXPECT_EQ(sim.config().overwriteWhenFull, c.setup.overwriteWhenFull);
  }
}

// Correct Time sets the clock, which is when the last stored reading was taken: the start of
// the next download follows it, also after the interval changed, and skipped readings still
// move the header's time back from the first delivered reading.
TEST(LoggerSimulator, SetTimeMovesTheReadingsToTheClock) {
  // 8 bytes are two whole readings, so the header time sits two intervals before the first
  // delivered reading.
  SimConfig config = SmallConfig();
  config.skippedBytes = 8;  // 2 readings
  LoggerSimulator sim(config, Ramp(100));
  // The data is captured before the clock changes so the test can show that set-time leaves the
  // stored values as they were.
  const Bytes before = DownloadAll(sim);
  EXPECT_EQ(Send(sim, buildSetTimeCommand(2026, 12, 12, 23, 10, 0)), Bytes{0xEE});
  EXPECT_EQ(Seconds(sim.clock()), Seconds({2026, 12, 12, 23, 10, 0}));
  DownloadHeader h = Header(sim);
  // 23:10:00 less 99 + 2 minutes.
  EXPECT_EQ(Seconds(h.loggerTime), Seconds({2026, 12, 12, 21, 29, 0}));
  EXPECT_EQ(DownloadAll(sim), before);

  LoggerSettings every10s;
  every10s.sampleInterval = "10";
  // Only the interval is set here; the last reading stays on the clock at 23:10:00, as the next
  // assertions check.
  Send(sim, buildSetupCommand(every10s));
  h = Header(sim);
  EXPECT_EQ(Seconds(h.loggerTime), Seconds({2026, 12, 12, 22, 53, 10}));  // 101 x 10 s earlier
  EXPECT_EQ(Seconds(sim.clock()), Seconds({2026, 12, 12, 23, 10, 0}));

  // Across a new year: the clock fields wrap as a calendar does.
  Send(sim, buildSetTimeCommand(2027, 1, 1, 0, 0, 5));
  h = Header(sim);
  EXPECT_EQ(Seconds(h.loggerTime), Seconds({2026, 12, 31, 23, 43, 15}));

  // Fields no calendar has (BCD nibbles above 9) are taken as they come and carried over
  // into the next fields; the header still holds a real date.
  EXPECT_EQ(Send(sim, {0x58, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes{0xEE});
  h = Header(sim);
  EXPECT_GE(h.loggerTime.month, 1);
  EXPECT_LE(h.loggerTime.month, 12);
  EXPECT_LE(h.loggerTime.second, 59);
}

// Each reading goes out as a big-endian temperature then humidity: -100 becomes FF 9C, 1000
// becomes 03 E8, and -1 becomes FF FF.
TEST(LoggerSimulator, NegativeTemperaturesGoOutAsTwosComplement) {
  LoggerSimulator sim(SmallConfig(), {{-100, 1000}, {-1, 0}});
  EXPECT_EQ(Send(sim, buildBlockRequest(0)), (Bytes{0xFF, 0x9C, 0x03, 0xE8, 0xFF, 0xFF, 0x00, 0x00}));
}

// Each case sets one fault on a new simulator holding 400 readings (1600 bytes, three blocks) and
// then drives it through a captureless lambda stored as a plain function pointer.
TEST(LoggerSimulator, Faults) {
  struct Case {
    const char* name;
    void (*set)(SimFaults&);
    void (*check)(LoggerSimulator&);
  };
  const Case cases[] = {
      {"no answer", [](SimFaults& f) { f.noAnswer = true; },
       [](LoggerSimulator& s) {
         EXPECT_EQ(Send(s, {0x78}), Bytes{});
         EXPECT_EQ(Send(s, {0x79}), Bytes{});
         EXPECT_EQ(Send(s, buildDownloadRequest()), Bytes{});
         EXPECT_EQ(Send(s, buildSetTimeCommand(2024, 1, 2, 3, 4, 5)), Bytes{});
         // It still listens: the frame was taken in.
         EXPECT_EQ(s.downloadRequestCount(), 1);
         EXPECT_TRUE(s.lastSetTime().has_value());
       }},
      {"lose block 1 once", [](SimFaults& f) { f.loseBlock = 1; },
       [](LoggerSimulator& s) {
         EXPECT_EQ(Send(s, buildBlockRequest(0)).size(), 654u);
         // Only the first request for block 1 is dropped; each repeat after it is answered in
         // full.
         EXPECT_EQ(Send(s, buildBlockRequest(1)), Bytes{});
         EXPECT_EQ(Send(s, buildBlockRequest(1)).size(), 654u);
         EXPECT_EQ(Send(s, buildBlockRequest(1)).size(), 654u);
       }},
      {"silent after block 1", [](SimFaults& f) { f.silentAfterBlock = 1; },
       [](LoggerSimulator& s) {
         EXPECT_EQ(Send(s, buildDownloadRequest()).size(), 21u);
         EXPECT_EQ(Send(s, buildBlockRequest(0)).size(), 654u);
         EXPECT_EQ(Send(s, buildBlockRequest(1)).size(), 654u);
         // After block 1 every block request is ignored, even a repeat, while probes are still
         // answered.
         EXPECT_EQ(Send(s, buildBlockRequest(2)), Bytes{});
         EXPECT_EQ(Send(s, buildBlockRequest(2)), Bytes{});
         EXPECT_EQ(Send(s, {0x78}), Bytes{0xAC});  // probes are still answered
       }},
      {"empty logger", [](SimFaults& f) { f.empty = true; },
       [](LoggerSimulator& s) {
         const Bytes h = Send(s, buildDownloadRequest());
         // An empty logger reports zero bytes, and DownloadAll would then send no block request at
         // all.
         EXPECT_EQ(decodeDownloadHeader(h.data(), h.size()).totalBytes, 0);
         EXPECT_EQ(Send(s, buildBlockRequest(0)), Bytes{});
       }},
      {"byte count 3", [](SimFaults& f) { f.byteCount = 3; },
       [](LoggerSimulator& s) {
         const Bytes h = Send(s, buildDownloadRequest());
         EXPECT_EQ(decodeDownloadHeader(h.data(), h.size()).totalBytes, 3);
         // With the count forced to 3, block 0 holds only the first three bytes of reading 0 (00
         // 00 01 of 00 00 01 F4).
         EXPECT_EQ(Send(s, buildBlockRequest(0)), (Bytes{0x00, 0x00, 0x01}));
       }},
      {"byte count beyond capacity", [](SimFaults& f) { f.byteCount = 65535; },
       [](LoggerSimulator& s) {
         std::vector<size_t> sizes;
         const Bytes data = DownloadAll(s, &sizes);
         ASSERT_EQ(data.size(), 65535u);
         EXPECT_EQ(sizes.size(), 101u);
         // 65535 bytes need 100 full blocks of 654 (65400 bytes) plus a last block of 135, which
         // makes 101 requests, numbered 0 to 100.
         EXPECT_EQ(sizes.back(), 65535u - 100u * 654u);
         // The stored readings come first; generated ones fill the rest.
         EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x00, 0x00, 0x01, 0xF4}));
         EXPECT_EQ(Send(s, buildBlockRequest(101)), Bytes{});
       }},
      {"garbage before every reply", [](SimFaults& f) { f.garbageBytes = 3; },
       [](LoggerSimulator& s) {
         // The garbage bytes 00 55 00 come before the real reply, so the header grows to 24 bytes
         // and its code moves to index 3.
         EXPECT_EQ(Send(s, {0x78}), (Bytes{0x00, 0x55, 0x00, 0xAC}));
         const Bytes h = Send(s, buildDownloadRequest());
         ASSERT_EQ(h.size(), 24u);
         EXPECT_EQ(h[3], kHeaderCode);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerSimulator sim(SmallConfig(), Ramp(400));
    c.set(sim.faults());
    c.check(sim);
  }
}

// Dropping block 0 once gives one "lost once" line and then a normal one; each request, answered
// or not, adds exactly one log line.
TEST(LoggerSimulator, RequestLogTellsWhatWasAnswered) {
  LoggerSimulator sim(SmallConfig(), Ramp(400));
  sim.faults().loseBlock = 0;
  std::vector<std::string> lines;
  sim.setRequestLog([&](const std::string& l) { lines.push_back(l); });
  Send(sim, {0x78});
  Send(sim, buildBlockRequest(0));
  Send(sim, buildBlockRequest(0));
  Send(sim, {0x18, 0x06, 0x05, 0x28, 0x0A, 0x5A, 0x1E});
  Send(sim, buildSetTimeCommand(2024, 3, 9, 7, 5, 3));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "presence probe -> AC");
  EXPECT_EQ(lines[1], "block request 0 -> no reply (lost once)");
  EXPECT_EQ(lines[2], "block request 0 -> 654 bytes");
  // One line for each of what was taken.
  EXPECT_EQ(lines[3],
            "setup 18 06 05 28 0A 5A 1E: interval 5 min, temperature alarms 40/-10 C, humidity alarms 90/30 %RH, "
            "LED every 10 s, alarm LED on, automatic start, overwrite when full; "
            "readings 2024-02-28 21:24:00 to 2024-03-01 06:39:00 every 300 s -> 1E");
  // After set-time the last reading is the new clock, 2024-03-09 07:05:03, and the same 33 h 15
  // min span puts the first at 2024-03-07 21:50:03.
  EXPECT_EQ(lines[4],
            "set-time 2024-03-09 07:05:03: readings 2024-03-07 21:50:03 to 2024-03-09 07:05:03 every 300 s -> EE");
}

// 10080 readings at 60 s cover seven days. The same seed must give the same readings each time,
// and seed 8 must give a different temperature somewhere.
TEST(GeneratedReadings, DeterministicPlausibleDailyCycle) {
  const LoggerTime start{2024, 3, 1, 0, 0, 0};
  const auto a = GenerateReadings(start, 60, 10080, 7);
  const auto b = GenerateReadings(start, 60, 10080, 7);
  const auto other = GenerateReadings(start, 60, 10080, 8);
  ASSERT_EQ(a.size(), 10080u);
  bool same = true, differs = false;
  for (size_t i = 0; i < a.size(); ++i) {
    same = same && a[i].temperatureTenths == b[i].temperatureTenths &&
           a[i].humidityTenths == b[i].humidityTenths;
    differs = differs || a[i].temperatureTenths != other[i].temperatureTenths;
  }
  EXPECT_TRUE(same);
  EXPECT_TRUE(differs);

  // Afternoons warmer and drier than nights, every value in a room's range.
  double afternoonT = 0, nightT = 0, afternoonH = 0, nightH = 0;
  int afternoon = 0, night = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_GE(a[i].temperatureTenths, 100);
    EXPECT_LE(a[i].temperatureTenths, 350);
    EXPECT_GE(a[i].humidityTenths, 50);
    EXPECT_LE(a[i].humidityTenths, 980);
    // Each index is one minute after a midnight start, so i / 60 % 24 is the hour of day; index
    // 900, for example, is 15:00.
    const int hour = static_cast<int>(i / 60 % 24);
    if (hour >= 14 && hour < 17) {
      afternoonT += a[i].temperatureTenths;
      afternoonH += a[i].humidityTenths;
      ++afternoon;
    } else if (hour >= 2 && hour < 5) {
      nightT += a[i].temperatureTenths;
      nightH += a[i].humidityTenths;
      ++night;
    }
  }
  // Values are in tenths, so 40 is 4 degrees and 100 is 10 %RH; both windows cover three hours on
  // each of the seven days.
  EXPECT_GT(afternoonT / afternoon, nightT / night + 40);  // at least 4 degrees
  EXPECT_LT(afternoonH / afternoon, nightH / night - 100);
}

// The finest unit whose count fits in a byte is used: 255 s stays in seconds, while 300 s exceeds
// 255 and becomes 5 minutes. 301 s is no whole number of minutes, 300 hours is too many even in
// hours, and 0 is refused.
TEST(IntervalEncoding, PicksAUnitThatFitsAByte) {
  struct Case {
    int seconds;
    bool ok;
    uint8_t unit, count;
  };
  const Case cases[] = {
      {60, true, kUnitCodeSeconds, 60},
      {255, true, kUnitCodeSeconds, 255},
      {300, true, kUnitCodeMinutes, 5},
      {7200, true, kUnitCodeHours, 2},
      {3600 * 300, false, 0, 0},
      {301, false, 0, 0},
      {0, false, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t unit = 0, count = 0;
    EXPECT_EQ(EncodeInterval(c.seconds, unit, count), c.ok) << c.seconds;
    if (c.ok) {
      EXPECT_EQ(unit, c.unit) << c.seconds;
      EXPECT_EQ(count, c.count) << c.seconds;
      // IntervalSeconds must undo EncodeInterval for every accepted case.
      EXPECT_EQ(IntervalSeconds(unit, count), c.seconds);
    }
  }
}

TEST(ReadingFiles, Csv) {
  LoadedReadings r;
  std::string error;
  // The header line, the blank line and the '#' line yield no readings, and spaces and a trailing
  // CR are tolerated; 0.04 is under a tenth and gives 0 tenths.
  ASSERT_TRUE(ParseReadingsCsv("temperature,humidity\n23.5,60\n\n# note\n -10 , 100.0\r\n0.04,0\n", r, error))
      << error;
  ASSERT_EQ(r.readings.size(), 3u);
  EXPECT_EQ(r.readings[0].temperatureTenths, 235);
  EXPECT_EQ(r.readings[0].humidityTenths, 600);
  EXPECT_EQ(r.readings[1].temperatureTenths, -100);
  EXPECT_EQ(r.readings[1].humidityTenths, 1000);
  EXPECT_EQ(r.readings[2].temperatureTenths, 0);

  struct Bad {
    const char* text;
    const char* says;
  };
  // A bad field or separator is reported with its line number, and a value outside the allowed
  // range is reported as such; "heading" as a first line is not an error, so the failure there
  // comes from 4000.
  for (const Bad& b : {Bad{"20,50\nx,50\n", "line 2"}, Bad{"20,50\n20;50\n", "line 2"},
                       Bad{"20,50\n20,-1\n", "out of range"}, Bad{"heading\n4000,50\n", "out of range"}}) {
    EXPECT_FALSE(ParseReadingsCsv(b.text, r, error)) << b.text;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

TEST(ReadingFiles, RecordFileGivesReadingsTimeIntervalAndLimits) {
  // With TZ set to UTC, MakeLocalTime and the parser's reading of the stored time agree, so the
  // start hour comes back as 13.
  setenv("TZ", "UTC", 1);
  tzset();
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  view.readingCount = 2;
  doc->temperature[0] = 23.5f;
  doc->humidity[0] = 60.0f;
  doc->temperature[1] = -10.0f;
  doc->humidity[1] = 100.0f;
  view.startTime = MakeLocalTime(2009, 7, 4, 13, 5, 59);
  view.sampleIntervalSeconds = 300;
  // With the Fahrenheit flag set, the loaded limits are the F lines (86/-4) rather than the C ones
  // (30/-20), and the unit character becomes '$'.
  view.isFahrenheit = 1;
  view.tempHighLineF = 86;
  view.tempLowLineF = -4;
  view.tempHighLineC = 30;
  view.tempLowLineC = -20;
  view.rhHighLine = 90;
  view.rhLowLine = 30;
  const Bytes file = WriteRecordBytes(*doc, view);

  LoadedReadings r;
  std::string error;
  ASSERT_TRUE(ParseReadingsRecord(file, r, error)) << error;
  ASSERT_EQ(r.readings.size(), 2u);
  EXPECT_EQ(r.readings[0].temperatureTenths, 235);
  EXPECT_EQ(r.readings[1].temperatureTenths, -100);
  EXPECT_EQ(r.readings[1].humidityTenths, 1000);
  ASSERT_TRUE(r.startTime.has_value());
  EXPECT_EQ(r.startTime->year, 2009);
  EXPECT_EQ(r.startTime->hour, 13);
  EXPECT_EQ(r.startTime->second, 59);
  EXPECT_EQ(r.intervalSeconds, 300);
  EXPECT_EQ(r.alarmUnitChar, '$');
  EXPECT_EQ(r.tempAlarmHigh, 86);
  EXPECT_EQ(r.tempAlarmLow, -4);
  EXPECT_EQ(r.rhAlarmHigh, 90);

  // Both a file cut short by 3 bytes and a 3-byte input must be rejected.
  EXPECT_FALSE(ParseReadingsRecord(Bytes(file.begin(), file.end() - 3), r, error));
  EXPECT_FALSE(ParseReadingsRecord(Bytes{1, 2, 3}, r, error));
}

TEST(ReadingFiles, LoadChoosesByExtension) {
  char dir[] = "/tmp/k7740-sim-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The uppercase .CSV extension is still loaded as CSV.
  const std::string csv = std::string(dir) + "/week.CSV";
  std::ofstream(csv) << "21.0,55\n";
  LoadedReadings r;
  std::string error;
  EXPECT_TRUE(LoadReadingsFile(csv, r, error)) << error;
  EXPECT_EQ(r.readings.size(), 1u);

  // The error for an unknown extension names the formats that are accepted, and the error for a
  // missing file names the file.
  EXPECT_FALSE(LoadReadingsFile(std::string(dir) + "/week.txt", r, error));
  EXPECT_NE(error.find(".record or .csv"), std::string::npos);
  EXPECT_FALSE(LoadReadingsFile(std::string(dir) + "/missing.record", r, error));
  EXPECT_NE(error.find("missing.record"), std::string::npos);
  // The CSV file is removed before rmdir, which only deletes an empty directory.
  std::remove(csv.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace k7740
