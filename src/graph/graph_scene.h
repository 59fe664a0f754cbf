// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One drawing of the graph as an ordered list of fills, lines, curves and texts with every
// position worked out. A painter turns it into pixels; it computes no position of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_state.h"

namespace k7740 {

enum class SceneColor : uint8_t {
  None,         // no fill behind a text (transparent)
  Face,         // the margins: button face on the screen, white on paper
  Background,   // the plot background (a colour index of the main window)
  Temperature,  // the temperature curve's colour index
  Humidity,     // the humidity curve's colour index
  Grid,         // the grid colour index
  Black,
  White,
  ReadoutBar,
};

enum class SceneFont : uint8_t { Label, Unit, Readout };

struct ScenePoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScenePoint&) const = default;
};

struct SceneOp {
  enum class Kind : uint8_t {
    Fill,        // rectangle x0, y0 with width x1 and height y1
    DottedLine,  // grid pen: (x0, y0) to (x1, y1), the end point excluded
    TickLine,    // tick pen, the end point excluded
    Curve,       // polyline through points in the colour of series
    Marks,       // single pixels in the colour of series
    AlarmLine,   // dash-dot line (x0, y) to (x1, y) in the colour of series
    Text,        // text with the top of its cell at (x0, y0)
    OverlayCurve,  // one-pixel polyline through points in rgb, every other run of columns left
                   // out when dashed (a curve laid over the shown recording's)
    OverlayBox,    // rectangle x0, y0 with width x1 and height y1 in rgb
  };
  Kind kind = Kind::Fill;
  SceneColor color = SceneColor::None;
  SceneColor back = SceneColor::None;
  SceneFont font = SceneFont::Label;
  int series = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<ScenePoint> points;
  std::string text;
  uint32_t rgb = 0;  // 0xRRGGBB of the overlay kinds
  bool dashed = false;
  int dashPhase = 0;  // columns the dashes are moved by
};

// A dashed overlay curve runs over kOverlayDash columns, then leaves as many out; moved by phase
// columns, so that curves lying on one another show each colour in turn.
inline constexpr int kOverlayDash = 5;
inline bool OverlayDashOn(int x, int phase) {
  constexpr int period = 2 * kOverlayDash;
  return (((x + phase) % period) + period) % period < kOverlayDash;
}

// What differs between the screen and a printed page.
struct SceneStyle {
  bool page = false;
  int u = 0;  // page height div 70 on a page
  int curvePenWidth = 1;
  int alarmPenWidth = 2;
  // Font sizes in pixels: character height on the screen, cell height on a page.
  int labelFontPixels = 12;
  int unitFontPixels = 14;
  int readoutFontPixels = 17;
  bool fontPixelsAreCellHeight = false;
};

SceneStyle ScreenSceneStyle();
SceneStyle PageSceneStyle(int pageHeight);

struct GraphScene {
  int cx = 0, cy = 0;
  SceneStyle style;
  std::vector<SceneOp> ops;
};

// The lines a one-pixel curve is drawn as: each step from a pixel column's last point to the next
// column's first (step(a, b)), then that column's run from its lowest to its highest point
// (span(x, low, high), for columns of two points or more). The painter and the direct drawing
// both go through here, so they draw the same lines.
template <class Step, class Span>
void ForEachThinCurveLine(const std::vector<ScenePoint>& points, Step step, Span span) {
  for (size_t i = 0; i < points.size();) {
    size_t j = i;
    int low = points[i].y, high = points[i].y;
    while (j + 1 < points.size() && points[j + 1].x == points[i].x) {
      ++j;
      low = points[j].y < low ? points[j].y : low;
      high = points[j].y > high ? points[j].y : high;
    }
    if (i > 0) step(points[i - 1], points[i]);
    if (j > i) span(points[i].x, low, high);
    i = j + 1;
  }
}

// What other code draws into a graph: curves under the shown recording's (after the layout,
// so on its positions) and a legend over the margin under the plot.
class SceneOverlay {
 public:
  virtual ~SceneOverlay() = default;
  virtual void AddCurves(GraphScene& scene, const GraphState& g, const PlotGeometry& geo) const = 0;
  virtual void AddLegend(GraphScene& scene, const GraphState& g, const PlotGeometry& geo) const = 0;
};

// Lays the graph out (LayoutGraph) and lists its drawing in order, from the margin fill to the
// readout bar. readout: the last cursor readout text (the screen only). overlay: none for the
// graph of one recording.
GraphScene BuildGraphScene(GraphState& g, const CTevDoc& doc, const RecordingView& rec,
                           const ViewSettings& vs, const PlotGeometry& geo, const SceneStyle& style,
                           const std::string& readout, const SceneOverlay* overlay = nullptr);

// A picture of the graph kept as a file names what it shows: the recording's four header lines,
// as a printed graph page has them, in black in the band above the plot (where the window has its
// fields). Only those texts; drawn over the picture of BuildGraphScene.
GraphScene PictureHeaderScene(const RecordingView& rec, const PlotGeometry& geo);

}  // namespace k7740
