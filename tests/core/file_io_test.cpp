// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/atomic_write.h"
#include "common/output_target.h"
#include "recording/record_file.h"
#include "recording/recording.h"
#include "recording/save_files.h"
#include "recording/text_report.h"
#include "tests/support/faulty_file_system.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes the text as is.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the Xs in place, so the pattern must be a writable buffer; the result is a
    // folder unique to this test.
    std::string pattern = (fs::temp_directory_path() / "k7740-file-io-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions are restored first because a test may have left the folder read-only. The
    // error_code overloads keep teardown from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Names in the folder, so that a test can see that no temporary file was left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(FileIoTest, WriteCreatesAndReplaces) {
  const std::string path = Path("a.record");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "first", 5, error)) << error;
  EXPECT_EQ(Slurp(path), "first");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and at once set back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "a saved file is not private to its owner";

  // 06750 adds setuid and setgid to 0750. The replacement must keep 0750 and drop those two bits.
  ASSERT_EQ(::chmod(path.c_str(), 06750), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "second, longer", 14, error)) << error;
  EXPECT_EQ(Slurp(path), "second, longer");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "a replaced file keeps its permissions, but not setuid or setgid";

  // A zero-length write is allowed, leaves an empty file and leaves no temporary beside it.
  ASSERT_TRUE(WriteFileAtomically(path, "", 0, error)) << error;
  EXPECT_EQ(Slurp(path), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.record"});
}

// Each failure reads "Cannot write <path>: <system reason>.", with the reason as strerror words.
TEST_F(FileIoTest, FailedWriteNamesThePathAndTheReason) {
  struct Case {
    std::string path;
    const char* reason;
  };
  Put(Path("plain"), "x");
  const Case cases[] = {
      {Path("missing/a.record"), "No such file or directory"},
      {Path("plain/a.record"), "Not a directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(c.path, "data", 4, error));
    EXPECT_EQ(error, "Cannot write " + c.path + ": " + c.reason + ".");
  }
  // The failed writes created no temporary in the folder.
  EXPECT_EQ(Entries(), std::vector<std::string>{"plain"});
}

TEST_F(FileIoTest, ReadOnlyFolderLeavesTheTargetIntact) {
  // Root ignores the folder's write bit, so the failure could not happen; the file-size test
  // covers a failing write for root.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; see the file-size limit test";
  const std::string path = Path("a.record");
  Put(path, "earlier");
  // A read-only folder keeps any file from being made next to the target, so the write fails
  // before the target is touched.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(path, "new", 3, error));
  EXPECT_EQ(error, "Cannot write " + path + ": Permission denied.");
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(Slurp(path), "earlier");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.record"});
}

// A write that fails half-way (file-size limit, as on a full disk) must leave the old file and no temporary.
TEST_F(FileIoTest, WriteFailingHalfWayLeavesTheTargetIntact) {
  const std::string path = Path("a.xls");
  Put(path, "earlier");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1000;
  // SIGXFSZ is ignored before the limit is lowered, so a write past 1000 bytes fails with EFBIG
  // instead of ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(5000, 'b');
  std::string error;
  const bool ok = WriteFileAtomically(path, big.data(), big.size(), error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  // "File too large" is the system's text for EFBIG.
  EXPECT_EQ(error, "Cannot write " + path + ": File too large.");
  EXPECT_EQ(Slurp(path), "earlier");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.xls"});
}

TEST_F(FileIoTest, SeveralFilesChangeTogetherOrNotAtAll) {
  const std::string record = Path("b.record");
  const std::string report = Path("b.xls");
  Put(record, "old record");
  std::string error;
  // The second target's folder is missing, so neither file may change: the record keeps its old
  // text and no temporary remains.
  EXPECT_FALSE(
      WriteFilesAtomically({{record, Bytes("new record")}, {Path("missing/b.xls"), Bytes("r")}}, error));
  EXPECT_EQ(error, "Cannot write " + Path("missing/b.xls") + ": No such file or directory.");
  EXPECT_EQ(Slurp(record), "old record");
  EXPECT_EQ(Entries(), std::vector<std::string>{"b.record"});

  // When both can be written, both targets change in one call.
  ASSERT_TRUE(WriteFilesAtomically({{record, Bytes("new record")}, {report, Bytes("new report")}}, error))
      << error;
  EXPECT_EQ(Slurp(record), "new record");
  EXPECT_EQ(Slurp(report), "new report");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"b.record", "b.xls"}));
}

TEST_F(FileIoTest, ReadWholeFile) {
  std::string content(200000, '\0');
  // Every byte value occurs, NUL included, so any text-mode or string-terminator handling would
  // show as a mismatch.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  Put(Path("big"), content);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(Path("big"), bytes, error)) << error;
  EXPECT_EQ(bytes, Bytes(content));

  EXPECT_FALSE(ReadWholeFile(Path("none.record"), bytes, error));
  EXPECT_EQ(error, "Cannot read " + Path("none.record") + ": No such file or directory.");
  // The output vector is cleared on failure; it still held the earlier 200000 bytes before this
  // call.
  EXPECT_TRUE(bytes.empty());
  // A folder is refused with the system's "Is a directory".
  EXPECT_FALSE(ReadWholeFile(dir_, bytes, error));
  EXPECT_EQ(error, "Cannot read " + dir_ + ": Is a directory.");
}

// What is not a regular file of bounded size is refused at once, before anything is read: a FIFO
// without a writer (which would wait for ever), an endless device, and a sparse file of 2 GB
// (which would fill memory). The peak memory of the process stays where it was.
TEST_F(FileIoTest, ReadWholeFileRefusesFifosDevicesAndHugeFilesAtOnce) {
  const std::string fifo = Path("pipe.record");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = Path("sparse.record");
  Put(sparse, "");
  // 2LL << 30 is 2147483648 bytes. Truncating makes a sparse file of that size without writing
  // data.
  ASSERT_EQ(::truncate(sparse.c_str(), 2LL << 30), 0);
  const std::string justOver = Path("over.record");
  Put(justOver, "");
  // One byte over the bound, which is 16777216 according to the expected messages.
  ASSERT_EQ(::truncate(justOver.c_str(), static_cast<off_t>(kMaxReadFileBytes) + 1), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {fifo, "Cannot read " + fifo + ": it is a FIFO, not a regular file."},
      {"/dev/zero", "Cannot read /dev/zero: it is a character device, not a regular file."},
      {sparse,
       "Cannot read " + sparse +
           ": the file holds 2147483648 bytes, more than the 16777216 bytes (16 MiB) this program reads."},
      {justOver,
       "Cannot read " + justOver +
           ": the file holds 16777217 bytes, more than the 16777216 bytes (16 MiB) this program reads."},
  };
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  for (const Case& c : cases) {
    // The vector starts non-empty to show that each refusal clears it.
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadWholeFile(c.path, bytes, error)) << c.path;
    // A read that opened the FIFO and waited for a writer would exceed this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bytes.empty()) << c.path;
  }
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is in kilobytes here, so the bound is 8 MiB: below the 16 MiB bound, and far below
  // the 2 GB the sparse file would need.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024) << "peak memory grew by kilobytes";

  // The bound itself is read, and a file that grows past it while it is read stops there.
  const std::string atBound = Path("bound.record");
  Put(atBound, "");
  // A file of exactly kMaxReadFileBytes is accepted and read in full.
  ASSERT_EQ(::truncate(atBound.c_str(), static_cast<off_t>(kMaxReadFileBytes)), 0);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(atBound, bytes, error)) << error;
  EXPECT_EQ(bytes.size(), kMaxReadFileBytes);
  test::FaultyFileSystem growing;
  // Before each read call the file is made twice the bound, so the size seen before reading no
  // longer holds. The reader must still stop at the bound and report the size message.
  growing.before = [&](test::Call call) {
    if (call == test::Call::Read) {
      EXPECT_EQ(::truncate(atBound.c_str(), static_cast<off_t>(kMaxReadFileBytes) * 2), 0);
    }
  };
  // From here on, file calls go through growing, so its hook runs before each read.
  ScopedFileSystem scoped(growing);
  EXPECT_FALSE(ReadWholeFile(atBound, bytes, error));
  EXPECT_NE(error.find("more than the 16777216 bytes (16 MiB) this program reads."), std::string::npos)
      << error;
  EXPECT_TRUE(bytes.empty());
}

// A two-file Save made to fail at each file-system call in turn: the earlier files stay byte for
// byte, no temporary is left, and the caller hears the system's reason.
TEST_F(FileIoTest, TwoFileSaveFailingAtAnyCallChangesNothing) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  view.readingCount = 3;
  view.sampleIntervalSeconds = 60;
  for (int i = 0; i < 3; ++i) doc->temperature[static_cast<size_t>(i)] = 20.0f + static_cast<float>(i);
  // One base name gives both targets, reportPath and recordPath, in the test folder.
  const SavePaths paths = SavePathsFor(Path("week"));
  // The expected new contents are built before saving, so a full success can be compared byte for
  // byte.
  const std::string newReport = BuildTextReport(*doc, view);
  const std::vector<uint8_t> newRecord = WriteRecordBytes(*doc, view);

  struct Start {
    const char* name;
    bool report;
    bool record;
  };
  for (const Start& start : {Start{"both earlier files", true, true}, Start{"no earlier file", false, false},
                             Start{"only an earlier record", false, true}}) {
    SCOPED_TRACE(start.name);
    std::vector<std::string> before;
    // Puts the chosen earlier files back before each failure point and notes the folder's names,
    // so every run starts from the same state.
    const auto reset = [&] {
      fs::remove(paths.reportPath);
      fs::remove(paths.recordPath);
      if (start.report) Put(paths.reportPath, "earlier report");
      if (start.record) Put(paths.recordPath, "earlier record");
      before = Entries();
    };
    // Runs the save once for each file-system call and error in turn, and returns how many points
    // it tried.
    const int points =
        test::ForEachFailurePoint([&](test::FaultyFileSystem& faulty, const test::FailurePoint& p) {
          reset();
          std::string error;
          // Set to true beforehand, so the expectation below shows that a failed save sets it to
          // false.
          bool changed = true;
          bool ok = false;
          {
            ScopedFileSystem scoped(faulty);
            ok = SaveRecordingFiles(paths, *doc, view, error, &changed);
          }
          SCOPED_TRACE(std::string(test::CallName(p.call)) + " #" + std::to_string(p.nth) + ": " +
                       std::strerror(p.err));
          // Hits() of 0 means the chosen failure point was never reached in this run, so the save
          // must succeed completely.
          if (faulty.Hits() == 0) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(Slurp(paths.reportPath), newReport);
            EXPECT_EQ(Bytes(Slurp(paths.recordPath)), newRecord);
            return;
          }
          EXPECT_FALSE(ok);
          EXPECT_FALSE(changed);
          EXPECT_NE(error.find(std::strerror(p.err)), std::string::npos) << error;
          // The message starts with "Cannot write" and a path beginning with the base name, so it
          // names one of the two targets.
          EXPECT_EQ(error.rfind("Cannot write " + Path("week."), 0), 0u) << error;
          EXPECT_EQ(Entries(), before) << "a temporary file was left, or a target appeared or went";
          if (start.report) {
            EXPECT_EQ(Slurp(paths.reportPath), "earlier report");
          }
          if (start.record) {
            EXPECT_EQ(Slurp(paths.recordPath), "earlier record");
          }
        });
    // Two creates, writes, syncs, closes and renames, one folder sync; three errors each.
    EXPECT_EQ(points, 11 * 3);
  }
}

// A real full disk: a 64 KiB file system of its own, in a mount namespace of this process only.
TEST_F(FileIoTest, ARealFullDiskLeavesTheEarlierFilesIntact) {
  // A mount namespace needs privilege; without it the test is skipped, not failed.
  if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  // Mounts are made private so that the small tmpfs is not seen outside this process's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
  }
  const std::string small = Path("small");
  ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs was refused: " << std::strerror(errno);
  }
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  // The document's default contents are enough; only their size matters here.
  view.readingCount = kMaxReadings;  // about 131 KB: more than the whole disk
  const SavePaths paths = SavePathsFor(small + "/full");
  Put(paths.reportPath, "earlier report");
  Put(paths.recordPath, "earlier record");
  std::string error;
  const bool ok = SaveRecordingFiles(paths, *doc, view, error);
  std::vector<std::string> names;
  // The names and contents are taken before unmounting, since after that the path shows the empty
  // folder beneath.
  for (const auto& e : fs::directory_iterator(small)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::string report = Slurp(paths.reportPath);
  const std::string record = Slurp(paths.recordPath);
  ::umount2(small.c_str(), MNT_DETACH);

  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(report, "earlier report");
  EXPECT_EQ(record, "earlier record");
  // Only the two targets remain; the temporaries of the failed save were removed from the full
  // disk.
  EXPECT_EQ(names, (std::vector<std::string>{"full.record", "full.xls"}));
}

TEST_F(FileIoTest, AnEarlierFileThatCannotBePutBackIsNamedAndKept) {
  const std::string report = Path("a.xls");
  const std::string record = Path("a.record");
  Put(report, "earlier report");
  Put(record, "earlier record");
  test::FaultyFileSystem faulty;
  // Rename 1 puts the new report in place, rename 2 (the record) fails with ENOSPC, and rename 3,
  // putting the earlier report back, fails with EIO.
  faulty.FailAt(test::Call::Rename, 2, ENOSPC);  // the record
  faulty.FailAt(test::Call::Rename, 3, EIO);     // putting the report back
  std::string error;
  bool changed = false;
  {
    ScopedFileSystem scoped(faulty);
    EXPECT_FALSE(WriteFilesAtomically({{report, Bytes("new report")}, {record, Bytes("new record")}}, error,
                                      &changed));
  }
  // changed reports that a target now differs: the report holds the new data.
  EXPECT_TRUE(changed);
  EXPECT_EQ(Slurp(report), "new report");
  EXPECT_EQ(Slurp(record), "earlier record");
  const std::vector<std::string> names = Entries();
  // Three names: the backup, the record and the report. The backup begins with '.', so it sorts
  // first.
  ASSERT_EQ(names.size(), 3u);
  const std::string backup = dir_ + "/" + names[0];
  EXPECT_EQ(names[0].rfind(".a.xls.old", 0), 0u) << names[0];
  EXPECT_EQ(Slurp(backup), "earlier report");
  // The message gives the first failure, then which file already changed and where its earlier
  // version was kept.
  EXPECT_EQ(error, "Cannot write " + record + ": No space left on device. " + report +
                       " already holds the new data; its earlier version could not be put back "
                       "(Input/output error) and is kept as " +
                       backup + ".");
}

// On a file system without hard links (FAT) the earlier file is kept in memory instead.
TEST_F(FileIoTest, WithoutHardLinksTheEarlierFileIsStillPutBack) {
  const std::string report = Path("a.xls");
  const std::string record = Path("a.record");
  Put(report, "earlier report");
  for (bool recordFails : {false, true}) {
    SCOPED_TRACE(recordFails);
    test::FaultyFileSystem faulty;
    // Every hard link fails with EPERM, as on a file system that has none, so the earlier file is
    // kept in memory.
    faulty.FailAll(test::Call::Link, EPERM);
    // Rename 2 is the record. When it fails, the report must be restored from memory, and no
    // record file may be left.
    if (recordFails) faulty.FailAt(test::Call::Rename, 2, EACCES);
    std::string error;
    bool ok = false;
    {
      ScopedFileSystem scoped(faulty);
      ok = WriteFilesAtomically({{report, Bytes("new report")}, {record, Bytes("new record")}}, error);
    }
    EXPECT_EQ(ok, !recordFails) << error;
    EXPECT_EQ(Slurp(report), recordFails ? "earlier report" : "new report");
    const std::vector<std::string> expected =
        recordFails ? std::vector<std::string>{"a.xls"} : std::vector<std::string>{"a.record", "a.xls"};
    EXPECT_EQ(Entries(), expected);
    // Both targets are reset so the next iteration starts from the same earlier report.
    Put(report, "earlier report");
    fs::remove(record);
  }
}

TEST_F(FileIoTest, NewFileWriteNeverReplaces) {
  const std::string path = Path("2026-12-11_134502.record");
  std::string error;
  ASSERT_TRUE(WriteNewFileAtomically(path, "first", 5, error)) << error;
  // A second write to an existing name fails with EEXIST and leaves the first content.
  EXPECT_FALSE(WriteNewFileAtomically(path, "second", 6, error));
  EXPECT_EQ(error, "Cannot write " + path + ": File exists.");
  EXPECT_EQ(Slurp(path), "first");
  EXPECT_EQ(Entries(), std::vector<std::string>{"2026-12-11_134502.record"});
}

TEST_F(FileIoTest, ReadFailuresReachTheCaller) {
  Put(Path("f"), "some bytes");
  std::vector<uint8_t> bytes;
  std::string error;
  // Each of open, stat and read fails in its own run with EIO, and each failure gives the same
  // message and an empty vector.
  for (test::Call call : {test::Call::Open, test::Call::Stat, test::Call::Read}) {
    test::FaultyFileSystem faulty;
    faulty.FailAt(call, 1, EIO);
    ScopedFileSystem scoped(faulty);
    EXPECT_FALSE(ReadWholeFile(Path("f"), bytes, error));
    EXPECT_EQ(error, "Cannot read " + Path("f") + ": Input/output error.");
    EXPECT_TRUE(bytes.empty());
    // After a failed open there is nothing to close; after a failed stat or read, the file is
    // closed exactly once, through the seam.
    EXPECT_EQ(faulty.Count(test::Call::Close), call == test::Call::Open ? 0 : 1) << "closed past the seam";
  }
  // The reader closes through the seam too; a failing close after a whole read loses nothing.
  test::FaultyFileSystem faulty;
  faulty.FailAt(test::Call::Close, 1, EIO);
  ScopedFileSystem scoped(faulty);
  ASSERT_TRUE(ReadWholeFile(Path("f"), bytes, error)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "some bytes");
  // One hit shows the failing close was reached, and the data read before it are kept.
  EXPECT_EQ(faulty.Hits(), 1);
}

// In a shared sticky folder another user's link at the output name is refused (the kernel's
// protection of such links does not cover a path resolved before the rename); the user's own
// link and root's are followed.
TEST_F(FileIoTest, AnotherUsersLinkAtTheOutputIsNotFollowed) {
  // lchown to another user's uid needs root, so the test only runs as root.
  if (::geteuid() != 0) GTEST_SKIP() << "a link owned by another user can only be made by root (lchown)";
  const std::string team = Path("team");
  ASSERT_EQ(::mkdir(team.c_str(), 0777), 0);
  // 01777 makes the folder writable by all users, with the sticky bit set.
  ASSERT_EQ(::chmod(team.c_str(), 01777), 0);
  const std::string victim = Path("thesis.txt");
  Put(victim, "two years of work");
  const std::string link = team + "/week.record";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  // The link at the output name now belongs to another uid while it points at this user's file.
  ASSERT_EQ(::lchown(link.c_str(), 47740, 47740), 0);
  // A link of this user's pointing at the planted one: every link of the chain counts.
  const std::string own = Path("mine.record");
  // This chain runs own → link → victim, so the owner of each link along the chain is checked.
  ASSERT_EQ(::symlink(link.c_str(), own.c_str()), 0);

  struct Case {
    const char* name;
    std::function<bool(std::string&)> write;
    std::string says;
  };
  // Every write function, the two-file one and the command-line one included, refuses the other
  // user's link and names its uid.
  const Case cases[] = {
      {"one file", [&](std::string& e) { return WriteFileAtomically(link, "recording", 9, e); },
       "Cannot write " + link + ": it is a symbolic link of another user (uid 47740)"},
      {"two files",
       [&](std::string& e) {
         return WriteFilesAtomically({{team + "/week.xls", Bytes("report")}, {link, Bytes("recording")}}, e);
       },
       "Cannot write " + link + ": it is a symbolic link of another user (uid 47740)"},
      {"new file", [&](std::string& e) { return WriteNewFileAtomically(link, "recording", 9, e); },
       "symbolic link of another user"},
      {"command line", [&](std::string& e) { return WriteOutputFile(link, "recording", 9, e); },
       "symbolic link of another user"},
      {"through an own link", [&](std::string& e) { return WriteFileAtomically(own, "recording", 9, e); },
       "Cannot write " + own + ": " + link + " is a symbolic link of another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(c.write(error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // The file behind the link keeps its content, and the link itself was not replaced by a
    // rename.
    EXPECT_EQ(Slurp(victim), "two years of work");
    EXPECT_TRUE(fs::is_symlink(link));
  }
  // The two-file write was refused as a whole, so week.xls was never created.
  EXPECT_FALSE(fs::exists(team + "/week.xls")) << "two files change together or not at all";

  // Once the link belongs to this user, the whole chain is followed: the write reaches victim, and
  // both links remain links.
  ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(own, "recording", 9, error)) << error;
  EXPECT_EQ(Slurp(victim), "recording") << "this user's links are followed";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(own));
}

// A rename over a device or a FIFO would replace the node itself (as root, /dev/null).
TEST_F(FileIoTest, DevicesAndFifosAreNeverRenamedOver) {
  const std::string fifo = Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::pair<std::string, std::string>> targets = {{fifo, "a FIFO"}, {dir_, "a folder"}};
  const std::string null = Path("null");
  // makedev(1, 3) is the null device. The node can be made only with privilege, so it is tested
  // only when mknod succeeds.
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    targets.push_back({null, "a character device"});
  for (const auto& [path, kind] : targets) {
    SCOPED_TRACE(path);
    struct stat before {
    }, after{};
    // lstat before and after: the same mode and inode show that the node itself was neither
    // replaced nor removed.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "data", 4, error));
    EXPECT_EQ(error, "Cannot write " + path + ": it is " + kind + ", not a regular file.");
    // A special file as the second target also refuses the first, so ok.xls must not exist
    // afterwards.
    EXPECT_FALSE(WriteFilesAtomically({{Path("ok.xls"), Bytes("r")}, {path, Bytes("data")}}, error));
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_FALSE(fs::exists(Path("ok.xls")));
}

// The command line writes an existing device or FIFO directly and says when that fails.
TEST_F(FileIoTest, TheCommandLineWritesDevicesAndFifosDirectly) {
  std::string error;
  // /dev/full fails every write with ENOSPC, and the system's reason reaches the message.
  EXPECT_FALSE(WriteOutputFile("/dev/full", "data", 4, error));
  EXPECT_EQ(error, "Cannot write /dev/full: No space left on device.");

  const std::string null = Path("null");
  // Writing to the null device succeeds, and the node stays a character device instead of becoming
  // a regular file.
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    ASSERT_TRUE(WriteOutputFile(null, "data", 4, error)) << error;
    struct stat st {};
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still the device";
  }

  const std::string fifo = Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no reader, the write fails at once with its own message rather than blocking.
  EXPECT_FALSE(WriteOutputFile(fifo, "data", 4, error)) << "nobody reads: fails at once";
  EXPECT_EQ(error, "Cannot write " + fifo + ": no program is reading from this FIFO.");

  std::string received;
  // Reads until end of file, which comes only once every writer has closed its end.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) received.append(buf, static_cast<size_t>(n));
    ::close(fd);
  });
  // The reader has opened its end once a non-blocking writer can open the other.
  int probe = -1;
  // A non-blocking open for writing fails until a reader has the FIFO open. The loop polls every 1
  // ms, for up to 5000 tries.
  for (int i = 0; i < 5000 && probe < 0; ++i) {
    probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (probe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string big(300000, 'x');  // more than a pipe holds: the write must wait for the reader
  const bool ok = WriteOutputFile(fifo, big.data(), big.size(), error);
  // The probe is closed before joining; while it is open the reader never sees end of file, and
  // the join would wait for ever.
  if (probe >= 0) ::close(probe);
  reader.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(received, big);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  // The FIFO is still a FIFO after the write, not replaced by a file.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // An ordinary path is simply written as a regular file.
  ASSERT_TRUE(WriteOutputFile(Path("plain.csv"), "data", 4, error)) << error;
  EXPECT_EQ(Slurp(Path("plain.csv")), "data");
}

TEST_F(FileIoTest, SameFileAndBaseNameRefusals) {
  const std::string input = Path("week.record");
  Put(input, "recording");
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(input.c_str(), Path("alias").c_str()), 0);
  ASSERT_EQ(::link(input.c_str(), Path("hard").c_str()), 0);
  // The same path, a symbolic link, a path through "..", and a hard link are all refused, so the
  // check compares the files themselves, not their names.
  for (const std::string& output : {input, Path("alias"), Path("sub/../week.record"), Path("hard")}) {
    EXPECT_EQ(SameFileRefusal(input, output), "Cannot write " + output + ": it is the file being read, " +
                                                  input + "; choose another output.");
  }
  EXPECT_EQ(SameFileRefusal(input, Path("week.csv")), "");
  Put(Path("other"), "recording");
  // A different file with identical content is not the same file, so it is allowed.
  EXPECT_EQ(SameFileRefusal(input, Path("other")), "");

  // An existing folder is refused as a base name, and the message suggests a name inside it.
  EXPECT_EQ(
      BaseNameRefusal(Path("sub")),
      Path("sub") + " is a folder; a base name for the files is needed, e.g. " + Path("sub") + "/week.");
  // A trailing slash is refused whether or not the folder exists.
  EXPECT_NE(BaseNameRefusal(Path("sub/")), "");
  EXPECT_NE(BaseNameRefusal(Path("new/")), "");
  EXPECT_EQ(BaseNameRefusal(Path("sub/week")), "");
  EXPECT_EQ(BaseNameRefusal(Path("week")), "");
}

}  // namespace
}  // namespace k7740
