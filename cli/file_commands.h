// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The k7740-cli subcommands that work on a record file: "report", "info", "stats" and "export".
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "recording/recording.h"

namespace k7740 {

struct CommandSyntax;

// A recording read from a file, with the texts the view rebuilds when it first draws it.
struct LoadedRecording {
  CTevDoc doc;
  RecordingView view;
};

// The -o of a command that reads the record file input: "-" is standard output; a file that
// is input itself (also through a link or another path) is refused. False with one line on err.
bool OutputAllowed(const std::string& input, const std::string& output, std::ostream& err);

// Writes a command's output to out when output is "-", else to the file: a character device or
// FIFO directly, anything else replaced atomically. Returns 0, or 2 with one line on err.
int WriteCommandOutput(const std::string& output, const void* data, size_t size, std::ostream& out,
                       std::ostream& err);

// Reads a record file into rec as Open does; on failure writes one line to err.
bool LoadRecording(const std::string& path, LoadedRecording& rec, std::ostream& err);

// The warning the window gives after opening a file no logger could have recorded: one
// "Warning: " line on err, nothing when the readings look plausible. The exit status stays.
void WarnIfImplausible(const LoadedRecording& rec, std::ostream& err);

// report FILE.record [-o OUT.xls]: the text report exactly as Save writes it, to OUT
// (replaced atomically) or to out. args are the command line words from "report" on.
// Returns 0 on success, 2 for bad arguments or a bad file (one line on err).
int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// info FILE.record [--json]: the statistics-panel texts, one "Label: text" a line, or one JSON
// object of the texts by field. args are the command line words from "info" on. Returns 0 on
// success, 2 for bad arguments or a bad file.
int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// stats FILE.record [--json] [--from TIME] [--to TIME]: count, times, statistics, MKT and
// excursions as labelled lines or one JSON object, over the readings of the time range when one
// is given (local "YYYY-MM-DD HH:MM[:SS]", both ends inclusive). "stats --help" states the
// definitions. Returns 0, or 2 for bad arguments, a bad file or a range without readings.
int RunStatsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// export FILE.record [--format csv|json|influx] [-o OUT] [--measurement NAME] [--tag KEY=VALUE ...]
// [--from TIME] [--to TIME]: the readings (of the time range, as stats takes it), to OUT (replaced
// atomically) or to out. Returns 0, or 2 for bad arguments, a bad file or a range without
// readings.
int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The words it takes, for whoever reads its command line before it (the audit trail).
const CommandSyntax& ExportCommandSyntax();

}  // namespace k7740
