// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the graph view does with the mouse, the keys, the wheel, its scroll bars and its timers:
// each changes the graph state through the core's actions (graph_state, graph_navigation) and
// asks for a redraw; the cursor line and the rubber band are drawn over the picture by the paint.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "graph/graph_navigation.h"
#include "graph/qt/tev_view.h"
#include "link/timer_host.h"

namespace k7740 {

namespace {

// One notch of a common mouse wheel.
constexpr int kWheelNotch = 120;

// Qt's slider actions become the core's scroll actions; any other action, such as a jump to the
// minimum or maximum, becomes Other and still reaches the core with the bar's current position.
ScrollAction ActionOf(int sliderAction) {
  switch (sliderAction) {
    case QAbstractSlider::SliderSingleStepSub:
      return ScrollAction::LineBack;
    case QAbstractSlider::SliderSingleStepAdd:
      return ScrollAction::LineForward;
    case QAbstractSlider::SliderPageStepSub:
      return ScrollAction::PageBack;
    case QAbstractSlider::SliderPageStepAdd:
      return ScrollAction::PageForward;
    case QAbstractSlider::SliderMove:
      return ScrollAction::ThumbTrack;
    default:
      return ScrollAction::Other;
  }
}

}  // namespace

// ---- Mouse ----

bool CTevView::GraphInteractive() const {
  // Mouse, keys and wheel act on the graph only in graph mode, with at least one reading and a
  // plot with room; otherwise keys and wheel go on to QWidget.
  return recording_.displayMode == DisplayMode::Graph && recording_.readingCount >= 1 && Geometry().HasRoom();
}

QPoint CTevView::PointerNow() const { return options_.pointerPosition(); }

// Only the old line's strip is repainted; cursorX_ is kept so a later scroll can name the reading
// now under it.
void CTevView::RemoveCursorLine() {
  if (!cursorLineVisible_) return;
  cursorLineVisible_ = false;
  update(CursorLineRect(cursorX_));
}

// Focus comes first so the keys reach this view. A click on a legend entry toggles that recording
// instead of starting a rubber band.
void CTevView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || !GraphInteractive()) return;
  if (ToggleLegendEntryAt(event->position().toPoint())) return;
  const PlotGeometry geo = Geometry();
  const QPoint at = event->position().toPoint();
  // A press in the margin starts the band at the nearest plot edge.
  const int x = std::clamp(at.x(), geo.L, geo.R);
  const int y = std::clamp(at.y(), geo.T, geo.B);
  RemoveCursorLine();
  StoreSelectionStart(graph_, geo, x, y);
  dragActive_ = true;
  noDragMovement_ = true;
  dragAnchor_ = dragLast_ = QPoint(x, y);
  // Every 10 ms the drag-check timer cancels the drag once the pointer leaves the drag area.
  timers_->start(kTimerDragCheck, 10);
}

void CTevView::mouseMoveEvent(QMouseEvent* event) {
  // A move, like a press, makes this the active view.
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  QWidget::mouseMoveEvent(event);
  if (!GraphInteractive()) return;
  const PlotGeometry geo = Geometry();
  const QPoint at = event->position().toPoint();
  const int x = std::clamp(at.x(), geo.L, geo.R);
  int y = at.y();
  if (dragActive_) {
    y = std::clamp(y, geo.T, geo.B);
    const QPoint next(x, y);
    // dragLast_ changes between the two UpdateBand calls, so one call covers the old band and the
    // other the new one.
    UpdateBand();
    // Once the pointer has been anywhere but the anchor, the release finishes a selection, even if
    // the pointer came back to the anchor.
    if (next != dragAnchor_) noDragMovement_ = false;
    dragLast_ = next;
    UpdateBand();
  }
  const int n = recording_.readingCount;
  // The line shows only from one pixel below the plot's top edge down to its bottom. Each move
  // restarts the 100 ms check, which removes the line if the pointer has left without another move
  // event.
  if (geo.T + 1 <= y && y <= geo.B) {
    timers_->start(kTimerCursorCheck, 100);
    // With one reading PickReading is not used; the index is set to 0 below.
    if (n >= 2) readoutIndex_ = PickReading(graph_, n, x);
    RemoveCursorLine();
    cursorX_ = x;
    cursorPlaced_ = true;
    cursorLineVisible_ = true;
    update(CursorLineRect(cursorX_));
  } else {
    RemoveCursorLine();
  }
  if (n == 1) readoutIndex_ = 0;
  // An index outside the readings leaves the previous readout text in place.
  if (readoutIndex_ >= 0 && readoutIndex_ < n) {
    readoutText_ = CursorReadout(readoutIndex_);
    PaintReadoutBar();
  }
}

// A plain click only stores the end; FinishSelection runs only after the pointer moved during the
// drag.
void CTevView::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !GraphInteractive()) return;
  const PlotGeometry geo = Geometry();
  const QPoint at = event->position().toPoint();
  StoreSelectionEnd(graph_, geo, std::clamp(at.x(), geo.L, geo.R), std::clamp(at.y(), geo.T, geo.B));
  if (dragActive_) {
    UpdateBand();
    dragActive_ = false;
  }
  if (!noDragMovement_) {
    FinishSelection(graph_, geo);
    noDragMovement_ = true;
  }
  RedrawGraphBand();
}

// ---- Timers ----

void CTevView::OnTimer(int id) {
  const PlotGeometry geo = Geometry();
  switch (id) {
    case kTimerCursorCheck: {
      // This timer runs once per start; each mouse move starts it again.
      timers_->stop(kTimerCursorCheck);
      const int y = PointerNow().y();
      if (y <= geo.T || y >= geo.B) RemoveCursorLine();
      break;
    }
    case kTimerResizeRedraw:
      timers_->stop(kTimerResizeRedraw);
      Redraw(Layout().plotRect());
      break;
    case kTimerDragCheck: {
      // Without a drag there is nothing to watch; the timer need not keep ticking.
      if (!dragActive_) {
        timers_->stop(kTimerDragCheck);
        break;
      }
      // The drag-check timer keeps ticking during a drag and stops itself on the first tick
      // without one.
      if (!Layout().InDragArea(PointerNow())) CancelDrag();
      break;
    }
    default:
      break;
  }
}

// repaint paints at once, so the band disappears before the next event is handled. The stored
// selection start stays but is never finished.
void CTevView::CancelDrag() {
  dragActive_ = false;
  noDragMovement_ = true;
  timers_->stop(kTimerDragCheck);
  Redraw();
  repaint();
}

// ---- Keys and wheel ----

void CTevView::LayoutNow() { LayoutGraph(graph_, doc_, recording_, viewSettings_, Geometry()); }

void CTevView::keyPressEvent(QKeyEvent* event) {
  if (!GraphInteractive()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const int n = recording_.readingCount;
  switch (event->key()) {
    case Qt::Key_Left:
      MoveCursorBy(shift ? CursorMove::BackTen : CursorMove::Previous);
      break;
    case Qt::Key_Right:
      MoveCursorBy(shift ? CursorMove::ForwardTen : CursorMove::Next);
      break;
    case Qt::Key_Home:
      MoveCursorBy(CursorMove::FirstVisible);
      break;
    case Qt::Key_End:
      MoveCursorBy(CursorMove::LastVisible);
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      LayoutNow();
      // LayoutNow first, so the page is measured on the layout at the view's current size. PageUp
      // pages back (-1). The follow-up runs only when the core reports a scroll.
      if (ScrollTimePage(graph_, Geometry(), n, event->key() == Qt::Key_PageUp ? -1 : 1)) AfterTimeScroll();
      break;
    case Qt::Key_Backspace:
      ZoomOutStep();
      break;
    case Qt::Key_Escape:
      if (dragActive_) CancelDrag();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void CTevView::wheelEvent(QWheelEvent* event) {
  if (!GraphInteractive()) {
    QWidget::wheelEvent(event);
    return;
  }
  event->accept();
  const QPoint angle = event->angleDelta();
  // The vertical angle is used; the horizontal one only when the vertical is zero. Partial notches
  // add up: a touchpad sending 40 three times gives one notch and leaves 0. Division truncates
  // toward zero: -130 gives -1 notch and keeps -10.
  wheelRemainder_ += angle.y() != 0 ? angle.y() : angle.x();
  const int notches = wheelRemainder_ / kWheelNotch;
  wheelRemainder_ -= notches * kWheelNotch;
  if (notches == 0) return;
  const bool zoom = (event->modifiers() & Qt::ControlModifier) != 0;
  for (int i = 0; i < std::abs(notches); ++i) {
    // Away from the user: in (zoom) or back in time (scroll).
    if (zoom && notches > 0) {
      ZoomInAt(event->position().toPoint().x());
    } else if (zoom) {
      ZoomOutStep();
    } else {
      LayoutNow();
      // A positive notch scrolls back (-1), a negative one forward.
      if (ScrollTimeLines(graph_, Geometry(), recording_.readingCount, notches > 0 ? -1 : 1))
        AfterTimeScroll();
    }
  }
}

void CTevView::MoveCursorBy(CursorMove move) {
  LayoutNow();
  const PlotGeometry geo = Geometry();
  const int32_t offsetBefore = graph_.hScrollOffset;
  // A line waiting for the redraw after a scroll counts as shown.
  const bool lineShown = cursorLineVisible_ || lineAfterCompose_;
  // Without a visible or pending line, -1 is passed instead of the current reading. A negative
  // result means no move.
  const int j = MoveCursor(graph_, geo, recording_.readingCount, lineShown ? readoutIndex_ : -1, move);
  if (j < 0) return;
  readoutIndex_ = j;
  RemoveCursorLine();
  // The line sits on the pixel where reading j is drawn, not where the pointer was.
  cursorX_ = TruncToPixel(graph_.DrawnX(j));
  readoutText_ = CursorReadout(j);
  cursorPlaced_ = true;
  // A changed offset means the move scrolled the plot, so the line waits for the redraw instead of
  // being drawn on the old picture.
  if (graph_.hScrollOffset != offsetBefore) {
    // The picture moved under the line: it comes back once the plot is drawn anew.
    SyncScrollBars();
    lineAfterCompose_ = true;
    RedrawGraphBand();
    return;
  }
  cursorLineVisible_ = true;
  update(CursorLineRect(cursorX_));
  PaintReadoutBar();
}

void CTevView::ZoomOutStep() {
  // A rectangle being dragged belongs to the level it was started on.
  if (dragActive_) CancelDrag();
  LayoutNow();
  if (!ZoomOutOneLevel(graph_)) return;
  SyncScrollBars();
  RedrawGraphBand();
}

void CTevView::ZoomInAt(int x) {
  if (dragActive_) CancelDrag();
  LayoutNow();
  const PlotGeometry geo = Geometry();
  const ReadingSpan shown = VisibleReadings(graph_, geo, recording_.readingCount);
  if (shown.empty()) return;
  // The reading under x is clamped into the shown span. For example, with readings 100 to 199
  // shown and a pick of 205, the zoom centres on 199.
  const int j = std::clamp(PickReading(graph_, recording_.readingCount, std::clamp(x, geo.L, geo.R)),
                           shown.first, shown.last);
  RemoveCursorLine();
  ZoomInAround(graph_, geo, j);
  SyncScrollBars();
  RedrawGraphBand();
}

// The bars follow first, then the readout names the reading under the unchanged cursorX_; only the
// time scroll area redraws.
void CTevView::AfterTimeScroll() {
  SyncScrollBars();
  RefreshReadoutAfterScroll();
  Redraw(Layout().timeScrollArea());
}

void CTevView::RefreshReadoutAfterScroll() {
  const int n = recording_.readingCount;
  // With fewer than two readings, or before the cursor was put on the plot, the readout stays as
  // it is.
  if (!cursorPlaced_ || n < 2) return;
  readoutIndex_ = PickReading(graph_, n, cursorX_);
  // Over the empty step beside the readings no reading is under the cursor.
  readoutText_ = readoutIndex_ >= 0 && readoutIndex_ < n ? CursorReadout(readoutIndex_) : "";
  PaintReadoutBar();
}

std::optional<ReadingSpan> CTevView::ZoomedReadings() {
  // The layout is refreshed so the span matches the view's current size.
  LayoutNow();
  return k7740::ZoomedReadings(graph_, Geometry(), recording_);
}

// ---- Scroll bars ----

void CTevView::OnScrollAction(QScrollBar* bar, int sliderAction) {
  // While syncingBars_ is set, bar actions leave the graph state alone.
  if (syncingBars_) return;
  const ScrollAction action = ActionOf(sliderAction);
  const int p = bar->sliderPosition();
  if (bar == hScrollBar_) {
    HorizontalScroll(graph_, action, p, width(), recording_.readingCount);
    // The bar is moved to the position the core settled on, which may differ from where the user
    // dragged it.
    bar->setSliderPosition(graph_.hBar.position);
    RefreshReadoutAfterScroll();
    Redraw(Layout().timeScrollArea());
  } else {
    // Any bar other than the horizontal and temperature bars is treated as the humidity bar.
    const int series = bar == tempScrollBar_ ? 0 : 1;
    VerticalScroll(graph_, series, action, p);
    bar->setSliderPosition(series == 0 ? graph_.tempBar.position : graph_.rhBar.position);
    Redraw(Layout().valueScrollArea());
  }
}

}  // namespace k7740
