// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-sim as a child process with a symbolic link to its terminal, for the tests that talk to
// it through k7740-cli or the link over a real pseudo-terminal.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace k7740::test {

inline const std::string kSimProgram = std::string(K7740_BINARY_DIR) + "/k7740-sim";
inline const std::string kCliProgram = std::string(K7740_BINARY_DIR) + "/k7740-cli";

// Runs k7740-cli with args through the shell, after env (variables such as "HOME='/x' "; may be
// empty), its output caught in files of dir; returns the exit status and fills out and err.
inline int RunCli(const std::string& env, const std::vector<std::string>& args, std::string& out, std::string& err,
                  const std::filesystem::path& dir) {
  std::string cmd = env + kCliProgram;
  for (const auto& a : args) cmd += " '" + a + "'";
  const std::filesystem::path o = dir / "cli.out", e = dir / "cli.err";
  cmd += " >'" + o.string() + "' 2>'" + e.string() + "'";
  const int status = std::system(cmd.c_str());
  std::ifstream fo(o), fe(e);
  std::stringstream so, se;
  so << fo.rdbuf();
  se << fe.rdbuf();
  out = so.str();
  err = se.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SimProcess {
 public:
  SimProcess(const std::filesystem::path& link, std::vector<std::string> args) {
    args.insert(args.begin(), {kSimProgram, "--link", link.string(), "--quiet"});
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // The simulator's output is not wanted; without /dev/null it goes on as it is.
      [[maybe_unused]] FILE* quiet = freopen("/dev/null", "w", stdout);
      CloseInheritedDescriptors();
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The link is made once the terminal is open: till then there is no logger to talk to. A
    // busy machine may take seconds to start it; one that exits early has failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(link) && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        problem_ = "k7740-sim ended before it made " + link.string() + " (status " + std::to_string(status) + ")";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!std::filesystem::exists(link)) problem_ = "k7740-sim made no " + link.string() + " within 20 s";
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Empty once the simulator answers on its link; else why not.
  const std::string& problem() const { return problem_; }

 private:
  pid_t pid_ = -1;
  std::string problem_;
};

}  // namespace k7740::test
