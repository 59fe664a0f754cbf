// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The graph view's part in comparing recordings: the compared curves and legend in its scene,
// their values in the readout, a click on the legend. The recordings and their drawing live in
// compare/; the commands that change them in compare/qt/.
#include "compare/compare_scene.h"
#include "graph/qt/tev_view.h"

namespace k7740 {

GraphScene CTevView::BuildScene() {
  const ComparedCurves overlay(compared_, recording_, viewSettings_);
  return BuildGraphScene(graph_, doc_, recording_, viewSettings_, Geometry(), ScreenSceneStyle(), readoutText_,
                         compared_.empty() ? nullptr : &overlay);
}

std::string CTevView::CursorReadout(int i) const {
  std::string text = ReadoutText(doc_, recording_, i);
  if (!compared_.empty()) text += ComparedReadoutText(compared_, recording_, TimeAtX(graph_, recording_, cursorX_));
  return text;
}

void CTevView::ComparedChanged() {
  if (!readoutText_.empty() && readoutIndex_ >= 0 && readoutIndex_ < recording_.readingCount) {
    readoutText_ = CursorReadout(readoutIndex_);
  }
  Redraw();
}

bool CTevView::ToggleLegendEntryAt(QPoint at) {
  const int i = LegendEntryAt(Geometry(), static_cast<int>(compared_.size()), at.x(), at.y());
  if (i < 0) return false;
  const size_t k = static_cast<size_t>(i);
  compared_.SetHidden(k, !compared_.recordings()[k].hidden);
  ComparedChanged();
  return true;
}

}  // namespace k7740
