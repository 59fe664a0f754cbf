// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/graph_navigation.h"

#include <algorithm>
#include <cmath>

namespace k7740 {

namespace {

// Positions come out of float steps and stretches: a reading computed a thousandth of a pixel
// outside an edge still stands on it.
constexpr double kEdgeSlack = 1e-3;

// A whole-number bound computed in double, kept inside -1 .. n so it converts safely.
int Bound(double v, int n) {
  // NaN, which infinite or zero-width positions can give, counts as -1, before the first reading.
  // Clamping before the cast keeps a huge quotient from overflowing int. Callers then narrow the
  // result to 0..n-1 themselves.
  if (std::isnan(v)) return -1;
  return static_cast<int>(std::clamp(v, -1.0, static_cast<double>(n)));
}

// Each pass scrolls one line and reads reading j's x again, since the offset has moved. It stops
// once j is inside L..R, or when HorizontalScroll refused the line at an end. The guard also
// bounds the loop, because each accepted line moves the offset by one.
void ScrollIntoView(GraphState& g, const PlotGeometry& geo, int readingCount, int j) {
  if (!g.hBar.enabled) return;
  for (int guard = 0; guard <= readingCount + 2; ++guard) {
    const double x = g.DrawnX(j);
    ScrollAction action;
    // Reading j stands at base + dx × (j + offset), so LineBack, which raises the offset, moves a
    // reading left of L to the right.
    if (x < geo.L - kEdgeSlack) {
      action = ScrollAction::LineBack;
    } else if (x > geo.R + kEdgeSlack) {
      action = ScrollAction::LineForward;
    } else {
      return;
    }
    const int32_t before = g.hScrollOffset;
    HorizontalScroll(g, action, 0, geo.cx, readingCount);
    // An unchanged offset means the axis is at its end, so further passes would change nothing.
    if (g.hScrollOffset == before) return;
  }
}

// The sign of times picks the action and its size the repeat count. Zero, a disabled bar or
// missing positions return false without scrolling.
bool RepeatScroll(GraphState& g, const PlotGeometry& geo, int readingCount, int times, ScrollAction back,
                  ScrollAction forward) {
  if (!g.hBar.enabled || !g.positionsValid) return false;
  const int32_t before = g.hScrollOffset;
  const ScrollAction action = times < 0 ? back : forward;
  for (int i = 0; i < std::abs(times); ++i) HorizontalScroll(g, action, 0, geo.cx, readingCount);
  return g.hScrollOffset != before;
}

}  // namespace

// Solves xa <= base + dx × (j + offset) <= xb for j. Example: base 80, dx 10, offset -5, xa 80
// gives first = ceil(-0.0001 + 5) = 5, and reading 5 is drawn at 80. n is limited to the positions
// laid out, so the span never names an unlaid reading.
ReadingSpan ReadingsDrawnBetween(const GraphState& g, int readingCount, double xa, double xb) {
  const int n = std::min(readingCount, g.screenX.count);
  const double dx = g.dx();
  if (!g.positionsValid || n < 1 || !(dx > 0)) return {};
  const double base = g.screenX.first;
  ReadingSpan span;
  // When xa lies beyond every reading, first becomes n and last stays at most n-1, so span.empty()
  // returns nothing.
  span.first = std::max(0, Bound(std::ceil((xa - kEdgeSlack - base) / dx - g.hScrollOffset), n));
  span.last = std::min(n - 1, Bound(std::floor((xb + kEdgeSlack - base) / dx - g.hScrollOffset), n));
  if (span.empty()) return {};
  return span;
}

ReadingSpan VisibleReadings(const GraphState& g, const PlotGeometry& geo, int readingCount) {
  return ReadingsDrawnBetween(g, readingCount, geo.L, geo.R);
}

std::optional<ReadingSpan> ZoomedReadings(const GraphState& g, const PlotGeometry& geo, const RecordingView& rec) {
  if (rec.displayMode != DisplayMode::Graph || g.zoomDepth <= 0) return std::nullopt;
  // The count is clamped to 0..kMaxReadings, as the layout clamps it.
  return VisibleReadings(g, geo, std::clamp(rec.readingCount, 0, kMaxReadings));
}

int MoveCursor(GraphState& g, const PlotGeometry& geo, int readingCount, int current, CursorMove move) {
  // FirstVisible and LastVisible answer from this span without scrolling. Only steps can move the
  // axis.
  ReadingSpan shown = VisibleReadings(g, geo, readingCount);
  if (shown.empty()) return -1;
  int target = 0;
  switch (move) {
    case CursorMove::FirstVisible:
      return shown.first;
    case CursorMove::LastVisible:
      return shown.last;
    case CursorMove::Previous:
    case CursorMove::Next:
    case CursorMove::BackTen:
    case CursorMove::ForwardTen: {
      if (current < 0 || current >= readingCount) {
        // No line shown: the reading nearest the plot's middle, kept inside the shown span.
        return std::clamp(PickReading(g, readingCount, (geo.L + geo.R) / 2), shown.first, shown.last);
      }
      const int step = move == CursorMove::Previous ? -1
                       : move == CursorMove::Next   ? 1
                       : move == CursorMove::BackTen ? -10
                                                     : 10;
      // Example: with readings 40..60 shown and current 58, ForwardTen aims at 68. The axis then
      // scrolls until 68 is in, or, with the bar disabled (unzoomed), 68 is clamped back to 60.
      target = std::clamp(current + step, 0, readingCount - 1);
      break;
    }
  }
  ScrollIntoView(g, geo, readingCount, target);
  shown = VisibleReadings(g, geo, readingCount);
  if (shown.empty()) return -1;
  return std::clamp(target, shown.first, shown.last);
}

bool ZoomOutOneLevel(GraphState& g) {
  if (g.zoomDepth <= 0) return false;
  if (g.zoomDepth == 1) {
    UndoZoom(g);
    return true;
  }
  // The level now shown gets its vertical steps back to 0. chainRebuild makes LayoutGraph rebuild
  // its ticks from the stored selection fractions with those zero steps.
  g.zoomDepth -= 1;
  const size_t z = static_cast<size_t>(g.zoomDepth);
  g.tempScrollSteps[z] = 0;
  g.rhScrollSteps[z] = 0;
  g.hScrollOffset = 0;
  g.chainRebuild = true;
  g.scrollSyncPending = true;
  return true;
}

bool ZoomInAround(GraphState& g, const PlotGeometry& geo, int j) {
  if (!g.positionsValid || !geo.HasRoom()) return false;
  const int half = geo.W() / 2;
  // Example: L 80, W 800, half 400. A reading at x 850 gives 850 - 200 = 650, clamped to 80..480,
  // so the selection is 480..880.
  const int x1 = std::clamp(TruncToPixel(g.DrawnX(j)) - half / 2, geo.L, geo.R - half);
  // Spanning T..B makes ZoomedTicks start at the same low tick with a tenth of the range as its
  // step, so the value scale stays. FinishSelection then applies a dragged selection's checks.
  StoreSelectionStart(g, geo, x1, geo.T);
  StoreSelectionEnd(g, geo, x1 + half, geo.B);
  return FinishSelection(g, geo);
}

int32_t PagedScrollOffset(const GraphState& g, int cx, int readingCount, bool forward) {
  const int32_t offset = g.hScrollOffset;
  const int n = std::min(readingCount, g.screenX.count);
  const double dx = g.dx();
  if (!g.positionsValid || n < 1 || !(dx > 0)) return offset;
  // Only the horizontal edges matter here; they depend on cx alone, so the height is given as 0.
  const PlotGeometry geo = ScreenPlotGeometry(cx, 0);
  // Example: 81 readings shown gives a step of 80, so the page's last reading becomes the next
  // page's first. The step is at least 1.
  const int64_t step = std::max(1, VisibleReadings(g, geo, n).count() - 1);
  const double base = g.screenX.first;
  // Reading j stands at base + dx x (j + offset).
  const auto offsetBound = [](double v) {
    // Clamping to ±1e9 before the cast keeps a tiny dx from overflowing int64, and NaN becomes 0.
    constexpr double kLimit = 1e9;
    return static_cast<int64_t>(std::isnan(v) ? 0 : std::clamp(v, -kLimit, kLimit));
  };
  if (forward) {
    // The smallest offset that still draws the last reading at or left of R.
    const int64_t end = offsetBound(std::floor((geo.R + kEdgeSlack - base) / dx)) - (n - 1);
    if (offset <= end) return offset;
    // Example: base 80, dx 10, R 880, n 200 gives end = 80 - 199 = -119. From offset 0, pages give
    // -80, then max(-160, -119) = -119.
    return static_cast<int32_t>(std::max<int64_t>(offset - step, end));
  }
  // The largest offset that still draws the first reading at or right of L.
  const int64_t start = offsetBound(std::ceil((geo.L - kEdgeSlack - base) / dx));
  // Example: base 80, L 80 gives start = ceil(-0.0001) = 0. From -80, one page back gives min(0,
  // 0) = 0.
  if (offset >= start) return offset;
  return static_cast<int32_t>(std::min<int64_t>(offset + step, start));
}

bool ScrollTimeLines(GraphState& g, const PlotGeometry& geo, int readingCount, int lines) {
  return RepeatScroll(g, geo, readingCount, lines, ScrollAction::LineBack, ScrollAction::LineForward);
}

bool ScrollTimePage(GraphState& g, const PlotGeometry& geo, int readingCount, int pages) {
  return RepeatScroll(g, geo, readingCount, pages, ScrollAction::PageBack, ScrollAction::PageForward);
}

}  // namespace k7740
