// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "library/library_config.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "archive/user_config.h"

namespace k7740 {

// Empty text returns a setting with only its source, which counts as not configured. Otherwise the
// setting carries either the conninfo or a refusal, never both.
LibrarySetting CheckLibrarySetting(const std::string& conninfo, const std::string& source, bool fromFile) {
  LibrarySetting s;
  s.source = source;
  if (conninfo.empty()) return s;
  char* parseError = nullptr;
  // On failure, libpq returns null and hands back an error message that must be freed.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parseError);
  if (options == nullptr) {
    // libpq's reason may quote the text, password and all: say only where it is.
    PQfreemem(parseError);
    s.refusal = "The library setting in " + source +
                " is not a connection string libpq reads (key=value words, or a postgresql:// URI).";
    return s;
  }
  bool password = false;
  // The options array ends at a null keyword. Only a password that is present and non-empty
  // counts.
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && o->val[0] != '\0') password = true;
  }
  PQconninfoFree(options);
  // A password from K7740_LIBRARY passes, because the environment call uses fromFile false.
  if (password && fromFile) {
    s.refusal = "The library setting in " + source +
                " holds a password: remove it from there and put it in ~/.pgpass (a line"
                " host:port:database:user:password, mode 0600), where libpq finds it.";
    return s;
  }
  s.conninfo = conninfo;
  return s;
}

LibrarySetting ReadLibrarySetting() {
  const char* variable = std::getenv(kLibraryVariable);
  // A variable that is set but empty falls through to k7740.conf.
  if (variable != nullptr && variable[0] != '\0')
    return CheckLibrarySetting(variable, kLibraryVariable, false);
  const std::string path = UserConfigPath();
  return CheckLibrarySetting(ReadUserConfig(path, kLibraryKey), path, true);
}

}  // namespace k7740
