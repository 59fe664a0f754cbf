// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/graph_command.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <cstdlib>
#include <memory>
#include <regex>

#include "cli/command_args.h"
#include "cli/compare_command.h"
#include "cli/drawing_support.h"
#include "cli/file_commands.h"
#include "common/file_io.h"
#include "compare/compare_scene.h"
#include "graph/graph_scene.h"
#include "graph/qt/graph_painter.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"

namespace k7740 {

namespace {

// The one usage line that the parser's refusals quote, shared by kSyntax below.
constexpr const char* kUsage =
    "Usage: k7740-cli graph FILE.record -o OUT.png|- [--size WxH] [--with B.record ...] [--align time|start]";
// -o is required, --size takes one value, and --with may be given any number of times, each naming
// a record file.
const CommandSyntax kSyntax{kUsage,
                            {kRequiredOutputOption,
                             {"--size", OptionSpec::Kind::Value},
                             {"--with", OptionSpec::Kind::Repeated, "a record file"},
                             kAlignOption}};
// Larger pictures would take gigabytes; no screen is that large.
constexpr int kMaxSide = 16384;

// The pattern allows one to six digits a side, so stoi cannot overflow. For example, "1920x1080"
// gives w=1920 and h=1080 and passes, while "0x800" or "20000x10" sets w and h but returns false.
bool ParseSize(const std::string& text, int& w, int& h) {
  static const std::regex form("([0-9]{1,6})x([0-9]{1,6})");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  w = std::stoi(m[1].str());
  h = std::stoi(m[2].str());
  return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide;
}

// Every argument and output path is checked, and every compared file is loaded, before the main
// recording is read and anything is drawn. Only after that does the scene get built, painted,
// encoded as PNG and written in one go.
int GraphCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kSyntax, err);
  if (!args) return kExitBadInput;
  const std::string& input = args->file();
  const std::string output = *args->value(kOutputOption.name);
  // The size used when --size is absent; a bad --size ends the command before any file is touched.
  int w = 1280, h = 800;
  if (const std::optional<std::string> size = args->value("--size"); size && !ParseSize(*size, w, h)) {
    err << "Bad size \"" << *size << "\": give WIDTHxHEIGHT in pixels, each 1 to " << kMaxSide
        << ", e.g. 1280x800.\n";
    return kExitBadInput;
  }
  // The main file and each --with file are checked against -o, so the picture can never replace a
  // recording this command reads.
  if (!OutputAllowed(input, output, err)) return kExitBadInput;
  const std::vector<std::string> others = args->values("--with");
  for (const std::string& other : others) {
    if (!OutputAllowed(other, output, err)) return kExitBadInput;
  }
  // Alignment only concerns overlaid curves, so without --with it is refused rather than ignored.
  if (args->has(kAlignOption.name) && others.empty())
    return RefuseArguments(kSyntax, "--align needs --with.", err);
  CompareSet compared;
  if (const int code = LoadCompared(kSyntax, *args, others, compared, err); code != kExitOk) return code;

  auto rec = std::make_unique<LoadedRecording>();
  if (!LoadRecording(input, *rec, err)) return kExitBadInput;
  // The view is switched to the graph display before the scene is built from it.
  rec->view.displayMode = DisplayMode::Graph;

  DrawingSettings settings = ReadDrawingSettings();
  const MainSettings& main = settings.main;
  ViewSettings& viewSettings = settings.view;

  // The application object lives until the function returns, covering both the palette lookup and
  // the painting below.
  const std::unique_ptr<QGuiApplication> app = MakeDrawingApplication();
  auto graph = std::make_unique<GraphState>();
  const PlotGeometry geo = ScreenPlotGeometry(w, h);
  const ComparedCurves overlay(compared, rec->view, viewSettings);
  // The overlay is passed only when there are compared recordings; otherwise the scene gets null.
  const GraphScene scene = BuildGraphScene(*graph, rec->doc, rec->view, viewSettings, geo, ScreenSceneStyle(), "",
                                           compared.empty() ? nullptr : &overlay);
  QImage image(w, h, QImage::Format_RGB32);
  const GraphColors colors = GraphColorsFor(main, QGuiApplication::palette().color(QPalette::Button));
  PaintGraphImage(image, scene, colors);
  PaintPictureHeader(image, rec->view, colors);
  QByteArray png;
  if (!EncodePng(image, png)) {
    err << "The picture could not be encoded as PNG.\n";
    return kExitBadInput;
  }
  // With "-" the PNG bytes go to out, which is why the confirmation line below is skipped in that
  // case.
  const int code = WriteCommandOutput(output, png.constData(), static_cast<size_t>(png.size()), out, err);
  // Standard output holds the picture itself.
  if (code == 0 && output != "-") out << "Wrote " << output << " (" << w << "x" << h << ")\n";
  return code;
}

}  // namespace

// Runs GraphCommand through RunCommand, with the words from "graph" on.
int RunGraphCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(GraphCommand, args, out, err);
}

const CommandSyntax& GraphCommandSyntax() { return kSyntax; }

}  // namespace k7740
