// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Each action of k7740-cli writes its audit entry with the right details (the simulated logger
// for download, setup and set-time); audit lists, filters and verifies; a trail that cannot be
// written costs no output and is caught up later.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "audit/audit_entry.h"
#include "tests/support/sim_process.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

const std::string kCli = std::string(K7740_BINARY_DIR) + "/k7740-cli";

// Hashes a file through AuditSha256OfFile and drops its error text; the tests compare the result
// with the sha256 details the CLI writes.
std::string Sha256Of(const fs::path& path) {
  std::string error;
  return AuditSha256OfFile(path.string(), error);
}

class AuditCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built before this test (CMake): a missing program is a failure, not a reason to skip.
    ASSERT_TRUE(fs::exists(kCli) && fs::exists(test::kSimProgram)) << "k7740-cli or k7740-sim is missing";
    // With TZ set to UTC, local time is UTC for this process and for the CLI runs, so every
    // entry's utc_offset is expected to be +00:00 and the --from and --to times below read as UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    // The process id and the test name make the directory unique to each test. remove_all first
    // clears anything a crashed earlier run left under the same name.
    dir_ = fs::temp_directory_path() / ("k7740-audit-cli-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "settings");
    // The simulator opens link_, and K7740_SERIAL_PORTS lists only this path for the CLI; the
    // entries call that one listed port "1".
    link_ = dir_ / "tty";
    setenv("K7740_SERIAL_PORTS", link_.c_str(), 1);
    setenv("K7740_SETTINGS_DIR", (dir_ / "settings").c_str(), 1);
    // The XDG directories keep the download archive (data/k7740/downloads) and the cache inside
    // the test directory, where the download entry's archive_path is looked up.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    // The trail lives in the settings directory; the tests open it with sqlite directly or put a
    // FIFO in its place.
    trail_ = dir_ / "settings" / "audit.sqlite";
  }
  void TearDown() override {
    // dir_ is still empty only when SetUp stopped before setting it, such as when a program is
    // missing; then nothing is removed.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs k7740-cli through test::RunCli and returns its exit code. Each call overwrites out_ and
  // err_, so output needed later must be copied first.
  int Run(const std::vector<std::string>& args) {
    return test::RunCli("", args, out_, err_, dir_);
  }

  // Every entry, as audit --json gives them.
  std::vector<nlohmann::json> Entries(const std::vector<std::string>& extra = {}) {
    // audit --json prints one JSON object per line, and each line is parsed alone. No output gives
    // an empty list. extra carries filters such as --file or --from. EXPECT is used because a
    // function that returns a value cannot use ASSERT.
    std::vector<std::string> args{"audit", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(Run(args), 0) << err_;
    std::vector<nlohmann::json> entries;
    std::istringstream lines(out_);
    for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::json::parse(line));
    return entries;
  }

  fs::path dir_, link_, trail_;
  std::string out_, err_;
};

TEST_F(AuditCliTest, EachActionWritesItsEntryWithItsDetails) {
  const std::string base = (dir_ / "run").string();
  {
    // The simulator starts with a high alarm of 35 and setup sends 30 later. A download reporting
    // "30 C" therefore shows the logger kept the setup.
    test::SimProcess sim(link_, {"--readings", "300", "--start", "2026-11-01 00:00:00", "--temp-high", "35"});
    ASSERT_EQ(sim.problem(), "");
    ASSERT_EQ(Run({"set-time"}), 0) << err_;
    int y, mo, d, h, mi, s;
    // The CLI prints the time it sent. Its six fields, zero-padded and given +00:00, rebuild the
    // time_sent detail: "Clock set to 2026-11-01 9:05:03" gives "2026-11-01 09:05:03 +00:00", 26
    // characters in the 40-byte buffer.
    ASSERT_EQ(std::sscanf(out_.c_str(), "Clock set to %d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << out_;
    char sent[40];
    std::snprintf(sent, sizeof sent, "%04d-%02d-%02d %02d:%02d:%02d +00:00", y, mo, d, h, mi, s);
    ASSERT_EQ(Run({"setup", "--interval", "5", "--unit", "minute", "--temp-high", "30", "--led", "off"}), 0) << err_;
    ASSERT_EQ(Run({"download", "-o", base}), 0) << err_;

    // The three runs leave three entries in the order they ran: set-time, setup, download.
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) {
      EXPECT_EQ(e["program"], "k7740-cli");
      EXPECT_EQ(e["uid"], static_cast<int64_t>(::getuid()));
      EXPECT_EQ(e["utc_offset"], "+00:00");
      EXPECT_EQ(e["details"]["result"], "ok") << e.dump();
      EXPECT_EQ(e["details"]["port"], "1");
      EXPECT_EQ(e["details"]["device"], link_.string());
    }
    EXPECT_EQ(entries[0]["action"], "set-time");
    EXPECT_EQ(entries[0]["details"]["time_sent"], sent);
    EXPECT_EQ(entries[1]["action"], "setup");
    const auto& setup = entries[1]["details"];
    EXPECT_EQ(setup["sent_interval"], "5");
    EXPECT_EQ(setup["sent_interval_unit"], "minute");
    EXPECT_EQ(setup["sent_temp_alarm_high"], "30");
    // setup was not given a low alarm or a start mode, and the entry shows what was sent for them:
    // "0" and "manual".
    EXPECT_EQ(setup["sent_temp_alarm_low"], "0");
    EXPECT_EQ(setup["sent_led"], "off");
    EXPECT_EQ(setup["sent_start"], "manual");
    EXPECT_TRUE(setup.contains("before")) << "the CLI has no download header of the logger before";

    EXPECT_EQ(entries[2]["action"], "download");
    const auto& dl = entries[2]["details"];
    EXPECT_EQ(dl["readings"], "300");
    // Five minutes is 300 seconds.
    EXPECT_EQ(dl["interval_s"], "300");  // the setup above, as the logger kept it
    EXPECT_EQ(dl["temp_alarm_high"], "30 C");
    EXPECT_EQ(dl["unit"], "C");
    // At this point the archive directory holds only the one downloaded file, so its first entry
    // is the copy the download entry must name and hash.
    const fs::path archived = fs::directory_iterator(dir_ / "data" / "k7740" / "downloads")->path();
    EXPECT_EQ(dl["archive_path"], archived.string());
    EXPECT_EQ(dl["archive_sha256"], Sha256Of(archived));
    // -o base makes two outputs: base.record as output_1 and base.xls as output_2.
    EXPECT_EQ(dl["output_1"], base + ".record");
    EXPECT_EQ(dl["output_1_sha256"], Sha256Of(base + ".record"));
    EXPECT_EQ(dl["output_2_sha256"], Sha256Of(base + ".xls"));
    EXPECT_FALSE(dl.contains("warning"));
    // Each entry's previous_sha256 is the sha256 of the entry before it; that link is what audit
    // --verify walks later.
    EXPECT_EQ(entries[1]["previous_sha256"], entries[0]["sha256"]);
  }
  {
    // A simulator with no readings makes download exit 1. The failure is still written, as a
    // fourth entry carrying the logger's message.
    test::SimProcess sim(link_, {"--empty"});
    ASSERT_EQ(sim.problem(), "");
    EXPECT_EQ(Run({"download", "-o", (dir_ / "x").string()}), 1);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3]["action"], "download");
    EXPECT_EQ(entries[3]["details"]["result"], "failed");
    EXPECT_EQ(entries[3]["details"]["error"], "There is no data in DATALOGGER!");
  }

  // The file commands: the record file's SHA-256 and each output's.
  const std::string record = base + ".record", recordSha = Sha256Of(record);
  // other is a byte copy of the record file. It serves as the compared file for graph --with, and
  // the entry must still name record as its source.
  const std::string other = (dir_ / "other.record").string();
  fs::copy_file(record, other);
  struct Output {
    std::vector<std::string> args;
    const char* action;
    std::string path;
  };
  // Each row gives the arguments, the action the entry must carry and the output path. print is
  // logged as print-to-file and pdf-report as review-report.
  const std::vector<Output> outputs = {
      {{"export", record, "-o", (dir_ / "r.csv").string()}, "export", (dir_ / "r.csv").string()},
      {{"graph", record, "-o", (dir_ / "r.png").string()}, "graph", (dir_ / "r.png").string()},
      // The compared file comes first and -o last: the entry names the record file drawn.
      {{"graph", "--with", other, "--align", "start", record, "-o", (dir_ / "c.png").string()},
       "graph",
       (dir_ / "c.png").string()},
      {{"print", record, "-o", (dir_ / "r.pdf").string()}, "print-to-file", (dir_ / "r.pdf").string()},
      {{"pdf-report", record, "-o", (dir_ / "review.pdf").string()},
       "review-report",
       (dir_ / "review.pdf").string()},
  };
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.action);
    ASSERT_EQ(Run(o.args), 0) << err_;
    // Each command has just appended one entry, so only the last one is checked.
    const auto last = Entries().back();
    EXPECT_EQ(last["action"], o.action);
    EXPECT_EQ(last["details"]["record_sha256"], recordSha);
    EXPECT_EQ(last["details"]["source"], record);
    EXPECT_EQ(last["details"]["output_1"], o.path);
    EXPECT_EQ(last["details"]["output_1_sha256"], Sha256Of(o.path));
  }
  // The review report pins the trail as it stood: its last entry before the report.
  {
    const auto all = Entries();
    // The review report is now the last entry, so all.size() - 2 is the entry before it: the one
    // the report must print.
    const auto& pinned = all[all.size() - 2];
    // pdftotext -layout keeps each label and its value on one text line. A nonzero status, for
    // example pdftotext not being installed, fails the test.
    ASSERT_EQ(std::system(("pdftotext -layout '" + (dir_ / "review.pdf").string() + "' '" +
                           (dir_ / "review.txt").string() + "'")
                              .c_str()),
              0);
    std::ifstream text(dir_ / "review.txt");
    std::stringstream pages;
    pages << text.rdbuf();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Audit trail entry", std::to_string(pinned["sequence"].get<int>())},
        {"Audit trail SHA-256", pinned["sha256"].get<std::string>()}};
    for (const auto& [label, value] : rows) {
      // The value must be the first non-space text after the label and must end the line. "Audit
      // trail entry     9\n" passes. "Audit trail entry 9 of 10\n" fails, because "9\n" is not
      // found there.
      const size_t at = pages.str().find(label + " ");
      ASSERT_NE(at, std::string::npos) << pages.str();
      const size_t line = pages.str().find('\n', at);
      EXPECT_EQ(pages.str().find_first_not_of(' ', at + label.size()), pages.str().find(value + "\n", at)) << label;
      EXPECT_EQ(pages.str().find(value + "\n", at) + value.size(), line) << label;
    }
  }
  // To standard output: the bytes that went there.
  ASSERT_EQ(Run({"export", record, "--format", "json"}), 0);
  const std::string exported = out_;
  auto last = Entries().back();
  EXPECT_EQ(last["details"]["output_1"], "-");
  EXPECT_EQ(last["details"]["output_1_sha256"], AuditSha256(exported.data(), exported.size()));
  // A failure, as the command said it; --help is no action.
  EXPECT_EQ(Run({"export", (dir_ / "none.record").string()}), 2);
  last = Entries().back();
  EXPECT_EQ(last["details"]["result"], "failed");
  EXPECT_NE(last["details"]["error"].get<std::string>().find("none.record"), std::string::npos);
  // The count is taken before --help and is unchanged after it; it also gives the total that
  // --verify must report below.
  const size_t count = Entries().size();
  EXPECT_EQ(Run({"export", "--help"}), 0);
  EXPECT_EQ(Entries().size(), count);

  // --file finds the recording by its bytes wherever it is now: its download and what was
  // made from it, not the other download.
  fs::rename(record, dir_ / "moved.record");
  const auto history = Entries({"--file", (dir_ / "moved.record").string()});
  ASSERT_EQ(history.size(), 7u);  // download, export, two graphs, print, pdf-report, export to stdout
  EXPECT_EQ(history[0]["action"], "download");

  // audit and --verify add no entries of their own, so the total is still count.
  ASSERT_EQ(Run({"audit", "--verify"}), 0) << err_;
  EXPECT_EQ(out_, std::to_string(count) + " entries, chain intact\n");
  ASSERT_EQ(Run({"audit"}), 0);
  // In the plain listing, "3  " is the third entry's sequence column, and details are printed
  // indented four spaces as "key: value".
  EXPECT_NE(out_.find("3  "), std::string::npos);
  EXPECT_NE(out_.find("    time_sent: "), std::string::npos) << out_;

  // Times: --from and --to in local time take the entries of that span.
  EXPECT_EQ(Entries({"--from", "2000-01-01 00:00", "--to", "2000-12-31 23:59"}).size(), 0u);
  EXPECT_EQ(Entries({"--from", "2000-01-01 00:00"}).size(), count);
  // A time that cannot be parsed and --verify combined with --json are both usage errors, exit
  // code 2.
  EXPECT_EQ(Run({"audit", "--from", "yesterday"}), 2);
  EXPECT_EQ(Run({"audit", "--verify", "--json"}), 2);
}

TEST_F(AuditCliTest, VerifyExitsOneAndNamesTheChangedEntry) {
  const fs::path record = fs::path(K7740_TEST_DATA) / "one_reading.record";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run({"export", record.string(), "-o", (dir_ / "a.csv").string()}), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(trail_.c_str(), &db), SQLITE_OK);
  // Dropping entries_no_update and then rewriting entry 2's time stands for an edit made outside
  // the program. Entry 2's stored SHA-256 no longer matches its fields, which --verify must report
  // on standard error with exit 1.
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP TRIGGER entries_no_update;"
                         " UPDATE entries SET time = '2020-01-01T00:00:00.000Z' WHERE sequence = 2;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(Run({"audit", "--verify"}), 1);
  EXPECT_EQ(err_, "Entry 2: changed (its fields no longer give its SHA-256).\n");
}

TEST_F(AuditCliTest, ATrailThatCannotBeWrittenCostsNoOutputAndIsCaughtUpLater) {
  const fs::path record = fs::path(K7740_TEST_DATA) / "one_reading.record";
  // A FIFO takes the trail's place. The CLI refuses it, the export still writes a.csv, and the
  // entry goes to audit.sqlite.pending instead.
  ASSERT_EQ(::mkfifo(trail_.c_str(), 0600), 0);
  ASSERT_EQ(Run({"export", record.string(), "-o", (dir_ / "a.csv").string()}), 0) << err_;
  EXPECT_TRUE(fs::exists(dir_ / "a.csv"));
  EXPECT_NE(err_.find("The audit trail could not be written: The audit trail " + trail_.string() +
                      " is a FIFO, not the trail's own file: refused."),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("The entry is kept in " + trail_.string() + ".pending"), std::string::npos) << err_;
  // While an entry waits in the pending file, --verify exits 2 and says how many are waiting.
  EXPECT_EQ(Run({"audit", "--verify"}), 2);
  EXPECT_NE(err_.find("1 entry waits in " + trail_.string() + ".pending"), std::string::npos) << err_;

  // With the FIFO gone, the next command writes the pending export first, then its own entry. It
  // prints no audit message and deletes the pending file.
  fs::remove(trail_);
  ASSERT_EQ(Run({"graph", record.string(), "-o", (dir_ / "a.png").string()}), 0) << err_;
  EXPECT_EQ(err_.find("audit trail"), std::string::npos) << err_;
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["action"], "export");
  // The caught-up entry keeps the hash of the CSV written while the trail could not be written.
  EXPECT_EQ(entries[0]["details"]["output_1_sha256"], Sha256Of(dir_ / "a.csv"));
  EXPECT_EQ(entries[1]["action"], "graph");
  EXPECT_FALSE(fs::exists(trail_.string() + ".pending"));
}

}  // namespace
}  // namespace k7740
