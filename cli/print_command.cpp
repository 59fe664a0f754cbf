// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/print_command.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <ctime>
#include <memory>
#include <regex>

#include "cli/command_args.h"
#include "cli/drawing_support.h"
#include "cli/file_commands.h"
#include "graph/qt/page_painter.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"

namespace k7740 {

namespace {

constexpr const char* kUsage =
    "Usage: k7740-cli print FILE.record -o OUT.pdf|- [--list] [--pages FIRST[-LAST]] [--paper a4|letter]";
// -o is required; --list is a flag; --pages takes one value; --paper comes from the shared
// kPaperOption.
const CommandSyntax kSyntax{
    kUsage, {kRequiredOutputOption, {"--list"}, {"--pages", OptionSpec::Kind::Value}, kPaperOption}};
// The page measures are device pixels; at this resolution A4 is 4961 x 7016 of them.
constexpr int kDotsPerInch = 600;

// Accepts "N" or "N-M" with one to six digits each, so std::stoi cannot overflow. Example: "2-5"
// gives first 2, last 5; "3" gives 3 and 3; "0" and "5-2" return false. first and last may already
// be changed when it returns false.
bool ParsePages(const std::string& text, int& first, int& last) {
  static const std::regex form("([0-9]{1,6})(?:-([0-9]{1,6}))?");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  first = std::stoi(m[1].str());
  last = m[2].matched ? std::stoi(m[2].str()) : first;
  return first >= 1 && first <= last;
}

int PrintCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kSyntax, err);
  if (!args) return kExitBadInput;
  const std::string& input = args->file();
  const std::string output = *args->value(kOutputOption.name);
  const bool list = args->has("--list");
  QPageSize::PageSizeId paper = QPageSize::A4;
  if (!ReadPaper(*args, paper, err)) return kExitBadInput;
  if (!OutputAllowed(input, output, err)) return kExitBadInput;
  const std::optional<std::string> pages = args->value("--pages");
  const bool havePages = pages.has_value();
  // last 0 is a placeholder, replaced by the page count when --pages is absent.
  int first = 1, last = 0;
  if (havePages && !ParsePages(*pages, first, last)) {
    err << "Bad page range \"" << *pages << "\": give FIRST or FIRST-LAST, counting from 1, e.g. 2-5.\n";
    return kExitBadInput;
  }

  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  // The display mode chooses what the page routine draws: the graph page with its header lines, or
  // the paged list.
  rec->view.displayMode = list ? DisplayMode::List : DisplayMode::Graph;

  DrawingSettings settings = ReadDrawingSettings();
  const MainSettings& main = settings.main;
  ViewSettings& viewSettings = settings.view;

  auto graph = std::make_unique<GraphState>();
  ReportSource source;
  source.graph = graph.get();
  source.doc = &rec->doc;
  source.rec = &rec->view;
  source.viewSettings = &viewSettings;
  source.colours = &main;
  source.list = DataListSourceFor(rec->doc, rec->view);
  source.now = std::time(nullptr);
  // The page count is found before any drawing so that a range past the end is refused early; with
  // 4 pages, "3-5" fails here and "3-4" goes on.
  const int count = ReportPageCount(source);
  if (!havePages) {
    last = count;
  } else if (last > count) {
    err << "Page range " << *pages << " is outside the printout, which has " << count
        << (count == 1 ? " page.\n" : " pages.\n");
    return kExitBadInput;
  }

  // The application object must exist before QPdfWriter and the painting, and it lives until the
  // function returns.
  const std::unique_ptr<QGuiApplication> app = MakeDrawingApplication();
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("k7740-cli"));
    writer.setResolution(kDotsPerInch);
    // Zero margins: the report is drawn on the whole sheet, in device pixels at 600 dpi.
    writer.setPageLayout(QPageLayout(QPageSize(paper), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    if (!PaintReport(writer, source, first, last)) {
      err << "The PDF could not be drawn.\n";
      return kExitBadInput;
    }
  }
  const int code = WriteCommandOutput(output, pdf.constData(), static_cast<size_t>(pdf.size()), out, err);
  // Standard output holds the PDF itself.
  if (code != 0 || output == "-") return code;
  // Inclusive count: pages 2-5 give 4, and without --pages it is the whole printout.
  const int printed = last - first + 1;
  out << "Wrote " << output << " (" << printed << (printed == 1 ? " page)\n" : " pages)\n");
  return 0;
}

}  // namespace

int RunPrintCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(PrintCommand, args, out, err);
}

// Lets RunAuditedFileCommand in main.cpp read the print command line with the same options the
// command parses.
const CommandSyntax& PrintCommandSyntax() { return kSyntax; }

}  // namespace k7740
