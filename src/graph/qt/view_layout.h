// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where the pieces of the graph view stand in its client area of cx by cy pixels: the bands it
// redraws, the places of its toolbar, scroll bars, panel and list, and the readout bar. The plot
// itself is ScreenPlotGeometry's (L = 80, T = 175, R = cx - 80, B = cy - 90).
//
// The toolbar and the two side bars have a first place and a resized one. They are made at the
// first drawing of the graph beside the plot (the side bars exactly as high as the plot, the
// toolbar at y = 130) and every resize after moves them up into the band above the plot (the
// toolbar to y = 125, the side bars from y = 165 down to one row under the plot). A window that
// is never resized keeps the first places; both are kept so that the view looks in each state as
// it always has.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <algorithm>

#include "graph/graph_state.h"

namespace k7740 {

class ViewLayout {
 public:
  // From here down the composed picture is the window; above it the panel and toolbar paint.
  static constexpr int kImageBandTop = 160;
  // From here down lies what a change of the plot redraws (the toolbar's lower part included).
  static constexpr int kGraphBandTop = 165;
  static constexpr int kToolBarTop = 125;
  static constexpr int kToolBarFirstTop = 130;
  static constexpr int kToolBarHeight = 35;
  static constexpr int kListTop = 130;
  static constexpr int kSideBarWidth = 20;
  static constexpr int kTimeBarHeight = 20;
  static constexpr int kReadoutBarHeight = 28;
  // The readout's text stands this far above the view's bottom edge.
  static constexpr int kReadoutTextRise = 23;

  ViewLayout(int cx, int cy) : cx_(cx), cy_(cy), plot_(ScreenPlotGeometry(cx, cy)) {}

  const PlotGeometry& plot() const { return plot_; }

  QRect imageBand() const { return QRect(0, kImageBandTop, cx_, std::max(0, cy_ - kImageBandTop)); }
  QRect graphBand() const { return QRect(0, kGraphBandTop, cx_, cy_ - kGraphBandTop); }
  QRect plotRect() const { return QRect(QPoint(plot_.L, plot_.T), QPoint(plot_.R, plot_.B)); }
  // What a move of the time bar redraws, and what a move of a value bar redraws.
  QRect timeScrollArea() const { return QRect(QPoint(20, 175), QPoint(cx_ - 35, cy_ - 50)); }
  QRect valueScrollArea() const { return QRect(QPoint(20, 163), QPoint(cx_ - 35, cy_ - 60)); }
  QRect readoutBar() const { return QRect(0, cy_ - kReadoutBarHeight, cx_, kReadoutBarHeight); }
  QPoint readoutText() const { return QPoint(plot_.L, cy_ - kReadoutTextRise); }

  QRect toolBarFirst() const { return QRect(0, kToolBarFirstTop, cx_, kToolBarHeight); }
  QRect toolBar() const { return QRect(0, kToolBarTop, cx_, kToolBarHeight); }
  // Under the plot, as wide as it, 40 pixels below its bottom; the same first and resized.
  QRect timeBar() const { return QRect(plot_.L, plot_.B + 40, std::max(0, plot_.W()), kTimeBarHeight); }
  QRect tempBarFirst() const { return SideBarFirst(0); }
  QRect tempBar() const { return SideBar(0); }
  QRect rhBarFirst() const { return SideBarFirst(cx_ - kSideBarWidth); }
  QRect rhBar() const { return SideBar(cx_ - kSideBarWidth); }
  QRect list() const { return QRect(0, kListTop, cx_, std::max(0, cy_ - kListTop)); }
  // The panel's own height, or when the view is narrower than the panel, the room above the
  // toolbar, where its sideways scroll bar then sits.
  QRect panelArea(QSize panel) const {
    return QRect(0, 0, cx_, cx_ < panel.width() ? kToolBarTop : panel.height());
  }

  // While a drag runs the pointer must stay in here; leaving it cancels the drag.
  bool InDragArea(QPoint p) const {
    return plot_.L - 50 < p.x() && p.x() < cx_ - 20 && plot_.T - 3 < p.y() && p.y() < plot_.B + 20;
  }

 private:
  QRect SideBarFirst(int x) const { return QRect(x, plot_.T, kSideBarWidth, std::max(0, plot_.H())); }
  QRect SideBar(int x) const {
    return QRect(x, kGraphBandTop, kSideBarWidth, std::max(0, plot_.B + 1 - kGraphBandTop));
  }

  int cx_, cy_;
  PlotGeometry plot_;
};

}  // namespace k7740
