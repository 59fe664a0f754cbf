// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/file_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "analysis/analysis.h"
#include "analysis/export.h"
#include "cli/command_args.h"
#include "common/file_io.h"
#include "common/output_target.h"
#include "graph/panel_texts.h"
#include "range/time_range.h"
#include "recording/download_check.h"
#include "recording/record_file_load.h"
#include "recording/recording.h"
#include "recording/text_report.h"

namespace k7740 {

namespace {

constexpr const char* kReportUsage = "Usage: k7740-cli report FILE.record [-o OUT.xls|-]";
constexpr const char* kInfoUsage = "Usage: k7740-cli info FILE.record [--json]";
constexpr const char* kStatsUsage =
    "Usage: k7740-cli stats FILE.record [--json] [--from \"YYYY-MM-DD HH:MM[:SS]\"] [--to \"...\"]";
constexpr const char* kExportUsage =
    "Usage: k7740-cli export FILE.record [--format csv|json|influx] [-o OUT|-] [--measurement NAME] "
    "[--tag KEY=VALUE ...] [--from \"YYYY-MM-DD HH:MM[:SS]\"] [--to \"...\"]";

constexpr const char* kRangeHelp =
    "--from \"YYYY-MM-DD HH:MM[:SS]\" and --to \"...\" (local times, either one optional) keep the\n"
    "readings whose time t satisfies from <= t <= to, and the command works on them exactly as if\n"
    "the file held only those readings: start and end are the first and last reading of the range,\n"
    "excursions are cut at its ends. A local time that occurs twice (the night the clocks go back)\n"
    "means its first occurrence for --from and its second for --to; one that does not exist (the\n"
    "hour skipped in spring) is refused. A time that cannot be read or does not exist, --from after\n"
    "--to and a range without readings end the command with exit status 2.\n"
    "\n";

constexpr const char* kStatsHelp =
    "Usage: k7740-cli stats FILE.record [--json] [--from \"YYYY-MM-DD HH:MM[:SS]\"] [--to \"...\"]\n"
    "\n"
    "Count, start and end, minimum, maximum, mean and standard deviation of temperature, humidity\n"
    "and dew point, the mean kinetic temperature, and the excursions beyond each of the four alarm\n"
    "limits. Labelled lines (times %d/%m/%y %H:%M:%S, values %.2f, durations H:MM:SS; every\n"
    "temperature in the unit stored in the file, a deviation converted by x 1.8 alone, the limits\n"
    "in their own unit), or with --json one object in Celsius (times ISO 8601 local with UTC\n"
    "offset; minimum and maximum of temperature and humidity the tenths the logger reported,\n"
    "every other figure rounded to 3 decimals; durations in whole seconds, null where there is\n"
    "no value).\n"
    "\n";

constexpr const char* kExportHelp =
    "Usage: k7740-cli export FILE.record [--format csv|json|influx] [-o OUT] [--measurement NAME]\n"
    "                        [--tag KEY=VALUE ...] [--from \"YYYY-MM-DD HH:MM[:SS]\"] [--to \"...\"]\n"
    "\n"
    "One row or line per reading, to OUT (replaced atomically; a device or FIFO is written\n"
    "directly) or to standard output (without -o, or -o -).\n"
    "  csv     (default) RFC 4180 with \\n line ends; header\n"
    "          time,temperature_c,temperature_f,humidity_rh,dew_point_c; values %.1f, a field\n"
    "          empty when it has no value (no dew point, a damaged reading)\n"
    "  json    {\"start\", \"interval_s\", \"count\", \"unit\", \"alarms\", \"readings\": [{\"time\",\n"
    "          \"temperature_c\", \"temperature_f\", \"humidity_rh\", \"dew_point_c\"}, ...]}; the\n"
    "          readings (temperature_c, humidity_rh) the tenths the logger reported,\n"
    "          temperature_f and dew_point_c rounded to 3 decimals, null when there is no value;\n"
    "          the alarms are the limits the figures compare against\n"
    "  influx  InfluxDB line protocol: NAME[,KEY=VALUE...] temperature=21.5,humidity=48.0,\n"
    "          dew_point=10.1 NANOSECONDS (UTC); measurement k7740 unless --measurement;\n"
    "          --tag (repeatable) adds tags, written sorted by key; a reading before 1677-09-21\n"
    "          or after 2262-04-11 cannot be carried: exit 2, nothing written\n"
    "Times are ISO 8601 local time with the UTC offset, e.g. 2007-10-05T14:10:00+02:00.\n"
    "\n";

// --from and --to: read with the other arguments, applied once the file is read.
struct RangeOptions {
  // Kept as text as well, so CutToRange can tell whether either option was given; the cut itself
  // uses only the parsed range.
  std::optional<std::string> from, to;
  TimeRange range;
};

// Parsed before the file is read, so a bad time is refused without loading anything.
// ReadTimeRange's problem text goes to err as one line.
bool ReadRangeOptions(const CommandArgs& args, RangeOptions& options, std::ostream& err) {
  options.from = args.value(kFromOption.name);
  options.to = args.value(kToOption.name);
  const std::string problem = ReadTimeRange(options.from, options.to, options.range);
  if (problem.empty()) return true;
  err << problem << '\n';
  return false;
}

// Cuts the recording down to the readings of the range, as if the file held only those.
bool CutToRange(LoadedRecording& rec, const RangeOptions& options, std::ostream& err) {
  // Without --from and --to the recording stays whole, and no empty-range check is made.
  if (!options.from && !options.to) return true;
  const ReadingSpan span = ReadingsInRange(rec.view, options.range);
  if (span.empty()) {
    err << EmptyRangeText(rec.view, options.range) << '\n';
    return false;
  }
  // rec is passed as both source and destination, so the cut replaces the loaded doc and view.
  SliceRecording(rec.doc, rec.view, span, rec.doc, rec.view);
  return true;
}

}  // namespace

bool OutputAllowed(const std::string& input, const std::string& output, std::ostream& err) {
  // "-" is standard output and never collides with the input. Any other path goes through
  // SameFileRefusal before anything is loaded.
  if (output == "-") return true;
  const std::string refusal = SameFileRefusal(input, output);
  if (refusal.empty()) return true;
  err << refusal << '\n';
  return false;
}

int WriteCommandOutput(const std::string& output, const void* data, size_t size, std::ostream& out,
                       std::ostream& err) {
  if (output == "-") {
    // errno is cleared first so the message adds strerror only when the failed write set it.
    errno = 0;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.flush();
    if (!out) {
      const int e = errno;
      err << "Cannot write to standard output" << (e != 0 ? std::string(": ") + std::strerror(e) : "")
          << ".\n";
      return kExitBadInput;
    }
    return kExitOk;
  }
  std::string error;
  // For a file path, WriteOutputFile does the writing and supplies the one-line error.
  if (!WriteOutputFile(output, data, size, error)) {
    err << error << '\n';
    return kExitBadInput;
  }
  return kExitOk;
}

bool LoadRecording(const std::string& path, LoadedRecording& rec, std::ostream& err) {
  const RecordFileLoad load = LoadRecordFile(path, rec.doc, rec.view);
  if (!load.ok()) {
    err << LoadFailureMessage(load, LoadRoute::Explained) << '\n';
    return false;
  }
  // Only after a successful load are the header texts rebuilt from the loaded view.
  RebuildHeaderTexts(rec.doc, rec.view);
  return true;
}

void WarnIfImplausible(const LoadedRecording& rec, std::ostream& err) {
  // Only warns: the command carries on and its exit status is unchanged.
  const std::string text = ImplausibleFileText(rec.doc, rec.view, std::time(nullptr));
  if (!text.empty()) err << "Warning: " << text << '\n';
}

namespace {

const CommandSyntax kReportSyntax{kReportUsage, {kOutputOption}};
const CommandSyntax kInfoSyntax{kInfoUsage, {kJsonOption}};
const CommandSyntax kStatsSyntax{kStatsUsage, {kJsonOption, kFromOption, kToOption}, FileArgument::One, true};
const CommandSyntax kExportSyntax{kExportUsage,
                                  {kOutputOption,
                                   {"--format", OptionSpec::Kind::Value},
                                   {"--measurement", OptionSpec::Kind::Value},
                                   {"--tag", OptionSpec::Kind::Repeated},
                                   kFromOption,
                                   kToOption},
                                  FileArgument::One,
                                  true};

int ReportCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kReportSyntax, err);
  if (!args) return kExitBadInput;
  const std::string& input = args->file();
  // Without -o the report goes to standard output.
  const std::string output = args->value(kOutputOption.name, "-");
  if (!OutputAllowed(input, output, err)) return kExitBadInput;

  // The document holds two full reading arrays: keep it off the stack.
  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  const std::string report = BuildTextReport(rec->doc, rec->view);
  return WriteCommandOutput(output, report.data(), report.size(), out, err);
}

int InfoCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kInfoSyntax, err);
  if (!args) return kExitBadInput;
  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(args->file(), *rec, err)) return kExitBadInput;
  // The warning comes before the panel text, on err, and does not change the exit status.
  WarnIfImplausible(*rec, err);
  out << (args->has(kJsonOption.name) ? PanelInfoJson(rec->view) : PanelInfoText(rec->view));
  out.flush();
  return kExitOk;
}

int StatsCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kStatsSyntax, err);
  if (!args) return kExitBadInput;
  // --help prints the command's help, the range help and the analysis definitions, and ends with
  // kExitOk before any file is read.
  if (args->helpAsked()) {
    out << kStatsHelp << kRangeHelp << kAnalysisDefinitions;
    return kExitOk;
  }
  RangeOptions range;
  if (!ReadRangeOptions(*args, range, err)) return kExitBadInput;
  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(args->file(), *rec, err)) return kExitBadInput;
  // The warning is judged on the whole file, before the range cut, so it reflects every reading
  // stored.
  WarnIfImplausible(*rec, err);
  if (!CutToRange(*rec, range, err)) return kExitBadInput;
  const RecordingAnalysis analysis = AnalyzeRecording(rec->doc, rec->view);
  out << (args->has(kJsonOption.name) ? FormatAnalysisJson(analysis) : FormatAnalysisText(analysis));
  out.flush();
  return kExitOk;
}

int ExportCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kExportSyntax, err);
  if (!args) return kExitBadInput;
  if (args->helpAsked()) {
    out << kExportHelp << kRangeHelp << kAnalysisDefinitions;
    return kExitOk;
  }
  // csv when --format is not given.
  const std::string format = args->value("--format", "csv");
  const bool haveMeasurement = args->has("--measurement");
  InfluxOptions influx;
  influx.measurement = args->value("--measurement", influx.measurement);
  // Each tag is split at its first "=", so "site=a=b" gives key "site" and value "a=b", "k=" gives
  // an empty value, and a tag without "=" refuses the command.
  for (const std::string& tag : args->values("--tag")) {
    const size_t eq = tag.find('=');
    if (eq == std::string::npos)
      return RefuseArguments(kExportSyntax, "--tag needs KEY=VALUE, not " + tag + ".", err);
    influx.tags.emplace_back(tag.substr(0, eq), tag.substr(eq + 1));
  }
  if (format != "csv" && format != "json" && format != "influx") {
    return RefuseArguments(kExportSyntax, "Unknown format " + format + "; csv, json or influx.", err);
  }
  // --measurement and --tag belong to influx alone. When both are given with another format, the
  // refusal names --measurement.
  if (format != "influx" && (haveMeasurement || !influx.tags.empty())) {
    return RefuseArguments(
        kExportSyntax,
        std::string(haveMeasurement ? "--measurement" : "--tag") + " belongs to --format influx.", err);
  }
  if (format == "influx") {
    const std::string problem = CheckInfluxOptions(influx);
    if (!problem.empty()) return RefuseArguments(kExportSyntax, problem, err);
  }

  RangeOptions range;
  if (!ReadRangeOptions(*args, range, err)) return kExitBadInput;
  const std::string& input = args->file();
  const std::string output = args->value(kOutputOption.name, "-");
  if (!OutputAllowed(input, output, err)) return kExitBadInput;

  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  WarnIfImplausible(*rec, err);
  if (!CutToRange(*rec, range, err)) return kExitBadInput;
  if (format == "influx") {
    // Checked after the cut, so only the readings in the range must fit the influx time span;
    // nothing is written when one does not.
    const std::string problem = CheckInfluxTimes(rec->view);
    if (!problem.empty()) {
      err << problem << '\n';
      return kExitBadInput;
    }
  }
  const std::string text = format == "csv"    ? ExportCsv(rec->doc, rec->view)
                           : format == "json" ? ExportJson(rec->doc, rec->view)
                                              : ExportInflux(rec->doc, rec->view, influx);
  // Written only after every check has passed, so a refused command leaves OUT untouched.
  return WriteCommandOutput(output, text.data(), text.size(), out, err);
}

}  // namespace

// Each public entry point passes its command function to RunCommand with the caller's streams.
int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(ReportCommand, args, out, err);
}

int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(InfoCommand, args, out, err);
}

int RunStatsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(StatsCommand, args, out, err);
}

int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(ExportCommand, args, out, err);
}

// Gives other code the export syntax itself, with its options and usage text.
const CommandSyntax& ExportCommandSyntax() { return kExportSyntax; }

}  // namespace k7740
