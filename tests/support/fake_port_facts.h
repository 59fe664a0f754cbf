// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A machine for the port doctor described in a test: files, open results, holders, groups,
// adapters.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "link/port_doctor.h"

namespace k7740::test {

struct FakeFacts : PortFacts {
  std::map<std::string, FileFacts> files;
  std::map<std::string, int> openErrors;  // absent: opens
  std::map<std::string, std::vector<ProcessInfo>> held;
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::string> session{"user"};
  std::vector<std::string> account{"user"};
  std::vector<std::string> running;
  std::vector<AdapterInfo> present;
  mutable int opens = 0;

  void device(const std::string& path, const std::string& group = "dialout", unsigned mode = 0660) {
    FileFacts f;
    f.exists = true;
    f.isCharDevice = true;
    f.realPath = path;
    f.group = group;
    f.mode = mode;
    files[path] = f;
  }
  // A serial device the serial-port library lists, without a name of its maker.
  void adapter(const std::string& path) {
    device(path);
    present.push_back({path, "", "", -1, -1, ""});
  }
  FileFacts file(const std::string& path) const override {
    auto it = files.find(path);
    return it == files.end() ? FileFacts{} : it->second;
  }
  int tryOpen(const std::string& path) const override {
    ++opens;
    auto it = openErrors.find(path);
    return it == openErrors.end() ? 0 : it->second;
  }
  std::vector<std::pair<std::string, std::string>> byIdLinks() const override { return links; }
  std::vector<ProcessInfo> holders(const std::string&, const std::string& realPath) const override {
    auto it = held.find(realPath);
    return it == held.end() ? std::vector<ProcessInfo>{} : it->second;
  }
  std::vector<std::string> sessionGroups() const override { return session; }
  std::vector<std::string> accountGroups() const override { return account; }
  bool isRunning(const std::string& name) const override {
    return std::find(running.begin(), running.end(), name) != running.end();
  }
  std::vector<AdapterInfo> adapters() const override { return present; }
};

}  // namespace k7740::test
