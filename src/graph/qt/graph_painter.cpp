// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/qt/graph_painter.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPen>
#include <QPolygon>
#include <QRegion>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "appearance/color_table.h"
#include "common/atomic_write.h"
#include "graph/scene_raster.h"

namespace k7740 {

QColor ColorFromIndex(int index) {
  const ColorRgb c = ColorTableRgb(index);
  return QColor(c.r, c.g, c.b);
}

GraphColors GraphColorsFor(const MainSettings& colours, const QColor& face) {
  GraphColors c;
  c.face = face;
  c.background = ColorFromIndex(colours.backgroundColorIndex);
  c.temperature = ColorFromIndex(colours.tempColorIndex);
  c.humidity = ColorFromIndex(colours.rhColorIndex);
  c.grid = ColorFromIndex(colours.gridColorIndex);
  return c;
}

QFont SceneFontFor(SceneFont font, const SceneStyle& style) {
  QFont f(QStringLiteral("Arial"));
  int pixels = style.labelFontPixels;
  switch (font) {
    case SceneFont::Label:
      f.setWeight(QFont::Medium);
      break;
    case SceneFont::Unit:
      // The heavy face where the system has it, else the boldest Arial.
      f.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("Arial")});
      f.setWeight(QFont::Black);
      pixels = style.unitFontPixels;
      break;
    case SceneFont::Readout:
      f.setWeight(QFont::Thin);
      pixels = style.readoutFontPixels;
      break;
  }
  f.setStyleHint(QFont::SansSerif);
  // A cell height includes the face's internal leading (about 15 % for Arial).
  if (style.fontPixelsAreCellHeight) pixels = static_cast<int>(std::lround(pixels / 1.149));
  f.setPixelSize(std::max(1, pixels));
  return f;
}

namespace {

QColor ColorOf(SceneColor c, int series, const GraphColors& colors) {
  switch (c) {
    case SceneColor::Face:
      return colors.face;
    case SceneColor::Background:
      return colors.background;
    case SceneColor::Temperature:
      return colors.temperature;
    case SceneColor::Humidity:
      return colors.humidity;
    case SceneColor::Grid:
      return colors.grid;
    case SceneColor::Black:
      return Qt::black;
    case SceneColor::White:
      return Qt::white;
    case SceneColor::ReadoutBar:
      return QColor(55, 55, 55);
    case SceneColor::None:
      break;
  }
  return series == 0 ? colors.temperature : colors.humidity;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The pixels of a line from (x0, y0) to (x1, y1) without its end point; every other one when
// dotted. Grid and tick lines run along a row or a column.
void StraightLine(QPainter& p, const SceneOp& op, bool dotted) {
  const int sx = Sign(op.x1 - op.x0), sy = Sign(op.y1 - op.y0);
  if (sx == 0 && sy == 0) return;
  if (sx != 0 && sy != 0) {
    p.drawLine(op.x0, op.y0, op.x1, op.y1);
    return;
  }
  if (!dotted) {
    p.drawLine(op.x0, op.y0, op.x1 - sx, op.y1 - sy);
    return;
  }
  const int length = std::max(std::abs(op.x1 - op.x0), std::abs(op.y1 - op.y0));
  std::vector<QPoint> dots;
  dots.reserve(static_cast<size_t>(length / 2 + 1));
  for (int i = 0; i < length; i += 2) dots.emplace_back(op.x0 + i * sx, op.y0 + i * sy);
  p.drawPoints(dots.data(), static_cast<int>(dots.size()));
}

QPolygon PolygonOf(const std::vector<ScenePoint>& points) {
  QPolygon polygon(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) polygon.setPoint(static_cast<int>(i), points[i].x, points[i].y);
  return polygon;
}

// The pen of one-pixel curves and marks: cosmetic, width 0.
QPen ThinCurvePen(int series, const GraphColors& colors) {
  QPen pen(ColorOf(SceneColor::None, series, colors), 0);
  pen.setCosmetic(true);
  return pen;
}

// A one-pixel curve as QPainter's lines, the same as the direct drawing steps them.
std::vector<QLine> ThinCurveLines(const std::vector<ScenePoint>& points) {
  std::vector<QLine> lines;
  lines.reserve(points.size());
  ForEachThinCurveLine(
      points, [&lines](const ScenePoint& a, const ScenePoint& b) { lines.emplace_back(a.x, a.y, b.x, b.y); },
      [&lines](int x, int low, int high) { lines.emplace_back(x, low, x, high); });
  return lines;
}

}  // namespace

void DrawPagePixelLine(QPainter& p, const QColor& color, int x0, int y0, int x1, int y1, bool dotted) {
  const int sx = Sign(x1 - x0), sy = Sign(y1 - y0);
  if (sx == 0 && sy == 0) return;
  // Cosmetic: a preview that scales the page down still draws one screen pixel, where a pen of
  // one page pixel, or a dot drawn as a point, shrinks to a fraction and mostly vanishes.
  QPen pen(color, 1, dotted ? Qt::CustomDashLine : Qt::SolidLine, Qt::FlatCap);
  if (dotted) pen.setDashPattern({1.0, 1.0});
  pen.setCosmetic(true);
  p.setPen(pen);
  if (sx != 0 && sy != 0) {
    p.drawLine(x0, y0, x1, y1);
    return;
  }
  // Device pixel (x, y) is the square from (x, y) to (x + 1, y + 1). The line runs through the
  // centres of its pixels, from the outer edge of the first to the outer edge of the last, so a
  // vector surface fills exactly those pixels instead of half of two rows each.
  const double back = (sx < 0 || sy < 0) ? 1.0 : 0.0;
  if (sy == 0) {
    p.drawLine(QLineF(x0 + back, y0 + 0.5, x1 + back, y0 + 0.5));
  } else {
    p.drawLine(QLineF(x0 + 0.5, y0 + back, x0 + 0.5, y1 + back));
  }
}

namespace {

// The three faces of a scene and their metrics, made once for a whole drawing.
class SceneFonts {
 public:
  explicit SceneFonts(const SceneStyle& style) : style_(style) {}
  const QFont& font(SceneFont f) { return Entry(f).font; }
  const QFontMetrics& metrics(SceneFont f) { return Entry(f).metrics; }

 private:
  struct Face {
    QFont font;
    QFontMetrics metrics;
  };
  const Face& Entry(SceneFont f) {
    std::optional<Face>& e = faces_[static_cast<size_t>(f)];
    if (!e) {
      const QFont font = SceneFontFor(f, style_);
      e.emplace(Face{font, QFontMetrics(font)});
    }
    return *e;
  }
  const SceneStyle& style_;
  std::array<std::optional<Face>, 3> faces_;
};

void PaintSceneOp(QPainter& p, const SceneOp& op, const SceneStyle& style, const GraphColors& colors,
                  SceneFonts& fonts) {
  switch (op.kind) {
    case SceneOp::Kind::Fill:
      p.fillRect(QRect(op.x0, op.y0, op.x1, op.y1), ColorOf(op.color, 0, colors));
      break;
    case SceneOp::Kind::DottedLine:
    case SceneOp::Kind::TickLine: {
      if (style.page) {
        DrawPagePixelLine(p, colors.grid, op.x0, op.y0, op.x1, op.y1, op.kind == SceneOp::Kind::DottedLine);
        break;
      }
      QPen gridPen(colors.grid, 0);
      gridPen.setCosmetic(true);
      p.setPen(gridPen);
      StraightLine(p, op, op.kind == SceneOp::Kind::DottedLine);
      break;
    }
    case SceneOp::Kind::Curve: {
      if (style.curvePenWidth <= 1) {
        p.setPen(ThinCurvePen(op.series, colors));
        const std::vector<QLine> lines = ThinCurveLines(op.points);
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
        break;
      }
      QPen pen(ColorOf(SceneColor::None, op.series, colors), style.curvePenWidth);
      pen.setCapStyle(Qt::RoundCap);
      pen.setJoinStyle(Qt::RoundJoin);
      p.setPen(pen);
      p.drawPolyline(PolygonOf(op.points));
      break;
    }
    case SceneOp::Kind::Marks: {
      p.setPen(ThinCurvePen(op.series, colors));
      p.drawPoints(PolygonOf(op.points));
      break;
    }
    case SceneOp::Kind::OverlayCurve: {
      QPen pen(QColor::fromRgb(op.rgb), 0);
      pen.setCosmetic(true);
      p.setPen(pen);
      const std::vector<QLine> lines = ThinCurveLines(op.points);
      if (op.dashed && !op.points.empty()) {
        // The columns a dash covers, as the direct drawing leaves the others out.
        int left = op.points.front().x, right = left;
        for (const ScenePoint& q : op.points) {
          left = std::min(left, q.x);
          right = std::max(right, q.x);
        }
        QRegion on;
        for (int x = left; x <= right; ++x) {
          if (!OverlayDashOn(x, op.dashPhase)) continue;
          int end = x;
          while (end + 1 <= right && OverlayDashOn(end + 1, op.dashPhase)) ++end;
          on += QRect(x, -(1 << 20), end - x + 1, 1 << 21);
          x = end;
        }
        p.save();
        p.setClipRegion(on, Qt::IntersectClip);
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
        p.restore();
      } else {
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
      }
      break;
    }
    case SceneOp::Kind::OverlayBox:
      p.fillRect(QRect(op.x0, op.y0, op.x1, op.y1), QColor::fromRgb(op.rgb));
      break;
    case SceneOp::Kind::AlarmLine: {
      QPen pen(ColorOf(SceneColor::None, op.series, colors), style.alarmPenWidth, Qt::DashDotLine,
               Qt::SquareCap);
      p.setPen(pen);
      p.drawLine(op.x0, op.y0, op.x1, op.y1);
      break;
    }
    case SceneOp::Kind::Text: {
      const QFontMetrics& fm = fonts.metrics(op.font);
      const QString text = QString::fromStdString(op.text);
      if (op.back != SceneColor::None) {
        p.fillRect(QRect(op.x0, op.y0, fm.horizontalAdvance(text), fm.height()), ColorOf(op.back, 0, colors));
      }
      p.setFont(fonts.font(op.font));
      p.setPen(ColorOf(op.color, 0, colors));
      p.drawText(op.x0, op.y0 + fm.ascent(), text);
      break;
    }
  }
}

uint32_t PixelOf(const QColor& c) { return static_cast<uint32_t>(c.rgba()); }

}  // namespace

void PaintGraphScene(QPainter& p, const GraphScene& scene, const GraphColors& colors) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  SceneFonts fonts(scene.style);
  for (const SceneOp& op : scene.ops) PaintSceneOp(p, op, scene.style, colors, fonts);
  p.restore();
}

SceneTextCache::Laid& SceneTextCache::Lay(SceneFont font, const SceneStyle& style, const std::string& text,
                                          const QFont& face, const QFontMetrics& metrics) {
  // The face and its sizes, then the text: one string, cheap to hash.
  const int sizes[4] = {static_cast<int>(font), style.labelFontPixels, style.unitFontPixels,
                        style.readoutFontPixels * 2 + (style.fontPixelsAreCellHeight ? 1 : 0)};
  std::string key(reinterpret_cast<const char*>(sizes), sizeof sizes);
  key += text;
  const auto found = texts_.find(key);
  if (found != texts_.end()) return found->second;
  // The readout changes with every mouse move: a full cache starts again.
  if (texts_.size() >= kMaxTexts) texts_.clear();
  const QString s = QString::fromStdString(text);
  Laid laid;
  laid.text = QStaticText(s);
  laid.advance = metrics.horizontalAdvance(s);
  laid.height = metrics.height();
  laid.text.setTextFormat(Qt::PlainText);
  laid.text.prepare(QTransform(), face);
  return texts_.emplace(std::move(key), std::move(laid)).first->second;
}

const QImage* SceneTextCache::Stamp(Laid& laid, const QFont& face, QRgb color, QRgb back) {
  if (laid.advance <= 0 || laid.height <= 0) return nullptr;
  if (laid.fitsCell < 0) {
    // White on black with a margin of a line all round: a glyph that reaches out of the cell
    // (an overhang, a wide subpixel glyph) lights a pixel outside it.
    const int m = laid.height;
    QImage probe(laid.advance + 2 * m, laid.height + 2 * m, QImage::Format_RGB32);
    probe.fill(Qt::black);
    {
      QPainter p(&probe);
      p.setFont(face);
      p.setPen(Qt::white);
      p.drawStaticText(m, m, laid.text);
    }
    const QRect cell(m, m, laid.advance, laid.height);
    laid.fitsCell = 1;
    for (int y = 0; y < probe.height() && laid.fitsCell; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
      for (int x = 0; x < probe.width(); ++x) {
        if (!cell.contains(x, y) && qRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x])) != qRgb(0, 0, 0)) {
          laid.fitsCell = 0;
          break;
        }
      }
    }
  }
  if (laid.fitsCell == 0) return nullptr;
  const std::array<QRgb, 2> colours{color, back};
  for (const auto& [key, stamp] : laid.stamps) {
    if (key == colours) return &stamp;
  }
  QImage stamp(laid.advance, laid.height, QImage::Format_RGB32);
  stamp.fill(QColor::fromRgb(back));
  {
    QPainter p(&stamp);
    p.setFont(face);
    p.setPen(QColor::fromRgb(color));
    p.drawStaticText(0, 0, laid.text);
  }
  laid.stamps.emplace_back(colours, std::move(stamp));
  return &laid.stamps.back().second;
}

void PaintGraphImage(QImage& image, const GraphScene& scene, const GraphColors& colors,
                     SceneTextCache* texts) {
  bool direct =
      !scene.style.page &&
      (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied) &&
      image.devicePixelRatio() == 1.0;
  for (const QColor& c : {colors.face, colors.background, colors.temperature, colors.humidity, colors.grid}) {
    direct = direct && c.alpha() == 255;
  }
  if (!direct) {
    QPainter p(&image);
    PaintGraphScene(p, scene, colors);
    return;
  }
  // The pixels are taken before a painter opens on the image: bits() may copy shared data.
  PixelCanvas canvas{reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
                     image.bytesPerLine() / 4};
  ScenePixelColors pixels{};
  for (SceneColor c : {SceneColor::None, SceneColor::Face, SceneColor::Background, SceneColor::Temperature,
                       SceneColor::Humidity, SceneColor::Grid, SceneColor::Black, SceneColor::White,
                       SceneColor::ReadoutBar}) {
    pixels[static_cast<size_t>(c)] = PixelOf(ColorOf(c, 0, colors));
  }
  SceneRasterizer raster(canvas, scene, pixels);
  QPainter p;
  SceneFonts fonts(scene.style);
  const auto painter = [&]() -> QPainter& {
    if (!p.isActive()) {
      p.begin(&image);
      p.setRenderHint(QPainter::Antialiasing, false);
    }
    return p;
  };
  // The painter's font and pen as the last text left them (-1: unknown).
  int textFont = -1;
  QRgb textColor = 0;
  for (size_t i = 0; i < scene.ops.size(); ++i) {
    const SceneOp& op = scene.ops[i];
    if (op.kind == SceneOp::Kind::Text && texts) {
      SceneTextCache::Laid& laid =
          texts->Lay(op.font, scene.style, op.text, fonts.font(op.font), fonts.metrics(op.font));
      const QRgb color = pixels[static_cast<size_t>(op.color)];
      if (op.back != SceneColor::None) {
        // Most labels stand on a cell of their own: their pixels are copied as drawn before.
        const QImage* stamp =
            texts->Stamp(laid, fonts.font(op.font), color, pixels[static_cast<size_t>(op.back)]);
        if (stamp) {
          CopyPixels(canvas, op.x0, op.y0, reinterpret_cast<const uint32_t*>(stamp->constBits()),
                     stamp->width(), stamp->height(), stamp->bytesPerLine() / 4);
          continue;
        }
        FillPixels(canvas, {op.x0, op.y0, laid.advance, laid.height}, pixels[static_cast<size_t>(op.back)]);
      }
      QPainter& q = painter();
      if (textFont != static_cast<int>(op.font)) q.setFont(fonts.font(op.font));
      if (textFont < 0 || textColor != color) q.setPen(QColor::fromRgb(color));
      textFont = static_cast<int>(op.font);
      textColor = color;
      q.drawStaticText(op.x0, op.y0, laid.text);
      continue;
    }
    if (!raster.Draw(i)) {
      textFont = -1;
      PaintSceneOp(painter(), op, scene.style, colors, fonts);
      continue;
    }
    const std::vector<ScenePoint>& far = raster.farSegments();
    if (far.empty()) continue;
    textFont = -1;
    std::vector<QLine> lines;
    lines.reserve(far.size() / 2);
    for (size_t k = 0; k + 1 < far.size(); k += 2)
      lines.emplace_back(far[k].x, far[k].y, far[k + 1].x, far[k + 1].y);
    QPainter& q = painter();
    q.setPen(ThinCurvePen(op.series, colors));
    q.drawLines(lines.data(), static_cast<int>(lines.size()));
  }
}

void PaintPictureHeader(QImage& image, const RecordingView& rec, const GraphColors& colors) {
  PaintGraphImage(image, PictureHeaderScene(rec, ScreenPlotGeometry(image.width(), image.height())), colors);
}

bool EncodePng(const QImage& image, QByteArray& png) {
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  return image.save(&buffer, "PNG");
}

bool WritePngFile(const QImage& image, const std::string& path, std::string& error) {
  QByteArray png;
  if (!EncodePng(image, png)) {
    error = "The picture could not be encoded as PNG.";
    return false;
  }
  return WriteFileAtomically(path, png.constData(), static_cast<size_t>(png.size()), error);
}

}  // namespace k7740
