// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/compare_command.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "analysis/export.h"
#include "cli/file_commands.h"
#include "common/text.h"

namespace k7740 {

namespace {

constexpr const char* kUsage =
    "Usage: k7740-cli compare A.record B.record [...] [--from T] [--to T] [--align time|start] [--json]";
// Several only makes sure at least one file is given; the second file is demanded in
// CompareCommand.
const CommandSyntax kSyntax{kUsage, {kJsonOption, kFromOption, kToOption, kAlignOption}, FileArgument::Several,
                            true};

constexpr const char* kHelp =
    "k7740-cli compare A.record B.record [...] [--from T] [--to T] [--align time|start] [--json]\n"
    "\n"
    "The figures of stats for every recording named, side by side: A's over its readings from\n"
    "--from to --to (local \"YYYY-MM-DD HH:MM[:SS]\", both inclusive; without them its first to\n"
    "its last reading), each other one over the same time. Up to 8 recordings besides A.\n"
    "--align time (the default) takes every reading at its own time; --align start moves each\n"
    "other recording so that its first reading falls on A's first, and the range with it.\n"
    "Every recording is judged against A's alarm limits, temperatures in A's unit.\n"
    "\n"
    "Text: one column per recording, a tab between columns. --json: an array with one object\n"
    "per recording, \"file\" and then the keys of stats --json.\n";

int CompareCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kSyntax, err);
  if (!args) return kExitBadInput;
  if (args->helpAsked()) {
    out << kHelp;
    return kExitOk;
  }
  const std::vector<std::string>& files = args->files();
  // A comparison needs A plus at least one other recording, so a single name is refused with
  // status 2.
  if (files.size() < 2) return RefuseArguments(kSyntax, "Name at least two record files.", err);
  TimeRange range;
  if (const std::string problem = ReadTimeRange(args->value(kFromOption.name), args->value(kToOption.name), range);
      !problem.empty()) {
    err << problem << '\n';
    return kExitBadInput;
  }
  auto shown = std::make_unique<LoadedRecording>();
  // LoadRecording writes its own reason to err.
  if (!LoadRecording(files[0], *shown, err)) return kExitBadInput;
  WarnIfImplausible(*shown, err);
  CompareSet set;
  // The other files, without A, are checked against the limit, aligned and loaded into set.
  if (const int code = LoadCompared(kSyntax, *args, {files.begin() + 1, files.end()}, set, err); code != kExitOk)
    return code;
  const int n = shown->view.readingCount;
  // Missing ends are taken from A: with only --from given, the range ends at A's last reading.
  // With no readings the ends stay open and the empty range below refuses the command.
  if (!range.from && n > 0) range.from = shown->view.startTime;
  if (!range.to && n > 0) range.to = ReadingTime(shown->view, n - 1);
  // A range that holds none of A's readings is refused with status 2, before any figures are
  // computed.
  if (ReadingsInRange(shown->view, range).empty()) {
    err << EmptyRangeText(shown->view, range) << '\n';
    return kExitBadInput;
  }
  // The column label is the base name; with no '/' find_last_of gives npos, and npos + 1 wraps to
  // 0, so the whole name is kept.
  const std::string label = files[0].substr(files[0].find_last_of('/') + 1);
  const std::vector<CompareColumn> columns = CompareFigures(shown->doc, shown->view, label, set, range);
  // Text output is printed without the file names as given; only the JSON carries them.
  if (!args->has(kJsonOption.name)) {
    out << FormatCompareTable(columns);
    out.flush();
    return kExitOk;
  }
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (size_t c = 0; c < columns.size(); ++c) {
    // The name as given, so that a script finds its file again; then the figures as stats has them.
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["file"] = files[c];
    // The stats JSON is parsed back so the keys match stats --json exactly; update appends them
    // after "file".
    const nlohmann::ordered_json figures = nlohmann::ordered_json::parse(FormatAnalysisJson(columns[c].analysis));
    one.update(figures);
    all.push_back(std::move(one));
  }
  // A name that is not UTF-8 gets replacement characters.
  out << all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  out.flush();
  return kExitOk;
}

}  // namespace

// Any other word yields nothing and is refused by the caller with the text given.
std::optional<CompareAlignment> ParseAlignment(const std::string& text) {
  if (text == "time") return CompareAlignment::SameTime;
  if (text == "start") return CompareAlignment::FromStart;
  return std::nullopt;
}

int LoadCompared(const CommandSyntax& syntax, const CommandArgs& args, const std::vector<std::string>& paths,
                 CompareSet& set, std::ostream& err) {
  // Too many recordings are refused before any is read, and the message names the number given.
  if (paths.size() > static_cast<size_t>(kMaxCompared)) {
    return RefuseArguments(syntax,
                           StrFormat("At most %d recordings can be compared with one; %d were given.", kMaxCompared,
                                     static_cast<int>(paths.size())),
                           err);
  }
  // Without --align the set keeps its own default alignment.
  if (const std::optional<std::string> align = args.value(kAlignOption.name)) {
    const std::optional<CompareAlignment> a = ParseAlignment(*align);
    if (!a) return RefuseArguments(syntax, "--align takes time or start, not " + *align + ".", err);
    set.alignment = *a;
  }
  // The first file that cannot be read ends the loading with status 2, its reason on err; the
  // recordings before it are already in the set.
  for (const std::string& path : paths) {
    ComparedRecording r;
    std::string error;
    if (!LoadComparedRecording(path, r, error)) {
      err << error << '\n';
      return kExitBadInput;
    }
    set.Add(std::move(r));
  }
  return kExitOk;
}

// RunCommand turns any escaping exception into a message and status 2.
int RunCompareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(CompareCommand, args, out, err);
}

}  // namespace k7740
