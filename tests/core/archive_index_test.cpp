// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The download archive as a library: the figures of each file, files that cannot be read, the
// index following the folder, a damaged index, two listings at once, and k7740-cli archive.
#include "archive/archive_index.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Runs body as a user without privileges and returns what it returned: as root (where a mode of
// 000 stops no read) in a child process that has become nobody, else here. Empty with skip set
// when the machine does not allow it.
std::string AsUnprivileged(const std::function<std::string()>& body, std::string& skip) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) {
    skip = "no pipe";
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      out = "\x01" "cannot become nobody: " + std::string(std::strerror(errno));
    } else {
      out = body();
    }
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!out.empty() && out[0] == '\x01') {
    skip = out.substr(1);
    return {};
  }
  return out;
}

// name: readings or the error, one file a line, in listing order.
std::string Describe(const ArchiveListing& l) {
  std::string out;
  for (const ArchiveEntry& e : l.entries) {
    out += e.fileName() + ": " + (e.readable() ? StrFormat("%d readings from %lld", e.readings,
                                                            static_cast<long long>(e.start))
                                               : e.error) +
           "\n";
  }
  return out;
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

// A permission error depends on who reads: it is never kept, so a mended file shows at once.
// A copy that keeps size and times (cp -p, rsync -a) is still another file to the index.
TEST_F(ArchiveIndexTest, AReadersErrorIsNotKeptAndACopyWithTheSameTimesIsReadAgain) {
  Sample s;
  s.temperature = {20.0f, 21.0f};
  s.humidity = {50.0f, 50.0f};
  Write(In("a.record"), RecordBytes(s));
  fs::permissions(root_, fs::perms::all);
  fs::permissions(folder_, fs::perms::all);
  fs::permissions(In("a.record"), fs::perms::none);
  std::string skip;
  const auto list = [&] {
    return AsUnprivileged(
        [&] {
          ArchiveIndex index(indexPath_);
          return Describe(ListArchive(folder_, index));
        },
        skip);
  };
  const std::string denied = list();
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_NE(denied.find("a.record: Cannot read"), std::string::npos) << denied;
  EXPECT_NE(denied.find("Permission denied"), std::string::npos) << denied;
  fs::permissions(In("a.record"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_NE(list().find("a.record: 2 readings"), std::string::npos);

  // Other readings of the same size, put in place with the earlier file's times.
  struct stat before {};
  ASSERT_EQ(::stat(In("a.record").c_str(), &before), 0);
  const auto sameTimes = [&](const std::string& path) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  int reads = 0;
  ASSERT_EQ(List(reads).entries.size(), 1u);
  s.temperature = {30.0f, 31.0f};
  Write(root_ + "/t", RecordBytes(s));
  sameTimes(root_ + "/t");
  fs::rename(root_ + "/t", In("a.record"));  // cp -p: a new inode
  ArchiveListing l = List(reads);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Tenths(*l.entries[0].temperatureMaxC), 31.0);
  // Written in place and its time put back: only the change time tells.
  s.temperature = {40.0f, 41.0f};
  Write(In("a.record"), RecordBytes(s));
  sameTimes(In("a.record"));
  l = List(reads);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Tenths(*l.entries[0].temperatureMaxC), 41.0);
}

// The index keeps the stored date fields: whoever lists works out the times in their own zone,
// and a change of zone (a cron job in UTC beside a desktop in local time) reads nothing again.
TEST_F(ArchiveIndexTest, StartTimesFollowTheZoneOfWhoeverListsWithoutReadingAgain) {
  Sample s;
  s.temperature = {20.0f, 21.0f};
  s.humidity = {50.0f, 50.0f};
  for (int i = 0; i < 30; ++i) {
    s.minute = i;
    Write(In(StrFormat("z%02d.record", i)), RecordBytes(s));
  }
  int reads = 0;
  ASSERT_EQ(List(reads).entries.size(), 30u);
  const auto expectZone = [&](const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const ArchiveListing l = List(reads);
    EXPECT_EQ(reads, 0) << zone;
    ASSERT_NE(Find(l, "z05.record"), nullptr);
    EXPECT_EQ(Find(l, "z05.record")->start, MakeLocalTime(2007, 10, 5, 14, 5, 0)) << zone;
    EXPECT_EQ(Find(l, "z05.record")->end, MakeLocalTime(2007, 10, 5, 14, 6, 0)) << zone;
  };
  expectZone("Europe/Berlin");
  expectZone("UTC");
  expectZone("America/New_York");

  // At once: another process in UTC writes the index while this one lists in Berlin.
  Write(In("new.record"), RecordBytes(s));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    for (int i = 0; i < 10; ++i) {
      Touch(In("new.record"), 1000 + i);
      ArchiveIndex index(indexPath_);
      ListArchive(folder_, index);
    }
    ::_exit(0);
  }
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  for (int i = 0; i < 10; ++i) {
    ArchiveIndex index(indexPath_);
    const ArchiveListing l = ListArchive(folder_, index);
    EXPECT_EQ(Find(l, "z05.record")->start, MakeLocalTime(2007, 10, 5, 14, 5, 0));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  expectZone("Europe/Berlin");
}

// Links above the index (a home through /home -> /var/home, a cache on another disk) are the
// user's own; only a link at the index's own names is refused.
TEST_F(ArchiveIndexTest, ACachePathThroughALinkIsUsedButALinkAtTheIndexNameIsNot) {
  Sample s;
  s.temperature = {20.0f};
  s.humidity = {50.0f};
  Write(In("a.record"), RecordBytes(s));
  fs::create_directories(root_ + "/real-cache");
  fs::create_directory_symlink(root_ + "/real-cache", root_ + "/link");
  const std::string throughLink = root_ + "/link/k7740/archive-index.sqlite";
  for (int expectedReads : {1, 0}) {
    ArchiveIndex index(throughLink);
    EXPECT_EQ(index.problem(), "");
    const ArchiveListing l = ListArchive(folder_, index);
    EXPECT_EQ(l.filesRead, expectedReads);
    EXPECT_EQ(l.indexProblem, "");
  }
  EXPECT_TRUE(fs::exists(root_ + "/real-cache/k7740/archive-index.sqlite"));

  for (const char* suffix : {"", "-wal"}) {
    const std::string folder = root_ + "/planted" + suffix;
    fs::create_directories(folder);
    const std::string index = folder + "/archive-index.sqlite";
    fs::create_symlink(root_ + "/elsewhere" + suffix, index + suffix);
    ArchiveIndex planted(index);
    EXPECT_NE(planted.problem().find("symbolic link"), std::string::npos) << planted.problem();
    EXPECT_EQ(ListArchive(folder_, planted).entries.size(), 1u);
    EXPECT_FALSE(fs::exists(root_ + "/elsewhere" + suffix));
  }
}

// Rows whose bytes were changed on disk but that SQLite still takes for well-formed.
TEST_F(ArchiveIndexTest, ADamagedRowIsReadAgainAndManyMakeANewIndex) {
  Sample s;
  s.temperature = {20.0f, 21.0f, 22.0f};
  s.humidity = {50.0f, 51.0f, 52.0f};
  for (int i = 0; i < 40; ++i) {
    s.minute = i;
    Write(In(StrFormat("f%02d.record", i)), RecordBytes(s));
  }
  int reads = 0;
  ASSERT_EQ(List(reads).entries.size(), 40u);
  const auto exec = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(indexPath_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  exec("UPDATE files SET readings = -12957 WHERE path LIKE '%/f00.record';"
       "UPDATE files SET h_min = 6.7e106 WHERE path LIKE '%/f01.record';"
       "UPDATE files SET interval_s = -40 WHERE path LIKE '%/f02.record';"
       "UPDATE files SET month = 11 WHERE path LIKE '%/f03.record';");
  ArchiveListing l = List(reads);
  EXPECT_EQ(reads, 4);
  for (const char* name : {"f00.record", "f01.record", "f02.record", "f03.record"}) {
    const ArchiveEntry* e = Find(l, name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->readings, 3) << name;
    EXPECT_EQ(e->intervalSeconds, 60) << name;
    EXPECT_EQ(Tenths(*e->humidityMinRh), 50.0) << name;
    EXPECT_EQ(e->start, MakeLocalTime(2007, 10, 5, 14, e->fileName()[2] - '0', 0)) << name;
  }
  EXPECT_EQ(List(reads).entries.size(), 40u);
  EXPECT_EQ(reads, 0) << "the rows read again were put right";

  exec("UPDATE files SET excursions = excursions + 1");
  {
    ArchiveIndex index(indexPath_);
    l = ListArchive(folder_, index);
    EXPECT_TRUE(index.rebuilt());
    EXPECT_EQ(l.filesRead, 40);
    EXPECT_EQ(l.entries[0].excursions, 0);
  }
  EXPECT_EQ(List(reads).entries.size(), 40u);
  EXPECT_EQ(reads, 0);
}

// Another program holding the write lock costs well under a second, and the listing says why
// it keeps nothing; the next listing reads what this one could not keep.
TEST_F(ArchiveIndexTest, AHeldWriteLockCostsUnderASecondAndIsSaid) {
  Sample s;
  s.temperature = {20.0f};
  s.humidity = {50.0f};
  Write(In("a.record"), RecordBytes(s));
  int reads = 0;
  List(reads);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(indexPath_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  s.day = 9;
  Write(In("b.record"), RecordBytes(s));
  const auto start = std::chrono::steady_clock::now();
  {
    ArchiveIndex index(indexPath_);
    const ArchiveListing l = ListArchive(folder_, index);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].fileName(), "b.record");
    EXPECT_NE(l.indexProblem.find("another program is writing it"), std::string::npos) << l.indexProblem;
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  const ArchiveListing l = List(reads);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(l.indexProblem, "");
}

// An index left read-only, or with a -shm the user cannot write, is put right; a full disk is
// said once, and its failed write leaves no journal that keeps the disk full.
TEST_F(ArchiveIndexTest, AnUnwritableIndexIsMadeWritableAndAFullDiskIsSaid) {
  Sample s;
  s.temperature = {20.0f};
  s.humidity = {50.0f};
  Write(In("a.record"), RecordBytes(s));
  fs::permissions(root_, fs::perms::all);
  fs::permissions(folder_, fs::perms::all);
  std::string skip;
  const std::string out = AsUnprivileged(
      [&] {
        std::string result;
        const auto list = [&](const char* label) {
          ArchiveIndex index(indexPath_);
          const ArchiveListing l = ListArchive(folder_, index);
          result += StrFormat("%s: %zu listed, %d read, problem '%s'\n", label, l.entries.size(), l.filesRead,
                              l.indexProblem.c_str());
        };
        list("first");
        ::chmod(indexPath_.c_str(), 0444);
        Write(In("b.record"), RecordBytes(s));
        list("read-only");
        list("after read-only");
        const int shm = ::open((indexPath_ + "-shm").c_str(), O_CREAT | O_WRONLY, 0444);
        if (shm >= 0) {
          const std::string zeros(32768, '\0');
          if (::write(shm, zeros.data(), zeros.size()) < 0) result += "cannot write -shm\n";
          ::close(shm);
        }
        Write(In("c.record"), RecordBytes(s));
        list("-shm read-only");
        list("after -shm");
        // A disk that is full: no file may grow beyond its present size.
        ::signal(SIGXFSZ, SIG_IGN);
        for (int i = 0; i < 300; ++i) Write(In(StrFormat("full-%03d.record", i)), RecordBytes(s));
        struct stat st {};
        ::stat(indexPath_.c_str(), &st);
        const rlim_t room = static_cast<rlim_t>(st.st_size) + 16384;
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return result + "no limit\n";
        list("full");
        struct stat wal {};
        result += ::stat((indexPath_ + "-wal").c_str(), &wal) == 0 ? StrFormat("wal %lld\n", (long long)wal.st_size)
                                                                   : std::string("no wal\n");
        return result;
      },
      skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_NE(out.find("first: 1 listed, 1 read, problem ''"), std::string::npos) << out;
  // Made anew in a fresh file: read once more, silently, and kept from then on.
  EXPECT_NE(out.find("read-only: 2 listed, 2 read, problem ''"), std::string::npos) << out;
  EXPECT_NE(out.find("after read-only: 2 listed, 0 read, problem ''"), std::string::npos) << out;
  EXPECT_NE(out.find("-shm read-only: 3 listed, 3 read, problem ''"), std::string::npos) << out;
  EXPECT_NE(out.find("after -shm: 3 listed, 0 read, problem ''"), std::string::npos) << out;
  EXPECT_NE(out.find("full: 303 listed, 300 read, problem 'The archive index"), std::string::npos) << out;
  EXPECT_TRUE(out.find("no wal") != std::string::npos || out.find("wal 0\n") != std::string::npos) << out;
}

// Names that would split a row or speak to the terminal, links that lead nowhere, and folders
// that are gone.
TEST_F(ArchiveIndexTest, HostileNamesAndLinksThatLeadNowhereAreListedAsWhatTheyAre) {
  Sample s;
  s.temperature = {20.0f};
  s.humidity = {50.0f};
  const std::vector<std::string> names = {"new\nline.record", "esc-\x1b[31mRED\x1b[0m-\abell.record",
                                          "cr\rback.record", "c1-\xc2\x9b" "2J.record", "back\\slash.record"};
  for (const std::string& name : names) Write(In(name), RecordBytes(s));
  fs::create_symlink(root_ + "/missing.record", In("dangling.record"));
  fs::create_symlink(In("loop.record"), In("loop.record"));
  int reads = 0;
  const ArchiveListing l = List(reads);
  ASSERT_EQ(l.entries.size(), names.size() + 2);
  const ArchiveEntry* dangling = Find(l, "dangling.record");
  ASSERT_NE(dangling, nullptr);
  EXPECT_NE(dangling->error.find("symbolic link that leads nowhere (No such file or directory)"), std::string::npos)
      << dangling->error;
  ASSERT_NE(Find(l, "loop.record"), nullptr);
  EXPECT_NE(Find(l, "loop.record")->error.find("Too many levels of symbolic links"), std::string::npos);

  const std::string text = FormatArchiveText(l.entries);
  size_t lines = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') ++lines;
    EXPECT_FALSE((b < 0x20 && c != '\n') || b == 0x7F || b == 0x9B) << "a control byte " << int(b);
  }
  EXPECT_EQ(lines, l.entries.size() + 1);
  EXPECT_NE(text.find("new\\x0Aline.record"), std::string::npos) << text;
  EXPECT_NE(text.find("esc-\\x1B[31mRED\\x1B[0m-\\x07bell.record"), std::string::npos) << text;
  EXPECT_NE(text.find("c1-\\xC2\\x9B2J.record"), std::string::npos) << text;
  EXPECT_NE(text.find("back\\\\slash.record"), std::string::npos) << text;
  // A reading no logger makes keeps its column in exponent form.
  std::vector<ArchiveEntry> far(1);
  far[0].path = root_ + "/far.record";
  far[0].readings = 1;
  far[0].temperatureMinC = -1.0e35;
  far[0].temperatureMaxC = 21.5;
  const std::string farText = FormatArchiveText(far);
  EXPECT_NE(farText.find(" -1.0e+35 "), std::string::npos) << farText;
  EXPECT_EQ(farText.find("0000000000"), std::string::npos) << farText;
  // JSON stays exact.
  const auto json = nlohmann::json::parse(FormatArchiveJson(l.entries));
  bool found = false;
  for (const auto& e : json) found = found || e["file"].get<std::string>().find("new\nline.record") != std::string::npos;
  EXPECT_TRUE(found);

  // A folder that is gone is forgotten by the next listing of any folder.
  const std::string other = root_ + "/other";
  fs::create_directories(other);
  Write(other + "/x.record", RecordBytes(s));
  {
    ArchiveIndex index(indexPath_);
    ListArchive(other, index);
  }
  fs::remove_all(other);
  List(reads);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(indexPath_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM files WHERE folder LIKE '%/other'", -1, &count, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 0);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

// Processes that all find no index make one between them; none takes another's half-made index
// for a damaged one and deletes it.
TEST_F(ArchiveIndexTest, ParallelFirstListingsNeverDeleteEachOthersIndex) {
  Sample s;
  s.temperature.assign(50, 20.0f);
  s.humidity.assign(50, 50.0f);
  for (int i = 0; i < 40; ++i) {
    s.minute = i;
    Write(In(StrFormat("p%02d.record", i)), RecordBytes(s));
  }
  fs::create_directories(fs::path(indexPath_).parent_path());
  for (int round = 0; round < 8; ++round) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(indexPath_ + suffix);
    std::vector<pid_t> children;
    for (int p = 0; p < 10; ++p) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ArchiveIndex index(indexPath_);
        const ArchiveListing l = ListArchive(folder_, index);
        ::_exit((index.rebuilt() ? 1 : 0) | (l.entries.size() != 40 ? 2 : 0) | (index.problem().empty() ? 0 : 4));
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << ": 1 made anew, 2 a listing short, 4 a problem";
    }
    int reads = 0;
    EXPECT_EQ(List(reads).entries.size(), 40u);
    EXPECT_EQ(reads, 0) << "round " << round;
  }
}

// A large file that is not a record file is refused after its first bytes.
TEST_F(ArchiveIndexTest, JunkIsRefusedAfterItsFirstBytes) {
  class CountingBytes : public FileSystem {
   public:
    ssize_t Read(int fd, void* buffer, size_t size) override {
      const ssize_t n = FileSystem::Read(fd, buffer, size);
      if (n > 0) bytes += n;
      return n;
    }
    long long bytes = 0;
  } counting;
  Write(In("junk.record"), std::string(16 * 1024 * 1024, 'J'));
  ScopedFileSystem scoped(counting);
  ArchiveIndex index(indexPath_);
  const ArchiveListing l = ListArchive(folder_, index);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_NE(l.entries[0].error.find("not a record file"), std::string::npos) << l.entries[0].error;
  EXPECT_LE(counting.bytes, 4096);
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
