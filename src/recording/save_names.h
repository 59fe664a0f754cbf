// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// File-name rules of the Save command.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace k7740 {

// The proposed name: local time as "%y-%m-%d  %H.%M.%S" (two blanks).
std::string ProposedSaveName(std::time_t now);

// The record path and the report path for the path chosen in the save dialog: both share the
// chosen file's folder and its name without a ".record" or ".xls" ending ("data" -> data.record,
// data.xls; "data.xls" -> data.record, data.xls); other points stay ("26-12-13  07.59.42" ->
// 26-12-13  07.59.42.record, 26-12-13  07.59.42.xls).
struct SavePaths {
  std::string recordPath;
  std::string reportPath;
};
SavePaths SavePathsFor(const std::string& chosenPath);

// The status line after a save: "Saved week.record and week.xls", the files by name.
std::string SavedText(const std::vector<std::string>& paths);

// The question to ask before a Save replaces files the save dialog did not confirm: the record
// or report path exists and is not the chosen path itself (whose replacement the dialog asked
// about). Empty when nothing else would be replaced.
std::string ReplaceQuestion(const std::string& chosenPath, const SavePaths& paths,
                            const std::function<bool(const std::string&)>& exists);

}  // namespace k7740
