// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "recording/recording.h"

namespace k7740 {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads the named fixture whole; a fixture that cannot be opened yields an empty vector, which a
// size assertion such as the 283-byte check catches.
Bytes LoadFixture(const char* name) {
  std::ifstream in(std::string(K7740_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes v as four little-endian two's-complement bytes over out[at] to out[at + 3], which must
// already exist; 2007 becomes D7 07 00 00, as in the golden head.
void PutI32(Bytes& out, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
}

// A document and view pair; the document is large, so it lives on the heap.
struct Recording {
  std::unique_ptr<CTevDoc> doc = std::make_unique<CTevDoc>();
  RecordingView view;
};

// Date and time suffix shared by every max and min text of the one-reading recording.
const char* const kAt = "@14:10:00 05/10/07";

// Offsets in the one-reading file: identity (7), count (4), one reading (8), 7 integers (28), unit (1).
constexpr size_t kUnitAt = 7 + 4 + 8 + 28;
// The first archive string, rhAvgText, starts right after the unit byte at offset 47, so at 48.
constexpr size_t kFirstTextAt = kUnitAt + 1;

// One reading, 21.5 C / 48.0 %RH, 5 October 2007 14:10:00, 60 s, Celsius, logger limits 40/-10 C, 90/20 %RH.
Recording OneReading() {
  // Written by WriteRecordBytes, these values give the 283-byte golden file exactly; reading that
  // file back must reproduce them.
  Recording r;
  r.doc->temperature[0] = 21.5f;
  r.doc->humidity[0] = 48.0f;
  r.view.readingCount = 1;
  // Under the fixture's TZ=UTC this is a fixed epoch second, so startTime comparisons do not
  // depend on the machine's zone.
  r.view.startTime = MakeLocalTime(2007, 10, 5, 14, 10, 0);
  r.view.sampleIntervalSeconds = 60;
  r.view.isFahrenheit = 0;
  r.view.rhAvgText = "48.00 %RH";
  r.view.tempAvgTextC = "21.50 C";
  r.view.tempAvgTextF = "70.70 F";
  r.view.rhMaxText = r.view.rhMinText = std::string("48.0 %RH ") + kAt;
  r.view.tempMaxTextC = r.view.tempMinTextC = std::string("21.5 C ") + kAt;
  r.view.tempMaxTextF = r.view.tempMinTextF = std::string("70.7 F ") + kAt;
  r.view.rhAlarmHighText = "90 %RH";
  r.view.tempAlarmHighText = "40 C";
  r.view.rhAlarmLowText = "20 %RH";
  r.view.tempAlarmLowText = "-10 C";
  r.view.tempHighLineC = 40;
  r.view.tempHighLineF = 104;
  r.view.tempLowLineC = -10;
  r.view.tempLowLineF = 14;
  r.view.rhHighLine = 90;
  r.view.rhLowLine = 20;
  return r;
}

// Everything a failed read must leave alone.
void ExpectSameRecording(const Recording& a, const Recording& b) {
  // Whole arrays are compared bytewise, entries beyond the count included, so a failed read that
  // wrote any slot is caught.
  EXPECT_EQ(0, std::memcmp(a.doc->temperature.data(), b.doc->temperature.data(), sizeof a.doc->temperature));
  EXPECT_EQ(0, std::memcmp(a.doc->humidity.data(), b.doc->humidity.data(), sizeof a.doc->humidity));
  EXPECT_EQ(a.doc->readIdentity, b.doc->readIdentity);
  EXPECT_EQ(a.doc->loadedStartYear, b.doc->loadedStartYear);
  EXPECT_EQ(a.doc->loadedStartSecond, b.doc->loadedStartSecond);
  EXPECT_EQ(a.view.readingCount, b.view.readingCount);
  EXPECT_EQ(a.view.startTime, b.view.startTime);
  EXPECT_EQ(a.view.sampleIntervalSeconds, b.view.sampleIntervalSeconds);
  EXPECT_EQ(a.view.isFahrenheit, b.view.isFahrenheit);
  EXPECT_EQ(a.view.rhAvgText, b.view.rhAvgText);
  EXPECT_EQ(a.view.tempAlarmLowText, b.view.tempAlarmLowText);
  EXPECT_EQ(a.view.rhLowLine, b.view.rhLowLine);
  EXPECT_EQ(a.view.rebuildTextsOnDraw, b.view.rebuildTextsOnDraw);
  EXPECT_EQ(a.view.recordingFromFile, b.view.recordingFromFile);
  EXPECT_EQ(a.view.displayMode, b.view.displayMode);
}

// A recording that a failed read must not touch: different values everywhere.
Recording Bystander() {
  // Every value differs from OneReading's, so a read that changes anything before failing shows up
  // in ExpectSameRecording.
  Recording r;
  for (int i = 0; i < kMaxReadings; ++i) {
    r.doc->temperature[static_cast<size_t>(i)] = -7.5f;
    r.doc->humidity[static_cast<size_t>(i)] = 33.25f;
  }
  r.doc->readIdentity = "earlier";
  r.doc->loadedStartYear = 1999;
  r.view.readingCount = 5;
  r.view.startTime = 12345;
  r.view.sampleIntervalSeconds = 7;
  r.view.rhAvgText = "old";
  r.view.rhLowLine = 3.5f;
  return r;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file stores calendar fields and reading turns them into a local time; pinning UTC makes
    // epoch values such as 1199145600 exact.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(RecordFileTest, OneReadingMatchesTheGoldenFileByteForByte) {
  Recording r = OneReading();
  const Bytes bytes = WriteRecordBytes(*r.doc, r.view);
  // Writing also sets the document's fileIdentity.
  EXPECT_EQ(r.doc->fileIdentity, "Tevaro");

  // Layout: identity as an archive string (length 6, then the letters), int32 reading count, one
  // float pair per reading (21.5f is 0x41AC0000, stored little-endian), six int32 date fields,
  // int32 interval, then one unit byte; the archive strings follow.
  const Bytes head = {0x06, 'T', 'e', 'v', 'a', 'r', 'o',
                      // count, 21.5, 48.0
                      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x41, 0x00, 0x00, 0x40, 0x42,
                      // 2007, 10, 5, 14, 10, 0
                      0xD7, 0x07, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0E, 0x00,
                      0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      // interval 60, Celsius
                      0x3C, 0x00, 0x00, 0x00, 0x00};
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);

  const Bytes golden = LoadFixture("one_reading.record");
  // The golden file pins the whole encoding, strings included; its size check also fails when the
  // fixture cannot be opened.
  ASSERT_EQ(golden.size(), 283u);
  EXPECT_EQ(bytes, golden);
}

TEST_F(RecordFileTest, ReadingTheGoldenFileSetsEveryStoredValueAndTheFlags) {
  const Bytes golden = LoadFixture("one_reading.record");
  Recording r = Bystander();
  // Starting from Nothing shows that a successful read switches the display to the graph, while
  // the List case below keeps its list.
  r.view.displayMode = DisplayMode::Nothing;
  ASSERT_EQ(ReadRecordBytes(golden.data(), golden.size(), *r.doc, r.view), RecordReadStatus::Ok);

  const Recording want = OneReading();
  EXPECT_EQ(r.doc->readIdentity, "Tevaro");
  EXPECT_EQ(r.view.readingCount, 1);
  EXPECT_EQ(r.doc->temperature[0], 21.5f);
  EXPECT_EQ(r.doc->humidity[0], 48.0f);
  EXPECT_EQ(r.doc->temperature[1], -7.5f) << "entries beyond the count keep older values";
  EXPECT_EQ(r.doc->loadedStartYear, 2007);
  EXPECT_EQ(r.doc->loadedStartMonth, 10);
  EXPECT_EQ(r.doc->loadedStartDay, 5);
  EXPECT_EQ(r.doc->loadedStartHour, 14);
  EXPECT_EQ(r.doc->loadedStartMinute, 10);
  EXPECT_EQ(r.doc->loadedStartSecond, 0);
  EXPECT_EQ(r.view.startTime, want.view.startTime);
  EXPECT_EQ(r.view.sampleIntervalSeconds, 60);
  EXPECT_EQ(r.view.isFahrenheit, 0);
  for (auto member : {&RecordingView::rhAvgText, &RecordingView::tempAvgTextC, &RecordingView::tempAvgTextF,
                      &RecordingView::rhMaxText, &RecordingView::tempMaxTextC, &RecordingView::tempMaxTextF,
                      &RecordingView::rhMinText, &RecordingView::tempMinTextC, &RecordingView::tempMinTextF,
                      &RecordingView::rhAlarmHighText, &RecordingView::tempAlarmHighText,
                      &RecordingView::rhAlarmLowText, &RecordingView::tempAlarmLowText}) {
    EXPECT_EQ(r.view.*member, want.view.*member);
  }
  for (auto member :
       {&RecordingView::tempHighLineC, &RecordingView::tempHighLineF, &RecordingView::tempLowLineC,
        &RecordingView::tempLowLineF, &RecordingView::rhHighLine, &RecordingView::rhLowLine}) {
    EXPECT_EQ(r.view.*member, want.view.*member);
  }
  // A successful read sets these three flags to 1, which the bystander left at their defaults.
  EXPECT_EQ(r.view.rebuildTextsOnDraw, 1);
  EXPECT_EQ(r.view.recordingFromFile, 1);
  EXPECT_EQ(r.view.listNeedsRefill, 1);
  EXPECT_EQ(r.view.displayMode, DisplayMode::Graph);
  // The texts the file does not carry wait for the view's next drawing.
  EXPECT_EQ(r.view.startTimeText, "");

  // A list shown before stays a list.
  Recording list = Bystander();
  list.view.displayMode = DisplayMode::List;
  ASSERT_EQ(ReadRecordBytes(golden.data(), golden.size(), *list.doc, list.view), RecordReadStatus::Ok);
  EXPECT_EQ(list.view.displayMode, DisplayMode::List);
}

TEST_F(RecordFileTest, StoredFahrenheitUnitWinsOverTheDisplayedOne) {
  Bytes bytes = LoadFixture("one_reading.record");
  // Offset 47 is the unit byte; 1 there means Fahrenheit although the view was showing Celsius.
  bytes[kUnitAt] = 1;
  Recording r;
  r.view.isFahrenheit = 0;
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), RecordReadStatus::Ok);
  // RebuildHeaderTexts fills the unit-neutral texts tempMaxText and tempAvgText from the F
  // variants, while the alarm texts stay as the file stored them.
  RebuildHeaderTexts(*r.doc, r.view);
  EXPECT_EQ(r.view.isFahrenheit, 1);
  EXPECT_EQ(r.view.tempMaxText, std::string("70.7 F ") + kAt);
  EXPECT_EQ(r.view.tempAvgText, "70.70 F");
  EXPECT_EQ(r.view.tempAlarmHighText, "40 C") << "alarm texts keep the logger's unit";
}

TEST_F(RecordFileTest, FullRecordingRoundTripsBitForBit) {
  Recording src = OneReading();
  // A fixed seed keeps the random bit patterns, and so any failure, reproducible.
  std::mt19937 rng(7740);
  for (int i = 0; i < kMaxReadings; ++i) {
    // Any bit pattern, NaNs and negative zero included, must come back unchanged.
    src.doc->temperature[static_cast<size_t>(i)] = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    src.doc->humidity[static_cast<size_t>(i)] = std::bit_cast<float>(static_cast<uint32_t>(rng()));
  }
  src.view.readingCount = kMaxReadings;
  src.view.isFahrenheit = 1;
  src.view.sampleIntervalSeconds = 3600;
  const Bytes bytes = WriteRecordBytes(*src.doc, src.view);
  // Each reading past the first adds one 8-byte float pair to the 283-byte one-reading size.
  EXPECT_EQ(bytes.size(), 283u + 8u * (kMaxReadings - 1));

  Recording dst;
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *dst.doc, dst.view), RecordReadStatus::Ok);
  EXPECT_EQ(dst.view.readingCount, kMaxReadings);
  // memcmp rather than float equality, since NaN never equals itself and -0.0f equals 0.0f; only a
  // bitwise check proves the patterns survive.
  EXPECT_EQ(
      0, std::memcmp(src.doc->temperature.data(), dst.doc->temperature.data(), sizeof src.doc->temperature));
  EXPECT_EQ(0, std::memcmp(src.doc->humidity.data(), dst.doc->humidity.data(), sizeof src.doc->humidity));
  EXPECT_EQ(dst.view.isFahrenheit, 1);
  EXPECT_EQ(dst.view.sampleIntervalSeconds, 3600);
  EXPECT_EQ(dst.view.startTime, src.view.startTime);
  // Writing what was read gives the same bytes, so nothing is lost or normalised on the way
  // through.
  EXPECT_EQ(WriteRecordBytes(*dst.doc, dst.view), bytes);
}

TEST_F(RecordFileTest, EmptyRecordingRoundTripsAndLeavesTheArraysAlone) {
  Recording src = OneReading();
  src.view.readingCount = 0;
  const Bytes bytes = WriteRecordBytes(*src.doc, src.view);
  // No readings means no float pair: 283 - 8 = 275 bytes.
  EXPECT_EQ(bytes.size(), 283u - 8u);

  Recording dst = Bystander();
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *dst.doc, dst.view), RecordReadStatus::Ok);
  EXPECT_EQ(dst.view.readingCount, 0);
  EXPECT_EQ(dst.doc->temperature[0], -7.5f);
  EXPECT_EQ(dst.doc->humidity[kMaxReadings - 1], 33.25f);
  // The arrays keep the bystander's values, yet the texts after the readings are still read, here
  // the low alarm text.
  EXPECT_EQ(dst.view.tempAlarmLowText, "-10 C");
}

TEST_F(RecordFileTest, EveryShortenedRecordFileIsTruncatedAndChangesNothing) {
  // Three readings and a long text, so that the cuts fall inside every kind of item.
  Recording src = OneReading();
  src.doc->temperature[1] = 1.5f;
  src.doc->temperature[2] = -2.5f;
  src.view.readingCount = 3;
  // 300 characters exceed the one-byte length prefix, so the cuts also land inside the three-byte
  // escaped prefix.
  src.view.rhMaxText = std::string(300, 'x');
  const Bytes bytes = WriteRecordBytes(*src.doc, src.view);

  const Recording before = Bystander();
  Recording r = Bystander();
  // An empty file has no identity at all: it is no record file. Every other cut keeps its start.
  ASSERT_EQ(ReadRecordBytes(bytes.data(), 0, *r.doc, r.view), RecordReadStatus::InvalidFormat);
  // Every cut from one byte up keeps the identity's length byte, so each is Truncated; the loop
  // stops at the first failure rather than report every size.
  for (size_t size = 1; size < bytes.size(); ++size) {
    ASSERT_EQ(ReadRecordBytes(bytes.data(), size, *r.doc, r.view), RecordReadStatus::Truncated)
        << "size " << size;
    if (::testing::Test::HasFailure()) break;
  }
  // After all the failed reads, nothing of the bystander has changed: only a complete file is
  // taken.
  ExpectSameRecording(r, before);
  // The same r then reads the whole file, so the failed reads left nothing behind that blocks a
  // later one.
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), RecordReadStatus::Ok);

  // Bytes after the last item are not looked at.
  Bytes longer = bytes;
  longer.insert(longer.end(), {1, 2, 3});
  Recording t;
  EXPECT_EQ(ReadRecordBytes(longer.data(), longer.size(), *t.doc, t.view), RecordReadStatus::Ok);
  // A null pointer with size 0 is treated like an empty file.
  EXPECT_EQ(ReadRecordBytes(nullptr, 0, *t.doc, t.view), RecordReadStatus::InvalidFormat);
}

// A file whose first bytes are no identity is no record file, even when its first byte, read as
// a length, points past its end (a short text renamed .record).
TEST_F(RecordFileTest, FilesThatDoNotStartWithTheIdentityAreNoRecordFiles) {
  const Bytes golden = LoadFixture("one_reading.record");
  Bytes wide = {0xFF, 0xFE, 0xFF, 0x06, 'T', 0x00, 'e'};  // the 16-bit identity, cut
  const Bytes cases[] = {
      Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, Bytes{0xFF, 0xFF}, Bytes{0x06, 'T', 'e', 'x', 't'},
      Bytes(golden.begin() + 1, golden.end()),  // the length byte lost
  };
  for (const Bytes& bytes : cases) {
    Recording r = Bystander();
    // The message prints at most the first eight bytes as text to name the failing case.
    EXPECT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), RecordReadStatus::InvalidFormat)
        << std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 8));
  }
  Recording r;
  // The cut 16-bit identity starts with the wide marker and holds one and a half of its six code
  // units, so it counts as a record file cut short.
  EXPECT_EQ(ReadRecordBytes(wide.data(), wide.size(), *r.doc, r.view), RecordReadStatus::Truncated);
}

// A stored date that the local-time conversion cannot represent is refused rather than shown as
// the last second of 1969; one that it normalises is read as it stands.
TEST_F(RecordFileTest, StartDatesTheLocalTimeCannotRepresentAreInvalid) {
  // The six date fields start after the 7 identity bytes, the 4-byte count and the single 8-byte
  // reading, at 19.
  constexpr size_t kYearAt = 7 + 4 + 8;
  const Bytes golden = LoadFixture("one_reading.record");
  struct Case {
    int32_t year, month, day, hour, minute, second;
    RecordReadStatus want;
    std::time_t start;
  };
  const Case cases[] = {
      {INT32_MAX, 10, 5, 14, 10, 0, RecordReadStatus::BadStartTime, 0},
      {INT32_MIN, 10, 5, 14, 10, 0, RecordReadStatus::BadStartTime, 0},
      {(1 << 30) + 1, 1, 1, 0, 0, 0, RecordReadStatus::BadStartTime, 0},
      {2007, INT32_MAX, 1, 0, 0, 0, RecordReadStatus::BadStartTime, 0},
      // Each field within bounds, but the months carry the year past them: such a start could
      // be saved, never read again.
      {1 << 30, 1 << 30, 1, 0, 0, 0, RecordReadStatus::BadStartTime, 0},
      // Month 13 of 2007 is January 2008; the hour 24 of 31 December is the next midnight.
      {2007, 13, 1, 0, 0, 0, RecordReadStatus::Ok, 1199145600},
      {2007, 12, 31, 24, 0, 0, RecordReadStatus::Ok, 1199145600},
      // The last second of 1969 is a real instant, although mktime gives -1 for it.
      {1969, 12, 31, 23, 59, 59, RecordReadStatus::Ok, -1},
  };
  for (const Case& c : cases) {
    Bytes bytes = golden;
    size_t at = kYearAt;
    // The six fields are consecutive int32 values in the order year, month, day, hour, minute,
    // second.
    for (int32_t v : {c.year, c.month, c.day, c.hour, c.minute, c.second}) {
      PutI32(bytes, at, v);
      at += 4;
    }
    const Recording before = Bystander();
    Recording r = Bystander();
    ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), c.want)
        << c.year << "-" << c.month;
    if (c.want == RecordReadStatus::Ok) {
      EXPECT_EQ(r.view.startTime, c.start) << c.year << "-" << c.month;
      // loadedStartMonth keeps the stored 13 rather than the normalised month, while startTime
      // holds the normalised instant.
      EXPECT_EQ(r.doc->loadedStartMonth, c.month);
      // What was read saves to a file that reads again.
      const Bytes again = WriteRecordBytes(*r.doc, r.view);
      Recording r2 = Bystander();
      EXPECT_EQ(ReadRecordBytes(again.data(), again.size(), *r2.doc, r2.view), RecordReadStatus::Ok);
      EXPECT_EQ(r2.view.startTime, c.start);
    } else {
      ExpectSameRecording(r, before);
    }
  }
}

TEST_F(RecordFileTest, IdentityMustBeTevaroExactly) {
  const Bytes golden = LoadFixture("one_reading.record");
  for (const char* identity : {"tevaro", "TEVARO", "TEvaro", "Tevaro ", "Tevar", ""}) {
    Bytes bytes;
    AppendArchiveString(bytes, identity);
    // golden.begin() + 7 skips the golden identity (one length byte and six letters), so only the
    // identity differs between cases.
    bytes.insert(bytes.end(), golden.begin() + 7, golden.end());
    const Recording before = Bystander();
    Recording r = Bystander();
    EXPECT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), RecordReadStatus::InvalidFormat)
        << identity;
    // An identity mismatch is rejected before anything is written to the document or the view.
    ExpectSameRecording(r, before);
  }
}

TEST_F(RecordFileTest, CountsOutsideTheCapacityAreRejected) {
  Recording src = OneReading();
  src.view.readingCount = kMaxReadings;
  const Bytes full = WriteRecordBytes(*src.doc, src.view);

  struct Case {
    int32_t count;
    RecordReadStatus want;
  };
  // Accepted counts run from 0 to kMaxReadings inclusive; negatives and larger counts are
  // InvalidFormat, not Truncated, although kMaxReadings + 1 also claims one reading more than the
  // file holds.
  for (const Case c :
       {Case{-1, RecordReadStatus::InvalidFormat}, Case{INT_MIN, RecordReadStatus::InvalidFormat},
        Case{0, RecordReadStatus::Ok}, Case{kMaxReadings, RecordReadStatus::Ok},
        Case{kMaxReadings + 1, RecordReadStatus::InvalidFormat},
        Case{INT_MAX, RecordReadStatus::InvalidFormat}}) {
    Bytes bytes = full;
    PutI32(bytes, 7, c.count);
    // For count 0 the 8 x kMaxReadings reading bytes at offset 11 are removed so the items after
    // them line up.
    if (c.count == 0) bytes.erase(bytes.begin() + 11, bytes.begin() + 11 + 8 * kMaxReadings);
    const Recording before = Bystander();
    Recording r = Bystander();
    EXPECT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), c.want) << "count " << c.count;
    if (c.want == RecordReadStatus::Ok) {
      EXPECT_EQ(r.view.readingCount, c.count);
    } else {
      ExpectSameRecording(r, before);
    }
  }
}

TEST_F(RecordFileTest, StringLengthPrefixesFollowTheArchiveRules) {
  struct Case {
    size_t length;
    Bytes prefix;
  };
  // Prefix rules: up to 254 one byte; 255 to 65533 an 0xFF escape then a 16-bit little-endian
  // length (255 gives FF FF 00); from 65534 on three escape bytes then a 32-bit length, 70000 =
  // 0x00011170 giving 70 11 01 00.
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'a');
    Bytes out;
    AppendArchiveString(out, text);
    ASSERT_EQ(out.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.prefix.size())), c.prefix) << c.length;

    // And the reader takes the same text back from the middle of a record file.
    Recording src = OneReading();
    // The long text goes into tempMaxTextF; checking rhMinText too shows the other texts still
    // read correctly alongside it.
    src.view.tempMaxTextF = text;
    const Bytes bytes = WriteRecordBytes(*src.doc, src.view);
    Recording dst;
    ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *dst.doc, dst.view), RecordReadStatus::Ok)
        << c.length;
    EXPECT_EQ(dst.view.tempMaxTextF, text) << c.length;
    EXPECT_EQ(dst.view.rhMinText, src.view.rhMinText) << c.length;
  }
}

// The golden file with the first text item (rhAvgText) replaced by raw bytes.
Bytes WithFirstText(const Bytes& raw) {
  const Bytes golden = LoadFixture("one_reading.record");
  const size_t at = kFirstTextAt;
  Bytes bytes(golden.begin(), golden.begin() + at);
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  // The golden first text uses the one-byte prefix, so skipping 1 + golden[at] bytes resumes
  // exactly at the second text.
  bytes.insert(bytes.end(), golden.begin() + static_cast<long>(at + 1 + golden[at]), golden.end());
  return bytes;
}

TEST_F(RecordFileTest, SixteenBitTextsAreReadAsSingleBytes) {
  struct Case {
    const char* name;
    Bytes raw;
    std::string want;
  };
  // FF FE FF marks a 16-bit text; its length then follows the usual prefix rules, FF escaping to
  // the 16-bit count 0x012C = 300, and each code unit takes two bytes.
  Bytes longForm = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};  // 300 code units, 16-bit length
  for (int i = 0; i < 300; ++i) longForm.insert(longForm.end(), {'z', 0x00});
  const Case cases[] = {
      {"ascii", {0xFF, 0xFE, 0xFF, 0x02, 'O', 0x00, 'K', 0x00}, "OK"},
      // Latin-1 code units keep their value; anything above becomes '?'.
      {"latin1 and beyond", {0xFF, 0xFE, 0xFF, 0x03, 0xE9, 0x00, 0xAC, 0x20, 'C', 0x00}, "\xE9?C"},
      {"empty", {0xFF, 0xFE, 0xFF, 0x00}, ""},
      {"long length", longForm, std::string(300, 'z')},
  };
  for (const Case& c : cases) {
    const Bytes bytes = WithFirstText(c.raw);
    Recording r;
    ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), RecordReadStatus::Ok) << c.name;
    EXPECT_EQ(r.view.rhAvgText, c.want) << c.name;
    // tempAvgTextC, the next text, still reads, so the wide form consumed exactly its own bytes.
    EXPECT_EQ(r.view.tempAvgTextC, "21.50 C") << c.name;
  }

  // The identity in the 16-bit form is still "Tevaro".
  const Bytes golden = LoadFixture("one_reading.record");
  Bytes wide = {0xFF, 0xFE, 0xFF, 0x06};
  // Each letter becomes a little-endian code unit with a zero high byte.
  for (char ch : std::string("Tevaro")) wide.insert(wide.end(), {static_cast<uint8_t>(ch), 0x00});
  wide.insert(wide.end(), golden.begin() + 7, golden.end());
  Recording r;
  EXPECT_EQ(ReadRecordBytes(wide.data(), wide.size(), *r.doc, r.view), RecordReadStatus::Ok);
  EXPECT_EQ(r.doc->readIdentity, "Tevaro");
}

TEST_F(RecordFileTest, TextLengthsBeyondTheFileAreTruncatedWithoutAllocating) {
  const Bytes lies[] = {
      {0x10, 'a'},                                       // 16 bytes claimed, 1 there
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},        // 4 GiB claimed
      {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // 2 G code units claimed
      {0xFF, 0xFE, 0xFF, 0x02, 'a', 0x00, 'b'},          // half a code unit missing
  };
  for (const Bytes& raw : lies) {
    // Nothing may follow for the lie to stand: the text is the last thing in the file.
    const Bytes golden = LoadFixture("one_reading.record");
    Bytes bytes(golden.begin(), golden.begin() + kFirstTextAt);
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    const Recording before = Bystander();
    Recording r = Bystander();
    // Each claimed length exceeds the bytes left, so every case ends as Truncated with the
    // bystander unchanged.
    EXPECT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *r.doc, r.view), RecordReadStatus::Truncated);
    ExpectSameRecording(r, before);
  }
}

}  // namespace
}  // namespace k7740
