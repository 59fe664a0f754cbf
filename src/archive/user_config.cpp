// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/user_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_io.h"

namespace k7740 {

namespace {

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  std::vector<std::string> lines;
  if (!ReadWholeFile(path, bytes, error)) return lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool IsKeyLine(const std::string& line, const std::string& key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

}  // namespace

std::string UserConfigPath() {
  std::string base = AbsoluteEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = AbsoluteEnv("HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/k7740/k7740.conf";
}

std::string ReadUserConfig(const std::string& path, const std::string& key) {
  if (path.empty()) return {};
  for (const std::string& line : Lines(path)) {
    if (IsKeyLine(line, key)) return line.substr(key.size() + 1);
  }
  return {};
}

bool WriteUserConfig(const std::string& path, const std::string& key, const std::string& value,
                     std::string& error) {
  if (path.empty()) {
    error = "No folder for the user's settings: neither XDG_CONFIG_HOME nor HOME is set.";
    return false;
  }
  const std::string folder = path.substr(0, path.rfind('/'));
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    if (::mkdir(folder.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) {
      error = "Cannot create the folder " + folder.substr(0, pos) + ": " + std::strerror(errno) + ".";
      return false;
    }
  }
  std::string text;
  for (const std::string& line : Lines(path)) {
    if (!IsKeyLine(line, key)) text += line + "\n";
  }
  // A line break in the value would make a second line: it cannot be kept.
  if (!value.empty() && value.find('\n') == std::string::npos) text += key + "=" + value + "\n";
  return WriteFileAtomically(path, text.data(), text.size(), error);
}

}  // namespace k7740
