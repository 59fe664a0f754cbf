// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/settings_store.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/faulty_file_system.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test gets a fresh temporary folder holding the settings file TEVARO.ini, so tests never see
// each other's files.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "k7740-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The owner's rights are added back first because a test may take away the folder's write bit,
    // which would stop remove_all from deleting its entries; the error_code overloads keep
    // teardown from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string FilePath() const { return dir_ + "/TEVARO.ini"; }
  void Put(const std::string& text) const { PutAt(FilePath(), text); }
  // Binary mode, so CRLF, CR-only line ends and NUL bytes reach the file exactly as given.
  static void PutAt(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Get() const { return Get(FilePath()); }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Read in binary so byte-for-byte comparisons see line ends unchanged; a missing file reads as
    // empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Slurp(const std::string& path) { return Get(path); }
  // Lists the folder so tests can check that a write left nothing beside TEVARO.ini.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  std::string dir_;
};

TEST_F(SettingsStoreTest, MissingFileSectionOrKeyGivesTheDefault) {
  SettingsStore store(dir_);
  // The path is the folder plus the fixed file name even before any file exists.
  EXPECT_EQ(store.Path(), dir_ + "/TEVARO.ini");
  EXPECT_EQ(store.ReadInt("COMInfo", "COM num", 3), 3);
  EXPECT_EQ(store.ReadString("ALARMInfo", "TEMPHI", "40"), "40");

  Put("[COMInfo]\nCOM num=7\n");
  EXPECT_EQ(store.ReadInt("COMInfo", "COM num", 3), 7);
  EXPECT_EQ(store.ReadInt("COMInfo", "Other", -4), -4);
  EXPECT_EQ(store.ReadInt("Other", "COM num", 11), 11);
  EXPECT_EQ(store.ReadString("Other", "COM num", "x"), "x");

  // A folder that does not exist reads like a missing file: the default comes back, not an error.
  SettingsStore nowhere(dir_ + "/no/such/folder");
  EXPECT_EQ(nowhere.ReadInt("COMInfo", "COM num", 5), 5);
}

TEST_F(SettingsStoreTest, FindsKeysByTheirNamesAndTheFileLayout) {
  // Hand-edited file: odd case, blanks, comments, malformed lines, a damaged header,
  // repeated sections and keys, CRLF and a last line without its line break.
  Put("orphan=1\r\n"
      "; COM num=99\r\n"
      "  [ cominfo ]  trailing\r\n"
      "\r\n"
      "this line has no equals sign\r\n"
      "=no name\r\n"
      "  com NUM   =   12  \r\n"
      "COM num=13\r\n"
      "#Gain=5\r\n"
      "[Damaged\r\n"
      "Gain=8\r\n"
      "[COMINFO]\r\n"
      "Late=1\r\n"
      "[Last]\r\n"
      "Tail=  -50 ");
  SettingsStore store(dir_);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nullopt: the default must come back
  };
  const Case cases[] = {
      {"COMInfo", "COM num", "12"},  // first of two keys; case and blanks ignored
      {"  COMInfo ", " COM num ", "12"},
      {"COMInfo", "Gain", std::nullopt},  // a comment is not a key
      {"Damaged", "Gain", "8"},           // a header without "]" still opens its section
      {"COMInfo", "Late", std::nullopt},  // only the first section of a name counts
      {"", "orphan", std::nullopt},       // keys before any section belong to none
      {"COMInfo", "this line has no equals sign", std::nullopt},
      {"Last", "Tail", "-50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // Every case asks with the same default, so a nullopt case passes only when the store found
    // nothing and fell back to it.
    EXPECT_EQ(store.ReadString(c.section, c.key, "default"), c.value.value_or("default"));
  }
  // Blanks around the value are dropped before the number is read: "  -50 " gives -50.
  EXPECT_EQ(store.ReadInt("Last", "Tail", 0), -50);
}

TEST_F(SettingsStoreTest, ReadsValuesByTheLeadingNumberRule) {
  // 300 characters, more than the 259 that a read hands back.
  const std::string longText(300, '7');
  Put("[V]\n"
      "neg=-50\n"
      "word=abc\n"
      "empty=\n"
      "suffix=12abc\n"
      "plus=+5\n"
      "spaced=- 5\n"
      "big=99999999999999999999\n"
      "long=" +
      longText + "\n" + std::string("nul=4") + std::string(1, '\0') + "2\n");
  SettingsStore store(dir_);
  struct Case {
    const char* key;
    int number;
  };
  // A number is an optional minus followed by digits up to the first other character; a present
  // key with no leading digits gives 0, not the default; "+5" and "- 5" give 0, and a value beyond
  // int range gives 2147483647.
  const Case cases[] = {{"neg", -50}, {"word", 0},   {"empty", 0},        {"suffix", 12},
                        {"plus", 0},  {"spaced", 0}, {"big", 2147483647}, {"nul", 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(store.ReadInt("V", c.key, 77), c.number) << c.key;
  }
  EXPECT_EQ(store.ReadString("V", "empty", "d"), "");
  // String values are cut to their first 259 characters.
  EXPECT_EQ(store.ReadString("V", "long", ""), longText.substr(0, 259));
  // The NUL byte ends the value, so "4", NUL, "2" reads as "4".
  EXPECT_EQ(store.ReadString("V", "nul", ""), "4");
  // The 259-character cap also applies to a returned default.
  EXPECT_EQ(store.ReadString("V", "absent", longText).size(), 259u);
}

TEST_F(SettingsStoreTest, WriteReplacesInPlaceAndKeepsEveryOtherLine) {
  const std::string before =
      "; kept as it is\n"
      "[ColorInfo]\n"
      "  bgcolor = 300   \n"
      "junk without equals\n"
      "TColor=1\n"
      "\n"
      "[Other]\n"
      "BGColor=5\n"
      "\t\n";
  Put(before);
  SettingsStore store(dir_);
  // The section is matched without regard to case; only the value of the one matching line
  // changes, while its blanks and the key's own spelling stay.
  ASSERT_TRUE(store.WriteString("COLORINFO", "BGColor", "13")) << store.LastError();
  EXPECT_EQ(Get(),
            "; kept as it is\n"
            "[ColorInfo]\n"
            "  bgcolor = 13   \n"
            "junk without equals\n"
            "TColor=1\n"
            "\n"
            "[Other]\n"
            "BGColor=5\n"
            "\t\n");
  EXPECT_EQ(store.LastError(), "");
  // The rewrite leaves only the settings file in the folder, with no temporary beside it.
  EXPECT_THAT(Entries(), ::testing::ElementsAre("TEVARO.ini"));
}

TEST_F(SettingsStoreTest, WriteAppendsKeysToTheirSectionAndSectionsToTheEnd) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // A new key goes straight after the last key line of its section, before trailing blank lines
  // and comments; a missing section is added at the end; new lines take the file's line end, LF
  // when there is no file.
  const Case cases[] = {
      {"no file", "", "[ALARMInfo]\nTEMPLOW=-5\n"},
      {"after the last key, before blank lines and comments",
       "[ALARMInfo]\nTEMPHI=40\n\n; next: a=1\n[Next]\na=1\n",
       "[ALARMInfo]\nTEMPHI=40\nTEMPLOW=-5\n\n; next: a=1\n[Next]\na=1\n"},
      {"section without keys", "[ALARMInfo]\n\n[Next]\n", "[ALARMInfo]\nTEMPLOW=-5\n\n[Next]\n"},
      {"new section at the end", "[Next]\na=1\n", "[Next]\na=1\n[ALARMInfo]\nTEMPLOW=-5\n"},
      {"last line without a line break", "[ALARMInfo]\nTEMPHI=40", "[ALARMInfo]\nTEMPHI=40\nTEMPLOW=-5\n"},
      {"CRLF file stays CRLF", "[Next]\r\na=1\r\n", "[Next]\r\na=1\r\n[ALARMInfo]\r\nTEMPLOW=-5\r\n"},
      {"CRLF key line", "[ALARMInfo]\r\nTEMPLOW=7\r\n", "[ALARMInfo]\r\nTEMPLOW=-5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own file, or from none when its before text is empty.
    fs::remove(FilePath());
    if (!c.before.empty()) Put(c.before);
    SettingsStore store(dir_);
    ASSERT_TRUE(store.WriteString("ALARMInfo", "TEMPLOW", "-5")) << store.LastError();
    EXPECT_EQ(Get(), c.after);
    // The value just written reads back through the same store.
    EXPECT_EQ(store.ReadString("ALARMInfo", "TEMPLOW", ""), "-5");
  }
}

TEST_F(SettingsStoreTest, WriteKeepsValuesAndNamesToSingleLines) {
  Put("[S]\nk=1\n");
  SettingsStore store(dir_);
  // Only the first line of a value is written, so a line break in a value cannot add a section or
  // a key.
  ASSERT_TRUE(store.WriteString("S", "k", "2\n[Evil]\nx=1"));
  EXPECT_EQ(Get(), "[S]\nk=2\n");

  for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
           {"S", "a=b"}, {"S", "line\nbreak"}, {"S]x", "k"}, {"S", ""}, {"", "k"}, {"S", "[k"}}) {
    EXPECT_FALSE(store.WriteString(section, key, "v")) << section << "/" << key;
    // The error names the file even when the fault lies in the arguments.
    EXPECT_THAT(store.LastError(), HasSubstr(FilePath()));
  }
  // None of the refused writes changed the file.
  EXPECT_EQ(Get(), "[S]\nk=2\n");
}

TEST_F(SettingsStoreTest, BatchWriteEqualsSingleWritesInOrder) {
  // Two [b] sections, CRLF line ends, a line without "=", and a last header with no line break.
  const std::string start =
      "; hand made\r\n[b]\r\nx = 1\r\n\r\n[A]\r\nold=0\r\n[b]\r\nx=2\r\nbroken line\r\n[C]";
  const std::vector<SettingsEntry> entries = {
      {"A", "new", "1"}, {"B", "X", "9"},     {"Fresh", "k", "v"}, {"a", "NEW", "2"},
      {"C", "c", "3"},   {"fresh", "k2", ""}, {"A", "old", "-1"},
  };
  Put(start);
  SettingsStore store(dir_);
  // One write per entry, in order, gives the result the batch must match.
  for (const SettingsEntry& e : entries) ASSERT_TRUE(store.WriteString(e.section, e.key, e.value));
  const std::string oneByOne = Get();

  Put(start);
  ASSERT_TRUE(store.WriteStrings(entries)) << store.LastError();
  // The batch on the same start text gives the same bytes as the single writes.
  EXPECT_EQ(Get(), oneByOne);
  // B/X matches the first [b]'s "x = 1" and sets it to 9, keeping its blanks; "new" and then "NEW"
  // in [A] land on one line valued 2; Fresh and fresh make one new section at the end with k and
  // an empty k2.
  EXPECT_EQ(oneByOne,
            "; hand made\r\n[b]\r\nx = 9\r\n\r\n[A]\r\nold=-1\r\nnew=2\r\n[b]\r\nx=2\r\nbroken line\r\n"
            "[C]\r\nc=3\r\n[Fresh]\r\nk=v\r\nk2=\r\n");
}

// Nothing is cached: a change made behind the store's back is seen by its next read.
TEST_F(SettingsStoreTest, EachReadSeesTheFileAsItIsNow) {
  SettingsStore store(dir_);
  Put("[S]\nk=1\n");
  EXPECT_EQ(store.ReadInt("S", "k", 0), 1);
  Put("[S]\nk=2\n");
  EXPECT_EQ(store.ReadInt("S", "k", 0), 2);
}

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldFileAndSaysWhy) {
  const std::string old = "[S]\nk=1\n";
  Put(old);
  struct Case {
    std::string name;
    std::string dir;
    const char* reason;
  };
  // A path through an existing file cannot be a folder; each case checks that the error carries
  // both the path and the system's reason.
  std::vector<Case> cases = {
      {"folder is a file", FilePath(), "Not a directory"},
      {"folder under a file", FilePath() + "/deeper", "Not a directory"},
  };
  // Root is not held back by folder permissions, so the read-only case is added only for other
  // users.
  if (::geteuid() != 0) cases.push_back({"read-only folder", dir_, "Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "read-only folder") fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    SettingsStore store(c.dir);
    EXPECT_FALSE(store.WriteString("S", "k", "2"));
    EXPECT_THAT(store.LastError(), HasSubstr(store.Path()));
    EXPECT_THAT(store.LastError(), HasSubstr(c.reason));
    EXPECT_FALSE(store.WriteStrings({{"S", "k", "2"}}));
    // The write bit is put back after each case so the file can be read and the next case starts
    // in a writable folder.
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
    // The failed writes neither changed the old file nor left another entry.
    EXPECT_EQ(Get(), old);
    EXPECT_THAT(Entries(), ::testing::ElementsAre("TEVARO.ini"));
  }
}

TEST_F(SettingsStoreTest, OddFilesNeitherCrashNorHang) {
  std::mt19937 random(7740);
  std::string binary(64 * 1024, '\0');
  // The fixed seed makes the noise the same on every run.
  for (char& c : binary) c = static_cast<char>(random());

  // A file with NUL bytes and binary noise is still a text of lines: a write keeps it.
  const std::string withNul = std::string("[S]\nk=1\n\0\0\0junk\n", 16) + binary;
  Put(withNul);
  SettingsStore store(dir_);
  EXPECT_EQ(store.ReadInt("S", "k", 5), 1);
  EXPECT_EQ(store.ReadInt("Z", "k", 5), 5);
  ASSERT_TRUE(store.WriteString("S", "k", "2")) << store.LastError();
  std::string expected = withNul;
  // Index 6 is the "1" of "k=1", since "[S]\n" fills 0 to 3 and "k=" fills 4 and 5; the write must
  // change only that byte.
  expected[6] = '2';
  EXPECT_EQ(Get(), expected);

  // Something that is not a settings file we could have written: defaults, and no write.
  const auto check = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(store.ReadInt("S", "k", 5), 5);
    EXPECT_EQ(store.ReadString("S", "k", "d"), "d");
    EXPECT_FALSE(store.WriteString("S", "k", "3"));
    EXPECT_THAT(store.LastError(), HasSubstr(FilePath()));
  };
  fs::remove(FilePath());
  {
    std::ofstream(FilePath(), std::ios::binary) << "[S]\nk=1\n";
    // resize_file pads with zeros up to 64 MiB, a size the store treats as not a settings file.
    fs::resize_file(FilePath(), 64ull * 1024 * 1024);  // sparse, so cheap
  }
  check("huge file");
  // The refused write left the huge file at its size.
  EXPECT_EQ(fs::file_size(FilePath()), 64ull * 1024 * 1024);

  fs::remove(FilePath());
  // A folder at the file's name also reads as defaults and cannot be written.
  fs::create_directory(FilePath());
  check("directory");
}

// Files no editor of ours would write: each is read as lines, and a write changes only its key.
TEST_F(SettingsStoreTest, UnusualLayoutsAreReadAndKeptByteForByte) {
  std::string manyLines;
  for (int i = 0; i < 10000; ++i)
    manyLines += "[S" + std::to_string(i % 7) + "]\nline" + std::to_string(i) + "=x\n";
  const std::string longForeign = "note=" + std::string(200000, 'n') + "\n";
  const std::string longOwned(100000, '5');
  struct Case {
    const char* name;
    std::string before;
    std::string readValue;  // of COMInfo/COM num
    std::string after;      // once COM num is 7 and New/k is 1
  };
  // Each write changes only COM num's value and adds New/k, keeping every other byte, line end and
  // over-long line; a read of the long value is still cut to 259 characters.
  const Case cases[] = {
      {"CR-only line ends", "[COMInfo]\rCOM num=5\r[Other]\rx=1\r", "5",
       "[COMInfo]\rCOM num=7\r[Other]\rx=1\r[New]\rk=1\r"},
      // Found by fuzzing: a key added before an empty LF line once ate that line.
      {"mixed line ends", "[New]\rj=1\n\n[COMInfo]\nCOM num=5\n", "5",
       "[New]\rj=1\nk=1\r\n\n[COMInfo]\nCOM num=7\n"},
      {"CR-only, last line unterminated", "[COMInfo]\rCOM num=5", "5", "[COMInfo]\rCOM num=7\r[New]\rk=1\r"},
      {"10,000 lines, the key at the end", manyLines + "[COMInfo]\nCOM num=9\n", "9",
       manyLines + "[COMInfo]\nCOM num=7\n[New]\nk=1\n"},
      {"over-long lines", longForeign + "[COMInfo]\n" + longForeign + "COM num=" + longOwned + "\n",
       longOwned.substr(0, 259), longForeign + "[COMInfo]\n" + longForeign + "COM num=7\n[New]\nk=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.before);
    SettingsStore store(dir_);
    EXPECT_EQ(store.ReadString("COMInfo", "COM num", "none"), c.readValue);
    // One batch both rewrites an existing key and adds a new section.
    ASSERT_TRUE(store.WriteStrings({{"COMInfo", "COM num", "7"}, {"New", "k", "1"}})) << store.LastError();
    EXPECT_EQ(Get(), c.after);
    EXPECT_EQ(store.ReadInt("COMInfo", "COM num", 0), 7);
  }
}

// The settings rewrite made to fail at each file-system call: the old file stays, no temporary
// is left, and the reason reaches the caller.
TEST_F(SettingsStoreTest, RewriteFailingAtAnyCallKeepsTheOldFile) {
  const std::string old = "; kept\n[COMInfo]\nCOM num=4\n";
  // ForEachFailurePoint runs the body once for each failure it injects and returns how many points
  // it tried, compared with 6 * 3 below.
  const int points =
      test::ForEachFailurePoint([&](test::FaultyFileSystem& faulty, const test::FailurePoint& p) {
        Put(old);
        SettingsStore store(dir_);
        bool ok = false;
        {
          ScopedFileSystem scoped(faulty);
          ok = store.WriteStrings({{"COMInfo", "COM num", "5"}, {"VIEWInfo", "VIEW1", "1"}});
        }
        // A run in which no injected failure was hit must succeed as usual.
        if (faulty.Hits() == 0) {
          EXPECT_TRUE(ok) << store.LastError();
          return;
        }
        SCOPED_TRACE(std::string(test::CallName(p.call)) + " #" + std::to_string(p.nth));
        EXPECT_FALSE(ok);
        // The injected errno's message reaches LastError along with the path.
        EXPECT_THAT(store.LastError(), HasSubstr(std::strerror(p.err)));
        EXPECT_THAT(store.LastError(), HasSubstr(store.Path()));
        // Whichever call failed, the file keeps its old text and no temporary stays in the folder.
        EXPECT_EQ(Get(), old);
        EXPECT_THAT(Entries(), ::testing::ElementsAre("TEVARO.ini"));
      });
  EXPECT_EQ(points, 6 * 3);  // one create, write, sync, close, rename and folder sync
}

// What another user of a shared folder may leave at the settings name: a setuid program, a link
// to someone's file, a FIFO. Each reads as no file and is replaced by a plain file of the
// folder's fixed mode; nothing it points to is read or written.
TEST_F(SettingsStoreTest, WhateverIsAtTheNameIsReplacedByAPlainFile) {
  // The file a planted link points at; its text must be unchanged after the write.
  const std::string victim = dir_ + "/victim";
  const std::string victimText = "[S]\nk=9\nexport PATH=.\n";
  PutAt(victim, victimText);
  const std::string program = "#!/bin/sh\necho planted\n";
  struct Plant {
    const char* name;
    std::function<void()> make;
  };
  const Plant plants[] = {
      {"setuid program",
       [&] {
         Put(program);
         // 04755 is the setuid bit plus rwxr-xr-x.
         ASSERT_EQ(::chmod(FilePath().c_str(), 04755), 0);
       }},
      {"link to a file", [&] { fs::create_symlink(victim, FilePath()); }},
      {"dangling link", [&] { fs::create_symlink(dir_ + "/nowhere", FilePath()); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(FilePath().c_str(), 0666), 0); }},
  };
  // Each plant is tried with the store given the folder directly and with it as the machine-wide
  // folder, whose file gets a group-writable mode.
  for (const bool machineWide : {false, true}) {
    for (const Plant& plant : plants) {
      SCOPED_TRACE(std::string(plant.name) + (machineWide ? ", machine-wide folder" : ", own folder"));
      fs::remove(FilePath());
      plant.make();
      SettingsStore store(machineWide ? "" : dir_);
      // K7740_SETTINGS_DIR would take precedence over the machine-wide folder, so it is cleared
      // before Path() is asked and set again at the end of the case.
      if (machineWide) store.SetMachineWideFolder(dir_);
      const char* savedEnv = std::getenv("K7740_SETTINGS_DIR");
      const std::string restore = savedEnv ? savedEnv : "";
      ::unsetenv("K7740_SETTINGS_DIR");
      ASSERT_EQ(store.Path(), FilePath());
      EXPECT_EQ(store.ReadInt("S", "k", 5), 5);  // a FIFO answers at once, a link is not read
      const bool ok = store.WriteString("S", "k", "2");
      ASSERT_TRUE(ok) << store.LastError();

      struct stat st {};
      ASSERT_EQ(::lstat(FilePath().c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      // A regular file owned by this user stands at the name: 0664 in the machine-wide folder so
      // its group can share it, 0600 otherwise, with no setuid or execute bit carried over.
      EXPECT_EQ(st.st_mode & 07777, machineWide ? 0664u : 0600u);
      EXPECT_EQ(st.st_uid, ::geteuid());
      // Neither a link's target nor the place a dangling link names was written.
      EXPECT_EQ(Slurp(victim), victimText);
      EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));
      // Lines it does not own stay, as in any settings file; but they no longer run.
      EXPECT_EQ(Get(), std::string(plant.name) == std::string("setuid program") ? program + "[S]\nk=2\n"
                                                                                : "[S]\nk=2\n");
      // The new plain file is what later reads see.
      EXPECT_EQ(store.ReadInt("S", "k", 5), 2);
      if (savedEnv) ::setenv("K7740_SETTINGS_DIR", restore.c_str(), 1);
    }
  }
}

// Runs what as another user (uid and gid given) in a child process; returns what it said.
std::optional<std::string> AsOtherUser(uid_t uid, gid_t gid, const std::function<std::string()>& what) {
  // The pipe carries the child's answer back; the parent reads until every write end is closed.
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  // The child drops supplementary groups and changes gid before uid, because once uid is no longer
  // root setgid would be refused.
  if (pid == 0) {
    ::close(fds[0]);
    // Stays as the answer if any change of identity fails, so the caller's comparison fails with a
    // readable message.
    std::string said = "cannot change user";
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) said = what();
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buf[512];
  // The parent closed its own write end first; without that, read would never see end of file and
  // would block after the child exits.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child's text comes back even when it could not change user; nullopt only when pipe or fork
  // failed.
  return said;
}

constexpr uid_t kOtherUser = 47740;  // a member of the group that shares the folder

// The package's shared folder: group-writable, setgid, not sticky. A member plants a setuid
// program, then a link to root's file; root rewrites the settings after each.
TEST_F(SettingsStoreTest, AGroupMembersPlantsDoNotSurviveRootsRewrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root (setuid in a child)";
  const std::string shared = dir_ + "/shared";
  // The test folder is opened to others so the second user can reach the shared folder inside it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0775), 0);
  // Group set to the other user's gid, then 02775 adds group write and setgid, so files created
  // inside take the folder's group.
  ASSERT_EQ(::chown(shared.c_str(), 0, kOtherUser), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  const std::string name = shared + "/TEVARO.ini";
  const std::string secret = dir_ + "/root-only";
  PutAt(secret, "root's own lines\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);

  SettingsStore store;
  store.SetMachineWideFolder(shared);
  const char* savedEnv = std::getenv("K7740_SETTINGS_DIR");
  const std::string restore = savedEnv ? savedEnv : "";
  ::unsetenv("K7740_SETTINGS_DIR");
  ASSERT_EQ(store.Path(), name);

  const auto planted = AsOtherUser(kOtherUser, kOtherUser, [&]() -> std::string {
    // O_EXCL makes the planted file a new one, created and owned by the other user.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
    if (fd < 0) return std::string("open: ") + std::strerror(errno);
    const std::string program = "#!/bin/sh\nexec /bin/sh\n";
    if (::write(fd, program.data(), program.size()) != static_cast<ssize_t>(program.size())) return "write";
    if (::fchmod(fd, 04755) != 0) return std::string("fchmod: ") + std::strerror(errno);
    ::close(fd);
    return "planted";
  });
  ASSERT_EQ(planted.value_or("no child"), "planted");
  struct stat st {};
  ASSERT_EQ(::lstat(name.c_str(), &st), 0);
  // The setuid file owned by the other user must be in place before root writes.
  ASSERT_EQ(st.st_mode & 07777, 04755u);
  ASSERT_EQ(st.st_uid, kOtherUser);

  ASSERT_TRUE(store.WriteString("COMInfo", "COM num", "3")) << store.LastError();
  ASSERT_EQ(::lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // After the rewrite the name holds a file owned by root, not the member's file with its bits.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, kOtherUser) << "the folder's group, so that its members keep sharing the file";
  EXPECT_EQ(st.st_mode & 07777, 0664u) << "no setuid, setgid or execute bit";

  // Group write without the sticky bit lets the member remove root's file and put a link to root's
  // private file in its place.
  const auto linked = AsOtherUser(kOtherUser, kOtherUser, [&]() -> std::string {
    if (::unlink(name.c_str()) != 0) return std::string("unlink: ") + std::strerror(errno);
    if (::symlink(secret.c_str(), name.c_str()) != 0) return std::string("symlink: ") + std::strerror(errno);
    return "linked";
  });
  ASSERT_EQ(linked.value_or("no child"), "linked");
  ASSERT_TRUE(store.WriteString("COMInfo", "COM num", "4")) << store.LastError();
  if (savedEnv) ::setenv("K7740_SETTINGS_DIR", restore.c_str(), 1);
  // Root's private file was not written through the link.
  EXPECT_EQ(Slurp(secret), "root's own lines\n");
  ASSERT_EQ(::lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  // Only the new key is in the file: the link's target was not read, so none of its lines were
  // carried over.
  EXPECT_EQ(Get(name), "[COMInfo]\nCOM num=4\n");
}

// Environment variables changed for one test and put back after it.
class ScopedEnv {
 public:
  // Each variable's old value, or its absence, is saved before it is changed; a null value means
  // unset.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Names are copied into strings, so restoring does not rely on the caller's pointers.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// K7740_SETTINGS_DIR, else the machine-wide folder when this user may create files in it, else
// the per-user folder; a folder the program makes for the file is private, and the file too.
TEST_F(SettingsStoreTest, TheFileLivesWhereThisUserCanKeepIt) {
  const std::string machine = dir_ + "/machine";
  const std::string home = dir_ + "/home";
  struct Case {
    const char* name;
    const char* env;     // K7740_SETTINGS_DIR
    bool machineExists;  // and writable
    const char* xdg;     // XDG_CONFIG_HOME
    std::string folder;  // chosen
    mode_t fileMode;
  };
  const std::string envDir = dir_ + "/env/deep";
  const std::string xdg = dir_ + "/xdg";
  // An empty K7740_SETTINGS_DIR counts as unset, a relative XDG_CONFIG_HOME falls back to
  // HOME/.config, and only the machine-wide file is group-writable.
  const Case cases[] = {
      {"K7740_SETTINGS_DIR, made", envDir.c_str(), true, xdg.c_str(), envDir, 0600},
      {"machine-wide folder", "", true, xdg.c_str(), machine, 0664},
      {"no machine-wide folder: XDG_CONFIG_HOME", nullptr, false, xdg.c_str(), xdg + "/k7740", 0600},
      {"no XDG_CONFIG_HOME: ~/.config", nullptr, false, nullptr, home + "/.config/k7740", 0600},
      {"a relative XDG_CONFIG_HOME is not used", nullptr, false, "conf", home + "/.config/k7740", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What an earlier case made is removed, so each case starts from exactly the state its fields
    // describe.
    fs::remove_all(dir_ + "/env");
    fs::remove_all(machine);
    fs::remove_all(xdg);
    fs::remove_all(home);
    if (c.machineExists) fs::create_directory(machine);
    fs::create_directory(home);
    // HOME points into the test folder, so the fallback never touches the real home.
    ScopedEnv env{{"K7740_SETTINGS_DIR", c.env}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", home.c_str()}};
    EXPECT_EQ(ChooseSettingsFolder(machine).path, c.folder);
    SettingsStore store;
    store.SetMachineWideFolder(machine);
    EXPECT_EQ(store.Path(), c.folder + "/TEVARO.ini");
    ASSERT_TRUE(store.WriteString("S", "k", "1")) << store.LastError();
    EXPECT_EQ(store.ReadInt("S", "k", 0), 1);
    struct stat st {};
    ASSERT_EQ(::stat(store.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    // A private file's folder, made by the store, must be 0700.
    if (c.fileMode == 0600) {
      ASSERT_EQ(::stat(c.folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u) << "a folder made for the file is private";
    }
  }
}

TEST_F(SettingsStoreTest, AMachineWideFolderThisUserCannotWriteIsPassedBy) {
  const std::string machine = dir_ + "/machine";
  const std::string xdg = dir_ + "/xdg";
  ASSERT_EQ(::mkdir(machine.c_str(), 0755), 0);
  ScopedEnv env{{"K7740_SETTINGS_DIR", nullptr}, {"XDG_CONFIG_HOME", xdg.c_str()}};
  // Its owner can write in it, so the machine-wide folder is chosen.
  ASSERT_EQ(ChooseSettingsFolder(machine).path, machine) << "its owner may write in it";
  if (::geteuid() != 0) {
    // 0555 takes write away from everyone, which binds only users other than root.
    ASSERT_EQ(::chmod(machine.c_str(), 0555), 0);
    EXPECT_EQ(ChooseSettingsFolder(machine).path, xdg + "/k7740");
    EXPECT_FALSE(ChooseSettingsFolder(machine).machineWide);
    return;
  }
  // Root may write anywhere: ask as another user.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // Owned by root with mode 0755, the folder is not writable by the other user, who is given the
  // XDG folder.
  const auto chosen = AsOtherUser(kOtherUser, kOtherUser, [&] { return ChooseSettingsFolder(machine).path; });
  EXPECT_EQ(chosen.value_or("no child"), xdg + "/k7740");
  ASSERT_EQ(::chown(machine.c_str(), 0, kOtherUser), 0);
  // With group write, setgid and the other user's gid as the folder's group, the member may create
  // files and gets the machine-wide folder.
  ASSERT_EQ(::chmod(machine.c_str(), 02775), 0);
  const auto member = AsOtherUser(kOtherUser, kOtherUser, [&] { return ChooseSettingsFolder(machine).path; });
  EXPECT_EQ(member.value_or("no child"), machine) << "a member of the folder's group shares it";
}

}  // namespace
}  // namespace k7740
