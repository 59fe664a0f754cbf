// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "compare/compare_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/text.h"
#include "graph/column_compressor.h"

namespace k7740 {

namespace {

// The part of segment (x0, y0)-(x1, y1) inside the box; false when none is.
bool ClipToBox(double& x0, double& y0, double& x1, double& y1, double left, double top, double right,
               double bottom) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
    if (t0 > t1) return false;
  }
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

struct Placement {
  double x0 = 0;     // x of the shown recording's first reading
  double perSecond;  // pixels a second
};

void AddSeries(GraphScene& scene, const ComparedRecording& r, int index, const RecordingView& shown, int series,
               double shift, const Placement& place, const GraphState& g, const PlotGeometry& geo, double left, double right) {
  const int n = std::clamp(r.view.readingCount, 0, kMaxReadings);
  const double interval = r.view.sampleIntervalSeconds;
  if (n < 2 || !(interval > 0)) return;
  const TickTable& ticks = g.ticks(series);
  const double bottom = geo.B, h = geo.H(), low = ticks[0], span = ticks[10] - ticks[0];
  const double start = static_cast<double>(r.view.startTime) + shift - static_cast<double>(shown.startTime);
  const auto xOf = [&](int j) { return place.x0 + (start + j * interval) * place.perSecond; };
  const float* values = (series == 0 ? r.doc->temperature.data() : r.doc->humidity.data());
  const bool fahrenheit = series == 0 && shown.isFahrenheit;
  // As CurveValue has it, without a call for each reading.
  const auto yOf = [&](int j) {
    const double v = fahrenheit ? std::trunc((values[j] * 1.8 + 32 + 0.05) * 10) * 0.1 : values[j];
    return bottom - (v - low) * h / span;
  };
  // Only the readings between the box's edges, and one beyond each.
  const auto indexAt = [&](double x) { return ((x - place.x0) / place.perSecond - start) / interval; };
  const double firstAt = std::floor(indexAt(left)) - 1, lastAt = std::ceil(indexAt(right)) + 1;
  if (!(lastAt >= 0) || !(firstAt <= n - 1)) return;
  const int first = static_cast<int>(std::max(firstAt, 0.0));
  const int last = static_cast<int>(std::min(lastAt, static_cast<double>(n - 1)));
  if (first >= last) return;

  const double top = geo.T - 1, bottomEdge = geo.B + 1;
  ColumnCompressor line(static_cast<size_t>(std::min(4.0 * (right - left + 2), 4.0 * (last - first + 1))));
  const auto flush = [&] {
    if (line.added() >= 2) {
      SceneOp op;
      op.kind = SceneOp::Kind::OverlayCurve;
      op.series = series;
      op.rgb = r.rgb;
      op.dashed = series == 1;
      op.dashPhase = 3 * index;
      op.points = line.Take();
      if (op.points.size() == 1) op.points.push_back(op.points[0]);
      scene.ops.push_back(std::move(op));
    } else {
      line.Take();
    }
  };
  // The y of every reading first, in a loop the compiler can run on several at once, into room
  // kept from the last drawing (a fresh 128 KB a curve is memory the system maps anew each time).
  thread_local std::vector<double> room;
  const size_t count = static_cast<size_t>(last - first + 1);
  if (room.size() < count) room.resize(count);
  double* ys = room.data();
  if (fahrenheit) {
    for (int j = first; j <= last; ++j) ys[j - first] = yOf(j);
  } else {
    const float* v = values + first;
    const double scale = h / span;
    for (size_t k = 0; k < count; ++k) ys[k] = bottom - (static_cast<double>(v[k]) - low) * scale;
  }
  const auto inBox = [&](double x, double y) { return left <= x && x <= right && top <= y && y <= bottomEdge; };
  double xa = xOf(first), ya = ys[0];
  bool aInside = inBox(xa, ya);
  // The last point added, while the line runs on through whole segments.
  bool running = false;
  for (int j = first + 1; j <= last; ++j) {
    const double xb = xOf(j), yb = ys[j - first];
    const bool bInside = inBox(xb, yb);
    if (aInside && bInside && running) {
      line.Add({TruncToPixel(xb), TruncToPixel(yb)});
    } else {
      double cxa = xa, cya = ya, cxb = xb, cyb = yb;
      if (!(aInside && bInside) && !ClipToBox(cxa, cya, cxb, cyb, left, top, right, bottomEdge)) {
        flush();
        running = false;
      } else {
        const ScenePoint a{TruncToPixel(cxa), TruncToPixel(cya)};
        if (line.empty() || !(line.back() == a)) {
          flush();
          line.Add(a);
        }
        line.Add({TruncToPixel(cxb), TruncToPixel(cyb)});
        running = cxb == xb && cyb == yb;
        if (!running) flush();
      }
    }
    xa = xb;
    ya = yb;
    aInside = bInside;
  }
  flush();
}

}  // namespace

double TimeAtX(const GraphState& g, const RecordingView& shown, int x) {
  const double dx = g.dx();
  if (!g.positionsValid || !(dx != 0)) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(shown.startTime) + (x - g.DrawnX(0)) / dx * shown.sampleIntervalSeconds;
}

void ComparedCurves::AddCurves(GraphScene& scene, const GraphState& g, const PlotGeometry& geo) const {
  const int n = std::clamp(shown_.readingCount, 0, kMaxReadings);
  const double interval = shown_.sampleIntervalSeconds;
  if (!g.positionsValid || n < 2 || !(interval > 0)) return;
  const Placement place{g.DrawnX(0), g.dx() / interval};
  // The plot, and in it the shown recording's time only.
  const double left = std::max<double>(geo.L - 1, std::min(g.DrawnX(0), g.DrawnX(n - 1)));
  const double right = std::min<double>(geo.R + 1, std::max(g.DrawnX(0), g.DrawnX(n - 1)));
  if (!(left < right)) return;
  const auto& all = set_.recordings();
  for (size_t k = 0; k < all.size(); ++k) {
    const ComparedRecording& r = all[k];
    if (r.hidden || !r.doc) continue;
    const double shift = static_cast<double>(AlignmentShift(shown_, r.view, set_.alignment));
    const int index = static_cast<int>(k);
    if (vs_.showTempCurve) AddSeries(scene, r, index, shown_, 0, shift, place, g, geo, left, right);
    if (vs_.showRhCurve) AddSeries(scene, r, index, shown_, 1, shift, place, g, geo, left, right);
  }
}

// Along the plot's lower edge: in the window the time bar lies under the plot.
LegendPlace LegendEntryPlace(const PlotGeometry& geo, int i, int count) {
  const int width = count > 0 ? std::min(260, std::max(0, geo.W() - 12) / count) : 0;
  return {geo.L + 6 + i * width, geo.B - 20, width, 16};
}

int LegendEntryAt(const PlotGeometry& geo, int count, int x, int y) {
  for (int i = 0; i < count; ++i) {
    const LegendPlace p = LegendEntryPlace(geo, i, count);
    if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) return i;
  }
  return -1;
}

void ComparedCurves::AddLegend(GraphScene& scene, const GraphState&, const PlotGeometry& geo) const {
  if (scene.style.page) return;
  const auto& all = set_.recordings();
  const int count = static_cast<int>(all.size());
  for (int i = 0; i < count; ++i) {
    const ComparedRecording& r = all[static_cast<size_t>(i)];
    const LegendPlace p = LegendEntryPlace(geo, i, count);
    if (p.w < 30) break;
    // About 7 pixels a character in the label font.
    std::string name = StrFormat("%d ", i + 1) + r.label;
    const size_t fits = static_cast<size_t>(std::max(4, (p.w - 30) / 7));
    if (name.size() > fits) name = name.substr(0, fits - 3) + "...";
    // On a patch of the margin's colour, readable over any background and curve.
    SceneOp patch;
    patch.kind = SceneOp::Kind::Fill;
    patch.color = SceneColor::Face;
    patch.x0 = p.x;
    patch.y0 = p.y;
    patch.x1 = std::min(p.w - 4, 26 + 7 * static_cast<int>(name.size()));
    patch.y1 = p.h;
    scene.ops.push_back(patch);
    // The box: an outline in the recording's colour, filled while its curves are shown.
    const int bx = p.x + 3, by = p.y + 3, bw = 11, bh = 10;
    SceneOp box;
    box.kind = SceneOp::Kind::OverlayCurve;
    box.rgb = r.rgb;
    box.points = {{bx, by}, {bx + bw, by}, {bx + bw, by + bh}, {bx, by + bh}, {bx, by}};
    scene.ops.push_back(box);
    if (!r.hidden) {
      SceneOp fill;
      fill.kind = SceneOp::Kind::OverlayBox;
      fill.rgb = r.rgb;
      fill.x0 = bx + 2;
      fill.y0 = by + 2;
      fill.x1 = bw - 3;
      fill.y1 = bh - 3;
      scene.ops.push_back(fill);
    }
    SceneOp text;
    text.kind = SceneOp::Kind::Text;
    text.font = SceneFont::Label;
    text.color = SceneColor::Black;
    text.back = SceneColor::Face;
    text.x0 = bx + bw + 6;
    text.y0 = p.y + 1;
    text.text = std::move(name);
    scene.ops.push_back(std::move(text));
  }
}

}  // namespace k7740
