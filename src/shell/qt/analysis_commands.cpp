// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shell/qt/analysis_commands.h"

#include <QMenuBar>

#include "analysis/qt/analysis_menu.h"
#include "graph/qt/tev_view.h"
#include "report/qt/review_report_command.h"
#include "shell/qt/main_frame.h"

namespace k7740 {

CAnalysisMenu* AddAnalysisMenu(CMainFrame& frame, UserPrompts& prompts) {
  CTevView* view = frame.view();
  auto* analysis = new CAnalysisMenu(frame.menuBar(), &frame, frame.doc(), view->recording(), prompts);
  analysis->graphImage = [view] { return view->GraphImage(); };
  analysis->zoomedReadings = [view] { return view->ZoomedReadings(); };
  analysis->UpdateEnabling();
  auto* review = new CReviewReportCommand(analysis->menu(), &frame, frame.doc(), view->recording(), prompts);
  review->zoomedReadings = [view] { return view->ZoomedReadings(); };
  FileCommands* file = frame.fileCommands();
  review->fileSource = [file] { return file->fileSource(); };
  review->viewSettings = [view] { return view->viewSettings(); };
  review->colours = [&frame] { return frame.mainSettings(); };
  return analysis;
}

}  // namespace k7740
