// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/archive_command.h"

#include "archive/archive_format.h"
#include "archive/archive_index.h"
#include "cli/command_args.h"
#include "cli/library_command.h"
#include "recording/save_files.h"

namespace k7740 {

namespace {

// Also ends every refusal of bad arguments, through kSyntax.
constexpr const char* kUsage = "Usage: k7740-cli archive [--json] [--dir DIR]";
constexpr const char* kHelp =
    "Usage: k7740-cli archive [--json] [--dir DIR]\n"
    "\n"
    "Every recording of the download archive ($XDG_DATA_HOME/k7740/downloads, else\n"
    "~/.local/share/k7740/downloads), or of the folder DIR: newest first by start time, files\n"
    "that cannot be read last with the reason. One line a file: start, end, readings, interval,\n"
    "temperature min and max (C), humidity min and max (%RH), excursions beyond the four alarm\n"
    "limits together (as stats counts them), file name. With --json an array of objects with\n"
    "\"file\" (absolute path), \"start\", \"end\" (ISO 8601 local time with the UTC offset),\n"
    "\"readings\", \"interval_s\", \"temperature_min_c\", \"temperature_max_c\", \"humidity_min_rh\",\n"
    "\"humidity_max_rh\" (to the tenth, null without readings) and \"excursions\"; a file that\n"
    "cannot be read has only \"file\" and \"error\".\n"
    "The figures are kept in an index ($XDG_CACHE_HOME/k7740/archive-index.sqlite, else\n"
    "~/.cache/k7740/), so only new or changed files are read; deleting it loses nothing.\n"
    "Exit status 0, also with unreadable files and when nothing was downloaded yet; 2 for bad\n"
    "arguments or a DIR that cannot be read.\n"
    "archive --library [--json] [--from T] [--to T] [--excursions] [--limit N] lists the site\n"
    "library instead (k7740-cli library --help).\n";

// No record file argument, --help available, and --dir needs a value, refused with "--dir needs a
// folder.".
const CommandSyntax kSyntax{
    kUsage, {kJsonOption, {"--dir", OptionSpec::Kind::Value, "a folder"}}, FileArgument::None, true};

int ArchiveCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // The site library instead of this computer's archive.
  for (const std::string& word : words) {
    // Checked before parsing, since kSyntax knows no --library: any word --library hands the whole
    // command line to the library command, which reads its own options.
    if (word == "--library") return RunLibraryArchiveCommand(words, out, err);
  }
  // A refusal has already been written to err by the parser.
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kSyntax, err);
  if (!args) return kExitBadInput;
  if (args->helpAsked()) {
    out << kHelp;
    return kExitOk;
  }
  const bool json = args->has(kJsonOption.name);
  const bool haveDir = args->has("--dir");
  // value is present whenever has said so; without --dir, DownloadArchiveDirectory gives the
  // default folder, empty when neither variable it depends on is set.
  const std::string folder = haveDir ? *args->value("--dir") : DownloadArchiveDirectory();
  if (folder.empty()) {
    err << "No folder for the download archive: neither XDG_DATA_HOME nor HOME is set; use --dir.\n";
    return kExitBadInput;
  }
  // A problem of the index is not fatal: it is only warned about below, and the listing is still
  // printed.
  ArchiveIndex index(ArchiveIndexPath());
  ArchiveListing listing = ListArchive(folder, index);
  // Said once, whatever went wrong with the index: the listing itself is right either way.
  const std::string& problem = listing.indexProblem.empty() ? index.problem() : listing.indexProblem;
  if (!problem.empty()) err << "Warning: " << problem << '\n';
  if (listing.status != ArchiveListing::Status::Ok) {
    // Nothing downloaded yet is an empty archive, not an error; a folder named by the user is.
    if (haveDir || listing.status != ArchiveListing::Status::FolderMissing) {
      err << listing.error << '\n';
      return kExitBadInput;
    }
  }
  // Entries are printed in the order ListArchive gives them.
  out << (json ? FormatArchiveJson(listing.entries) : FormatArchiveText(listing.entries));
  out.flush();
  return kExitOk;
}

}  // namespace

// RunCommand turns any escaping exception into a message and status 2.
int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(ArchiveCommand, args, out, err);
}

}  // namespace k7740
