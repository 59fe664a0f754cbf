// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The per-user choices that are not logger settings (those live in TEVARO.ini): one
// "key=value" a line in $XDG_CONFIG_HOME/k7740/k7740.conf, else ~/.config/k7740/k7740.conf.
#pragma once

#include <string>

namespace k7740 {

inline constexpr const char* kRecordingsFolderKey = "recordings_folder";

// Empty when neither XDG_CONFIG_HOME nor HOME gives an absolute folder.
std::string UserConfigPath();

// The value of key; empty when the file or the key is missing.
std::string ReadUserConfig(const std::string& path, const std::string& key);

// Sets key (an empty value removes it), keeping every other line; the folder is made private
// when missing. False with error set when the file could not be written.
bool WriteUserConfig(const std::string& path, const std::string& key, const std::string& value,
                     std::string& error);

}  // namespace k7740
