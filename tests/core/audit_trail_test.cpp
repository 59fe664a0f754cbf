// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The audit trail: the canonical form and the chain against hashes worked out by hand, each
// kind of tampering found and named, two processes appending at once, a fault at each step of
// a write, and what may stand at the trail's name.
#include "audit/audit_trail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audit/audit_actions.h"
#include "common/text.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

class AuditTrailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/audit_trail_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/audit.sqlite";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Appends n entries of action "export" with the detail n=i.
  void AppendMany(int n, const std::string& path = {}) {
    AuditTrail trail(path.empty() ? path_ : path);
    for (int i = 1; i <= n; ++i) {
      const AuditAppendResult r = trail.Append(MakeAuditEntry("k7740-cli", "export", {{"n", std::to_string(i)}}));
      ASSERT_TRUE(r.written) << r.problem;
    }
  }

  // Runs SQL on the file as someone with a database tool would (the guards dropped first).
  void Tamper(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // The file carries triggers named entries_no_update and entries_no_delete, and these make a
    // plain UPDATE or DELETE fail, as the chain test below shows. Dropping them in the same exec
    // lets the tampering SQL after them run. Verify must then find the change from the hashes
    // alone.
    const std::string all = "DROP TRIGGER entries_no_update; DROP TRIGGER entries_no_delete;" + sql;
    char* message = nullptr;
    // sqlite3_exec runs every statement in the string in turn. The message is set only when one
    // fails, and sqlite3_free releases it either way.
    EXPECT_EQ(sqlite3_exec(db, all.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }

  // dir_ is the per-test folder made by mkdtemp. path_ is the trail file inside it, which no test
  // creates before its first append.
  std::string dir_, path_;
};

// Builds an entry whose user, uid, host, version and offset are all fixed, so its canonical text
// and hash do not depend on the machine or user running the test. previousHash and hash are left
// to the caller.
AuditEntry FixedEntry(int64_t sequence, const std::string& time, const std::string& program,
                      const std::string& action, AuditDetails details) {
  AuditEntry e;
  e.sequence = sequence;
  e.time = time;
  e.utcOffset = "+01:00";
  e.user = "alice";
  e.uid = 1000;
  e.host = "lab-pc";
  e.program = program;
  e.version = "1.9.2";
  e.action = action;
  e.details = std::move(details);
  return e;
}

// Two entries worked out by hand. The first's bytes and hash:
//   printf 'format=k7740-audit-1\nsequence=1\ntime=2026-03-09T06:05:03.250Z\nutc_offset=+01:00\n
//   user=alice\nuid=1000\nhost=lab-pc\nprogram=k7740-cli\nversion=1.9.2\naction=set-time\n
//   previous=0000000000000000000000000000000000000000000000000000000000000000\n
//   detail.result=ok\ndetail.port=3\ndetail.time_sent=2026-03-09 07:05:03\n' | sha256sum
//   -> b029158fc63db151daef0c9ed0be249314e51cbfd661f5e927b378a38d15d89a
// (one printf, the lines joined). The second names a path with a backslash, a line feed and a
// tab, escaped as \\ \n \x09:
//   printf 'format=k7740-audit-1\nsequence=2\ntime=2026-03-09T06:10:00.000Z\nutc_offset=+01:00\n
//   user=alice\nuid=1000\nhost=lab-pc\nprogram=k7740\nversion=1.9.2\naction=open\n
//   previous=b029158fc63db151daef0c9ed0be249314e51cbfd661f5e927b378a38d15d89a\n
//   detail.result=ok\ndetail.path=/data/run\\\\1\\nb\\x09.record\n
//   detail.sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n' | sha256sum
//   -> e1905151c39f4103a1bf591a56f9cb39f72cec9fcdd1733535d1996ed6a141aa
TEST(AuditCanonicalForm, TwoEntriesAgainstHashesWorkedOutByHand) {
  // The details are given as result, port, time_sent. The expected text keeps that order rather
  // than sorting by key, so the hash depends on the order of the details.
  AuditEntry first = FixedEntry(1, "2026-03-09T06:05:03.250Z", "k7740-cli", "set-time",
                                {{"result", "ok"}, {"port", "3"}, {"time_sent", "2026-03-09 07:05:03"}});
  // The first entry of a chain links to the genesis constant instead of to another entry's hash.
  first.previousHash = kAuditGenesisHash;
  const std::string firstText = CanonicalAuditEntry(first);
  EXPECT_EQ(firstText,
            "format=k7740-audit-1\nsequence=1\ntime=2026-03-09T06:05:03.250Z\nutc_offset=+01:00\nuser=alice\n"
            "uid=1000\nhost=lab-pc\nprogram=k7740-cli\nversion=1.9.2\naction=set-time\n"
            "previous=0000000000000000000000000000000000000000000000000000000000000000\n"
            "detail.result=ok\ndetail.port=3\ndetail.time_sent=2026-03-09 07:05:03\n");
  // The hash covers exactly the canonical text's bytes and is compared as 64 lowercase hex digits,
  // the same digits sha256sum prints.
  const std::string firstHash = AuditSha256(firstText.data(), firstText.size());
  EXPECT_EQ(firstHash, "b029158fc63db151daef0c9ed0be249314e51cbfd661f5e927b378a38d15d89a");

  AuditEntry second = FixedEntry(2, "2026-03-09T06:10:00.000Z", "k7740", "open",
                                 {{"result", "ok"},
                                  {"path", "/data/run\\1\nb\t.record"},
                                  {"sha256", AuditSha256("abc", 3)}});
  // Linking to the first entry's hash makes the second entry's expected hash depend on every byte
  // of the first.
  second.previousHash = firstHash;
  const std::string secondText = CanonicalAuditEntry(second);
  // Only the escaped path line is checked as text here; the hash check below pins every other byte
  // of the second entry.
  EXPECT_NE(secondText.find("detail.path=/data/run\\\\1\\nb\\x09.record\n"), std::string::npos) << secondText;
  EXPECT_EQ(AuditSha256(secondText.data(), secondText.size()),
            "e1905151c39f4103a1bf591a56f9cb39f72cec9fcdd1733535d1996ed6a141aa");

  // Escaping goes both ways, for every byte.
  std::string every;
  // The string holds all 256 byte values, NUL and bytes of 0x80 and up included, so escaping must
  // handle control and non-ASCII bytes alike.
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  // Getting every byte back also means no two different values escape to the same text.
  EXPECT_EQ(UnescapeAuditValue(EscapeAuditValue(every)), every);
  EXPECT_EQ(DecodeAuditDetails(EncodeAuditDetails(second.details)), second.details);
}

// Two appends through one object take sequences 1 and 2. Each entry links to the one before it,
// and the stored fields read back as written.
TEST_F(AuditTrailTest, AppendedEntriesFormOneChainThatVerifies) {
  AuditTrail trail(path_);
  const AuditAppendResult a = trail.Append(MakeAuditEntry("k7740", "open", {{"path", "/x.record"}}));
  const AuditAppendResult b = trail.Append(MakeAuditEntry("k7740", "save", {{"output_1", "/y.record"}}));
  ASSERT_TRUE(a.written && b.written) << a.problem << b.problem;
  EXPECT_EQ(a.sequence, 1);
  EXPECT_EQ(b.sequence, 2);

  std::vector<AuditEntry> entries;
  std::string error;
  ASSERT_TRUE(trail.Read(entries, error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].previousHash, kAuditGenesisHash);
  EXPECT_EQ(entries[1].previousHash, entries[0].hash);
  EXPECT_EQ(entries[1].hash, b.hash);
  EXPECT_EQ(entries[1].Detail("output_1"), "/y.record");
  // uid and version are filled in by MakeAuditEntry from the running process and the build, not
  // passed by the caller.
  EXPECT_EQ(entries[0].uid, static_cast<int64_t>(::getuid()));
  EXPECT_EQ(entries[0].version, K7740_VERSION);
  EXPECT_EQ(entries[0].time.size(), 24u) << entries[0].time;  // 2026-03-09T06:05:03.250Z

  // Verify reads every entry, recomputes each hash and checks each link. Its text, last sequence
  // and last hash summarise a chain that holds.
  const AuditVerification v = trail.Verify();
  EXPECT_TRUE(v.intact) << v.text;
  EXPECT_EQ(v.text, "2 entries, chain intact");
  EXPECT_EQ(v.lastSequence, 2);
  EXPECT_EQ(v.lastHash, b.hash);

  // The file guards its rows against a plain UPDATE or DELETE.
  sqlite3* db = nullptr;
  // This time the guard triggers are left in place, unlike in Tamper, so both statements below
  // must be refused.
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(db, "UPDATE entries SET user = 'mallory'", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(db, "DELETE FROM entries", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Six entries are made, then one kind of tampering is applied. Verify must name the first entry
// that breaks and the kind of break, with a text starting "Entry N: <kind> (".
TEST_F(AuditTrailTest, VerifyNamesTheFirstBrokenEntryAndHow) {
  // A forged entry 3 with a hash of its own that holds and the right previous hash, as someone
  // who knows the canonical form would write it.
  auto forgedThird = [&]() {
    AuditTrail trail(path_);
    std::vector<AuditEntry> entries;
    std::string error;
    EXPECT_TRUE(trail.Read(entries, error));
    // entries[2] requires at least three entries, which AppendMany(6) ensures before c.sql() runs.
    AuditEntry f = FixedEntry(3, entries[2].time, "k7740", "download", {{"result", "ok"}});
    f.previousHash = entries[1].hash;
    const std::string text = CanonicalAuditEntry(f);
    f.hash = AuditSha256(text.data(), text.size());
    return StrFormat(
        "INSERT INTO entries(id, sequence, time, utc_offset, user, uid, host, program, version, action, details,"
        " previous, hash) VALUES(%s, 3, '%s', '+01:00', 'alice', 1000, 'lab-pc', 'k7740', '1.9.2', 'download',"
        " 'result=ok\n', '%s', '%s');",
        "%s", f.time.c_str(), f.previousHash.c_str(), f.hash.c_str());
  };
  // entry is the sequence Verify must name; how is the kind of break it must report for that case.
  struct Case {
    const char* name;
    std::function<std::string()> sql;
    int64_t entry;
    AuditBreak how;
  };
  const std::vector<Case> cases = {
      {"a changed field", [] { return std::string("UPDATE entries SET details = 'n=99\n' WHERE sequence = 4;"); }, 4,
       AuditBreak::Changed},
      {"a changed user", [] { return std::string("UPDATE entries SET user = 'mallory' WHERE sequence = 2;"); }, 2,
       AuditBreak::Changed},
      {"a deleted entry", [] { return std::string("DELETE FROM entries WHERE sequence = 3;"); }, 3,
       AuditBreak::Missing},
      {"the last entry deleted", [] { return std::string("DELETE FROM entries WHERE sequence = 6;"); }, 6,
       AuditBreak::Missing},
      {"an entry inserted after its namesake",
       [&] { return StrFormat(forgedThird().c_str(), "100"); }, 3, AuditBreak::Inserted},
      {"an entry inserted before its namesake",
       [&] {
         // Rows after 2 move up by one (their row numbers are not hashed) to make room.
         return "UPDATE entries SET id = id + 100 WHERE id > 2; UPDATE entries SET id = id - 99 WHERE id > 100;" +
                StrFormat(forgedThird().c_str(), "3");
       },
       3, AuditBreak::Inserted},
      {"two entries swapped",
       [] {
         // Ids 3 and 4 are swapped through the spare id 100, so reading by id gives sequences 1,
         // 2, 4, 3, 5, 6. The break is reported at 3.
         return std::string(
             "UPDATE entries SET id = 100 WHERE id = 3; UPDATE entries SET id = 3 WHERE id = 4;"
             " UPDATE entries SET id = 4 WHERE id = 100;");
       },
       3, AuditBreak::OutOfOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty folder and six fresh entries, so no earlier case's tampering
    // carries over.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    AppendMany(6);
    // c.sql() is only called here because the forged-entry cases read the trail's current entries,
    // which exist only after AppendMany.
    Tamper(c.sql());
    AuditTrail trail(path_);
    const AuditVerification v = trail.Verify();
    // Tampering leaves a trail that still opens; only the chain is reported broken.
    ASSERT_TRUE(v.readable) << v.error;
    EXPECT_FALSE(v.intact) << v.text;
    EXPECT_EQ(v.brokenSequence, c.entry) << v.text;
    EXPECT_EQ(v.how, c.how) << v.text;
    // rfind(prefix, 0) == 0 checks that the text begins with the prefix, for example "Entry 3: "
    // followed by the break's name and " (".
    EXPECT_EQ(v.text.rfind(StrFormat("Entry %lld: %s (", static_cast<long long>(c.entry), AuditBreakName(c.how)), 0),
              0u)
        << v.text;
    // The chain goes on after a break, and the break stays visible.
    ASSERT_TRUE(trail.Append(MakeAuditEntry("k7740", "open", {})).written);
    // A fresh entry after the break must not make Verify report the chain as intact again.
    EXPECT_FALSE(trail.Verify().intact);
  }
}

TEST_F(AuditTrailTest, TwoProcessesAppendingAtOnceMakeOneChain) {
  AppendMany(1);  // the file exists; the two also race on making it in the next test's case
  auto spawn = [&](const std::string& tag) {
    // The child appends 500 entries and leaves through _exit. That skips atexit handlers and
    // static destructors, so no test-framework teardown runs in the child. An exit status of 1
    // tells the parent that an append failed.
    const pid_t pid = ::fork();
    if (pid == 0) {
      AuditTrail trail(path_);
      for (int i = 0; i < 500; ++i) {
        if (!trail.Append(MakeAuditEntry("k7740-cli", "export", {{"writer", tag}})).written) ::_exit(1);
      }
      ::_exit(0);
    }
    return pid;
  };
  const pid_t a = spawn("a");
  const pid_t b = spawn("b");
  for (pid_t pid : {a, b}) {
    int status = 0;
    // Both children are forked before either is waited for, so their appends overlap. Each must
    // exit normally with status 0.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  AuditTrail trail(path_);
  const AuditVerification v = trail.Verify();
  EXPECT_TRUE(v.intact) << v.text;
  // 1 + 500 + 500 = 1001 entries, all in one chain that still verifies.
  EXPECT_EQ(v.entries, 1001);
  std::vector<AuditEntry> entries;
  std::string error;
  ASSERT_TRUE(trail.Read(entries, error));
  int fromA = 0, fromB = 0;
  // Any entry whose writer is not "a" counts for b, so fromB holds b's 500 entries plus the first
  // one.
  for (const AuditEntry& e : entries) (e.Detail("writer") == "a" ? fromA : fromB)++;
  EXPECT_EQ(fromA, 500);
  EXPECT_EQ(fromB, 501);  // and the first entry, which has no writer
  // No entry was left parked in the pending file; every append reached the database.
  EXPECT_FALSE(fs::exists(trail.pendingPath()));
}

// Neither child finds a file at the trail's name, so both race to create it. They must end with a
// single trail holding 20 + 20 = 40 linked entries.
TEST_F(AuditTrailTest, TwoProcessesMakingANewTrailAtOnceMakeOne) {
  auto spawn = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      AuditTrail trail(path_);
      for (int i = 0; i < 20; ++i) {
        if (!trail.Append(MakeAuditEntry("k7740-cli", "graph", {})).written) ::_exit(1);
      }
      ::_exit(0);
    }
    return pid;
  };
  const pid_t a = spawn(), b = spawn();
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const AuditVerification v = AuditTrail(path_).Verify();
  EXPECT_TRUE(v.intact) << v.text;
  EXPECT_EQ(v.entries, 40);
}

// A fault source that fails only the one step it was built with; every other step goes through.
class StepFault : public AuditFaults {
 public:
  explicit StepFault(AuditStep step) : step_(step) {}
  bool Fail(AuditStep step) override { return step == step_; }

 private:
  AuditStep step_;
};

// For each step of a write in turn, a fault leaves the entry pending with nothing half written.
// The next write, even through another AuditTrail object, first appends the pending entries in
// order.
TEST_F(AuditTrailTest, AFaultAtEachStepKeepsTheEntryPendingUntilTheNextWrite) {
  for (AuditStep step : {AuditStep::Open, AuditStep::Begin, AuditStep::Insert, AuditStep::Commit}) {
    // The step's number appears in any failure message, so a failure can be traced to its step.
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // Sequences 1 and 2 are written before the fault, so the pending entries must become 3 and 4.
    AppendMany(2);
    AuditTrail trail(path_);
    {
      StepFault fault(step);
      ScopedAuditFaults scoped(fault);
      const AuditAppendResult r =
          trail.Append(MakeAuditEntry("k7740-cli", "download", {{"archive_path", "/kept/2026.record"}}));
      EXPECT_FALSE(r.written);
      EXPECT_TRUE(r.keptPending) << r.problem;
      // The fault's own wording reaches the problem text, so the failing step can be told apart
      // from a real I/O error.
      EXPECT_NE(r.problem.find("injected fault"), std::string::npos) << r.problem;
      // A second action while the fault lasts queues behind the first.
      EXPECT_TRUE(trail.Append(MakeAuditEntry("k7740-cli", "export", {{"n", "pending 2"}})).keptPending);
    }
    // Pending entries are kept in the order they were made; index 0 is the download.
    ASSERT_EQ(trail.PendingEntries().size(), 2u);
    EXPECT_EQ(trail.PendingEntries()[0].Detail("archive_path"), "/kept/2026.record");
    EXPECT_EQ(AuditTrail(path_).Verify().entries, 2);  // nothing half written

    // A separate AuditTrail on the same path finds the pending entries, so they are held at
    // pendingPath(), not only in the object that failed.
    const AuditAppendResult next = AuditTrail(path_).Append(MakeAuditEntry("k7740", "open", {}));
    ASSERT_TRUE(next.written) << next.problem;
    // The two pending entries take sequences 3 and 4, and the new "open" entry takes 5.
    EXPECT_EQ(next.pendingAppended, 2);
    EXPECT_EQ(next.sequence, 5);
    std::vector<AuditEntry> entries;
    std::string error;
    ASSERT_TRUE(AuditTrail(path_).Read(entries, error));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2].action, "download");
    EXPECT_EQ(entries[2].Detail("archive_path"), "/kept/2026.record");
    EXPECT_EQ(entries[3].Detail("n"), "pending 2");
    EXPECT_EQ(entries[4].action, "open");
    EXPECT_TRUE(AuditTrail(path_).Verify().intact);
    // Once the pending entries are written, the pending file is removed and a new trail object
    // sees none.
    EXPECT_FALSE(fs::exists(trail.pendingPath()));
    EXPECT_TRUE(AuditTrail(path_).PendingEntries().empty());
  }
}

TEST_F(AuditTrailTest, OnlyTheTrailsOwnRegularFileIsUsed) {
  // target lies outside the trail's name. Links point at it, and its size is compared before and
  // after to show nothing was written through a link.
  const std::string target = dir_ + "/elsewhere.sqlite";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* said;
  };
  // Each case plants something at the trail's name; said is text the refusal must contain.
  const std::vector<Case> cases = {
      {"a link to a file", [&] { std::ofstream(target) << "x"; fs::create_symlink(target, path_); }, "symbolic link"},
      {"a dangling link", [&] { fs::create_symlink(target, path_); }, "symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, "FIFO"},
      {"a folder", [&] { fs::create_directory(path_); }, "folder"},
      {"a link at the log's name", [&] { fs::create_symlink(target, path_ + "-wal"); }, "symbolic link"},
      {"a text file", [&] { std::ofstream(path_) << "not a database, but a text of some length\n"; }, "not an audit trail"},
      {"another SQLite file",
       [&] {
         // A valid SQLite database with its own table but none of the trail's must still be
         // refused. The return codes are not checked here.
         sqlite3* db = nullptr;
         sqlite3_open(path_.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "not an audit trail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    c.plant();
    std::error_code ec;
    // The error_code overload does not throw when target is absent. Before and after give the same
    // error value unless the append created the file.
    const auto sizeBefore = fs::file_size(target, ec);
    AuditTrail trail(path_);
    const AuditAppendResult r = trail.Append(MakeAuditEntry("k7740", "open", {}));
    EXPECT_FALSE(r.written);
    EXPECT_NE(r.problem.find(c.said), std::string::npos) << r.problem;
    // The refused write still parks the entry in the pending file beside the trail.
    EXPECT_TRUE(r.keptPending);  // the entry is not lost
    EXPECT_EQ(fs::file_size(target, ec), sizeBefore);
    // Reading and verifying refuse the planted object too, not only appending.
    EXPECT_FALSE(trail.Verify().readable);
    std::vector<AuditEntry> entries;
    std::string error;
    EXPECT_FALSE(trail.Read(entries, error));
  }
  // The pending file's own name is refused too.
  fs::remove_all(dir_);
  fs::create_directory(dir_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  fs::create_symlink(target, path_ + ".pending");
  const AuditAppendResult r = AuditTrail(path_).Append(MakeAuditEntry("k7740", "open", {}));
  EXPECT_FALSE(r.keptPending);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(AuditTrailTest, ANewTrailIsPrivateOrSharedAsItsFolder) {
  // A trail created in an ordinary mkdtemp folder gets mode 0600. The mask 07777 keeps the
  // permission and special bits and drops the file type.
  AppendMany(1);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::string shared = dir_ + "/shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 02775);
  AppendMany(1, shared + "/audit.sqlite");
  ASSERT_EQ(::stat((shared + "/audit.sqlite").c_str(), &st), 0);
  // Inside a group-shared folder, 02775, the new trail gets 0664 so the group can write it.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_F(AuditTrailTest, WhereTheTrailLives) {
  // The machine folder does not exist yet; it is created only after the first expectation.
  const std::string machine = dir_ + "/machine";
  ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  ::unsetenv("K7740_SETTINGS_DIR");
  // With no settings directory set and no machine folder, the path falls back to
  // XDG_DATA_HOME/k7740/audit.sqlite.
  EXPECT_EQ(AuditTrailPath(machine), dir_ + "/data/k7740/audit.sqlite");
  fs::create_directory(machine);
  // Once the machine folder exists, it wins over XDG_DATA_HOME.
  EXPECT_EQ(AuditTrailPath(machine), machine + "/audit.sqlite");
  ::setenv("K7740_SETTINGS_DIR", (dir_ + "/set/").c_str(), 1);
  // K7740_SETTINGS_DIR wins over both, and its trailing slash is not doubled in the result.
  EXPECT_EQ(AuditTrailPath(machine), dir_ + "/set/audit.sqlite");
  ::unsetenv("K7740_SETTINGS_DIR");
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(AuditTrailTest, TheSignActionRecordsItsFourFields) {
  AuditTrail trail(path_);
  // Both values are 64-digit hashes, so the record filter below must match record_sha256 exactly.
  const std::string record = AuditSha256("record", 6), statement = AuditSha256("statement", 9);
  ASSERT_TRUE(trail
                  .Append(MakeAuditEntry("k7740-cli", "sign",
                                         AuditSignDetails(record, "Reviewed", "0123456789ABCDEF0123456789ABCDEF01234567",
                                                          statement)))
                  .written);
  std::vector<AuditEntry> entries;
  std::string error;
  AuditFilter filter;
  filter.recordSha256 = record;
  // The filter selects by the record_sha256 detail, and this trail's only entry carries it.
  ASSERT_TRUE(trail.Read(entries, error, filter));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "sign");
  // AuditSignDetails puts result=ok first, then the record hash, the meaning, the key fingerprint
  // and the statement hash, in that order.
  EXPECT_EQ(entries[0].details, (AuditDetails{{"result", "ok"},
                                              {"record_sha256", record},
                                              {"meaning", "Reviewed"},
                                              {"key_fingerprint", "0123456789ABCDEF0123456789ABCDEF01234567"},
                                              {"statement_sha256", statement}}));
}

TEST_F(AuditTrailTest, TheFilterTakesActionUserTimeAndRecording) {
  AuditTrail trail(path_);
  // t0 is in milliseconds, and the three entries stand at t0, t0 + 60 s and t0 + 120 s.
  const int64_t t0 = 1'800'000'000'000;  // ms
  ASSERT_TRUE(trail.Append(MakeAuditEntry("k7740", "open", {{"sha256", "aa"}}, t0)).written);
  ASSERT_TRUE(trail.Append(MakeAuditEntry("k7740", "export", {{"record_sha256", "bb"}}, t0 + 60'000)).written);
  ASSERT_TRUE(trail.Append(MakeAuditEntry("k7740", "graph", {{"record_sha256", "aa"}}, t0 + 120'000)).written);
  auto count = [&](const AuditFilter& f) {
    std::vector<AuditEntry> entries;
    std::string error;
    EXPECT_TRUE(trail.Read(entries, error, f));
    return entries.size();
  };
  AuditFilter f;
  EXPECT_EQ(count(f), 3u);
  f.recordSha256 = "aa";
  // "aa" matches the open entry's sha256 detail and the graph entry's record_sha256, giving 2. A
  // recording is found under either key.
  EXPECT_EQ(count(f), 2u);
  f.action = "graph";
  // Filters combine: action graph together with recording "aa" leaves only the graph entry.
  EXPECT_EQ(count(f), 1u);
  f = {};
  // from is in seconds: t0 / 1000 + 60 = 1'800'000'060, the export's own second. It counts as
  // within the range, so export and graph give 2.
  f.from = t0 / 1000 + 60;
  EXPECT_EQ(count(f), 2u);
  f.to = t0 / 1000 + 60;
  // With to set to that same second, only the export remains, so both bounds are inclusive.
  EXPECT_EQ(count(f), 1u);
  f = {};
  f.user = "nobody-here";
  // A user filter that matches nothing still lets Read succeed, with no entries.
  EXPECT_EQ(count(f), 0u);
}

}  // namespace
}  // namespace k7740
