// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/file_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

#include "analysis/analysis.h"
#include "analysis/export.h"
#include "common/file_io.h"
#include "graph/panel_texts.h"
#include "range/time_range.h"
#include "recording/download_check.h"
#include "recording/record_file.h"
#include "recording/recording.h"
#include "recording/text_report.h"

namespace k7740 {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 2;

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

// Reads the value of an option that takes one; on failure writes one line to err.
bool OptionValue(const std::vector<std::string>& args, size_t& i, const char* usage, std::string& value,
                 std::ostream& err) {
  if (i + 1 >= args.size() || args[i + 1].empty()) {
    err << args[i] << " needs a value. " << usage << '\n';
    return false;
  }
  value = args[++i];
  return true;
}

// --from and --to: read with the other arguments, applied once the file is read.
struct RangeOptions {
  std::optional<std::string> from, to;
  TimeRange range;
};

bool IsRangeOption(const std::string& arg) { return arg == "--from" || arg == "--to"; }

bool TakeRangeOption(const std::vector<std::string>& args, size_t& i, const char* usage, RangeOptions& options,
                     std::ostream& err) {
  std::optional<std::string>& slot = args[i] == "--from" ? options.from : options.to;
  if (slot) {
    err << args[i] << " is given twice. " << usage << '\n';
    return false;
  }
  std::string value;
  if (!OptionValue(args, i, usage, value, err)) return false;
  slot = value;
  return true;
}

bool CheckRangeOptions(RangeOptions& options, std::ostream& err) {
  const std::string problem = ReadTimeRange(options.from, options.to, options.range);
  if (problem.empty()) return true;
  err << problem << '\n';
  return false;
}

// Cuts the recording down to the readings of the range, as if the file held only those.
bool CutToRange(LoadedRecording& rec, const RangeOptions& options, std::ostream& err) {
  if (!options.from && !options.to) return true;
  const ReadingSpan span = ReadingsInRange(rec.view, options.range);
  if (span.empty()) {
    err << EmptyRangeText(rec.view, options.range) << '\n';
    return false;
  }
  SliceRecording(rec.doc, rec.view, span, rec.doc, rec.view);
  return true;
}

}  // namespace

bool OutputAllowed(const std::string& input, const std::string& output, std::ostream& err) {
  if (output == "-") return true;
  const std::string refusal = SameFileRefusal(input, output);
  if (refusal.empty()) return true;
  err << refusal << '\n';
  return false;
}

int WriteCommandOutput(const std::string& output, const void* data, size_t size, std::ostream& out,
                       std::ostream& err) {
  if (output == "-") {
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
  if (!WriteOutputFile(output, data, size, error)) {
    err << error << '\n';
    return kExitBadInput;
  }
  return kExitOk;
}

bool LoadRecording(const std::string& path, LoadedRecording& rec, std::ostream& err) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, bytes, error)) {
    err << error << '\n';
    return false;
  }
  const RecordReadStatus status = ReadRecordBytes(bytes.data(), bytes.size(), rec.doc, rec.view);
  if (status != RecordReadStatus::Ok) {
    err << RecordReadStatusText(status, path) << '\n';
    return false;
  }
  RebuildHeaderTexts(rec.doc, rec.view);
  return true;
}

void WarnIfImplausible(const LoadedRecording& rec, std::ostream& err) {
  const std::string text = ImplausibleFileText(rec.doc, rec.view, std::time(nullptr));
  if (!text.empty()) err << "Warning: " << text << '\n';
}

namespace {

int ReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string input, output;
  bool haveOutput = false;
  // args[0] is the command word itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-o") {
      if (haveOutput || i + 1 >= args.size()) {
        err << (haveOutput ? "-o is given twice. " : "-o needs a file name. ") << kReportUsage << '\n';
        return kExitBadInput;
      }
      output = args[++i];
      haveOutput = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "Unknown option " << arg << ". " << kReportUsage << '\n';
      return kExitBadInput;
    } else if (input.empty()) {
      input = arg;
    } else {
      err << "Only one record file can be given. " << kReportUsage << '\n';
      return kExitBadInput;
    }
  }
  if (input.empty()) {
    err << "No record file given. " << kReportUsage << '\n';
    return kExitBadInput;
  }
  if (haveOutput && output.empty()) {
    err << "-o needs a file name. " << kReportUsage << '\n';
    return kExitBadInput;
  }
  if (!haveOutput) output = "-";
  if (!OutputAllowed(input, output, err)) return kExitBadInput;

  // The document holds two full reading arrays: keep it off the stack.
  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  const std::string report = BuildTextReport(rec->doc, rec->view);
  return WriteCommandOutput(output, report.data(), report.size(), out, err);
}

int InfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string input;
  bool json = false;
  // args[0] is the command word itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "Unknown option " << arg << ". " << kInfoUsage << '\n';
      return kExitBadInput;
    } else if (input.empty() && !arg.empty()) {
      input = arg;
    } else {
      err << "info takes exactly one record file. " << kInfoUsage << '\n';
      return kExitBadInput;
    }
  }
  if (input.empty()) {
    err << "No record file given. " << kInfoUsage << '\n';
    return kExitBadInput;
  }
  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  WarnIfImplausible(*rec, err);
  out << (json ? PanelInfoJson(rec->view) : PanelInfoText(rec->view));
  out.flush();
  return kExitOk;
}

int StatsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string input;
  bool json = false;
  RangeOptions range;
  // args[0] is the command word itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << kStatsHelp << kRangeHelp << kAnalysisDefinitions;
      return kExitOk;
    }
    if (arg == "--json") {
      json = true;
    } else if (IsRangeOption(arg)) {
      if (!TakeRangeOption(args, i, kStatsUsage, range, err)) return kExitBadInput;
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "Unknown option " << arg << ". " << kStatsUsage << '\n';
      return kExitBadInput;
    } else if (input.empty() && !arg.empty()) {
      input = arg;
    } else {
      err << "Only one record file can be given. " << kStatsUsage << '\n';
      return kExitBadInput;
    }
  }
  if (input.empty()) {
    err << "No record file given. " << kStatsUsage << '\n';
    return kExitBadInput;
  }
  if (!CheckRangeOptions(range, err)) return kExitBadInput;
  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  WarnIfImplausible(*rec, err);
  if (!CutToRange(*rec, range, err)) return kExitBadInput;
  const RecordingAnalysis analysis = AnalyzeRecording(rec->doc, rec->view);
  out << (json ? FormatAnalysisJson(analysis) : FormatAnalysisText(analysis));
  out.flush();
  return kExitOk;
}

int ExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string input, output, format = "csv";
  bool haveOutput = false, haveFormat = false, haveMeasurement = false;
  InfluxOptions influx;
  RangeOptions range;
  // args[0] is the command word itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << kExportHelp << kRangeHelp << kAnalysisDefinitions;
      return kExitOk;
    }
    if (IsRangeOption(arg)) {
      if (!TakeRangeOption(args, i, kExportUsage, range, err)) return kExitBadInput;
    } else if (arg == "-o" || arg == "--format" || arg == "--measurement") {
      bool& given = arg == "-o" ? haveOutput : arg == "--format" ? haveFormat : haveMeasurement;
      std::string& value = arg == "-o" ? output : arg == "--format" ? format : influx.measurement;
      if (given) {
        err << arg << " is given twice. " << kExportUsage << '\n';
        return kExitBadInput;
      }
      if (!OptionValue(args, i, kExportUsage, value, err)) return kExitBadInput;
      given = true;
    } else if (arg == "--tag") {
      std::string tag;
      if (!OptionValue(args, i, kExportUsage, tag, err)) return kExitBadInput;
      const size_t eq = tag.find('=');
      if (eq == std::string::npos) {
        err << "--tag needs KEY=VALUE, not " << tag << ". " << kExportUsage << '\n';
        return kExitBadInput;
      }
      influx.tags.emplace_back(tag.substr(0, eq), tag.substr(eq + 1));
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "Unknown option " << arg << ". " << kExportUsage << '\n';
      return kExitBadInput;
    } else if (input.empty() && !arg.empty()) {
      input = arg;
    } else {
      err << "Only one record file can be given. " << kExportUsage << '\n';
      return kExitBadInput;
    }
  }
  if (input.empty()) {
    err << "No record file given. " << kExportUsage << '\n';
    return kExitBadInput;
  }
  if (format != "csv" && format != "json" && format != "influx") {
    err << "Unknown format " << format << "; csv, json or influx. " << kExportUsage << '\n';
    return kExitBadInput;
  }
  if (format != "influx" && (haveMeasurement || !influx.tags.empty())) {
    err << (haveMeasurement ? "--measurement" : "--tag") << " belongs to --format influx. " << kExportUsage
        << '\n';
    return kExitBadInput;
  }
  if (format == "influx") {
    const std::string problem = CheckInfluxOptions(influx);
    if (!problem.empty()) {
      err << problem << ' ' << kExportUsage << '\n';
      return kExitBadInput;
    }
  }

  if (!CheckRangeOptions(range, err)) return kExitBadInput;
  if (!haveOutput) output = "-";
  if (!OutputAllowed(input, output, err)) return kExitBadInput;

  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  WarnIfImplausible(*rec, err);
  if (!CutToRange(*rec, range, err)) return kExitBadInput;
  if (format == "influx") {
    const std::string problem = CheckInfluxTimes(rec->view);
    if (!problem.empty()) {
      err << problem << '\n';
      return kExitBadInput;
    }
  }
  const std::string text = format == "csv"    ? ExportCsv(rec->doc, rec->view)
                           : format == "json" ? ExportJson(rec->doc, rec->view)
                                              : ExportInflux(rec->doc, rec->view, influx);
  return WriteCommandOutput(output, text.data(), text.size(), out, err);
}

}  // namespace

const char* const kAnalysisDefinitions =
    "Definitions, for n readings with temperatures c_i (Celsius), humidities h_i (%RH), start t0 and\n"
    "interval s, reading i taken at t0 + i x s:\n"
    "  Mean kinetic temperature: MKT = (dH/R) / -ln((1/n) x sum exp(-(dH/R) / (c_i + 273.15)))\n"
    "    - 273.15 C, dH/R = 10,000 K (activation energy 83.144 kJ/mol), in double precision;\n"
    "    in Fahrenheit MKT x 1.8 + 32.\n"
    "  Dew point (Magnus, a = 17.62, b = 243.12 C): g = ln(h/100) + a x c / (b + c),\n"
    "    dew point = b x g / (a - g); none for h <= 0 (left out of the dew-point figures).\n"
    "  Excursion: a maximal run of consecutive readings above the high alarm limit (or below the\n"
    "    low one), compared in the unit the limits' texts show (c_i x 1.8 + 32 against the\n"
    "    Fahrenheit limits, c_i against the Celsius ones; h_i against the humidity limits).\n"
    "    It starts at its first reading's time and ends at its last's; its duration is its number\n"
    "    of readings x s. Per limit: count, total duration, the longest (the earliest of equal ones).\n"
    "  Statistics: minimum, maximum, mean and sample standard deviation (n - 1; 0 for n = 1), in\n"
    "    double precision over the stored values. In Fahrenheit a value is x 1.8 + 32, a\n"
    "    deviation x 1.8.\n";

// A command never ends the program with an exception; it says what failed instead.
int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return ReportCommand(args, out, err);
  } catch (const std::exception& e) {
    err << "report failed: " << e.what() << '\n';
    return kExitBadInput;
  }
}

int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return InfoCommand(args, out, err);
  } catch (const std::exception& e) {
    err << "info failed: " << e.what() << '\n';
    return kExitBadInput;
  }
}

int RunStatsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return StatsCommand(args, out, err);
  } catch (const std::exception& e) {
    err << "stats failed: " << e.what() << '\n';
    return kExitBadInput;
  }
}

int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return ExportCommand(args, out, err);
  } catch (const std::exception& e) {
    err << "export failed: " << e.what() << '\n';
    return kExitBadInput;
  }
}

}  // namespace k7740
