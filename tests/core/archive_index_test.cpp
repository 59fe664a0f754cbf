// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The download archive as a library: the figures of each file, files that cannot be read, the
// index following the folder, a damaged index, two listings at once, and k7740-cli archive.
#include "archive/archive_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "archive/archive_format.h"
#include "cli/archive_command.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "tests/support/faulty_file_system.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

struct Sample {
  std::vector<float> temperature, humidity;
  int year = 2007, month = 10, day = 5, hour = 14, minute = 0;
  int interval = 60;
  bool fahrenheitLimits = false;
};

std::vector<uint8_t> RecordBytes(const Sample& s) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  for (size_t i = 0; i < s.temperature.size(); ++i) {
    doc->temperature[i] = s.temperature[i];
    doc->humidity[i] = s.humidity[i];
  }
  view.readingCount = static_cast<int>(s.temperature.size());
  view.startTime = MakeLocalTime(s.year, s.month, s.day, s.hour, s.minute, 0);
  view.sampleIntervalSeconds = s.interval;
  view.tempAlarmHighText = s.fahrenheitLimits ? "104 F" : "40 C";
  view.tempAlarmLowText = s.fahrenheitLimits ? "32 F" : "0 C";
  view.rhAlarmHighText = "90 %RH";
  view.rhAlarmLowText = "30 %RH";
  view.tempHighLineC = 40;
  view.tempHighLineF = 104;
  view.tempLowLineC = 0;
  view.tempLowLineF = 32;
  view.rhHighLine = 90;
  view.rhLowLine = 30;
  return WriteRecordBytes(*doc, view);
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Write(const std::string& path, const std::string& text) {
  Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A modification time nanoseconds apart from the file's present one, the size unchanged.
void Touch(const std::string& path, long nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ArchiveIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string pattern = (fs::temp_directory_path() / "k7740-library-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ + "/downloads";
    fs::create_directories(folder_);
    indexPath_ = root_ + "/cache/k7740/archive-index.sqlite";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string In(const std::string& name) const { return folder_ + "/" + name; }

  // A listing with the reads counted.
  ArchiveListing List(int& reads) {
    test::FaultyFileSystem counting;
    ScopedFileSystem scoped(counting);
    ArchiveIndex index(indexPath_);
    ArchiveListing listing = ListArchive(folder_, index);
    reads = counting.Count(test::Call::Open);
    return listing;
  }

  static const ArchiveEntry* Find(const ArchiveListing& l, const std::string& name) {
    for (const ArchiveEntry& e : l.entries) {
      if (e.fileName() == name) return &e;
    }
    return nullptr;
  }

  std::string root_, folder_, indexPath_;
};

TEST_F(ArchiveIndexTest, FiguresOfEachFileAsWorkedOutByHand) {
  // 41.0 C is above 40 C, 95 %RH above 90 and 29 %RH below 30: three excursions of one
  // reading each; 20.0 and 25.5 C lie inside.
  Sample a;
  a.temperature = {20.0f, 25.5f, 41.0f, 21.3f};
  a.humidity = {50.0f, 95.0f, 29.0f, 45.0f};
  Write(In("a.record"), RecordBytes(a));
  // Limits in Fahrenheit: 105.8 F (41 C) and 107.6 F (42 C) above 104 F are one run of two
  // readings; 30.2 F (-1 C) below 32 F is a second excursion.
  Sample b;
  b.temperature = {41.0f, 42.0f, 20.0f, -1.0f};
  b.humidity = {50.0f, 50.0f, 50.0f, 50.0f};
  b.fahrenheitLimits = true;
  b.day = 6;
  b.interval = 600;
  Write(In("b.record"), RecordBytes(b));
  Sample empty;  // no readings at all
  empty.day = 4;
  Write(In("none.record"), RecordBytes(empty));

  int reads = 0;
  const ArchiveListing l = List(reads);
  ASSERT_EQ(l.status, ArchiveListing::Status::Ok) << l.error;
  ASSERT_EQ(l.entries.size(), 3u);
  // Newest first by start time.
  EXPECT_EQ(l.entries[0].fileName(), "b.record");
  EXPECT_EQ(l.entries[1].fileName(), "a.record");
  EXPECT_EQ(l.entries[2].fileName(), "none.record");

  const ArchiveEntry& ea = l.entries[1];
  EXPECT_EQ(ea.path, fs::canonical(In("a.record")).string());
  EXPECT_EQ(ea.start, MakeLocalTime(2007, 10, 5, 14, 0, 0));
  EXPECT_EQ(ea.end, MakeLocalTime(2007, 10, 5, 14, 3, 0));
  EXPECT_EQ(ea.readings, 4);
  EXPECT_EQ(ea.intervalSeconds, 60);
  EXPECT_EQ(Tenths(*ea.temperatureMinC), 20.0);
  EXPECT_EQ(Tenths(*ea.temperatureMaxC), 41.0);
  EXPECT_EQ(Tenths(*ea.humidityMinRh), 29.0);
  EXPECT_EQ(Tenths(*ea.humidityMaxRh), 95.0);
  EXPECT_EQ(ea.excursions, 3);

  const ArchiveEntry& eb = l.entries[0];
  EXPECT_EQ(eb.end, MakeLocalTime(2007, 10, 6, 14, 30, 0));
  EXPECT_EQ(Tenths(*eb.temperatureMinC), -1.0);
  EXPECT_EQ(eb.excursions, 2);

  const ArchiveEntry& en = l.entries[2];
  EXPECT_TRUE(en.readable());
  EXPECT_EQ(en.readings, 0);
  EXPECT_EQ(en.end, en.start);
  EXPECT_FALSE(en.temperatureMinC.has_value());
  EXPECT_EQ(en.excursions, 0);

  // The index gives back exactly what the files gave.
  const ArchiveListing again = List(reads);
  EXPECT_EQ(reads, 0);
  ASSERT_EQ(again.entries.size(), 3u);
  EXPECT_EQ(again.entries[1].excursions, 3);
  EXPECT_EQ(again.entries[1].end, ea.end);
  EXPECT_EQ(*again.entries[1].temperatureMaxC, *ea.temperatureMaxC);
  EXPECT_FALSE(again.entries[2].humidityMaxRh.has_value());
}

TEST_F(ArchiveIndexTest, FilesThatCannotBeReadAreListedLastWithTheReason) {
  Sample good;
  good.temperature = {20.0f};
  good.humidity = {50.0f};
  Write(In("good.record"), RecordBytes(good));
  std::vector<uint8_t> wrongIdentity = RecordBytes(good);
  wrongIdentity[1] = 't';  // "tevaro"
  Write(In("identity.record"), wrongIdentity);
  Write(In("empty.record"), std::string());
  const std::vector<uint8_t> whole = RecordBytes(good);
  Write(In("truncated.record"), std::vector<uint8_t>(whole.begin(), whole.begin() + 20));
  Write(In("notes.record"), std::string("Meeting notes, not a recording\n"));
  ASSERT_EQ(::mkfifo(In("pipe.record").c_str(), 0600), 0);
  fs::create_directories(In("folder.record"));        // not a file: not listed
  Write(In(".half.record.Ab12Cd"), whole);              // the safe writer's temporary
  Write(In("good.xls"), std::string("report"));          // not a record file

  int reads = 0;
  const ArchiveListing l = List(reads);
  ASSERT_EQ(l.entries.size(), 6u);
  EXPECT_EQ(l.entries[0].fileName(), "good.record");
  EXPECT_EQ(reads, 5) << "the FIFO is never opened";
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"identity.record", "Invalid Format!"},
      {"empty.record", "not a record file"},
      {"truncated.record", "ends early"},
      {"notes.record", "record file"},
      {"pipe.record", "not a regular file"},
  };
  for (const auto& c : cases) {
    const ArchiveEntry* e = Find(l, c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_FALSE(e->readable()) << c.name;
    EXPECT_NE(e->error.find(c.reason), std::string::npos) << c.name << ": " << e->error;
    EXPECT_EQ(e->readings, 0);
  }
  for (size_t i = 1; i < l.entries.size(); ++i) EXPECT_FALSE(l.entries[i].readable()) << i;
}

TEST_F(ArchiveIndexTest, TheIndexFollowsAddedChangedAndRemovedFiles) {
  Sample s;
  s.temperature = {20.0f, 21.0f};
  s.humidity = {50.0f, 50.0f};
  for (int i = 0; i < 5; ++i) {
    s.hour = 10 + i;
    Write(In(StrFormat("r%d.record", i)), RecordBytes(s));
  }
  int reads = 0;
  ArchiveListing l = List(reads);
  EXPECT_EQ(reads, 5);
  EXPECT_EQ(l.filesRead, 5);
  l = List(reads);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(l.entries.size(), 5u);

  // Added.
  s.hour = 20;
  Write(In("new.record"), RecordBytes(s));
  l = List(reads);
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(l.entries.size(), 6u);
  EXPECT_EQ(l.entries[0].fileName(), "new.record");

  // Changed with the same size: only the time (to the nanosecond) tells.
  Touch(In("r1.record"), 100);
  l = List(reads);
  EXPECT_EQ(reads, 1);
  s.hour = 10 + 1;
  s.temperature = {30.0f, 45.0f};  // same size, other figures, 100 ns later in the same second
  Write(In("r1.record"), RecordBytes(s));
  Touch(In("r1.record"), 200);
  l = List(reads);
  EXPECT_EQ(reads, 1);
  ASSERT_NE(Find(l, "r1.record"), nullptr);
  EXPECT_EQ(Tenths(*Find(l, "r1.record")->temperatureMaxC), 45.0);
  EXPECT_EQ(Find(l, "r1.record")->excursions, 1);

  // Removed: forgotten, and not read again.
  fs::remove(In("r2.record"));
  l = List(reads);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(l.filesForgotten, 1);
  EXPECT_EQ(Find(l, "r2.record"), nullptr);
  EXPECT_EQ(l.entries.size(), 5u);
  l = List(reads);
  EXPECT_EQ(l.filesForgotten, 0);

  // A file that was damaged and is mended is read again.
  Write(In("r3.record"), std::string("junk"));
  l = List(reads);
  EXPECT_FALSE(Find(l, "r3.record")->readable());
  s.hour = 13;
  Write(In("r3.record"), RecordBytes(s));
  l = List(reads);
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(Find(l, "r3.record")->readable());
}

TEST_F(ArchiveIndexTest, ADamagedOrForeignIndexFileIsMadeAnew) {
  Sample s;
  s.temperature = {20.0f};
  s.humidity = {50.0f};
  Write(In("one.record"), RecordBytes(s));
  fs::create_directories(fs::path(indexPath_).parent_path());

  // Not a database; a database of another program; an index cut short.
  Write(indexPath_, std::string(5000, 'x'));
  {
    ArchiveIndex index(indexPath_);
    EXPECT_TRUE(index.rebuilt());
    EXPECT_EQ(index.problem(), "");
    EXPECT_EQ(ListArchive(folder_, index).entries.size(), 1u);
  }
  {
    ArchiveIndex index(indexPath_);
    EXPECT_FALSE(index.rebuilt()) << "a good index is kept";
    EXPECT_EQ(ListArchive(folder_, index).filesRead, 0);
  }
  fs::remove(indexPath_);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(indexPath_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes(text); INSERT INTO notes VALUES('x');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  {
    ArchiveIndex index(indexPath_);
    EXPECT_TRUE(index.rebuilt());
    const ArchiveListing l = ListArchive(folder_, index);
    EXPECT_EQ(l.filesRead, 1);
    EXPECT_EQ(l.entries.size(), 1u);
  }
  // Deleting the index loses nothing: the next listing reads the files again.
  fs::remove(indexPath_);
  {
    ArchiveIndex index(indexPath_);
    EXPECT_FALSE(index.rebuilt());
    EXPECT_EQ(ListArchive(folder_, index).filesRead, 1);
  }

  // Damage inside the tables, below an intact header: found while listing, made anew.
  s.temperature.assign(2000, 20.0f);
  s.humidity.assign(2000, 50.0f);
  for (int i = 0; i < 200; ++i) {
    s.minute = i % 60;
    s.hour = i / 60;
    Write(In(StrFormat("many-%03d-with-a-long-name-to-fill-the-index-pages.record", i)), RecordBytes(s));
  }
  {
    ArchiveIndex index(indexPath_);
    ASSERT_EQ(ListArchive(folder_, index).filesRead, 200);
  }
  const auto size = fs::file_size(indexPath_);
  ASSERT_GT(size, 3 * 4096u) << "the rows must fill pages after the first";
  {
    std::fstream db(indexPath_, std::ios::in | std::ios::out | std::ios::binary);
    db.seekp(4096);
    const std::string junk(size - 4096, '\xA5');
    db.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  {
    ArchiveIndex index(indexPath_);
    const ArchiveListing l = ListArchive(folder_, index);
    EXPECT_TRUE(index.rebuilt());
    EXPECT_EQ(l.entries.size(), 201u);
    for (const ArchiveEntry& e : l.entries) EXPECT_TRUE(e.readable()) << e.error;
  }
  {
    ArchiveIndex index(indexPath_);
    EXPECT_FALSE(index.rebuilt());
    EXPECT_EQ(ListArchive(folder_, index).filesRead, 0);
  }

  // No usable place at all: the listing still works, from memory.
  const std::string blocked = root_ + "/blocked";
  Write(blocked, std::string("a file where the cache folder should be"));
  ArchiveIndex index(blocked + "/k7740/archive-index.sqlite");
  EXPECT_NE(index.problem(), "");
  EXPECT_EQ(ListArchive(folder_, index).entries.size(), 201u);
}

TEST_F(ArchiveIndexTest, TwoListingsAtOnceBothSeeEveryFileAndLeaveAGoodIndex) {
  Sample s;
  s.temperature.assign(300, 20.0f);
  s.humidity.assign(300, 50.0f);
  for (int i = 0; i < 60; ++i) {
    s.minute = i;
    Write(In(StrFormat("f%02d.record", i)), RecordBytes(s));
  }
  ArchiveListing results[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([this, t, &results] {
      ArchiveIndex index(indexPath_);
      results[t] = ListArchive(folder_, index);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const ArchiveListing& r : results) {
    ASSERT_EQ(r.entries.size(), 60u);
    for (const ArchiveEntry& e : r.entries) EXPECT_TRUE(e.readable()) << e.error;
  }
  ArchiveIndex index(indexPath_);
  EXPECT_FALSE(index.rebuilt());
  const ArchiveListing l = ListArchive(folder_, index);
  EXPECT_EQ(l.filesRead, 0);
  EXPECT_EQ(l.entries.size(), 60u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(indexPath_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}

TEST_F(ArchiveIndexTest, AFolderThatIsNotThereIsSaidSo) {
  ArchiveIndex index(indexPath_);
  const ArchiveListing l = ListArchive(root_ + "/nothing", index);
  EXPECT_EQ(l.status, ArchiveListing::Status::FolderMissing);
  EXPECT_NE(l.error.find("No such file or directory"), std::string::npos) << l.error;
  Write(root_ + "/plain", std::string("x"));
  EXPECT_EQ(ListArchive(root_ + "/plain", index).status, ArchiveListing::Status::FolderUnreadable);
}

// k7740-cli archive, run in-process with its environment in the test's folder.
class ArchiveCommandTest : public ArchiveIndexTest {
 protected:
  void SetUp() override {
    ArchiveIndexTest::SetUp();
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "archive");
    out_.str("");
    err_.str("");
    return RunArchiveCommand(args, out_, err_);
  }
  std::ostringstream out_, err_;
};

TEST_F(ArchiveCommandTest, JsonHasExactlyTheNamedKeys) {
  Sample s;
  s.temperature = {20.0f, 21.3f};
  s.humidity = {48.0f, 50.5f};
  Write(In("2007-10-05_140000.record"), RecordBytes(s));
  Write(In("broken.record"), std::string("junk"));
  ASSERT_EQ(Run({"--json", "--dir", folder_}), 0) << err_.str();
  const nlohmann::ordered_json list = nlohmann::ordered_json::parse(out_.str());
  ASSERT_EQ(list.size(), 2u);
  const std::string folder = fs::canonical(folder_).string();
  const nlohmann::ordered_json expected = {
      {"file", folder + "/2007-10-05_140000.record"},
      {"start", "2007-10-05T14:00:00+00:00"},
      {"end", "2007-10-05T14:01:00+00:00"},
      {"readings", 2},
      {"interval_s", 60},
      {"temperature_min_c", 20.0},
      {"temperature_max_c", 21.3},
      {"humidity_min_rh", 48.0},
      {"humidity_max_rh", 50.5},
      {"excursions", 0}};
  EXPECT_EQ(list[0], expected);
  EXPECT_NE(out_.str().find("\"temperature_max_c\": 21.3,"), std::string::npos) << out_.str();
  ASSERT_EQ(list[1].size(), 2u);
  EXPECT_EQ(list[1]["file"], folder + "/broken.record");
  EXPECT_NE(list[1]["error"].get<std::string>().find("broken.record"), std::string::npos);
}

TEST_F(ArchiveCommandTest, TextIsAlignedAndExitStatusesFollowTheFolder) {
  Sample s;
  s.temperature = {20.0f, 41.0f};
  s.humidity = {48.0f, 50.5f};
  Write(In("a.record"), RecordBytes(s));
  s.temperature = {-5.5f};
  s.humidity = {100.0f};
  s.day = 7;
  Write(In("b.record"), RecordBytes(s));
  Write(In("c.record"), std::string());
  ASSERT_EQ(Run({"--dir", folder_}), 0) << err_.str();
  // The file names start in one column, also after an unreadable file.
  EXPECT_EQ(out_.str(),
            "Start              End                Readings  Interval  T min C  T max C  RH min  RH max  "
            "Excursions  File\n"
            "07/10/07 14:00:00  07/10/07 14:00:00         1      60 s     -5.5     -5.5   100.0   100.0           "
            "2  b.record\n"
            "05/10/07 14:00:00  05/10/07 14:01:00         2      60 s     20.0     41.0    48.0    50.5           "
            "1  a.record\n"
            "unreadable" + std::string(94, ' ') + "c.record  Invalid Format! " +
                fs::canonical(folder_).string() + "/c.record is not a record file of this program.\n");

  // Nothing downloaded yet: an empty list. A folder named that is not there: 2.
  ASSERT_EQ(Run({"--json"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "[]\n");
  EXPECT_EQ(Run({"--dir", root_ + "/nothing"}), 2);
  EXPECT_NE(err_.str().find(root_ + "/nothing"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"--dir"}), 2);
  EXPECT_EQ(Run({"--csv"}), 2);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("\"humidity_max_rh\""), std::string::npos);
}

}  // namespace
}  // namespace k7740
