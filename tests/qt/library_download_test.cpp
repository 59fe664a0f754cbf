// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Two computers (two HOMEs) download from simulated loggers with k7740-cli and upload to one
// PostgreSQL server that the test starts; one downloads while the server is down, and its
// recording waits in the queue until library sync.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_process.h"
#include "tests/support/postgres_server.h"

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
    const std::string db = server_.NewDatabase(problem);
    ASSERT_EQ(problem, "");
    conninfo_ = server_.Conninfo(db);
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
                      (h / "tty").string() + "' K7740_LIBRARY='" + conninfo_ + "' ";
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

  test::PostgresServer server_;
  std::string conninfo_, out_, err_;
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
  EXPECT_EQ(Cli("b", {"library", "status"}), 0) << err_;
  EXPECT_NE(out_.find("1 recording waits"), std::string::npos) << out_;
  ASSERT_EQ(Cli("b", {"library", "sync"}), 0) << err_;
  EXPECT_NE(out_.find("1 uploaded"), std::string::npos) << out_;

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

}  // namespace
}  // namespace k7740
