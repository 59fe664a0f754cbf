// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/review_command.h"

#include <QGuiApplication>
#include <ctime>
#include <memory>
#include <optional>

#include "analysis/analysis.h"
#include "audit/audit_trail.h"
#include "cli/command_args.h"
#include "cli/drawing_support.h"
#include "cli/file_commands.h"
#include "common/file_io.h"
#include "range/time_range.h"
#include "recording/record_file_load.h"
#include "report/qt/review_report_painter.h"
#include "report/review_report.h"
#include "signature/report_signatures.h"

namespace k7740 {

namespace {

constexpr const char* kUsage =
    "Usage: k7740-cli pdf-report FILE.record -o OUT.pdf|- [--from \"YYYY-MM-DD HH:MM[:SS]\"] [--to \"...\"] "
    "[--paper a4|letter]";
const CommandSyntax kSyntax{
    kUsage, {kRequiredOutputOption, kFromOption, kToOption, kPaperOption}, FileArgument::One, true};

// Cuts at the last '/' only: "data/run1.record" gives "run1.record", and a name without a slash is
// returned whole. The result is the file name printed in the report.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Declared in review_command.h; K7740_MKT_ACTIVATION_ENERGY must be a string literal, since it is
// joined into the text at compile time.
const char* const kPdfReportHelp =
    "Usage: k7740-cli pdf-report FILE.record -o OUT.pdf|- [--from \"YYYY-MM-DD HH:MM[:SS]\"] [--to \"...\"]\n"
    "                            [--paper a4|letter]\n"
    "\n"
    "The review report of a record file as a PDF (600 dpi, default a4) for quality review to sign:\n"
    "the file's name and the SHA-256 of its bytes (compare with sha256sum FILE.record), the time\n"
    "the report was made, the program's version; the first and last reading, their count, the\n"
    "interval and the alarm limits; minimum and maximum with their time, mean and standard\n"
    "deviation of temperature (in the limits' unit), humidity and dew point; the mean kinetic\n"
    "temperature in C and F (activation energy " K7740_MKT_ACTIVATION_ENERGY
    "); for each alarm limit \"Within\n"
    "limits\" or the number of excursions, the time beyond it and the longest excursion; every\n"
    "excursion with its limit, start, end, duration and extreme reading; the graph in the printed\n"
    "page's style; lines to sign; \"Page N of M\" and the file name on every page.\n"
    "Times are local \"YYYY-MM-DD HH:MM:SS\"; the UTC offset is stated once, or after every time when\n"
    "it changes within the report. A reading stands for its interval: an excursion of n readings\n"
    "lasts n x interval. --from and --to keep the readings of that range (local times, both\n"
    "inclusive, as stats takes them). Exit status 2 for a bad file, bad options, a range without\n"
    "readings or an output that is the record file itself.\n";

namespace {

// Steps: parse, help, paper, time range, output check, load, optional range cut, report figures,
// graph source, PDF, write. Every refusal before the write returns kExitBadInput, so no output
// file is created for bad input.
int PdfReportCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kSyntax, err);
  if (!args) return kExitBadInput;
  if (args->helpAsked()) {
    out << kPdfReportHelp;
    return kExitOk;
  }
  const std::string& input = args->file();
  const std::string output = *args->value(kOutputOption.name);
  const std::optional<std::string> from = args->value(kFromOption.name), to = args->value(kToOption.name);
  QPageSize::PageSizeId paper = QPageSize::A4;
  if (!ReadPaper(*args, paper, err)) return kExitBadInput;
  TimeRange range;
  // The times are checked before the file is loaded, so a bad --from or --to fails without reading
  // the recording; an empty returned text means the range is usable.
  const std::string rangeProblem = ReadTimeRange(from, to, range);
  if (!rangeProblem.empty()) {
    err << rangeProblem << '\n';
    return kExitBadInput;
  }
  // Done before loading, so an output that is the record file itself is refused before anything is
  // read or drawn.
  if (!OutputAllowed(input, output, err)) return kExitBadInput;

  // The hash is of exactly the bytes the figures are read from.
  auto rec = std::make_unique<LoadedRecording>();
  const RecordFileLoad load = LoadRecordFile(input, rec->doc, rec->view);
  if (!load.ok()) {
    err << LoadFailureMessage(load, LoadRoute::Explained) << '\n';
    return kExitBadInput;
  }
  // The header texts are rebuilt from the loaded data before the report and the graph read them.
  RebuildHeaderTexts(rec->doc, rec->view);
  WarnIfImplausible(*rec, err);

  ReviewReportInput in;
  in.doc = &rec->doc;
  in.view = &rec->view;
  // The span is set only when --from or --to was given; a range that holds no readings is refused
  // with exit 2 rather than producing an empty report.
  if (from || to) {
    const ReadingSpan span = ReadingsInRange(rec->view, range);
    if (span.empty()) {
      err << EmptyRangeText(rec->view, range) << '\n';
      return kExitBadInput;
    }
    in.span = span;
  }
  in.fileName = BaseName(input);
  // Hashed over load.bytes, the same buffer the figures came from, so the printed SHA-256 matches
  // sha256sum of the file as it was read.
  in.sha256 = Sha256Hex(load.bytes.data(), load.bytes.size());
  // One timestamp for the report's "made" time, taken after loading.
  in.made = std::time(nullptr);
  AddSignaturesToReview(in, input);
  in.auditTrail = AuditTrailPin();
  const ReviewReport report = BuildReviewReport(in);

  const DrawingSettings settings = ReadDrawingSettings();
  ReviewGraphSource graph;
  graph.doc = &rec->doc;
  graph.view = &rec->view;
  // The graph uses the same span as the figures, so the drawing and the statistics cover the same
  // readings.
  graph.span = in.span;
  graph.viewSettings = settings.view;
  graph.colours = settings.main;

  const std::unique_ptr<QGuiApplication> app = MakeDrawingApplication();
  QByteArray pdf;
  // Returns the page count, with 0 meaning the PDF could not be drawn.
  const int pages = ReviewReportPdf(report, graph, paper, pdf);
  if (pages == 0) {
    err << "The PDF could not be drawn.\n";
    return kExitBadInput;
  }
  const int code = WriteCommandOutput(output, pdf.constData(), static_cast<size_t>(pdf.size()), out, err);
  // Standard output holds the PDF itself.
  if (code != 0 || output == "-") return code;
  // Only for a file output; the page count here is the one ReviewReportPdf returned.
  out << "Wrote " << output << " (" << pages << (pages == 1 ? " page)\n" : " pages)\n");
  return 0;
}

}  // namespace

int RunPdfReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(PdfReportCommand, args, out, err);
}

const CommandSyntax& PdfReportCommandSyntax() { return kSyntax; }

}  // namespace k7740
