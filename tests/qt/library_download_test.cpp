// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Two computers (two HOMEs) download from simulated loggers with k7740-cli and upload to one
// PostgreSQL server that the test starts; one downloads while the server is down, and its
// recording waits in the queue until library sync. Then the whole tour: a reviewer and a
// technician download and sign on their own computers, each sees the other's recordings, the
// reviewer's signature travels, and the library's audit trails check out until the database's
// owner changes a row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <QTreeView>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/qt/recordings_pane.h"
#include "library/qt/library_uploads.h"
#include "report/review_report.h"
#include "tests/support/gnupg_home.h"
#include "tests/support/postgres_server.h"
#include "tests/support/sim_process.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

namespace fs = std::filesystem;

const std::string kCli = std::string(K7740_BINARY_DIR) + "/k7740-cli";

class LibraryDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built before this test (CMake): a missing program is a failure, not a reason to skip.
    ASSERT_TRUE(fs::exists(test::kSimProgram) && fs::exists(kCli)) << "k7740-sim or k7740-cli is missing";
    K7740_REQUIRE_POSTGRES(server_);
    std::string problem;
    db_ = server_.NewDatabase(problem);
    ASSERT_EQ(problem, "");
    char pattern[] = "/tmp/k7740-libdl-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    setenv("TZ", "UTC", 1);
    ASSERT_EQ(Cli("a", {"library", "init", "--roles"}), 0) << err_;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs k7740-cli as the computer named home (its own HOME, settings and archive).
  int Cli(const std::string& home, const std::vector<std::string>& args) {
    const fs::path h = dir_ / home;
    fs::create_directories(h / "settings");
    const std::string env = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME='" + h.string() +
                      "' K7740_SETTINGS_DIR='" + (h / "settings").string() + "' K7740_SERIAL_PORTS='" +
                      (h / "tty").string() + "' K7740_LIBRARY='" + Conninfo(home) + "' GNUPGHOME='" +
                      (h / "gnupg").string() + "' ";
    return test::RunCli(env, args, out_, err_, dir_);
  }

  int Download(const std::string& home, const std::string& seed, const std::vector<std::string>& more = {}) {
    fs::create_directories(dir_ / home);
    fs::remove(dir_ / home / "tty");
    test::SimProcess sim(dir_ / home / "tty",
                         {"--readings", "300", "--seed", seed, "--start", "2026-11-0" + seed + " 00:00:00"});
    EXPECT_EQ(sim.problem(), "");
    std::vector<std::string> args = {"download", "-o", (dir_ / home / "out").string()};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(home, args);
  }

  // The library as the computer's user (the owner until a test gives it one).
  std::string Conninfo(const std::string& home) const {
    const auto user = users_.find(home);
    return user == users_.end() ? server_.Conninfo(db_) : server_.Conninfo(db_, user->second);
  }

  test::PostgresServer server_;
  std::string db_, out_, err_;
  std::map<std::string, std::string> users_;
  fs::path dir_;
};

TEST_F(LibraryDownloadTest, TwoComputersDownloadAndSeeEachOthersRecordingsOneWhileTheServerIsDown) {
  ASSERT_EQ(Download("a", "1"), 0) << err_;
  EXPECT_NE(out_.find("Library: 1 uploaded"), std::string::npos) << out_ << err_;

  ASSERT_TRUE(server_.Stop());
  ASSERT_EQ(Download("b", "2"), 0) << "the download itself succeeds: " << err_;
  EXPECT_NE(err_.find("Warning: the library server at"), std::string::npos) << err_;
  EXPECT_NE(err_.find("1 recording waits for the library"), std::string::npos) << err_;
  ASSERT_TRUE(server_.Start()) << server_.error();
  // The download's audit entry waits with it; the sync sends both.
  EXPECT_EQ(Cli("b", {"library", "status"}), 0) << err_;
  EXPECT_NE(out_.find("\n1 recording waits for the library.\n1 audit entry waits for the library.\n"),
            std::string::npos)
      << out_ << err_;
  ASSERT_EQ(Cli("b", {"library", "sync"}), 0) << err_;
  EXPECT_NE(out_.find("1 uploaded"), std::string::npos) << out_;
  EXPECT_EQ(Cli("b", {"library", "status"}), 0) << err_;
  EXPECT_NE(out_.find("\nNothing waits for the library.\n"), std::string::npos) << out_ << err_;

  // Skipped on request: the archive keeps it, the library does not get it.
  ASSERT_EQ(Download("b", "3", {"--no-library"}), 0) << err_;
  EXPECT_EQ(out_.find("Library:"), std::string::npos) << out_;

  for (const char* home : {"a", "b"}) {
    ASSERT_EQ(Cli(home, {"archive", "--library", "--json"}), 0) << err_;
    const nlohmann::json list = nlohmann::json::parse(out_);
    ASSERT_EQ(list.size(), 2u) << home;
    EXPECT_EQ(list[0]["readings"], 300);
    EXPECT_EQ(list[0]["start"], "2026-11-02T00:00:00+00:00") << "b's, the newer";
    EXPECT_EQ(list[1]["start"], "2026-11-01T00:00:00+00:00");
  }
  // b's sync of its whole archive now adds the one it skipped.
  ASSERT_EQ(Cli("b", {"library", "sync"}), 0) << err_;
  EXPECT_NE(out_.find("1 uploaded, 1 there already"), std::string::npos) << out_;
}

// What follows "Kept in the archive as " in a download's output.
std::string ArchivedPath(const std::string& out) {
  const std::string mark = "Kept in the archive as ";
  const size_t at = out.find(mark);
  if (at == std::string::npos) return {};
  return out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
}

// The entry of a listing that holds the recording at path (by the SHA-256 of its bytes: two
// computers may name their downloads alike).
const nlohmann::json* Holding(const nlohmann::json& list, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string sha = Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (const nlohmann::json& e : list)
    if (e["sha256"] == sha) return &e;
  return nullptr;
}

TEST_F(LibraryDownloadTest, AReviewerAndATechnicianDownloadSignAndShareOneLibraryWithItsAuditTrails) {
  ASSERT_EQ(server_.Sql("CREATE ROLE rita LOGIN IN ROLE k7740_reviewer; CREATE ROLE tom LOGIN IN ROLE k7740_technician",
                        db_),
            "");
  users_ = {{"a", "rita"}, {"b", "tom"}};
  fs::create_directories(dir_ / "b");
  test::GnupgHome ritaKeys((dir_ / "a").string()), tomKeys((dir_ / "b").string());
  ASSERT_NE(ritaKeys.MakeKey("Rita Reviewer <rita@example.org>"), "");
  ASSERT_NE(tomKeys.MakeKey("Tom Technician <tom@example.org>"), "");

  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string chainA = std::string(host) + ":" + (dir_ / "a" / "settings" / "audit.sqlite").string();
  const std::string chainB = std::string(host) + ":" + (dir_ / "b" / "settings" / "audit.sqlite").string();
  const auto actionsHeld = [&](const std::string& chain) {
    return server_.Value(
        "SELECT string_agg(action, ',' ORDER BY sequence) FROM k7740.audit_entries WHERE computer = '" + chain + "'",
        db_);
  };

  ASSERT_EQ(Download("a", "1"), 0) << err_;
  EXPECT_NE(out_.find("Library: 1 uploaded"), std::string::npos) << out_ << err_;
  // The download's own entry, written as the command ends, went with its upload.
  EXPECT_EQ(actionsHeld(chainA), "download");
  const std::string ritas = ArchivedPath(out_);
  ASSERT_EQ(Download("b", "2"), 0) << err_;
  const std::string toms = ArchivedPath(out_);
  ASSERT_NE(ritas, "");
  ASSERT_NE(toms, "");

  // Each signs their own download: the reviewer's statement goes at once, the technician's
  // stays on the computer with the message saying why.
  ASSERT_EQ(Cli("a", {"sign", ritas, "--meaning", "reviewed"}), 0) << err_;
  EXPECT_NE(out_.find("Library: 0 uploaded, 1 there already, 1 signatures added."), std::string::npos) << out_ << err_;
  ASSERT_EQ(Cli("b", {"sign", toms, "--meaning", "approved"}), 0) << err_;
  EXPECT_NE(err_.find("1 signature was not uploaded: this user may not add signatures"), std::string::npos) << err_;

  for (const char* home : {"a", "b"}) {
    ASSERT_EQ(Cli(home, {"archive", "--library", "--json"}), 0) << err_;
    const nlohmann::json list = nlohmann::json::parse(out_);
    ASSERT_EQ(list.size(), 2u) << home << out_;
    const nlohmann::json* r = Holding(list, ritas);
    const nlohmann::json* t = Holding(list, toms);
    ASSERT_TRUE(r && t) << out_;
    EXPECT_EQ((*r)["signatures"], nlohmann::json::array({"Reviewed"})) << home;
    EXPECT_EQ((*t)["signatures"], nlohmann::json::array()) << home;
  }

  // Each computer's trail is in the library as it is here (its download and its signing with
  // them): the server's check says of each chain what the local check says.
  std::map<std::string, std::string> local;
  for (const char* home : {"a", "b"}) {
    ASSERT_EQ(Cli(home, {"audit", "--verify"}), 0) << err_;
    local[home] = out_;
  }
  EXPECT_EQ(local["a"], "2 entries, chain intact\n");
  ASSERT_EQ(Cli("b", {"audit", "--verify", "--library"}), 0) << err_;
  EXPECT_NE(out_.find(chainA + ": " + local["a"]), std::string::npos) << out_;
  EXPECT_NE(out_.find(chainB + ": " + local["b"]), std::string::npos) << out_;
  EXPECT_EQ(actionsHeld(chainA), "download,sign");

  // The database's owner may change a row; the check finds it and names the computer and the entry.
  ASSERT_EQ(server_.Sql("UPDATE k7740.audit_entries SET os_user = 'mallory' WHERE computer = '" + chainB +
                            "' AND action = 'sign'",
                        db_),
            "");
  EXPECT_EQ(Cli("a", {"audit", "--verify", "--library"}), 1) << out_ << err_;
  EXPECT_NE(out_.find(chainA + ": " + local["a"]), std::string::npos) << out_;
  EXPECT_NE(err_.find(chainB + ": Entry 2: changed (its columns differ from the fields its SHA-256 is over)."),
            std::string::npos)
      << err_;

  // The technician's window shows the reviewer's recording with its signature in "Site library".
  test::App();
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "K7740_LIBRARY"})
    saved.emplace_back(v, std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt);
  ::setenv("HOME", (dir_ / "b").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("K7740_LIBRARY", Conninfo("b").c_str(), 1);
  {
    RecordingsPaneOptions o;
    o.archiveFolder = fs::path(toms).parent_path().string();
    o.indexPath = (dir_ / "b" / "index.sqlite").string();
    o.configPath = (dir_ / "b" / "k7740.conf").string();
    CRecordingsPane pane(nullptr, o);
    auto* uploads = new CLibraryUploads(&pane);
    ASSERT_TRUE(test::WaitUntil([&] { return uploads->jobsDone() >= 1 && !uploads->busy(); }, 60000));
    pane.ShowOtherSource(true);
    ASSERT_TRUE(test::WaitUntil([&] { return !pane.listing() && pane.model()->rowCount() == 2; }, 30000));
    QAbstractItemModel* m = pane.list()->model();
    QStringList signatures;
    for (int row = 0; row < m->rowCount(); ++row) signatures << m->index(row, RecordingRow::Signatures).data().toString();
    signatures.sort();
    EXPECT_EQ(signatures, QStringList({"", "Reviewed"}));
  }
  for (const auto& [name, value] : saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

}  // namespace
}  // namespace k7740
