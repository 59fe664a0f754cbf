// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/save_names.h"

#include <cctype>
#include <string>
#include <vector>

#include "common/text.h"

namespace k7740 {

std::string ProposedSaveName(std::time_t now) { return FormatLocalTime(now, "%y-%m-%d  %H.%M.%S"); }

SavePaths SavePathsFor(const std::string& chosenPath) {
  // Only the two endings of the pair are taken off; any other point belongs to the name, as the
  // seconds of the proposed name do ("07.59.42").
  const auto endsWith = [&chosenPath](const char* ending) {
    const std::string e = ending;
    if (chosenPath.size() <= e.size()) return false;
    const size_t at = chosenPath.size() - e.size();
    // ".record" alone is a hidden file's whole name, not an ending.
    if (chosenPath[at - 1] == '/') return false;
    for (size_t i = 0; i < e.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(chosenPath[at + i])) != e[i]) return false;
    }
    return true;
  };
  std::string base = chosenPath;
  for (const char* ending : {".record", ".xls"}) {
    if (endsWith(ending)) {
      base.resize(chosenPath.size() - std::char_traits<char>::length(ending));
      break;
    }
  }
  return SavePaths{base + ".record", base + ".xls"};
}

std::string SavedText(const std::vector<std::string>& paths) {
  std::string text = "Saved";
  for (size_t i = 0; i < paths.size(); ++i) {
    const size_t slash = paths[i].find_last_of('/');
    text += (i == 0 ? " " : i + 1 == paths.size() ? " and " : ", ") +
            (slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1));
  }
  return text;
}

std::string ReplaceQuestion(const std::string& chosenPath, const SavePaths& paths,
                            const std::function<bool(const std::string&)>& exists) {
  const auto name = [](const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  std::vector<std::string> replaced;
  for (const std::string& path : {paths.recordPath, paths.reportPath}) {
    if (path != chosenPath && exists(path)) replaced.push_back(name(path));
  }
  if (replaced.empty()) return {};
  if (replaced.size() == 1) return replaced[0] + " already exists.\nDo you want to replace it?";
  return replaced[0] + " and " + replaced[1] + " already exist.\nDo you want to replace them?";
}

}  // namespace k7740
