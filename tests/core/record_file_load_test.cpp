// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/record_file_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace k7740 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Golden() {
  std::ifstream in(std::string(K7740_TEST_DATA) + "/one_reading.record", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class RecordFileLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "k7740-record-load-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// Every kind of file a user can name, and the words each route finds for it. A file that cannot
// be read is its reason everywhere; a file read but not taken is "Invalid Format!" to the File
// menu's Open, the same but "Unexpected file format." for a short file to Ctrl+O, and the reason
// to everyone else. The recording shown changes only when the file is taken.
TEST_F(RecordFileLoadTest, EveryKindOfFileLoadsOrSaysWhyOnEachRoute) {
  const Bytes golden = Golden();
  ASSERT_GT(golden.size(), 40u);
  Bytes otherIdentity = golden;
  otherIdentity[1] = 't';  // "tevaro": the letter case counts
  Put(Path("good.record"), golden);
  Put(Path("empty.record"), {});
  Put(Path("short.record"), Bytes(golden.begin(), golden.begin() + 20));
  Put(Path("other.record"), otherIdentity);
  ASSERT_EQ(::symlink(Path("good.record").c_str(), Path("link.record").c_str()), 0);
  ASSERT_EQ(::symlink(Path("gone.record").c_str(), Path("dangling.record").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("pipe.record").c_str(), 0600), 0);

  const std::string notARecord = " is not a record file of this program.";
  const auto cannotRead = [this](const char* name, const char* why) {
    return "Cannot read " + Path(name) + ": " + why;
  };
  struct Case {
    const char* name;
    bool read;
    RecordReadStatus status;
    std::string reason;  // also the message of every route but the two below, where they are empty
    std::string openMessage, documentMessage;
  };
  const Case cases[] = {
      {"good.record", true, RecordReadStatus::Ok, "", "", ""},
      {"link.record", true, RecordReadStatus::Ok, "", "", ""},
      {"empty.record", true, RecordReadStatus::InvalidFormat,
       "Invalid Format! " + Path("empty.record") + notARecord, kInvalidFormat, kInvalidFormat},
      {"other.record", true, RecordReadStatus::InvalidFormat,
       "Invalid Format! " + Path("other.record") + notARecord, kInvalidFormat, kInvalidFormat},
      {"short.record", true, RecordReadStatus::Truncated,
       cannotRead("short.record", "the file ends early; the record file is incomplete."), kInvalidFormat,
       kUnexpectedFileFormat},
      {"absent.record", false, RecordReadStatus::InvalidFormat,
       cannotRead("absent.record", "No such file or directory."), "", ""},
      {"dangling.record", false, RecordReadStatus::InvalidFormat,
       cannotRead("dangling.record", "No such file or directory."), "", ""},
      {"pipe.record", false, RecordReadStatus::InvalidFormat,
       cannotRead("pipe.record", "it is a FIFO, not a regular file."), "", ""},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = std::make_unique<CTevDoc>();
    RecordingView view;
    doc->temperature[0] = 99.0f;
    view.readingCount = 3;

    const RecordFileLoad load = LoadRecordFile(Path(c.name), *doc, view);

    EXPECT_EQ(load.read, c.read);
    EXPECT_EQ(load.ok(), c.reason.empty());
    if (c.read) {
      EXPECT_EQ(load.status, c.status);
    }
    EXPECT_EQ(load.reason, c.reason);
    if (load.ok()) {
      EXPECT_EQ(load.bytes, golden);
      EXPECT_EQ(view.readingCount, 1);
      EXPECT_EQ(doc->temperature[0], 21.5f);
      continue;
    }
    EXPECT_EQ(view.readingCount, 3);
    EXPECT_EQ(doc->temperature[0], 99.0f);
    EXPECT_EQ(LoadFailureMessage(load, LoadRoute::OpenCommand), c.read ? c.openMessage : c.reason);
    EXPECT_EQ(LoadFailureMessage(load, LoadRoute::DocumentOpen), c.read ? c.documentMessage : c.reason);
    EXPECT_EQ(LoadFailureMessage(load, LoadRoute::Explained), c.reason);
  }
}

}  // namespace
}  // namespace k7740
