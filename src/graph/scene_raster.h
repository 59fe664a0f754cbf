// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Writes the plain parts of a screen scene (fills, grid and tick lines, one-pixel curves, marks)
// straight into a 32-bit picture, setting exactly the pixels Qt's raster engine sets for them,
// so that the window gets the picture a QPainter would paint in a fraction of the time. Texts,
// alarm lines and wide pens stay with QPainter; the page never comes here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/graph_scene.h"

namespace k7740 {

// Rows of 32-bit pixels, 0xAARRGGBB, stride pixels apart.
struct PixelCanvas {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
};

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// The pixel value of each scene colour (indexed by SceneColor); all opaque.
using ScenePixelColors = std::array<uint32_t, 9>;

// The parts of r that none of covers covers, as disjoint rectangles.
std::vector<PixelRect> UncoveredParts(PixelRect r, const std::vector<PixelRect>& covers);

// Sets the pixels of r that lie on the canvas, as QPainter fills a rectangle with an opaque colour.
void FillPixels(PixelCanvas& canvas, PixelRect r, uint32_t color);

// Copies w x h pixels (rows stride apart) to (x, y), the part on the canvas only.
void CopyPixels(PixelCanvas& canvas, int x, int y, const uint32_t* pixels, int w, int h,
                std::ptrdiff_t stride);

// A one-pixel line from (x0, y0) to (x1, y1), both ends included, as Qt draws a cosmetic pen of
// width 0 or 1 with square or round caps. Only lines Qt does not need to cut first are drawn
// here: false (nothing drawn) when an end lies more than one pixel outside the canvas.
bool DrawThinLine(PixelCanvas& canvas, int x0, int y0, int x1, int y1, uint32_t color);

class SceneRasterizer {
 public:
  SceneRasterizer(PixelCanvas canvas, const GraphScene& scene, const ScenePixelColors& colors);

  // Draws op i of the scene when it is of a kind drawn here and returns true; false when the
  // caller must paint it (texts, alarm lines, wide pens, a grid line or overlay curve that needs
  // cutting).
  // Fills leave out what later fills of the scene cover.
  bool Draw(size_t i);

  // The segments of the last curve drawn that reach too far outside the canvas to be drawn
  // here, as pairs of points; the caller draws them with the curve's pen.
  const std::vector<ScenePoint>& farSegments() const { return farSegments_; }

 private:
  void Fill(size_t i);
  void Curve(const SceneOp& op);
  bool OverlayCurve(const SceneOp& op);

  PixelCanvas canvas_;
  const GraphScene& scene_;
  ScenePixelColors colors_;
  std::vector<ScenePoint> farSegments_;
};

}  // namespace k7740
