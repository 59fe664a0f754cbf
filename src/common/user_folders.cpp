// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/user_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace k7740 {

bool MakePrivateFolders(const std::string& folder, std::string& error) {
  // Each prefix that ends before a slash is created, then the whole path: "/a/b" makes "/a" and
  // then "/a/b". Starting at 1 skips the empty prefix of an absolute path.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    const std::string part = folder.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);  // whatever the umask
    } else if (errno != EEXIST) {
      error = "Cannot create the folder " + part + ": " + std::strerror(errno) + ".";
      return false;
    }
  }
  return true;
}

std::string UserBaseFolder(const char* variable, const char* underHome) {
  const auto absolute = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
  };
  std::string base = absolute(variable);
  if (base.empty()) {
    const std::string home = absolute("HOME");
    if (home.empty()) return {};
    base = home + "/" + underHome;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace k7740
