// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "compare/qt/compare_commands.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "analysis/qt/analysis_menu.h"
#include "archive/qt/recordings_pane.h"
#include "common/text.h"
#include "compare/compare_scene.h"
#include "graph/qt/tev_view.h"
#include "shell/qt/qt_user_prompts.h"
#include "shell/user_prompts.h"

namespace k7740 {

CCompareCommands::CCompareCommands(QMainWindow* window, QMenu* file, QAction* before, CTevView& view,
                                   UserPrompts& prompts, CRecordingsPane* pane, CAnalysisMenu* analysis)
    : QObject(window), window_(window), view_(view), prompts_(prompts) {
  compareWith_ = new QAction(QString::fromLatin1(kCompareWithText), this);
  compareWith_->setStatusTip(QStringLiteral("Draw other recordings over the one shown"));
  connect(compareWith_, &QAction::triggered, this, &CCompareCommands::OnCompareWith);
  // Its items are not fixed; FillStopMenu fills them just before the menu appears.
  stopMenu_ = new QMenu(QString::fromLatin1(kStopComparingText), window);
  stopMenu_->setObjectName(QStringLiteral("stopComparingMenu"));
  connect(stopMenu_, &QMenu::aboutToShow, this, &CCompareCommands::FillStopMenu);
  file->insertAction(before, compareWith_);
  file->insertMenu(before, stopMenu_);
  file->insertSeparator(before);
  // Enabling is checked again each time File opens, because the shown recording can change without
  // this object being told.
  connect(file, &QMenu::aboutToShow, this, &CCompareCommands::UpdateEnabling);

  viewMenu_ = new QMenu(QStringLiteral("&View(V)"), window);
  viewMenu_->setObjectName(QStringLiteral("viewMenu"));
  // The group makes the two alignment actions exclusive, so exactly one of them is checked at a
  // time.
  auto* group = new QActionGroup(this);
  sameTime_ = viewMenu_->addAction(QString::fromLatin1(kAlignSameTimeText));
  sameTime_->setStatusTip(QStringLiteral("Each compared reading at its own time"));
  fromStart_ = viewMenu_->addAction(QString::fromLatin1(kAlignFromStartText));
  fromStart_->setStatusTip(QStringLiteral("Each compared recording's first reading on the first reading shown"));
  for (QAction* a : {sameTime_, fromStart_}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  sameTime_->setChecked(true);
  connect(sameTime_, &QAction::triggered, this, [this] { SetAlignment(CompareAlignment::SameTime); });
  connect(fromStart_, &QAction::triggered, this, [this] { SetAlignment(CompareAlignment::FromStart); });
  QMenuBar* bar = window->menuBar();
  // With an Analysis menu, the View menu is inserted before it; without one, the View menu goes at
  // the end of the menu bar.
  if (analysis) {
    bar->insertMenu(analysis->menu()->menuAction(), viewMenu_);
  } else {
    bar->addMenu(viewMenu_);
  }

  // The pane's command goes through Add with one path, so it follows the same limit and reports
  // problems the same way.
  if (pane) pane->compareWith = [this](const std::string& path) { Add({path}); };
  if (analysis) {
    analysis->comparedSummary = [this](const CTevDoc& doc, const RecordingView& part) -> std::string {
      const CompareSet& set = view_.compared();
      // An empty string means no compared table. Otherwise the range runs from the part's start to
      // the time of its last reading; for example, with 10 readings, that is reading 9.
      if (set.empty() || part.readingCount < 1) return {};
      const TimeRange range{part.startTime, ReadingTime(part, part.readingCount - 1)};
      return FormatCompareTable(CompareFigures(doc, part, "Shown", set, range), true);
    };
  }
  if (!chooseFiles) {
    chooseFiles = [this] {
      const QStringList files = QFileDialog::getOpenFileNames(window_, QString::fromLatin1(kCompareWithText),
                                                              DialogStartFolder(), QString::fromLatin1(kOpenFilter));
      if (!files.isEmpty()) NoteChosenFile(files.front());
      return files;
    };
  }
  // The legend menu runner is always the menu's own exec at construction. Tests replace it
  // afterwards.
  runLegendMenu = [](QMenu& menu, QPoint at) { return menu.exec(at); };
  view_.installEventFilter(this);
  // This sets the first enabled state before any menu has been opened.
  UpdateEnabling();
}

// Only context-menu events on the view are handled here; every other event goes to the base
// filter. Returning true consumes the event, while false lets the view handle the right click as
// usual.
bool CCompareCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &view_ || event->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, event);
  const QPoint at = static_cast<QContextMenuEvent*>(event)->pos();
  const CompareSet& set = view_.compared();
  // The legend has one entry per compared recording, so the set's size is the count; a click
  // outside every entry gives -1.
  const int i = LegendEntryAt(view_.Geometry(), static_cast<int>(set.size()), at.x(), at.y());
  if (i < 0) return false;  // elsewhere the right button does nothing, as before
  const size_t k = static_cast<size_t>(i);
  QMenu menu(&view_);
  // The first item's label follows the entry's current state, so the same item hides a shown
  // recording or shows a hidden one.
  QAction* toggle =
      menu.addAction(QString::fromLatin1(set.recordings()[k].hidden ? kLegendShowText : kLegendHideText));
  QAction* stop = menu.addAction(QString::fromLatin1(kStopComparingText));
  // This blocks until the menu closes. If the menu is dismissed, the result is null and matches
  // neither item, so nothing changes, but the event is still consumed.
  QAction* chosen = runLegendMenu(menu, view_.mapToGlobal(at));
  if (chosen == toggle) {
    // The recording's hidden flag is flipped in the view's set, and ComparedChanged makes the view
    // pick up the change.
    view_.compared().SetHidden(k, !set.recordings()[k].hidden);
    view_.ComparedChanged();
  } else if (chosen == stop) {
    Stop(k);
  }
  return true;
}

// The limit is checked before each load, so a file that fails to load takes no place. For example,
// with kMaxCompared at eight, six compared and four readable paths, two are added and the other
// two count as refused.
void CCompareCommands::Add(const std::vector<std::string>& paths) {
  CompareSet& set = view_.compared();
  std::string problems;
  int refused = 0;
  for (const std::string& path : paths) {
    if (set.size() >= static_cast<size_t>(kMaxCompared)) {
      ++refused;
      continue;
    }
    ComparedRecording r;
    std::string error;
    if (!LoadComparedRecording(path, r, error)) {
      // Each failure adds its own line, so several unreadable files are reported together in the
      // single message at the end.
      problems += error + "\n";
      continue;
    }
    set.Add(std::move(r));
  }
  if (refused > 0) {
    problems += StrFormat("At most %d recordings can be compared with the one shown; %d more were not added.",
                          kMaxCompared, refused);
  }
  // This runs even when nothing was added, so the view and the menus are refreshed after any
  // attempt.
  view_.ComparedChanged();
  UpdateEnabling();
  if (!problems.empty()) prompts_.ShowMessage(problems, BoxIcon::Exclamation);
}

void CCompareCommands::OnCompareWith() {
  std::vector<std::string> paths;
  // QFile::encodeName gives the file-system encoding of each name, so the byte string can be
  // opened as a path. A cancelled dialog gives an empty list, and then nothing is added or
  // redrawn.
  for (const QString& f : chooseFiles()) paths.push_back(QFile::encodeName(f).toStdString());
  if (!paths.empty()) Add(paths);
}

// The index is a position in the set's recordings. Removing one moves every later recording down
// by one, which is why the Stop menu is rebuilt each time it opens.
void CCompareCommands::Stop(size_t i) {
  view_.compared().Remove(i);
  view_.ComparedChanged();
  UpdateEnabling();
}

void CCompareCommands::StopAll() {
  view_.compared().Clear();
  view_.ComparedChanged();
  UpdateEnabling();
}

void CCompareCommands::SetAlignment(CompareAlignment alignment) {
  view_.compared().alignment = alignment;
  (alignment == CompareAlignment::SameTime ? sameTime_ : fromStart_)->setChecked(true);
  view_.ComparedChanged();
}

void CCompareCommands::FillStopMenu() {
  // The entries are rebuilt on every showing, so the numbers and labels follow the set as it is
  // now.
  stopMenu_->clear();
  connect(stopMenu_->addAction(QString::fromLatin1(kStopComparingAllText)), &QAction::triggered, this,
          &CCompareCommands::StopAll);
  stopMenu_->addSeparator();
  const auto& all = view_.compared().recordings();
  for (size_t i = 0; i < all.size(); ++i) {
    // The number is one-based and marked as the mnemonic; for example, the first recording appears
    // as "&1" followed by its label.
    const QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(all[i].label));
    // Each entry keeps its own index by value. That index is valid because the menu is rebuilt
    // before it can be shown again after a removal.
    connect(stopMenu_->addAction(text), &QAction::triggered, this, [this, i] { Stop(i); });
  }
}

void CCompareCommands::UpdateEnabling() {
  // The Stop menu stays disabled when nothing is compared.
  const bool comparing = !view_.compared().empty();
  stopMenu_->menuAction()->setEnabled(comparing);
  // A recording must be shown to compare others with it.
  compareWith_->setEnabled(view_.recording().readingCount >= 1);
}

}  // namespace k7740
