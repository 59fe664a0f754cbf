// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The folders the program keeps its own files in: private ones, under the user's base folders.
#pragma once

#include <string>

namespace k7740 {

// Creates folder and each missing folder above it, every new one 0700.
bool MakePrivateFolders(const std::string& folder, std::string& error);

// A per-user base folder: $variable when it names an absolute folder (XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME), else $HOME/underHome; without a trailing slash. Empty when
// neither is set.
std::string UserBaseFolder(const char* variable, const char* underHome);

}  // namespace k7740
