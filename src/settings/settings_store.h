// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reads and writes single keys of "TEVARO.ini", keeping every other line of the file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace k7740 {

inline constexpr const char* kSettingsFileName = "TEVARO.ini";
inline constexpr int kMaxSettingsText = 259;

// One key to store with SettingsStore::WriteStrings.
struct SettingsEntry {
  std::string section;
  std::string key;
  std::string value;
};

// The folder shared by the users of this machine; the package makes it.
inline constexpr const char* kMachineSettingsFolder = "/var/lib/k7740";

// The folder of the settings file and how the file there is written.
struct SettingsFolder {
  std::string path;
  bool machineWide = false;  // the file is shared: mode 0664; else 0600
};

// $K7740_SETTINGS_DIR when set; else machineWideFolder when it exists and this user may create
// and rename files in it; else $XDG_CONFIG_HOME/k7740, else ~/.config/k7740.
SettingsFolder ChooseSettingsFolder(const std::string& machineWideFolder = kMachineSettingsFolder);

// The folder ChooseSettingsFolder() gives.
std::string SettingsDirectory();

class SettingsStore {
 public:
  // dir: folder of the file, as K7740_SETTINGS_DIR gives it; empty means ChooseSettingsFolder(),
  // recomputed at each access.
  explicit SettingsStore(std::string dir = {});
  // Looks for the machine-wide folder here instead of kMachineSettingsFolder (tests).
  void SetMachineWideFolder(std::string folder) { machineWideFolder_ = std::move(folder); }

  SettingsFolder Folder() const;
  std::string Path() const;

  int ReadInt(const std::string& section, const std::string& key, int def) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Returns false when the file cannot be written; error then says why.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Stores the entries in order with a single rewrite of the file; the file ends up exactly as
  // after one WriteString per entry. Returns false if any entry could not be stored.
  bool WriteStrings(const std::vector<SettingsEntry>& entries);
  const std::string& LastError() const { return lastError_; }

 private:
  std::string dir_;
  std::string machineWideFolder_ = kMachineSettingsFolder;
  std::string lastError_;
};

}  // namespace k7740
