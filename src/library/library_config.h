// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where the site library is: "library = <libpq connection string or URI>" in k7740.conf, or
// K7740_LIBRARY in the environment (which wins). Everything libpq offers works (service= from
// pg_service.conf, sslmode=, ~/.pgpass); only a password in k7740.conf is refused.
#pragma once

#include <string>

namespace k7740 {

inline constexpr const char* kLibraryKey = "library";
inline constexpr const char* kLibraryVariable = "K7740_LIBRARY";

struct LibrarySetting {
  std::string conninfo;  // empty: no library, everything stays on this computer
  std::string source;    // "K7740_LIBRARY" or the path of k7740.conf, for messages
  std::string refusal;   // why the setting cannot be used; never shows a password

  bool configured() const { return !conninfo.empty() || !refusal.empty(); }
  bool usable() const { return !conninfo.empty() && refusal.empty(); }
};

// The setting in force: K7740_LIBRARY when set and not empty, else k7740.conf's.
LibrarySetting ReadLibrarySetting();

// Checks a setting from source; fromFile: a password there is refused (files get copied,
// backed up and shown; ~/.pgpass is the place libpq keeps them, private to the user).
LibrarySetting CheckLibrarySetting(const std::string& conninfo, const std::string& source, bool fromFile);

}  // namespace k7740
