// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/scene_raster.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace k7740 {

std::vector<PixelRect> UncoveredParts(PixelRect r, const std::vector<PixelRect>& covers) {
  std::vector<PixelRect> parts;
  if (r.w > 0 && r.h > 0) parts.push_back(r);
  std::vector<PixelRect> next;
  for (const PixelRect& c : covers) {
    if (c.w <= 0 || c.h <= 0) continue;
    next.clear();
    for (const PixelRect& p : parts) {
      const int left = std::max(p.x, c.x), right = std::min(p.x + p.w, c.x + c.w);
      const int top = std::max(p.y, c.y), bottom = std::min(p.y + p.h, c.y + c.h);
      if (left >= right || top >= bottom) {
        next.push_back(p);
        continue;
      }
      // Full-width bands above and below the cover, then what is left and right of it.
      if (p.y < top) next.push_back({p.x, p.y, p.w, top - p.y});
      if (bottom < p.y + p.h) next.push_back({p.x, bottom, p.w, p.y + p.h - bottom});
      if (p.x < left) next.push_back({p.x, top, left - p.x, bottom - top});
      if (right < p.x + p.w) next.push_back({right, top, p.x + p.w - right, bottom - top});
    }
    parts.swap(next);
  }
  return parts;
}

namespace {

inline void PutPixel(PixelCanvas& c, int x, int y, uint32_t color) {
  if (static_cast<unsigned>(x) < static_cast<unsigned>(c.width) &&
      static_cast<unsigned>(y) < static_cast<unsigned>(c.height)) {
    c.pixels[y * c.stride + x] = color;
  }
}

// One column of pixels, rows y0..y1 (either order), cut to the canvas.
void VerticalRun(PixelCanvas& c, int x, int y0, int y1, uint32_t color) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(c.width)) return;
  if (y0 > y1) std::swap(y0, y1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, c.height - 1);
  uint32_t* p = c.pixels + y0 * c.stride + x;
  for (int y = y0; y <= y1; ++y, p += c.stride) *p = color;
}

// wchar_t is 32 bits wide here, and the C library's wmemset is a tuned fill of 32-bit values (a
// fifth faster than a plain loop on a full window).
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
inline void FillRow(uint32_t* row, int count, uint32_t color) {
  std::wmemset(reinterpret_cast<wchar_t*>(row), static_cast<wchar_t>(color), static_cast<size_t>(count));
}

}  // namespace

void FillPixels(PixelCanvas& c, PixelRect r, uint32_t color) {
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  // The far edges in 64 bits: a text far off the plot must not wrap round onto it.
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{r.x} + r.w, c.width));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{r.y} + r.h, c.height));
  for (int y = y0; y < y1 && x0 < x1; ++y) FillRow(c.pixels + y * c.stride + x0, x1 - x0, color);
}

void CopyPixels(PixelCanvas& c, int x, int y, const uint32_t* pixels, int w, int h, std::ptrdiff_t stride) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{x} + w, c.width));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{y} + h, c.height));
  for (int row = y0; row < y1 && x0 < x1; ++row) {
    std::copy_n(pixels + (row - y) * stride + (x0 - x), x1 - x0, c.pixels + row * c.stride + x0);
  }
}

namespace {

// The pixels of a one-pixel line (both ends included) handed to put, in the order Qt sets them.
template <class Put>
void StepThinLine(int x0, int y0, int x1, int y1, Put put) {
  if (x0 == x1 && y0 == y1) {
    put(x0, y0);
    return;
  }
  // One pixel for each step along the longer axis (the major one), from end to end. The other
  // coordinate is a 16.16 fixed-point value that moves by the slope, itself cut to 16.16, and
  // starts half a slope on when the slope is positive (Qt starts at the pixel's edge half a pixel
  // before the line, half a step back, then moves to the centre of the first pixel).
  const bool steep = std::abs(x1 - x0) < std::abs(y1 - y0);
  int ma = steep ? y0 : x0, na = steep ? x0 : y0;
  int mb = steep ? y1 : x1, nb = steep ? x1 : y1;
  if (ma > mb) {
    std::swap(ma, mb);
    std::swap(na, nb);
  }
  const int64_t slope = static_cast<int64_t>(nb - na) * 65536 / (mb - ma);
  int64_t n = static_cast<int64_t>(na) * 65536 + (slope > 0 ? slope - (slope >> 1) : 0);
  if (steep) {
    for (int m = ma; m <= mb; ++m, n += slope) put(static_cast<int>(n >> 16), m);
  } else {
    for (int m = ma; m <= mb; ++m, n += slope) put(m, static_cast<int>(n >> 16));
  }
}

// Qt cuts a line at one pixel outside its device before it steps along it; within that box the
// ends stay as they are and StepThinLine gives its pixels.
bool NearCanvas(const PixelCanvas& c, int x, int y) {
  return x >= -1 && x <= c.width + 1 && y >= -1 && y <= c.height + 1;
}

}  // namespace

bool DrawThinLine(PixelCanvas& c, int x0, int y0, int x1, int y1, uint32_t color) {
  if (!NearCanvas(c, x0, y0) || !NearCanvas(c, x1, y1)) return false;
  StepThinLine(x0, y0, x1, y1, [&](int x, int y) { PutPixel(c, x, y, color); });
  return true;
}

SceneRasterizer::SceneRasterizer(PixelCanvas canvas, const GraphScene& scene, const ScenePixelColors& colors)
    : canvas_(canvas), scene_(scene), colors_(colors) {}

bool SceneRasterizer::Draw(size_t i) {
  farSegments_.clear();
  const SceneOp& op = scene_.ops[i];
  const SceneStyle& style = scene_.style;
  if (style.page) return false;
  switch (op.kind) {
    case SceneOp::Kind::Fill:
      Fill(i);
      return true;
    case SceneOp::Kind::DottedLine:
    case SceneOp::Kind::TickLine: {
      // Grid and ticks run along a row or a column, the end point left out; dotted ones set
      // every other pixel from the start.
      const uint32_t color = colors_[static_cast<size_t>(SceneColor::Grid)];
      const int sx = (op.x1 > op.x0) - (op.x1 < op.x0), sy = (op.y1 > op.y0) - (op.y1 < op.y0);
      if (sx == 0 && sy == 0) return true;
      if (sx != 0 && sy != 0) return DrawThinLine(canvas_, op.x0, op.y0, op.x1, op.y1, color);
      if (op.kind == SceneOp::Kind::TickLine) {
        return DrawThinLine(canvas_, op.x0, op.y0, op.x1 - sx, op.y1 - sy, color);
      }
      const int length = std::max(std::abs(op.x1 - op.x0), std::abs(op.y1 - op.y0));
      const auto on = [](int v, int size) { return static_cast<unsigned>(v) < static_cast<unsigned>(size); };
      if (sy == 0) {
        if (!on(op.y0, canvas_.height)) return true;
        uint32_t* row = canvas_.pixels + op.y0 * canvas_.stride;
        for (int k = 0, x = op.x0; k < length; k += 2, x += 2 * sx) {
          if (on(x, canvas_.width)) row[x] = color;
        }
      } else {
        if (!on(op.x0, canvas_.width)) return true;
        for (int k = 0, y = op.y0; k < length; k += 2, y += 2 * sy) {
          if (on(y, canvas_.height)) canvas_.pixels[y * canvas_.stride + op.x0] = color;
        }
      }
      return true;
    }
    case SceneOp::Kind::Curve:
      if (style.curvePenWidth > 1) return false;
      Curve(op);
      return true;
    case SceneOp::Kind::Marks: {
      const uint32_t color =
          colors_[static_cast<size_t>(op.series == 0 ? SceneColor::Temperature : SceneColor::Humidity)];
      for (const ScenePoint& p : op.points) PutPixel(canvas_, p.x, p.y, color);
      return true;
    }
    case SceneOp::Kind::OverlayCurve:
      return OverlayCurve(op);
    case SceneOp::Kind::OverlayBox:
      FillPixels(canvas_, {op.x0, op.y0, op.x1, op.y1}, 0xFF000000u | op.rgb);
      return true;
    case SceneOp::Kind::AlarmLine:
    case SceneOp::Kind::Text:
      break;
  }
  return false;
}

bool SceneRasterizer::OverlayCurve(const SceneOp& op) {
  // The scene keeps overlay points near the plot; anything else goes to the painter whole.
  for (const ScenePoint& p : op.points) {
    if (!NearCanvas(canvas_, p.x, p.y)) return false;
  }
  const uint32_t color = 0xFF000000u | op.rgb;
  PixelCanvas& c = canvas_;
  const auto put = [&](int x, int y) {
    if (!op.dashed || OverlayDashOn(x, op.dashPhase)) PutPixel(c, x, y, color);
  };
  ForEachThinCurveLine(
      op.points, [&](const ScenePoint& a, const ScenePoint& b) { StepThinLine(a.x, a.y, b.x, b.y, put); },
      [&](int x, int low, int high) {
        if (!op.dashed || OverlayDashOn(x, op.dashPhase)) VerticalRun(c, x, low, high, color);
      });
  return true;
}

void SceneRasterizer::Fill(size_t i) {
  const SceneOp& op = scene_.ops[i];
  // What a later fill paints over need not be painted now: most of the window is filled twice
  // otherwise (the margin colour under the plot, then the plot's background).
  std::vector<PixelRect> covers;
  for (size_t k = i + 1; k < scene_.ops.size(); ++k) {
    const SceneOp& later = scene_.ops[k];
    if (later.kind == SceneOp::Kind::Fill) covers.push_back({later.x0, later.y0, later.x1, later.y1});
  }
  const uint32_t color = colors_[static_cast<size_t>(op.color)];
  for (const PixelRect& r : UncoveredParts({op.x0, op.y0, op.x1, op.y1}, covers))
    FillPixels(canvas_, r, color);
}

void SceneRasterizer::Curve(const SceneOp& op) {
  const uint32_t color =
      colors_[static_cast<size_t>(op.series == 0 ? SceneColor::Temperature : SceneColor::Humidity)];
  ForEachThinCurveLine(
      op.points,
      [&](const ScenePoint& a, const ScenePoint& b) {
        if (!DrawThinLine(canvas_, a.x, a.y, b.x, b.y, color)) {
          farSegments_.push_back(a);
          farSegments_.push_back(b);
        }
      },
      [&](int x, int low, int high) { VerticalRun(canvas_, x, low, high, color); });
}

}  // namespace k7740
