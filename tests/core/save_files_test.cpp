// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The download archive: where it is, how its files are named, and that it never replaces a file.
#include "recording/save_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "common/text.h"
#include "recording/record_file.h"
#include "tests/support/faulty_file_system.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty vector, so a
// comparison with expected bytes fails instead of crashing.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // The old value is kept only when the variable is set; an empty saved_ is what tells the
  // destructor to unset the variable rather than set it to an empty string.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  // Runs when the guard leaves scope, also after a failed ASSERT returns from the test body, so
  // later tests see the environment as it was.
  ~EnvGuard() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the caller's pointer is kept, not a copy; the string literals passed here live for the
  // whole run.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DownloadArchiveTest, FolderFollowsXdgDataHomeElseHome) {
  // Both guards are made before any case changes the variables, so what the cases set is put back
  // once, after all of them.
  EnvGuard xdg("XDG_DATA_HOME");
  EnvGuard home("HOME");
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  // The XDG folder is used only when it is set, non-empty and absolute, and a trailing slash is
  // not doubled; otherwise HOME/.local/share is used, and with neither set the result is empty.
  const Case cases[] = {
      {"/data", "/home/ann", "/data/k7740/downloads"},
      {"/data/", "/home/ann", "/data/k7740/downloads"},
      {nullptr, "/home/ann", "/home/ann/.local/share/k7740/downloads"},
      {"", "/home/ann", "/home/ann/.local/share/k7740/downloads"},
      {"relative/data", "/home/ann", "/home/ann/.local/share/k7740/downloads"},  // ignored
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A null field means unset, not empty: the "" case checks that a set but empty XDG_DATA_HOME
    // falls back to HOME just as an unset one does.
    c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(DownloadArchiveDirectory(), c.expected);
  }
}

class ArchiveFilesTest : public ::testing::Test {
 protected:
  // TZ is fixed to UTC so the times from MakeLocalTime, and the file names made from them, do not
  // depend on the machine's zone.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the real folder
    // name.
    std::string pattern = (fs::temp_directory_path() / "k7740-archive-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    doc_ = std::make_unique<CTevDoc>();
    // Two readings a minute apart from a fixed start time; the bytes each archived file is
    // compared with are built from this view.
    view_.readingCount = 2;
    view_.sampleIntervalSeconds = 60;
    view_.startTime = MakeLocalTime(2026, 12, 11, 12, 0, 0);
  }
  // remove_all also deletes the folders that ArchiveDownload created under dir_.
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_;
  std::unique_ptr<CTevDoc> doc_;
  RecordingView view_;
};

TEST_F(ArchiveFilesTest, NamesFromTheDownloadTimeAndNeverReplaces) {
  const std::time_t at = MakeLocalTime(2026, 12, 11, 13, 45, 2);
  // The name is the download time as year-month-day, an underscore, then hour, minute and second:
  // 13:45:02 becomes 134502.
  EXPECT_EQ(ArchiveFileName(at), "2026-12-11_134502.record");
  const std::string folder = dir_ + "/share/k7740/downloads";  // created with its parents
  std::string path;
  std::string error;
  ASSERT_TRUE(ArchiveDownload(folder, at, *doc_, view_, path, error)) << error;
  EXPECT_EQ(path, folder + "/2026-12-11_134502.record");
  // The expected bytes come from WriteRecordBytes with the same doc and view, so the archive must
  // hold exactly the record-file encoding.
  const std::vector<uint8_t> first = WriteRecordBytes(*doc_, view_);
  EXPECT_EQ(Slurp(path), first);
  // The mask with perms::all drops set-id and sticky bits, so only the rwx bits are compared: a
  // folder made for the archive is owner-only.
  EXPECT_EQ(fs::status(dir_ + "/share").permissions() & fs::perms::all, fs::perms::owner_all);

  // A second download in the same second gets its own file; the first stays.
  view_.readingCount = 1;
  // The same time again, so the base name is taken and _2 is expected; one reading fewer makes the
  // second file's bytes differ from the first's.
  ASSERT_TRUE(ArchiveDownload(folder, at, *doc_, view_, path, error)) << error;
  EXPECT_EQ(path, folder + "/2026-12-11_134502_2.record");
  EXPECT_EQ(Slurp(folder + "/2026-12-11_134502.record"), first);
  EXPECT_EQ(Slurp(path), WriteRecordBytes(*doc_, view_));
}

TEST_F(ArchiveFilesTest, ANameTakenMeanwhileMovesOnToTheNextFreeName) {
  const std::time_t at = MakeLocalTime(2026, 12, 11, 13, 45, 2);
  const std::string folder = dir_ + "/downloads";
  fs::create_directories(folder);
  // Stands for an earlier download in the same second, which already holds the base name.
  std::ofstream(folder + "/2026-12-11_134502.record") << "first computer";
  // Another computer takes _2 between the look and the write.
  test::FaultyFileSystem racing;
  bool planted = false;
  // The hook runs before each file-system call made while ScopedFileSystem is active; planting _2
  // on the first Link call makes that name free when looked at but taken when linked, and the flag
  // keeps it to one file so _3 stays free.
  racing.before = [&](test::Call call) {
    if (call == test::Call::Link && !planted) {
      planted = true;
      std::ofstream(folder + "/2026-12-11_134502_2.record") << "second computer";
    }
  };
  std::string path;
  std::string error;
  {
    // The faulty file system is installed only inside this block, so the reads and the folder
    // listing below use the real one.
    ScopedFileSystem scoped(racing);
    ASSERT_TRUE(ArchiveDownload(folder, at, *doc_, view_, path, error)) << error;
  }
  // _3 shows the write moved on to the next free name instead of failing or writing over _2.
  EXPECT_EQ(path, folder + "/2026-12-11_134502_3.record");
  EXPECT_EQ(Slurp(path), WriteRecordBytes(*doc_, view_));
  const std::string second = "second computer";
  // The file that took _2 still holds its own text.
  EXPECT_EQ(Slurp(folder + "/2026-12-11_134502_2.record"), std::vector<uint8_t>(second.begin(), second.end()));
  // No temporary is left behind by the attempt that lost.
  int files = 0;
  // Temporaries are recognized here by a leading dot; the three files expected are the base name,
  // the planted _2 and the new _3.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 3);
}

// Anything at a name, a link that leads nowhere included, means the name is taken: the file is
// written where the path says, never through a link.
TEST_F(ArchiveFilesTest, ADanglingLinkAtTheNextNameIsATakenName) {
  const std::time_t at = MakeLocalTime(2026, 12, 13, 8, 7, 14);
  const std::string folder = dir_ + "/downloads";
  fs::create_directories(folder);
  fs::create_directories(dir_ + "/elsewhere");
  // The base name is a link to a real place elsewhere; a write through it would put the record
  // into "elsewhere", which is checked to stay empty.
  fs::create_symlink("../elsewhere/planted.record", folder + "/2026-12-13_080714.record");
  // This link leads nowhere, so exists() would call the name free; it must still count as taken
  // because something is at the name itself.
  fs::create_symlink("/nonexistent/x", folder + "/2026-12-13_080714_2.record");
  std::string path;
  std::string error;
  ASSERT_TRUE(ArchiveDownload(folder, at, *doc_, view_, path, error)) << error;
  EXPECT_EQ(path, folder + "/2026-12-13_080714_3.record");
  EXPECT_EQ(Slurp(path), WriteRecordBytes(*doc_, view_));
  EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
  EXPECT_TRUE(fs::is_symlink(folder + "/2026-12-13_080714.record"));
  // exists follows the link, so false here means the link's target was never created, while the
  // link itself is still in place.
  EXPECT_FALSE(fs::exists(folder + "/2026-12-13_080714.record"));
}

TEST_F(ArchiveFilesTest, AFolderThatCannotBeMadeIsReported) {
  // A regular file where a folder is needed makes creating anything beneath it fail with ENOTDIR,
  // whose message "Not a directory" appears in the error.
  std::ofstream(dir_ + "/file") << "x";
  std::string path;
  std::string error;
  EXPECT_FALSE(ArchiveDownload(dir_ + "/file/downloads", 0, *doc_, view_, path, error));
  EXPECT_EQ(error, "Cannot create the folder " + dir_ + "/file/downloads: Not a directory.");
  // An empty folder is what DownloadArchiveDirectory returns when neither variable is set; the
  // error must mention HOME.
  EXPECT_FALSE(ArchiveDownload("", 0, *doc_, view_, path, error));
  EXPECT_NE(error.find("HOME"), std::string::npos) << error;
}

}  // namespace
}  // namespace k7740
