// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The graph driven by keys and wheel: which readings the plot shows, the reading the cursor line
// goes to, zooming out one level and zooming in around a reading. Each is a change of GraphState
// made with the same selection and scroll-bar actions the mouse and the bars use.
#pragma once

#include <optional>

#include "graph/graph_state.h"
#include "range/time_range.h"

namespace k7740 {

// The readings drawn from xa to xb (both inclusive) on the level shown, by their x alone;
// empty without positions.
ReadingSpan ReadingsDrawnBetween(const GraphState& g, int readingCount, double xa, double xb);

// The readings drawn between L and R: what a zoomed Summary and export cover.
ReadingSpan VisibleReadings(const GraphState& g, const PlotGeometry& geo, int readingCount);

// What the Summary and the export cover: while the graph is shown zoomed, the readings drawn
// between L and R (whatever their values); none otherwise, which means the whole recording.
std::optional<ReadingSpan> ZoomedReadings(const GraphState& g, const PlotGeometry& geo, const RecordingView& rec);

enum class CursorMove { Previous, Next, BackTen, ForwardTen, FirstVisible, LastVisible };

// The reading the cursor line goes to. current is the reading it marks now, -1 when no line is
// shown: then a step shows it at the reading nearest the middle of the plot. A step beyond the
// readings shown scrolls the time axis line by line (as the bar's arrows do, and only while the
// bar is usable) until the reading is drawn inside L..R; what cannot be brought in is clamped to
// the readings shown. -1 when no reading is shown.
int MoveCursor(GraphState& g, const PlotGeometry& geo, int readingCount, int current, CursorMove move);

// One level out of the zoom chain: the level below becomes what the drags that made it made of
// it (its vertical scroll steps back to 0), the horizontal scroll is reset and synchronised as
// after a zoom. From level 1 this is Undo zoom. False on level 0.
bool ZoomOutOneLevel(GraphState& g);

// A new level around reading j: a selection half the plot wide, centred on the reading's x and
// moved inside L..R where it would cross them, the plot's full height (so the value range
// stays), accepted or refused as a dragged selection is. True when a level was entered.
bool ZoomInAround(GraphState& g, const PlotGeometry& geo, int j);

// Scrolls the time axis by lines as the bar's arrows do (negative: back), only while the bar is
// usable. True when the view moved.
bool ScrollTimeLines(GraphState& g, const PlotGeometry& geo, int readingCount, int lines);

// A page of the time bar (negative: back), as its page actions do, only while it is usable.
bool ScrollTimePage(GraphState& g, const PlotGeometry& geo, int readingCount, int pages);

// The horizontal scroll offset one page on (forward) or back from the one shown on a screen cx
// wide: the readings shown minus one, so that the last reading of a page is the first of the
// next, and no further than the last reading standing at the right edge (forward) or the first
// at the left (back). The offset shown when it is already there.
int32_t PagedScrollOffset(const GraphState& g, int cx, int readingCount, bool forward);

}  // namespace k7740
