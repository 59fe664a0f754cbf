// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Turns a graph scene into pixels with QPainter: the screen's composed image, a printed page
// and the CLI's picture all go through here.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/graph_scene.h"
#include "settings/settings_table.h"

namespace k7740 {

// The colours a scene's colour names stand for on one surface.
struct GraphColors {
  QColor face;
  QColor background;
  QColor temperature;
  QColor humidity;
  QColor grid;
};

// Colour of a stored colour index (an index above 13, from a hand-edited file, is that much red).
QColor ColorFromIndex(int index);

// The main window's four colour indices on the given margin colour.
GraphColors GraphColorsFor(const MainSettings& colours, const QColor& face);

// The face of a scene font at the style's size.
QFont SceneFontFor(SceneFont font, const SceneStyle& style);

void PaintGraphScene(QPainter& painter, const GraphScene& scene, const GraphColors& colors);

// Texts of scenes laid out once and kept for the next drawing: most labels come back unchanged.
class SceneTextCache {
 public:
  struct Laid {
    QStaticText text;
    int advance = 0;  // width and height of the text's cell, as the back fill covers it
    int height = 0;
    int fitsCell = -1;  // whether every glyph stays inside the cell (-1: not known yet)
    std::vector<std::pair<std::array<QRgb, 2>, QImage>> stamps;  // by text and back colour
  };
  Laid& Lay(SceneFont font, const SceneStyle& style, const std::string& text, const QFont& face,
            const QFontMetrics& metrics);
  // The text drawn in color on its cell filled with back: the very pixels it gets wherever it
  // stands, when none of its glyphs reaches out of the cell; null when one does.
  const QImage* Stamp(Laid& laid, const QFont& face, QRgb color, QRgb back);

 private:
  static constexpr size_t kMaxTexts = 512;
  std::unordered_map<std::string, Laid> texts_;
};

// The same pixels as PaintGraphScene through a QPainter on image, in a fraction of the time for
// a screen scene on a 32-bit image: fills, grid, ticks, one-pixel curves and marks are written
// straight into it, texts and alarm lines painted between them in the scene's order. Any other
// scene or image goes through PaintGraphScene. texts: where laid-out texts are kept between
// drawings (none: laid out anew).
void PaintGraphImage(QImage& image, const GraphScene& scene, const GraphColors& colors,
                     SceneTextCache* texts = nullptr);

// A picture of the graph to be kept as a file (Export Graph Image, k7740-cli graph): the
// recording's header lines written over the band above the plot (PictureHeaderScene).
void PaintPictureHeader(QImage& image, const RecordingView& rec, const GraphColors& colors);

// Encodes image as PNG; false when it cannot.
bool EncodePng(const QImage& image, QByteArray& png);

// A line one device pixel wide on a page, from (x0, y0) to (x1, y1) without the end point, solid
// or dotted (every other pixel). It covers whole device pixels, so that paper and PDF show it at
// full strength, and stays one screen pixel wide when the print preview scales the page down.
void DrawPagePixelLine(QPainter& painter, const QColor& color, int x0, int y0, int x1, int y1, bool dotted);

// Encodes image as PNG and replaces path with it atomically. On failure error says why.
bool WritePngFile(const QImage& image, const std::string& path, std::string& error);

}  // namespace k7740
