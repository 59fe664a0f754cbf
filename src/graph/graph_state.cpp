// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/graph_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/text.h"
#include "graph/graph_navigation.h"

namespace k7740 {

// Fixed margins: 80 pixels left and right, 175 above for the header fields, 90 below for the time
// labels. Example: 1000×700 gives L 80, R 920, T 175, B 610.
PlotGeometry ScreenPlotGeometry(int cx, int cy) {
  PlotGeometry g;
  g.cx = cx;
  g.cy = cy;
  g.L = 80;
  g.T = 175;
  g.R = cx - 80;
  g.B = cy - 90;
  return g;
}

// The same layout with larger margins in page pixels.
PlotGeometry PagePlotGeometry(int pageWidth, int pageHeight) {
  PlotGeometry g;
  g.cx = pageWidth;
  g.cy = pageHeight;
  g.L = 260;
  g.T = 975;
  g.R = pageWidth - 260;
  g.B = pageHeight - 470;
  return g;
}

float CutToHundredths(double v) {
  if (!std::isfinite(v)) return static_cast<float>(v);
  // Truncates toward zero: 23.459 becomes 23.45 and -1.237 becomes -1.23. Infinities and NaN pass
  // through as they are.
  return static_cast<float>(std::trunc(v * 100.0) * 0.01);
}

double CurveValue(const CTevDoc& doc, const RecordingView& rec, int series, int i) {
  const size_t k = static_cast<size_t>(i);
  if (series == 1) return doc.humidity[k];
  const float c = doc.temperature[k];
  if (!rec.isFahrenheit) return c;
  // Adding 0.05 and truncating to tenths rounds positive values: 71.96 gives 720.1, then 72.0. A
  // negative value moves toward zero instead: -3.27 gives -32.2, then -3.2.
  return std::trunc((ToFahrenheit(c) + 0.05) * 10) * 0.1;
}

namespace {

int Count(const RecordingView& rec) { return std::clamp(rec.readingCount, 0, kMaxReadings); }

TickTable LevelZeroTicks(int low, int high) {
  TickTable t{};
  const double span = static_cast<double>(high) - static_cast<double>(low);
  // Tick k sits k tenths of the way from low to high. Example: -20..80 gives -20, -10, …, 80.
  for (int k = 0; k < kTickCount; ++k) t[static_cast<size_t>(k)] = static_cast<float>(low + span * k * 0.1);
  return t;
}

// The new level's ticks: ten steps over the selection's height from its bottom edge.
TickTable ZoomedTicks(const TickTable& p, double y1, double y2, const PlotGeometry& geo,
                      int32_t scrollSteps) {
  // The selection's bottom edge y2 gives the low tick, and a tenth of its height gives the step.
  // Example: parent 0..100, B 600, H 400, selection 300..500 gives low 25 and top 30, so the ticks
  // run 25..75. scrollSteps shifts them by whole steps.
  const float r = p[10] - p[0];
  const double b = geo.B;
  const double h = geo.H();
  const float low = CutToHundredths(p[0] + r * (b - y2) / h);
  const float top = CutToHundredths(p[0] + r * ((b - y2) + 0.1 * (y2 - y1)) / h);
  // Computed from the two cut values, so every tick is low plus a whole number of the same step.
  const float step = top - low;
  TickTable t{};
  for (int j = 0; j < kTickCount; ++j) {
    t[static_cast<size_t>(j)] = low + static_cast<float>(scrollSteps + j) * step;
  }
  return t;
}

void SyncScroll(GraphState& g, const ViewSettings& vs, const PlotGeometry& geo) {
  const size_t z = static_cast<size_t>(g.zoomDepth);
  // Index on the stretched axis of the position at L, without the scroll offset. The bar position
  // adds the offset back.
  g.firstVisibleIndex = TruncToPixel((geo.L - g.screenX.first) / g.dx());
  g.hBar.position = g.firstVisibleIndex - g.hScrollOffset + 1;
  const auto sync = [](const TickTable& t, int low, int high, int32_t& pos, int32_t& max,
                       ScrollBarState& bar) {
    const float step = t[1] - t[0];
    // Steps from the configured low to the middle tick. The bar is inverted, so high values sit at
    // the top: max - pos.
    pos = TruncToPixel((t[5] - low) / step);
    // The whole-number range over the step of two stored ticks, divided in float as they are
    // stored: 135 / 0.1f is 1350 in float and 1349.99998 in double.
    max = TruncToPixel(static_cast<float>(static_cast<double>(high) - low) / step);
    bar.minimum = 0;
    bar.maximum = max;
    bar.position = max - pos;
  };
  // Example: configured 0..100, step 5, t[5] 50 gives pos 10, max 20 and bar position 10.
  sync(g.tempTicks[z], vs.yTempLow, vs.yTempHigh, g.tempScrollPos, g.tempScrollMax, g.tempBar);
  sync(g.rhTicks[z], vs.yRhLow, vs.yRhHigh, g.rhScrollPos, g.rhScrollMax, g.rhBar);
  // Cleared so the bars are synced only once after a zoom change, not on every layout.
  g.scrollSyncPending = false;
}

void PlaceTimeLabels(GraphState& g, const RecordingView& rec, const PlotGeometry& geo) {
  // Readings per plot width. Labels are spaced at a half, a third or a quarter of it, and at every
  // reading when fewer than two fit.
  const double perWidth = geo.W() / g.dx();
  const int n = TruncToPixel(perWidth);
  int s = 1;
  if (n == 2) {
    s = TruncToPixel(perWidth * 0.5);
  } else if (n == 3) {
    s = TruncToPixel(perWidth * 0.3333333333333333);
  } else if (n >= 4) {
    // Example: W 800, dx 10 gives 80 readings a width, so the labels are 20 readings apart.
    s = TruncToPixel(perWidth * 0.25);
  }
  for (int k = 0; k < kTimeLabelCount; ++k) {
    const int64_t index = static_cast<int64_t>(g.firstVisibleIndex) + static_cast<int64_t>(k) * s;
    const size_t ks = static_cast<size_t>(k);
    // Clamped so a far-off first index still fits int32.
    g.labelIndex[ks] = static_cast<int32_t>(std::clamp<int64_t>(index, -1'000'000'000, 1'000'000'000));
    g.labelTime[ks] =
        rec.startTime + static_cast<std::time_t>(static_cast<int64_t>(g.labelIndex[ks]) - g.hScrollOffset) *
                            rec.sampleIntervalSeconds;
    g.timeLabelTexts[ks] = FormatLocalTime(g.labelTime[ks], "%H:%M:%S");
  }
  g.labelCount = kTimeLabelCount;
}

}  // namespace

CurveSpan CurveReadings(const GraphState& g, int readingCount, const PlotGeometry& geo) {
  if (!g.positionsValid) return {};
  // First reading at or right of L. The curve starts at reading 1 because each segment runs from
  // i-1 to i, and the end adds 2 so the segments running out past L and R are drawn.
  const int i0 = g.firstVisibleIndex - g.hScrollOffset + 1;
  const int end = TruncToPixel(geo.W() / g.dx() + i0 + 2);
  // Example: i0 1, 80 readings a width, n 200 gives 1..82, with segments from reading 0.
  return {std::max(i0, 1), std::min(end, std::clamp(readingCount, 0, kMaxReadings)) - 1};
}

void LayoutGraph(GraphState& g, const CTevDoc& doc, const RecordingView& rec, const ViewSettings& vs,
                 const PlotGeometry& geo) {
  const int n = Count(rec);
  g.zoomDepth = std::clamp(g.zoomDepth, 0, kMaxZoomDepth);
  const size_t z = static_cast<size_t>(g.zoomDepth);
  // With fewer than two readings or no width, the previous xStep is kept. Otherwise n readings
  // span the plot exactly.
  if (n >= 2 && geo.W() > 0) g.xStep = static_cast<float>(static_cast<double>(geo.W()) / (n - 1));

  g.tempTicks[0] = LevelZeroTicks(vs.yTempLow, vs.yTempHigh);
  g.rhTicks[0] = LevelZeroTicks(vs.yRhLow, vs.yRhHigh);

  // Below two readings nothing is positioned and no time labels are placed, but the value labels
  // are still written below.
  g.positionsValid = n >= 2 && geo.HasRoom();
  g.labelCount = 0;
  if (g.chainRebuild) {
    g.hBar.minimum = 0;
    // The range the thumb can cover: one position per reading.
    g.hBar.maximum = n;
  }
  if (g.positionsValid) {
    XPositions& xs = g.screenX;
    xs.count = n;
    xs.left = geo.L;
    xs.width = geo.W();
    xs.step = static_cast<double>(g.xStep);
    xs.levels = 0;

    for (size_t k = 1; k <= z; ++k) {
      if (g.chainRebuild) {
        // The selection fractions are turned back into pixels on the current geometry, so a
        // resized window keeps each level's selected part.
        g.selX1[k - 1] = geo.L + geo.W() * g.selFracX1[k - 1];
        g.selX2[k - 1] = geo.L + geo.W() * g.selFracX2[k - 1];
        g.selY1[k - 1] = geo.T + geo.H() * g.selFracY1[k - 1];
        g.selY2[k - 1] = geo.T + geo.H() * g.selFracY2[k - 1];
      }
      double x1 = g.selX1[k - 1], x2 = g.selX2[k - 1];
      double y1 = g.selY1[k - 1], y2 = g.selY2[k - 1];
      if (x2 < x1) std::swap(x1, x2);
      if (y2 < y1) std::swap(y1, y2);
      if (g.chainRebuild) {
        // Level k's ticks come from level k-1's through selection k-1, with level k's own vertical
        // steps.
        g.tempTicks[k] = ZoomedTicks(g.tempTicks[k - 1], y1, y2, geo, g.tempScrollSteps[k]);
        g.rhTicks[k] = ZoomedTicks(g.rhTicks[k - 1], y1, y2, geo, g.rhScrollSteps[k]);
      }
      // A selection without width cannot be stretched; such a level keeps the positions below it.
      if (!(x2 > x1)) continue;
      xs.stretch[static_cast<size_t>(xs.levels++)] = {x1, x2};
    }
    // The positions of readings 0 and 1 after every stretch. Other code here places readings and
    // labels from first and dx().
    xs.first = xs.At(0);
    xs.second = xs.At(1);

    if (g.scrollSyncPending) SyncScroll(g, vs, geo);
    // Values only for the readings the curves go through: zoomed in, a few hundred of 16,360.
    const CurveSpan drawn = CurveReadings(g, n, geo);
    // The readings first-1..last, as AddCurve reads them. to never falls below from, so an empty
    // curve span gives empty arrays. screenYFirst lets callers index ys by i - screenYFirst.
    const int from = std::clamp(drawn.first - 1, 0, n), to = std::clamp(drawn.last + 1, from, n);
    g.screenYFirst = from;
    for (int s = 0; s < 2; ++s) {
      const TickTable& t = s == 0 ? g.tempTicks[z] : g.rhTicks[z];
      std::vector<double>& ys = g.screenY[static_cast<size_t>(s)];
      ys.resize(static_cast<size_t>(to - from));
      const double h = geo.H();
      const double span = t[10] - t[0];
      // Fahrenheit goes through CurveValue so the curve shows the rounded tenths. Celsius and
      // humidity use the stored floats directly.
      if (s == 0 && rec.isFahrenheit) {
        for (int i = from; i < to; ++i) {
          // Example: ticks 0..100, H 400, B 600 and a value of 25 give y 500.
          ys[static_cast<size_t>(i - from)] = geo.B - (CurveValue(doc, rec, s, i) - t[0]) * h / span;
        }
      } else {
        // The stored values as they are: the same sum as above, in a loop the compiler can run on
        // several readings at once.
        const float* values = (s == 0 ? doc.temperature.data() : doc.humidity.data()) + from;
        const double bottom = geo.B, low = t[0];
        double* out = ys.data();
        for (int i = 0; i < to - from; ++i) {
          out[i] = bottom - (static_cast<double>(values[i]) - low) * h / span;
        }
      }
    }
    PlaceTimeLabels(g, rec, geo);
  }

  for (int k = 0; k < kTickCount; ++k) {
    const size_t ks = static_cast<size_t>(k);
    // Written even without positions, from the shown level's ticks: temperature at 0..10, humidity
    // after kTickCount.
    g.valueLabelTexts[ks] = StrFormat("%.2f", static_cast<double>(g.tempTicks[z][ks]));
    g.valueLabelTexts[kTickCount + ks] = StrFormat("%.2f", static_cast<double>(g.rhTicks[z][ks]));
  }
  g.hasSeveralReadings = n > 1;
}

void UndoZoom(GraphState& g) {
  g.zoomDepth = 0;
  g.chainRebuild = false;
  g.hScrollOffset = 0;
  g.firstVisibleIndex = 0;
  g.tempScrollSteps[0] = 0;
  g.rhScrollSteps[0] = 0;
  g.tempScrollPos = 0;
  g.rhScrollPos = 0;
  // All three bars are disabled and scrollSyncPending is left as it is. With zoomDepth 0,
  // LayoutGraph has no level to rebuild.
  g.hBar.enabled = g.tempBar.enabled = g.rhBar.enabled = false;
}

// Only the depth and the horizontal position are reset. Vertical steps, scroll positions and the
// bars' enabled flags stay as they are.
void ResetZoomForNewFile(GraphState& g) {
  g.zoomDepth = 0;
  g.chainRebuild = false;
  g.hScrollOffset = 0;
  g.firstVisibleIndex = 0;
}

// Fewer digits give a larger class; the scene moves a label 5 pixels right per class. 5 gives 4,
// 42 or -3 gives 3, 150 or -50 gives 2, -150 gives 1. NaN fails every test and gives 1.
int ValueLabelSizeClass(float v) {
  if (v >= 0 && v < 10) return 4;
  if ((v >= 10 && v < 100) || (v > -10 && v < 0)) return 3;
  if (v >= 100 || (v > -100 && v <= -10)) return 2;
  return 1;
}

void StoreSelectionStart(GraphState& g, const PlotGeometry& geo, int x, int y) {
  const size_t z = static_cast<size_t>(g.zoomDepth);
  // The selection is stored at the current depth's index; accepted, it defines level depth + 1.
  g.selX1[z] = x;
  g.selY1[z] = y;
  // Fractions of the plot let LayoutGraph rebuild the pixel selection after the geometry changes.
  g.selFracX1[z] = static_cast<double>(x - geo.L) / geo.W();
  g.selFracY1[z] = static_cast<double>(y - geo.T) / geo.H();
}

void StoreSelectionEnd(GraphState& g, const PlotGeometry& geo, int x, int y) {
  const size_t z = static_cast<size_t>(g.zoomDepth);
  g.selX2[z] = x;
  g.selY2[z] = y;
  g.selFracX2[z] = static_cast<double>(x - geo.L) / geo.W();
  g.selFracY2[z] = static_cast<double>(y - geo.T) / geo.H();
}

bool FinishSelection(GraphState& g, const PlotGeometry& geo) {
  const size_t z = static_cast<size_t>(g.zoomDepth);
  // A drag may run in any direction; from here on the selection is ordered.
  if (g.selX2[z] < g.selX1[z]) std::swap(g.selX1[z], g.selX2[z]);
  if (g.selY2[z] < g.selY1[z]) std::swap(g.selY1[z], g.selY2[z]);
  const double y1 = g.selY1[z], y2 = g.selY2[z];
  const double dx = g.dx();
  bool stepsLargeEnough = true;
  // Zooming needs positions and a reading spacing narrower than the plot.
  const bool roomToZoom = g.positionsValid && dx < geo.W();
  if (roomToZoom) {
    for (int s = 0; s < 2; ++s) {
      const TickTable& p = s == 0 ? g.tempTicks[z] : g.rhTicks[z];
      const float r = p[10] - p[0];
      // Same formulas as ZoomedTicks, uncut. A step of 0.01 or less could become zero once cut to
      // hundredths.
      const double a0 = p[0] + r * (geo.B - y2) / geo.H();
      const double a1 = p[0] + r * ((geo.B - y2) + 0.1 * (y2 - y1)) / geo.H();
      // At the deepest level there is no next table to write, though the checks still run.
      if (z + 1 < kZoomLevels) {
        TickTable& next = s == 0 ? g.tempTicks[z + 1] : g.rhTicks[z + 1];
        next[0] = static_cast<float>(a0);
        next[1] = static_cast<float>(a1);
      }
      if (!(a1 - a0 > 0.01)) stepsLargeEnough = false;
    }
  }
  // The new level shows the readings now drawn inside the selection's width: fewer than two
  // would leave an empty plot.
  const bool keepsTwoReadings =
      roomToZoom && ReadingsDrawnBetween(g, g.screenX.count, g.selX1[z], g.selX2[z]).count() >= 2;
  const bool accepted = g.zoomDepth < kMaxZoomDepth && roomToZoom && stepsLargeEnough &&
                        g.selX2[z] > g.selX1[z] && keepsTwoReadings;
  if (accepted) {
    g.zoomRefusal = ZoomRefusal::None;
  } else if (g.zoomDepth >= kMaxZoomDepth) {
    g.zoomRefusal = ZoomRefusal::DeepestLevel;
  } else if (!roomToZoom || !keepsTwoReadings || !(g.selX2[z] > g.selX1[z])) {
    g.zoomRefusal = ZoomRefusal::TooFewReadings;
  } else {
    g.zoomRefusal = ZoomRefusal::TooFlat;
  }
  if (accepted) {
    g.zoomDepth = static_cast<int>(z) + 1;
    // A new level starts unscrolled. The bars are enabled here, and UndoZoom disables them again.
    g.tempScrollSteps[z + 1] = 0;
    g.rhScrollSteps[z + 1] = 0;
    // A zoomed graph can be panned with the bars.
    g.hBar.enabled = g.tempBar.enabled = g.rhBar.enabled = true;
  }
  // Set even when refused, so the next layout rebuilds the chain and resyncs the bars.
  g.chainRebuild = true;
  g.scrollSyncPending = true;
  return accepted;
}

std::string TakeZoomRefusal(GraphState& g) {
  // Exchanged for None, so each refusal is reported once.
  const ZoomRefusal why = std::exchange(g.zoomRefusal, ZoomRefusal::None);
  switch (why) {
    case ZoomRefusal::None:
      break;
    case ZoomRefusal::DeepestLevel:
      return "Not zoomed: the graph is at its deepest zoom level (99).";
    case ZoomRefusal::TooFewReadings:
      return "Not zoomed: fewer than two readings would be shown.";
    case ZoomRefusal::TooFlat:
      return "Not zoomed: the selection is less than a tenth of a value step high.";
  }
  return {};
}

bool HorizontalScroll(GraphState& g, ScrollAction action, int thumbPos, int cx, int readingCount) {
  const double dx = g.dx();
  if (!(dx > 0)) return false;
  // left + 1 is the bar position. Line scrolls stop when it reaches 0 at the start or readingCount
  // at the end.
  const int left = g.firstVisibleIndex - g.hScrollOffset;
  switch (action) {
    case ScrollAction::LineBack:
      if (left + 1 > 0) g.hScrollOffset += 1;
      break;
    case ScrollAction::LineForward:
      if (left + 1 < readingCount) g.hScrollOffset -= 1;
      break;
    // A page moves by the readings shown, less the one kept from the last page, and stops at the
    // ends: no reading is skipped and no page is empty.
    case ScrollAction::PageBack:
      g.hScrollOffset = PagedScrollOffset(g, cx, readingCount, false);
      break;
    case ScrollAction::PageForward:
      g.hScrollOffset = PagedScrollOffset(g, cx, readingCount, true);
      break;
    case ScrollAction::ThumbTrack:
      // The offset that makes the bar position equal thumbPos. Example: firstVisibleIndex 100,
      // thumb 40 gives offset 61.
      g.hScrollOffset = g.firstVisibleIndex - thumbPos + 1;
      break;
    case ScrollAction::Other:
      return false;
  }
  g.hBar.position = g.firstVisibleIndex - g.hScrollOffset + 1;
  // True for a line refused at an end too; callers detect movement by comparing the offsets.
  return true;
}

bool VerticalScroll(GraphState& g, int series, ScrollAction action, int thumbPos) {
  const size_t z = static_cast<size_t>(g.zoomDepth);
  const int m = series == 0 ? g.tempScrollMax : g.rhScrollMax;
  const int p = series == 0 ? g.tempScrollPos : g.rhScrollPos;
  // Steps are kept per zoom level. Only levels 1 and up use them, through ZoomedTicks on a chain
  // rebuild; level 0's ticks come from the settings.
  int32_t& s = series == 0 ? g.tempScrollSteps[z] : g.rhScrollSteps[z];
  switch (action) {
    case ScrollAction::LineBack:
      // The bar position is m - p - s + 1, so a line back raises s and lowers the position.
      // Example: m 20, p 10, s 0 gives 11; after a line back, s is 1 and the position 10.
      if (m - p - s + 1 > 0) s += 1;
      break;
    case ScrollAction::LineForward:
      if (m - p - s + 1 < m) s -= 1;
      break;
    case ScrollAction::PageBack:
      if (m - s - p + 1 > 10) {
        s += 10;
      } else {
        // Within ten of the top, this s puts the position at exactly 0.
        s = m - p + 1;
      }
      break;
    case ScrollAction::PageForward:
      if (m - s - p + 1 < m - 10) {
        s -= 10;
      } else {
        // Within ten of the bottom, this s puts the position at exactly m.
        s = 1 - p;
      }
      break;
    case ScrollAction::ThumbTrack:
      s = m - p - thumbPos + 1;
      break;
    case ScrollAction::Other:
      return false;
  }
  (series == 0 ? g.tempBar : g.rhBar).position = m - s - p + 1;
  return true;
}

int PickReading(const GraphState& g, int readingCount, int x) {
  const int n = std::min(readingCount, g.screenX.count);
  if (!g.positionsValid || n < 2) return -1;
  const double dx = g.dx();
  const auto at = [&](int m) {
    const int64_t k = static_cast<int64_t>(m) + g.hScrollOffset;
    // Laid-out readings use their stretched positions. Others are extrapolated linearly, so j + 1
    // past the end still compares.
    if (k >= 0 && k < n) return g.screenX.At(static_cast<int>(k));
    return g.screenX.first + dx * static_cast<double>(k);
  };
  int j = TruncToPixel((x - g.screenX.first) / dx - g.hScrollOffset);
  // Takes the nearer of j and j + 1. Example: first 80, dx 10, offset 0, x 127 gives j 4; 7 > 3,
  // so the result is 5. It may fall outside 0..n-1, and MoveCursor clamps it.
  if (x - at(j) > at(j + 1) - x) j += 1;
  return j;
}

std::string ReadoutText(const CTevDoc& doc, const RecordingView& rec, int i) {
  const float c = doc.temperature[static_cast<size_t>(i)];
  const std::string temp = rec.isFahrenheit ? StrFormat("%.1f", ToFahrenheit(c)) + " F"
                                            : StrFormat("%.1f", static_cast<double>(c)) + " C";
  // Dates here read day/month/year, while the axis labels use month/day/year.
  return "Time:" + FormatLocalTime(ReadingTime(rec, i), "%d/%m/%y %H:%M:%S") + "           Temp:" + temp +
         "           RH:" + StrFormat("%.1f", static_cast<double>(doc.humidity[static_cast<size_t>(i)])) +
         " %RH";
}

}  // namespace k7740
