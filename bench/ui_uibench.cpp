// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Figures of the desktop window, offscreen: start-up to a shown main window, opening a full
// recording to a filled list and panel, switching between list and graph, and resident memory
// with a full recording. Prints one line per figure with its budget.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_recordings.h"
#include "common/text.h"
#include "graph/qt/data_list_model.h"
#include "graph/qt/stats_panel.h"
#include "graph/qt/tev_view.h"
#include "recording/record_file.h"
#include "shell/qt/main_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the elapsed time since start in milliseconds as a double, so times below one millisecond
// keep their fraction.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers the open dialog with one path and nothing else.
class BenchPrompts : public k7740::UserPrompts {
 public:
  // Any message box during the run is unexpected, because every figure assumes the open succeeds;
  // it is printed on stderr rather than shown, so nothing waits for a click.
  void ShowMessage(const std::string& text, k7740::BoxIcon) override {
    std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
  }
  // Every yes/no question is answered no, and a save dialog with an empty path.
  bool AskYesNo(const std::string&, k7740::BoxIcon) override { return false; }
  std::string ChooseSavePath(const std::string&) override { return {}; }
  std::string ChooseOpenPath() override { return openPath; }
  std::string openPath;
};

// Reads the VmRSS line of /proc/self/status, which the Linux kernel gives in kB; returns -1 when
// no such line is found.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 is a prefix test; substr(6) drops "VmRSS:" and stol skips the blanks and
    // stops at " kB", so "VmRSS:   81234 kB" gives 81234.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Three rounds of event processing, so events posted while earlier ones were handled also run
// before a time is taken.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::vector<uint8_t> FullRecording() { return k7740::bench::DailyCycleRecordFile(); }

// Only a value strictly below its budget passes; a value equal to the budget is marked OVER
// BUDGET.
void Report(const char* what, double value, const char* unit, double budget) {
  std::printf("%-52s %9.2f %s  (budget < %.0f %s)%s\n", what, value, unit, budget, unit,
              value < budget ? "" : "  OVER BUDGET");
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before QApplication exists, so the start-up figure includes setting up the application
  // itself.
  const Clock::time_point processStart = Clock::now();
  // Offscreen only when the caller chose no platform, so the same figures can be taken on a real
  // display by setting QT_QPA_PLATFORM.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Holds both the settings and the recording, and removes them when main returns; without it
  // nothing can be written, hence exit 1.
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  BenchPrompts prompts;
  k7740::MainFrameOptions options;
  options.prompts = &prompts;
  // Settings go to the empty temporary folder, so stored window state or recent files of a user
  // cannot change the figures.
  options.settingsDir = dir.path().toStdString();

  const Clock::time_point frameStart = Clock::now();
  auto frame = std::make_unique<k7740::CMainFrame>(options);
  frame->resize(1280, 800);
  frame->showMaximized();
  // repaint paints at once instead of scheduling it, so the start-up times include a drawn window.
  frame->repaint();
  Settle();
  const double startup = MsSince(processStart);
  const double frameOnly = MsSince(frameStart);

  const std::string path = dir.path().toStdString() + "/full.record";
  {
    // The bytes live only in this block, so the vector is gone before any timed run and before
    // memory is read.
    const std::vector<uint8_t> bytes = FullRecording();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  prompts.openPath = path;
  k7740::CTevView* view = frame->view();

  // Open to a filled list and panel, in list mode so that the list is drawn too.
  std::vector<double> opens;
  for (int run = 0; run < 10; ++run) {
    const Clock::time_point t = Clock::now();
    frame->fileCommands()->OnOpen();
    view->repaint();
    // The list may not exist before list mode is chosen, hence the null check.
    if (view->dataList()) view->dataList()->viewport()->repaint();
    Settle();
    opens.push_back(MsSince(t));
    // A run counts only if the list has exactly kMaxReadings rows and the panel's field 3 shows
    // the fixed text expected from this recording; otherwise the bench stops with status 1.
    const bool filled = view->dataListModel() && view->dataListModel()->rowCount() == k7740::kMaxReadings &&
                        view->statsPanel() && view->statsPanel()->field(3)->text() == "16360";
    if (!filled) {
      std::fprintf(stderr, "the list or the panel was not filled\n");
      return 1;
    }
    // After the first open the window stays in list mode, so the nine later opens also draw the
    // filled list.
    if (run == 0) frame->OnList();
  }

  // List <-> Graph, each to a finished drawing.
  std::vector<double> switches;
  for (int run = 0; run < 20; ++run) {
    const Clock::time_point t = Clock::now();
    // Even runs switch to the graph and odd runs back to the list, starting from the list mode
    // left by the opens, so each of the 20 runs really changes the view.
    if (run % 2 == 0) {
      frame->OnGraph();
    } else {
      frame->OnList();
    }
    view->repaint();
    if (view->dataList()->isVisible()) view->dataList()->viewport()->repaint();
    Settle();
    switches.push_back(MsSince(t));
  }

  // Read after all opens and switches, with the last opened recording still shown.
  const long rss = ResidentKiB();
  std::sort(opens.begin(), opens.end());
  std::sort(switches.begin(), switches.end());

  std::printf("K7740 window figures (%s, %d readings)\n", qPrintable(QApplication::platformName()),
              k7740::kMaxReadings);
  Report("start-up to a shown main window (from process start)", startup, "ms", 300);
  Report("  of which the main window itself", frameOnly, "ms", 300);
  // With 10 sorted runs, index 5 is the upper of the two middle values, and back() is the slowest
  // run.
  Report("open a full record file to list and panel (median)", opens[opens.size() / 2], "ms", 50);
  Report("open a full record file to list and panel (worst)", opens.back(), "ms", 50);
  Report("switch List/Graph (median)", switches[switches.size() / 2], "ms", 20);
  Report("switch List/Graph (worst)", switches.back(), "ms", 20);
  // KiB divided by 1024 gives the MB figure compared with the 80 MB budget.
  Report("resident memory with a full recording", static_cast<double>(rss) / 1024.0, "MB", 80);
  return 0;
}
