// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sim/sim_serial_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k7740 {
namespace {

using Bytes = std::vector<uint8_t>;

// Reading i gets i as its first member and 500 + i as its second, so Ramp(400) runs from {0, 500}
// to {399, 899}.
std::vector<SimReading> Ramp(int n) {
  std::vector<SimReading> r;
  for (int i = 0; i < n; ++i) r.push_back({static_cast<int16_t>(i), static_cast<uint16_t>(500 + i)});
  return r;
}

// A port with a logger on port 2 and a handler that reads everything on each notification,
// the way the link does.
class SimPortTest : public ::testing::Test {
 protected:
  // The members are built in declaration order, and clock is declared before logger and port, so
  // it already exists when port(clock) runs. The logger gets a default SimConfig and 400 readings.
  SimPortTest() : logger(SimConfig{}, Ramp(400)), port(clock) {
    port.addPort(2, &logger);
    // Each notification records the clock time and lastEvent(). When readOnNotify is set, it also
    // drains the port into received. Tests that clear readOnNotify leave the bytes waiting so that
    // waitingBytes() can be checked.
    port.setNotifyHandler([this] {
      notifiedAt.push_back(clock.now());
      events.push_back(port.lastEvent());
      if (readOnNotify) {
        const Bytes b = port.readAll();
        received.insert(received.end(), b.begin(), b.end());
      }
    });
  }

  // Select and open are always paired here. The result is what open() returned.
  bool OpenPort(int n) {
    port.selectPort(n);
    return port.open();
  }
  bool Write(const Bytes& b) { return port.write(b.data(), b.size()); }
  bool Write(const CommandFrame& f) { return port.write(f.data(), f.size()); }

  // This must stay above logger and port; port takes it in its constructor.
  VirtualClock clock;
  LoggerSimulator logger;
  SimSerialPort port;
  std::vector<int64_t> notifiedAt;
  std::vector<SerialEvent> events;
  Bytes received;
  bool readOnNotify = true;
};

// Port 4 was never added, port 3 is refused with a text of its own, and port 1 was added with no
// device behind it.
TEST_F(SimPortTest, OpenFollowsWhatEachPortIs) {
  port.addPort(1, nullptr);
  port.refusePort(3, "Permission denied: add yourself to the dialout group.");

  EXPECT_FALSE(OpenPort(4));
  EXPECT_NE(port.errorText().find("does not exist"), std::string::npos) << port.errorText();
  EXPECT_EQ(port.lastOpenError(), OpenError::NotFound);
  EXPECT_FALSE(port.isOpen());

  EXPECT_FALSE(OpenPort(3));
  EXPECT_EQ(port.errorText(), "Permission denied: add yourself to the dialout group.");
  EXPECT_EQ(port.lastOpenError(), OpenError::PermissionDenied);

  // Nothing behind port 1: it opens, takes the write, and nothing ever comes back.
  ASSERT_TRUE(OpenPort(1));
  EXPECT_TRUE(Write(Bytes{0x78}));
  clock.runUntilIdle(1000);
  EXPECT_TRUE(notifiedAt.empty());

  ASSERT_TRUE(OpenPort(2));
  EXPECT_EQ(port.selectedPort(), 2);
  // Removing the selected port while it is open closes it. After that, open() fails with NotFound,
  // the same as for a port that was never added.
  port.removePort(2);
  EXPECT_FALSE(port.isOpen());
  EXPECT_FALSE(port.write(Bytes{0x78}.data(), 1));
  EXPECT_FALSE(port.open());
  EXPECT_NE(port.errorText().find("does not exist"), std::string::npos);
  EXPECT_EQ(port.lastOpenError(), OpenError::NotFound);
}

TEST_F(SimPortTest, ProbeReplyArrivesOneMillisecondLaterAsAPostedNotification) {
  ASSERT_TRUE(OpenPort(2));
  // This moves the clock to 100, so the write is logged at 100 and the reply comes at 101.
  clock.advance(100);
  ASSERT_TRUE(Write(Bytes{0x78}));
  EXPECT_TRUE(notifiedAt.empty());  // never from inside write
  // writes() logs every accepted write with its time, its port and its bytes, whether or not
  // anything answers.
  ASSERT_EQ(port.writes().size(), 1u);
  EXPECT_EQ(port.writes()[0].at, 100);
  EXPECT_EQ(port.writes()[0].port, 2);
  EXPECT_EQ(port.writes()[0].bytes, Bytes{0x78});

  clock.runUntilIdle(1000);
  EXPECT_EQ(notifiedAt, std::vector<int64_t>{101});
  EXPECT_EQ(received, Bytes{0xAC});
  EXPECT_EQ(port.lastEvent(), SerialEvent::DataReceived);

  // The last event survives close and open.
  port.close();
  EXPECT_EQ(port.lastEvent(), SerialEvent::DataReceived);
  ASSERT_TRUE(port.open());
  EXPECT_EQ(port.lastEvent(), SerialEvent::DataReceived);
}

TEST_F(SimPortTest, WriteNeedsAnOpenPort) {
  port.selectPort(2);
  EXPECT_FALSE(Write(Bytes{0x78}));
  EXPECT_TRUE(port.writes().empty());
  EXPECT_EQ(logger.presenceProbeCount(), 0);
}

TEST_F(SimPortTest, ThresholdHoldsTheNotificationUntilEnoughHasArrived) {
  port.setPacing(true);
  ASSERT_TRUE(OpenPort(2));
  port.setReceiveThreshold(21);
  ASSERT_TRUE(Write(buildDownloadRequest()));
  clock.runUntilIdle(1000);
  // 16 bytes at 16.7 ms are below the threshold; the 21st byte lands at 21.9 ms.
  ASSERT_EQ(port.deliveries().size(), 2u);
  // deliveries() logs every chunk that arrives, even one that raises no notification. So it holds
  // two entries while notifiedAt holds only the one at 22.
  EXPECT_EQ(port.deliveries()[0].at, 17);
  EXPECT_EQ(port.deliveries()[0].size, 16u);
  EXPECT_EQ(notifiedAt, std::vector<int64_t>{22});
  ASSERT_EQ(received.size(), 21u);
  EXPECT_EQ(received[0], kHeaderCode);
}

TEST_F(SimPortTest, ThresholdOneNotifiesForEachPacedChunk) {
  port.setPacing(true);
  ASSERT_TRUE(OpenPort(2));
  // No receive threshold is set here, so each of the two paced chunks (at 17 and 22) raises its
  // own notification.
  ASSERT_TRUE(Write(buildDownloadRequest()));
  clock.runUntilIdle(1000);
  EXPECT_EQ(notifiedAt, (std::vector<int64_t>{17, 22}));
  EXPECT_EQ(received.size(), 21u);
}

TEST_F(SimPortTest, UnreadInputKeepsAccumulatingAndLoweringTheThresholdPostsANotification) {
  readOnNotify = false;
  ASSERT_TRUE(OpenPort(2));
  // A threshold of 30 is above the 21-byte reply, so the reply sits unread and no notification
  // comes.
  port.setReceiveThreshold(30);
  ASSERT_TRUE(Write(buildDownloadRequest()));
  clock.runUntilIdle(1000);
  EXPECT_TRUE(notifiedAt.empty());
  EXPECT_EQ(port.waitingBytes(), 21u);

  port.setReceiveThreshold(21);
  EXPECT_TRUE(notifiedAt.empty());  // posted, not raised from inside the call
  clock.runUntilIdle(1000);
  EXPECT_EQ(notifiedAt.size(), 1u);
  // readAll empties the buffer: the first call returns all 21 bytes and the second returns none.
  EXPECT_EQ(port.readAll().size(), 21u);
  EXPECT_EQ(port.readAll().size(), 0u);
}

TEST_F(SimPortTest, CloseDropsWaitingInputAndBytesStillOnTheLine) {
  port.setPacing(true);
  readOnNotify = false;
  ASSERT_TRUE(OpenPort(2));
  // A threshold of 654 keeps the partly arrived block from notifying before close.
  port.setReceiveThreshold(654);
  ASSERT_TRUE(Write(buildBlockRequest(0)));
  clock.advance(100);
  EXPECT_GT(port.waitingBytes(), 0u);
  port.close();
  EXPECT_EQ(port.waitingBytes(), 0u);
  ASSERT_TRUE(port.open());
  // hasPending being false means the rest of block 0 is no longer scheduled on the clock.
  EXPECT_FALSE(clock.hasPending());  // nothing of the old block is still coming
  clock.runUntilIdle(2000);
  EXPECT_EQ(port.waitingBytes(), 0u);
  EXPECT_TRUE(notifiedAt.empty());

  // clearInput drops what waits without closing.
  port.setReceiveThreshold(1);
  ASSERT_TRUE(Write(Bytes{0x78}));
  // With pacing on, the one-byte reply takes about 1.04 ms, so 5 ms is enough for it to be
  // waiting. readOnNotify is still false, so nothing drains it.
  clock.advance(5);
  EXPECT_EQ(port.waitingBytes(), 1u);
  port.clearInput();
  EXPECT_EQ(port.readAll(), Bytes{});
}

TEST_F(SimPortTest, SelectingAnotherPortClosesTheOpenOne) {
  port.addPort(5, nullptr);
  ASSERT_TRUE(OpenPort(2));
  ASSERT_TRUE(Write(Bytes{0x78}));
  port.selectPort(5);
  EXPECT_FALSE(port.isOpen());
  ASSERT_TRUE(port.open());
  ASSERT_TRUE(Write(Bytes{0x78}));
  clock.runUntilIdle(1000);
  // The reply to the probe on port 2 never reaches port 5.
  EXPECT_TRUE(received.empty());
  // Port 5 has no logger behind it, so only the first probe reached the logger, which is why the
  // count is 1.
  EXPECT_EQ(port.writes().back().port, 5);
  EXPECT_EQ(logger.presenceProbeCount(), 1);
}

TEST_F(SimPortTest, BackToBackWritesQueueOnTheLine) {
  port.setPacing(true);
  logger.setBatteryLevel(3);
  ASSERT_TRUE(OpenPort(2));
  ASSERT_TRUE(Write(Bytes{0x78}));
  ASSERT_TRUE(Write(Bytes{0x79}));
  clock.runUntilIdle(1000);
  // One byte takes 1.04 ms: the second reply waits for the first.
  EXPECT_EQ(notifiedAt, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(received, (Bytes{0xAC, 0x03}));
}

TEST_F(SimPortTest, OtherEventsNotifyWhateverIsWaiting) {
  ASSERT_TRUE(OpenPort(2));
  port.setReceiveThreshold(100);
  // The buffer is empty and the threshold is 100, yet the event still notifies, once, through the
  // clock.
  port.injectEvent(SerialEvent::Other);
  EXPECT_TRUE(notifiedAt.empty());
  clock.runUntilIdle(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], SerialEvent::Other);
  EXPECT_EQ(port.lastEvent(), SerialEvent::Other);
}

// The whole exchange the link runs, by hand: header, then each block 20 ms after the previous
// one arrived, at 9600 baud.
TEST_F(SimPortTest, PacedDownloadByHand) {
  port.setPacing(true);
  ASSERT_TRUE(OpenPort(2));
  // The threshold is set before the request, so the one notification comes only when the whole
  // header is in.
  port.setReceiveThreshold(kHeaderSize);
  ASSERT_TRUE(Write(buildDownloadRequest()));
  ASSERT_TRUE(clock.runUntil([&] { return !notifiedAt.empty(); }, 10000));
  EXPECT_EQ(clock.now(), 22);
  const DownloadHeader h = decodeDownloadHeader(received.data(), received.size());
  ASSERT_EQ(h.totalBytes, 1600);
  // The header's totalBytes of 1600 splits into 654 + 654 + 292 = 1600. Clearing here makes
  // received hold only block bytes from now on.
  received.clear();

  struct Step {
    int threshold;
    int64_t minMs, maxMs;  // from request to notification
  };
  // 654 bytes x 1.0417 ms = 681.25 ms; the 292-byte remainder 304.2 ms.
  const Step steps[] = {{654, 681, 682}, {654, 681, 682}, {292, 304, 305}};
  for (int n = 0; n < 3; ++n) {
    // This models the 20 ms pause the link keeps after each block arrives.
    clock.advance(20);
    port.setReceiveThreshold(steps[n].threshold);
    // sent is taken after the pause, so the elapsed time measures only the write and the line
    // time.
    const int64_t sent = clock.now();
    const size_t before = notifiedAt.size();
    ASSERT_TRUE(Write(buildBlockRequest(n)));
    ASSERT_TRUE(clock.runUntil([&] { return notifiedAt.size() > before; }, 10000)) << "block " << n;
    EXPECT_GE(clock.now() - sent, steps[n].minMs) << "block " << n;
    EXPECT_LE(clock.now() - sent, steps[n].maxMs) << "block " << n;
    // received keeps the earlier blocks, so after block 2 it holds 654 + 654 + 292 = 1600 bytes.
    EXPECT_EQ(received.size(), static_cast<size_t>(n * 654 + steps[n].threshold)) << "block " << n;
  }
  EXPECT_EQ(received, logger.dataBytes());
  // Each block was asked for exactly once, in order, with no retries.
  EXPECT_EQ(logger.blockRequests(), (std::vector<int>{0, 1, 2}));
}

TEST_F(SimPortTest, LostBlockIsAnsweredOnTheRetry) {
  // The logger ignores the first request for block 0, so nothing arrives within 1900 ms.
  logger.faults().loseBlock = 0;
  ASSERT_TRUE(OpenPort(2));
  port.setReceiveThreshold(654);
  ASSERT_TRUE(Write(buildBlockRequest(0)));
  clock.advance(1900);
  EXPECT_TRUE(received.empty());
  // The retry reopens the port and sends the same request again.
  port.close();
  ASSERT_TRUE(port.open());
  ASSERT_TRUE(Write(buildBlockRequest(0)));
  clock.runUntilIdle(1000);
  // The retry is written at 1900. Without pacing, the whole block comes one millisecond later as a
  // single notification.
  EXPECT_EQ(notifiedAt, std::vector<int64_t>{1901});
  EXPECT_EQ(received.size(), 654u);
}

}  // namespace
}  // namespace k7740
