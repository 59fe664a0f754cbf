// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shell/qt/analysis_commands.h"

#include <QMenuBar>

#include "analysis/qt/analysis_menu.h"
#include "graph/qt/graph_painter.h"
#include "graph/qt/tev_view.h"
#include "report/qt/review_report_command.h"
#include "shell/qt/main_frame.h"

namespace k7740 {

// The callbacks below keep raw pointers to the view and the file commands and a reference to
// frame, so they work only while the frame and its view outlive the menu and the review command.
CAnalysisMenu* AddAnalysisMenu(CMainFrame& frame, UserPrompts& prompts) {
  CTevView* view = frame.view();
  auto* analysis = new CAnalysisMenu(frame.menuBar(), &frame, frame.doc(), view->recording(), prompts);
  // The graph as shown, with the header the window has in its fields above it.
  analysis->graphImage = [view, &frame] {
    // GraphImage returns its own QImage, so the header is painted only into this copy and the
    // view's graph is left as it is.
    QImage image = view->GraphImage();
    PaintPictureHeader(image, view->recording(),
                       GraphColorsFor(frame.mainSettings(), view->palette().button().color()));
    return image;
  };
  analysis->zoomedReadings = [view] { return view->ZoomedReadings(); };
  analysis->UpdateEnabling();
  // The review command is given analysis->menu() as its parent, so it hangs under the Analysis
  // menu.
  auto* review = new CReviewReportCommand(analysis->menu(), &frame, frame.doc(), view->recording(), prompts);
  review->zoomedReadings = [view] { return view->ZoomedReadings(); };
  FileCommands* file = frame.fileCommands();
  review->fileSource = [file] { return file->fileSource(); };
  review->viewSettings = [view] { return view->viewSettings(); };
  // The lambda returns by value, so each call copies the window's current main settings rather
  // than the ones it had when it was wired.
  review->colours = [&frame] { return frame.mainSettings(); };
  return analysis;
}

}  // namespace k7740
