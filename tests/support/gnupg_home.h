// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A throw-away GnuPG home for one test: GNUPGHOME points at a private folder, keys are made
// without a passphrase (tests only), and its gpg-agent is ended with it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace k7740::test {

// Runs argv without a shell; returns the exit status, or -1. output gets standard output.
inline int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
                      const std::string& input = {}) {
  int outPipe[2], inPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(inPipe) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::close(inPipe[1]);
    ::close(outPipe[0]);
    CloseInheritedDescriptors();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  if (!input.empty()) (void)!::write(inPipe[1], input.data(), input.size());
  ::close(inPipe[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(outPipe[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(outPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GnupgHome {
 public:
  // folder: an existing private folder; the home is made inside it.
  explicit GnupgHome(const std::string& folder, const std::string& name = "gnupg")
      : path_(folder + "/" + name), previous_(getenv("GNUPGHOME") ? getenv("GNUPGHOME") : "") {
    ::mkdir(path_.c_str(), 0700);
    Use();
  }
  ~GnupgHome() {
    RunProgram({"gpgconf", "--homedir", path_, "--kill", "gpg-agent"});
    if (previous_.empty()) {
      unsetenv("GNUPGHOME");
    } else {
      setenv("GNUPGHOME", previous_.c_str(), 1);
    }
  }
  GnupgHome(const GnupgHome&) = delete;
  GnupgHome& operator=(const GnupgHome&) = delete;

  void Use() const { setenv("GNUPGHOME", path_.c_str(), 1); }
  const std::string& path() const { return path_; }

  // gpg with this home; extra words after the fixed ones.
  int Gpg(std::vector<std::string> words, std::string* output = nullptr,
          const std::string& input = {}) const {
    std::vector<std::string> argv = {"gpg", "--homedir", path_, "--batch", "--quiet", "--yes"};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunProgram(argv, output, input);
  }

  // A signing key without passphrase; returns its fingerprint. expire: "never", "1y", ...
  // fakedTime: "20200101T000000" makes the key as of that time.
  std::string MakeKey(const std::string& userId, const std::string& expire = "never",
                      const std::string& fakedTime = {}) const {
    std::vector<std::string> words;
    if (!fakedTime.empty()) words = {"--faked-system-time", fakedTime};
    for (const char* w : {"--passphrase", "", "--pinentry-mode", "loopback", "--quick-generate-key"})
      words.push_back(w);
    words.push_back(userId);
    words.push_back("ed25519");
    words.push_back("sign");
    words.push_back(expire);
    if (Gpg(words) != 0) return {};
    return Fingerprint(userId);
  }

  std::string Fingerprint(const std::string& pattern) const {
    std::string listing;
    Gpg({"--with-colons", "--list-keys", pattern}, &listing);
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("fpr:", 0) == 0) return line.substr(12, 40);
    }
    return {};
  }

  std::string ExportPublic(const std::string& fingerprint) const {
    std::string armoured;
    Gpg({"--armor", "--export", fingerprint}, &armoured);
    return armoured;
  }
  int Import(const std::string& armoured) const { return Gpg({"--import"}, nullptr, armoured); }

  // Imports the revocation certificate gpg made with the key.
  int Revoke(const std::string& fingerprint) const {
    std::ifstream in(path_ + "/openpgp-revocs.d/" + fingerprint + ".rev");
    std::stringstream text;
    text << in.rdbuf();
    std::string cert = text.str();
    // gpg guards the certificate against an accidental import with a leading colon.
    const size_t guard = cert.find(":-----BEGIN");
    if (guard == std::string::npos) return -1;
    cert.erase(guard, 1);
    return Import(cert);
  }

  // Options for the gpg that GPGME runs (e.g. "faked-system-time 20200601T000000"); empty removes.
  void SetConf(const std::string& text) const {
    const std::string conf = path_ + "/gpg.conf";
    if (text.empty()) {
      ::unlink(conf.c_str());
      return;
    }
    std::ofstream(conf) << text << '\n';
  }

 private:
  std::string path_, previous_;
};

}  // namespace k7740::test
