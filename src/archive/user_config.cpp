// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/user_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/user_folders.h"

namespace k7740 {

namespace {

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

// "key=value", also written "key = value" by hand. Returns where the value starts, or 0.
size_t KeyLineValue(const std::string& line, const std::string& key) {
  // The line must be longer than the key and start with it. A longer key that shares the prefix
  // fails at the '=' test: for key "recordings_folder", the line "recordings_folder2=x" stops at
  // '2', which is neither a space nor '='.
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0) return 0;
  size_t at = key.size();
  while (at < line.size() && line[at] == ' ') ++at;
  if (at == line.size() || line[at] != '=') return 0;
  ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  // The value starts at least one past the key, so 0 never marks a real start. "key = v" with key
  // "key" returns 6, and "key=" returns the line's length, which reads as an empty value.
  return at;
}

bool IsKeyLine(const std::string& line, const std::string& key) { return KeyLineValue(line, key) != 0; }

}  // namespace

std::string UserConfigPath() {
  const std::string base = UserBaseFolder("XDG_CONFIG_HOME", ".config");
  return base.empty() ? std::string() : base + "/k7740/k7740.conf";
}

std::string ReadUserConfig(const std::string& path, const std::string& key) {
  if (path.empty()) return {};
  for (const std::string& line : Lines(path)) {
    // The first matching line wins, and later duplicates are ignored on read. On write, though,
    // all of them are removed.
    if (IsKeyLine(line, key)) return line.substr(KeyLineValue(line, key));
  }
  return {};
}

bool WriteUserConfig(const std::string& path, const std::string& key, const std::string& value,
                     std::string& error) {
  if (path.empty()) {
    error = "No folder for the user's settings: neither XDG_CONFIG_HOME nor HOME is set.";
    return false;
  }
  if (!MakePrivateFolders(path.substr(0, path.rfind('/')), error)) return false;
  std::string text;
  for (const std::string& line : Lines(path)) {
    // Every line of this key is dropped, duplicates included, and the new one is appended last. So
    // each write moves the key to the end of the file, and an empty value leaves it out entirely.
    if (!IsKeyLine(line, key)) text += line + "\n";
  }
  // A line break in the value would make a second line: it cannot be kept.
  if (!value.empty() && value.find('\n') == std::string::npos) text += key + "=" + value + "\n";
  return WriteFileAtomically(path, text.data(), text.size(), error);
}

}  // namespace k7740
