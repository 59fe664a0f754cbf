// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The fast drawing of the screen graph sets exactly the pixels QPainter sets for the same scene:
// single lines against Qt's own, then whole graphs at several sizes, zoom depths, units, with
// marks, alarm lines, damaged readings and a zoomed value axis, and on a page; each graph also
// against the SHA-256 of the picture (without the texts, which depend on the fonts a machine
// has) the program drew before its drawing was made fast.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "compare/compare_scene.h"
#include "graph/graph_navigation.h"
#include "graph/graph_scene.h"
#include "graph/graph_state.h"
#include "graph/qt/graph_painter.h"
#include "graph/scene_raster.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

constexpr QRgb kPaper = 0xFFFFFFFF;
constexpr uint32_t kInk = 0xFF123456;

PixelCanvas CanvasOf(QImage& image) {
  return {reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(), image.bytesPerLine() / 4};
}

// The first pixel where a and b differ, as text; empty when they are equal.
std::string FirstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        return "at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(a.pixel(x, y)) +
               " against " + std::to_string(b.pixel(x, y));
      }
    }
  }
  return {};
}

// Draws lines both ways on a w x h canvas and compares; returns how many were drawn directly.
int CompareLines(int w, int h, const std::vector<std::array<int, 4>>& lines) {
  QImage qt(w, h, QImage::Format_RGB32), own(w, h, QImage::Format_RGB32), paper(w, h, QImage::Format_RGB32);
  paper.fill(kPaper);
  QPen pen(QColor::fromRgb(kInk), 0);
  pen.setCosmetic(true);
  int drawn = 0;
  for (const auto& [x0, y0, x1, y1] : lines) {
    qt.fill(kPaper);
    own.fill(kPaper);
    {
      QPainter p(&qt);
      p.setPen(pen);
      p.drawLine(x0, y0, x1, y1);
    }
    PixelCanvas canvas = CanvasOf(own);
    const bool direct = DrawThinLine(canvas, x0, y0, x1, y1, kInk);
    const bool inBox = x0 >= -1 && x0 <= w + 1 && y0 >= -1 && y0 <= h + 1 && x1 >= -1 && x1 <= w + 1 &&
                       y1 >= -1 && y1 <= h + 1;
    EXPECT_EQ(direct, inBox) << x0 << "," << y0 << " to " << x1 << "," << y1;
    if (!direct) {
      EXPECT_EQ(own, paper) << "a refused line drew";
      continue;
    }
    ++drawn;
    const std::string diff = FirstDifference(own, qt);
    EXPECT_TRUE(diff.empty()) << x0 << "," << y0 << " to " << x1 << "," << y1 << " " << diff;
    if (!diff.empty()) break;
  }
  return drawn;
}

TEST(ThinLine, SetsThePixelsQtSetsForEveryDirectionAndLength) {
  test::App();
  constexpr int w = 40, h = 30;
  std::vector<std::array<int, 4>> lines;
  // From corners, the centre, an edge and just outside to every end around and beyond the canvas.
  for (const auto& [ox, oy] :
       std::vector<std::pair<int, int>>{{0, 0}, {20, 15}, {39, 29}, {-1, -1}, {41, 31}, {7, 28}}) {
    for (int y = -3; y <= h + 3; ++y) {
      for (int x = -3; x <= w + 3; ++x) lines.push_back({ox, oy, x, y});
    }
  }
  // Every line with both ends at most one pixel outside is drawn directly.
  EXPECT_EQ(CompareLines(w, h, lines), 6 * (w + 3) * (h + 3));

  // Long steep steps one column across (the curve's steps between columns), both ways.
  lines.clear();
  for (int dy = -1199; dy <= 1199; dy += 7) {
    lines.push_back({2, dy < 0 ? 1199 : 0, 3, (dy < 0 ? 1199 : 0) + dy});
    lines.push_back({3, dy < 0 ? 1199 : 0, 2, (dy < 0 ? 1199 : 0) + dy});
  }
  CompareLines(6, 1200, lines);

  // Random lines of every slope on a wider canvas.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> xs(-1, 301), ys(-1, 201);
  lines.clear();
  for (int i = 0; i < 3000; ++i) lines.push_back({xs(rng), ys(rng), xs(rng), ys(rng)});
  EXPECT_EQ(CompareLines(300, 200, lines), 3000);
}

TEST(UncoveredParts, AreExactlyThePixelsNoCoverReaches) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pos(-5, 30), size(-2, 25);
  for (int round = 0; round < 300; ++round) {
    const PixelRect r{pos(rng), pos(rng), size(rng), size(rng)};
    std::vector<PixelRect> covers(static_cast<size_t>(round % 5));
    for (PixelRect& c : covers) c = {pos(rng), pos(rng), size(rng), size(rng)};
    const std::vector<PixelRect> parts = UncoveredParts(r, covers);
    const auto in = [](const PixelRect& q, int x, int y) {
      return q.w > 0 && q.h > 0 && x >= q.x && x < q.x + q.w && y >= q.y && y < q.y + q.h;
    };
    for (int y = -10; y < 60; ++y) {
      for (int x = -10; x < 60; ++x) {
        bool covered = false;
        for (const PixelRect& c : covers) covered = covered || in(c, x, y);
        int hits = 0;
        for (const PixelRect& p : parts) hits += in(p, x, y);
        ASSERT_EQ(hits, in(r, x, y) && !covered ? 1 : 0) << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

// One graph to compare: the recording, the settings and what is done to the view.
struct GraphCase {
  std::string name;
  int width = 1200, height = 700;
  int readings = kMaxReadings;
  bool fahrenheit = false;
  bool marks = false;
  bool alarms = false;
  bool damaged = false;
  int zooms = 0;           // drags into the middle of the plot, one after the other
  int scrolls = 0;         // line scrolls forward after the zoom
  bool valueZoom = false;  // a value axis of a few degrees: most of the curve leaves the canvas
  bool grid = true;
  bool page = false;  // drawn as on a printed page (thick curves through QPainter)
  std::string readout;
  MainSettings colours;
  std::string drawnBefore;  // SHA-256 of the picture without texts as the program drew it before
};

void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }

class SceneRasterTest : public ::testing::TestWithParam<GraphCase> {};

TEST_P(SceneRasterTest, DrawsThePixelsQPainterDrawsAndTheProgramDrewBefore) {
  test::App();
  const GraphCase& c = GetParam();
  auto doc = std::make_unique<CTevDoc>();
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.6f);
  for (int i = 0; i < c.readings; ++i) {
    const size_t k = static_cast<size_t>(i);
    doc->temperature[k] = 21.0f + 6.0f * std::sin(static_cast<float>(i) / 700.0f) + noise(rng);
    doc->humidity[k] = 55.0f + 20.0f * std::cos(static_cast<float>(i) / 900.0f) + 3.0f * noise(rng);
    if (c.damaged) {
      if (i % 97 == 5) doc->temperature[k] = 3e7f;
      if (i % 131 == 7) doc->temperature[k] = -1e38f;
      if (i % 211 == 9) doc->humidity[k] = std::numeric_limits<float>::quiet_NaN();
      if (i % 307 == 11) doc->humidity[k] = std::numeric_limits<float>::infinity();
    }
  }
  RecordingView rec;
  rec.readingCount = c.readings;
  rec.startTime = MakeLocalTime(2024, 3, 1, 0, 0, 0);
  rec.sampleIntervalSeconds = 60;
  rec.displayMode = DisplayMode::Graph;
  rec.isFahrenheit = c.fahrenheit;
  rec.tempHighLineC = 25;
  rec.tempLowLineC = 17;
  rec.tempHighLineF = 77;
  rec.tempLowLineF = 62.6;
  rec.rhHighLine = 70;
  rec.rhLowLine = 40;
  ViewSettings vs;
  vs.showMarkPoints = c.marks;
  vs.showTempAlarmHigh = vs.showTempAlarmLow = vs.showRhAlarmHigh = vs.showRhAlarmLow = c.alarms;
  vs.showXAxisLines = vs.showYAxisLines = c.grid;
  if (c.valueZoom) {
    vs.yTempLow = 20;
    vs.yTempHigh = 22;
    vs.yRhLow = 54;
    vs.yRhHigh = 56;
  }
  const PlotGeometry geo =
      c.page ? PagePlotGeometry(c.width, c.height) : ScreenPlotGeometry(c.width, c.height);
  GraphState g;
  LayoutGraph(g, *doc, rec, vs, geo);
  for (int z = 0; z < c.zooms; ++z) {
    const int x0 = geo.L + geo.W() * 2 / 5, x1 = geo.L + geo.W() * 3 / 5;
    StoreSelectionStart(g, geo, x0, geo.T + geo.H() / 5);
    StoreSelectionEnd(g, geo, x1, geo.B - geo.H() / 5);
    FinishSelection(g, geo);
    LayoutGraph(g, *doc, rec, vs, geo);
  }
  for (int s = 0; s < c.scrolls; ++s) HorizontalScroll(g, ScrollAction::LineForward, 0, c.width, c.readings);
  const GraphScene scene = BuildGraphScene(g, *doc, rec, vs, geo,
                                           c.page ? PageSceneStyle(c.height) : ScreenSceneStyle(), c.readout);
  const GraphColors colors = GraphColorsFor(c.colours, QColor(240, 240, 240));

  // Both start from the same leftover picture, so a pixel either one leaves alone shows up.
  QImage leftover(c.width, c.height, QImage::Format_RGB32);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) leftover.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
  }
  QImage reference = leftover.copy();
  {
    QPainter p(&reference);
    PaintGraphScene(p, scene, colors);
  }
  QImage fast = leftover.copy();
  SceneTextCache texts;
  PaintGraphImage(fast, scene, colors, &texts);
  EXPECT_EQ(FirstDifference(fast, reference), "");
  // Again with the texts taken from the cache.
  QImage again = leftover.copy();
  PaintGraphImage(again, scene, colors, &texts);
  EXPECT_EQ(FirstDifference(again, reference), "");
  // And the very picture the program drew before the direct drawing and the faster layout came:
  // its SHA-256, taken with that version of the program on this same recording, through QPainter.
  // Without the texts, whose pixels depend on the fonts a machine has (the texts are compared
  // with QPainter's above).
  GraphScene bare = scene;
  std::erase_if(bare.ops, [](const SceneOp& op) { return op.kind == SceneOp::Kind::Text; });
  QImage untexted = leftover.copy();
  PaintGraphImage(untexted, bare, colors, &texts);
  const QByteArray bits(reinterpret_cast<const char*>(untexted.constBits()), untexted.sizeInBytes());
  EXPECT_EQ(QCryptographicHash::hash(bits, QCryptographicHash::Sha256).toHex().toStdString(), c.drawnBefore);
}

MainSettings OtherColours() {
  MainSettings m;
  m.backgroundColorIndex = 0;
  m.tempColorIndex = 9;
  m.rhColorIndex = 12;
  m.gridColorIndex = 7;
  return m;
}

// The SHA-256 of each case's picture without its texts as drawn by the program before its
// drawing was made fast (Debian 12's Qt 6.4).
const std::map<std::string, std::string>& DrawnBefore() {
  static const std::map<std::string, std::string> hashes{
      {"FullHd", "f3ede4287adfe33b38abba8a0ba1b98604c06433067b031d7a201478f88ad4c7"},
      {"FullHdFahrenheitMarksReadout", "999019c4aa5f23f27be8c99300566465ab9624b69d31060c127d9e1a258d6f8f"},
      {"OddSizeAlarms", "691d05ec1398603ba4d887a4840112fd8bb25a1fd0f7a8015a7f8749d0dca925"},
      {"ZoomedOnceScrolled", "096ae751281ff83c96f4511e94429c1336a13e693d7b3c8dc756e58fcfcd03eb"},
      {"ZoomedDeepMarks", "a0b1ac5ca2d24a1f9d99ba5846d08daf56d643c9bb66fa720c8fe70f79acefc4"},
      {"DamagedOtherColours", "2118ab161192a92256012a25e8ed14bd0b13626d3611dae4bd15342a79c885da"},
      {"DamagedZoomedFahrenheit", "7eda951cae6b157884be15fdfb34d4ab6d17de49be79e3678a624dbbb8c8d98a"},
      {"ValueAxisZoomedMarks", "ece31bc120f78fb0a89f41f6d36bb57bad8cf5978125ace65c11fea82928886d"},
      {"NoGridFewReadingsAlarms", "568cde0aa96243fe9a4c4bcb82c19458019ae251bfdfe0f3103a3fa296e8a3b2"},
      {"OneReading", "c9f04f984a4d9436b56c420f0fc124bcb708246e38e152d2d99800ad53bee265"},
      {"NoReadings", "71cc71499e0a1132b0a8a0155c1080de77603ca3f249d716fbc4117170217307"},
      {"Tiny", "e169dfd87f4e1a0c42c072e8858c0d678d41b94fe8fbd28457adc2deab47930a"},
      {"PageZoomedFahrenheitAlarms", "8f2ea123e2640b9bff0eb95a2f7e8979b9c784c76e9d134c42547034c00154ec"},
      {"Small", "847036832e23d7fcc88fbe6de32290d86d71c80f4b1f586c83610e8d9f2e71c6"},
  };
  return hashes;
}

GraphCase Case(std::string name, const std::function<void(GraphCase&)>& set = {}) {
  GraphCase c;
  c.name = std::move(name);
  c.drawnBefore = DrawnBefore().at(c.name);
  if (set) set(c);
  return c;
}

INSTANTIATE_TEST_SUITE_P(Graphs, SceneRasterTest,
                         ::testing::Values(Case("FullHd",
                                                [](GraphCase& c) {
                                                  c.width = 1920;
                                                  c.height = 1080;
                                                }),
                                           Case("FullHdFahrenheitMarksReadout",
                                                [](GraphCase& c) {
                                                  c.width = 1920;
                                                  c.height = 1080;
                                                  c.fahrenheit = c.marks = true;
                                                  c.readout = "03/01/24 12:00:00  70.3'F  55.0%RH";
                                                }),
                                           Case("OddSizeAlarms",
                                                [](GraphCase& c) {
                                                  c.width = 641;
                                                  c.height = 479;
                                                  c.alarms = true;
                                                }),
                                           Case("ZoomedOnceScrolled",
                                                [](GraphCase& c) {
                                                  c.zooms = 1;
                                                  c.scrolls = 3;
                                                }),
                                           Case("ZoomedDeepMarks",
                                                [](GraphCase& c) {
                                                  c.marks = true;
                                                  c.zooms = 3;
                                                }),
                                           Case("DamagedOtherColours",
                                                [](GraphCase& c) {
                                                  c.damaged = true;
                                                  c.colours = OtherColours();
                                                }),
                                           Case("DamagedZoomedFahrenheit",
                                                [](GraphCase& c) {
                                                  c.fahrenheit = c.damaged = true;
                                                  c.zooms = 2;
                                                }),
                                           Case("ValueAxisZoomedMarks",
                                                [](GraphCase& c) { c.marks = c.valueZoom = true; }),
                                           Case("NoGridFewReadingsAlarms",
                                                [](GraphCase& c) {
                                                  c.readings = 7;
                                                  c.alarms = true;
                                                  c.grid = false;
                                                }),
                                           Case("OneReading", [](GraphCase& c) { c.readings = 1; }),
                                           Case("NoReadings", [](GraphCase& c) { c.readings = 0; }),
                                           Case("Tiny",
                                                [](GraphCase& c) {
                                                  c.width = 90;
                                                  c.height = 60;
                                                }),
                                           Case("PageZoomedFahrenheitAlarms",
                                                [](GraphCase& c) {
                                                  c.width = 1240;
                                                  c.height = 1754;
                                                  c.page = c.fahrenheit = c.alarms = true;
                                                  c.zooms = 1;
                                                }),
                                           Case("Small",
                                                [](GraphCase& c) {
                                                  c.width = 240;
                                                  c.height = 200;
                                                  c.marks = true;
                                                })),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return info.param.name; });

// Compared recordings' curves (solid and dashed, some readings far off the axis, zoomed or not,
// both alignments) and their legend: the direct drawing against QPainter's.
TEST(ComparedCurvesRaster, DrawThePixelsQPainterDraws) {
  test::App();
  auto doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  rec.readingCount = 2000;
  rec.startTime = MakeLocalTime(2024, 3, 1, 0, 0, 0);
  rec.sampleIntervalSeconds = 60;
  rec.displayMode = DisplayMode::Graph;
  for (int i = 0; i < rec.readingCount; ++i) {
    doc->temperature[static_cast<size_t>(i)] = 20.0f + static_cast<float>(i % 50) * 0.1f;
    doc->humidity[static_cast<size_t>(i)] = 50.0f;
  }
  CompareSet set;
  const int intervals[] = {17, 60, 300};
  for (int k = 0; k < 3; ++k) {
    auto other = std::make_shared<CTevDoc>();
    ComparedRecording r;
    r.view.readingCount = 3000;
    r.view.sampleIntervalSeconds = intervals[k];
    r.view.startTime = rec.startTime - 3600 * k;
    for (int i = 0; i < 3000; ++i) {
      const size_t j = static_cast<size_t>(i);
      other->temperature[j] = 18.0f + 4.0f * std::sin(static_cast<float>(i) / (40.0f + 30 * k));
      other->humidity[j] = 40.0f + 15.0f * std::cos(static_cast<float>(i) / 25.0f);
      if (i % 101 == 3) other->temperature[j] = 3e7f;
      if (i % 157 == 5) other->humidity[j] = -1e30f;
    }
    r.doc = other;
    r.label = "compared recording " + std::to_string(k + 1) + ".record";
    set.Add(std::move(r));
  }
  ViewSettings vs;
  const PlotGeometry geo = ScreenPlotGeometry(900, 600);
  for (CompareAlignment alignment : {CompareAlignment::SameTime, CompareAlignment::FromStart}) {
    set.alignment = alignment;
    GraphState g;
    for (int zooms = 0; zooms < 2; ++zooms) {
      if (zooms > 0) {
        StoreSelectionStart(g, geo, geo.L + geo.W() * 2 / 5, geo.T + 10);
        StoreSelectionEnd(g, geo, geo.L + geo.W() * 3 / 5, geo.B - 10);
        ASSERT_TRUE(FinishSelection(g, geo));
      }
      const ComparedCurves overlay(set, rec, vs);
      const GraphScene scene = BuildGraphScene(g, *doc, rec, vs, geo, ScreenSceneStyle(), "", &overlay);
      ASSERT_TRUE(std::any_of(scene.ops.begin(), scene.ops.end(),
                              [](const SceneOp& op) { return op.kind == SceneOp::Kind::OverlayCurve && op.dashed; }));
      const GraphColors colors = GraphColorsFor(MainSettings{}, QColor(240, 240, 240));
      QImage reference(geo.cx, geo.cy, QImage::Format_RGB32);
      reference.fill(Qt::gray);
      QImage fast = reference.copy();
      {
        QPainter p(&reference);
        PaintGraphScene(p, scene, colors);
      }
      PaintGraphImage(fast, scene, colors);
      EXPECT_EQ(FirstDifference(fast, reference), "") << "zooms " << zooms;
    }
  }
}

}  // namespace
}  // namespace k7740
