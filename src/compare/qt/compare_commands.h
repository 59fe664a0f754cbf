// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's commands of comparing: File > "Compare with..." (several files) and "Stop
// Comparing" (one recording or all), the same "Compare with..." in the Recordings pane's menu,
// the alignment in the View menu, and the Summary's table of every recording while comparing.
// The recordings themselves are the graph view's CompareSet.
#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "compare/compare.h"

class QAction;
class QMainWindow;
class QMenu;

namespace k7740 {

class CAnalysisMenu;
class CRecordingsPane;
class CTevView;
class UserPrompts;

inline constexpr const char* kCompareWithText = "Compare with...";
inline constexpr const char* kStopComparingText = "Stop Comparing";
inline constexpr const char* kStopComparingAllText = "All";
inline constexpr const char* kAlignSameTimeText = "Compare at the Same Time";
inline constexpr const char* kAlignFromStartText = "Compare from the Start";
inline constexpr const char* kLegendHideText = "Hide";
inline constexpr const char* kLegendShowText = "Show";

class CCompareCommands : public QObject {
  Q_OBJECT
 public:
  // Puts its File entries before `before`, its View menu before the Analysis menu; pane and
  // analysis may be null.
  CCompareCommands(QMainWindow* window, QMenu* file, QAction* before, CTevView& view, UserPrompts& prompts,
                   CRecordingsPane* pane, CAnalysisMenu* analysis);

  // Adds the files to the recordings compared; the ones that cannot be read, and any beyond
  // eight, are named in one message and leave the others as they are.
  void Add(const std::vector<std::string>& paths);
  void OnCompareWith();
  void Stop(size_t i);
  void StopAll();
  void SetAlignment(CompareAlignment alignment);

  QAction* compareWithAction() const { return compareWith_; }
  QMenu* stopMenu() const { return stopMenu_; }
  QMenu* viewMenu() const { return viewMenu_; }
  QAction* sameTimeAction() const { return sameTime_; }
  QAction* fromStartAction() const { return fromStart_; }

  // Replaceable for tests; by default a file dialog for several record files.
  std::function<QStringList()> chooseFiles;
  // Replaceable for tests: shows the legend entry's menu at a place on the screen and gives the
  // item chosen (null: none); by default the menu's exec.
  std::function<QAction*(QMenu&, QPoint)> runLegendMenu;

 protected:
  // A right click on a legend entry: its menu ("Hide" or "Show", "Stop Comparing").
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillStopMenu();
  void UpdateEnabling();

  QMainWindow* window_;
  CTevView& view_;
  UserPrompts& prompts_;
  QAction* compareWith_ = nullptr;
  QMenu* stopMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QAction* sameTime_ = nullptr;
  QAction* fromStart_ = nullptr;
};

}  // namespace k7740
