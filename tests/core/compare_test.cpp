// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Compared recordings: where their curves land (pixel probes of the direct drawing), their value
// at a time, their figures over a range, and the palette.
#include "compare/compare.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "appearance/color_table.h"
#include "compare/compare_scene.h"
#include "graph/scene_raster.h"

namespace k7740 {
namespace {

constexpr std::time_t kStart = 1'200'000'000;

ComparedRecording Made(std::time_t start, int interval, int n, float temp, float rh) {
  auto doc = std::make_shared<CTevDoc>();
  for (int i = 0; i < n; ++i) {
    doc->temperature[static_cast<size_t>(i)] = temp;
    doc->humidity[static_cast<size_t>(i)] = rh;
  }
  ComparedRecording r;
  r.doc = doc;
  r.view.startTime = start;
  r.view.sampleIntervalSeconds = interval;
  r.view.readingCount = n;
  r.label = "r" + std::to_string(n);
  return r;
}

// The shown recording: 101 readings a minute apart on W = 600 (6 pixels a reading, a tenth of a
// pixel a second), temperature 0..50 on H = 500 (10 pixels a degree), humidity 0..100 (5 a %RH).
struct Picture {
  std::unique_ptr<CTevDoc> doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  ViewSettings vs;
  GraphState g;
  PlotGeometry geo = ScreenPlotGeometry(760, 765);  // L 80, R 680, T 175, B 675
  CompareSet set;
  std::vector<uint32_t> pixels;

  Picture() {
    setenv("TZ", "UTC", 1);
    tzset();
    rec.readingCount = 101;
    rec.startTime = kStart;
    rec.sampleIntervalSeconds = 60;
    rec.displayMode = DisplayMode::Graph;
    for (int i = 0; i < 101; ++i) {
      doc->temperature[static_cast<size_t>(i)] = 45;  // y 225, out of the probes' way
      doc->humidity[static_cast<size_t>(i)] = 95;     // y 200
    }
    vs.yTempLow = 0;
    vs.yTempHigh = 50;
  }
  static int X(std::time_t t) { return 80 + static_cast<int>((t - kStart) / 10); }
  static int TempY(double c) { return 675 - static_cast<int>(c * 10); }
  static int RhY(double h) { return 675 - static_cast<int>(h * 5); }

  void Draw(bool withOverlay = true) {
    const ComparedCurves overlay(set, rec, vs);
    const GraphScene scene = BuildGraphScene(g, *doc, rec, vs, geo, ScreenSceneStyle(), "",
                                             withOverlay ? &overlay : nullptr);
    pixels.assign(static_cast<size_t>(geo.cx * geo.cy), 0);
    PixelCanvas canvas{pixels.data(), geo.cx, geo.cy, geo.cx};
    ScenePixelColors colors{};
    for (size_t c = 0; c < colors.size(); ++c) colors[c] = 0xFF000000u | static_cast<uint32_t>(0x10 * c);
    SceneRasterizer raster(canvas, scene, colors);
    for (size_t i = 0; i < scene.ops.size(); ++i) raster.Draw(i);
  }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * geo.cx + x)] & 0xFFFFFFu; }
  // On the plot above the legend along its lower edge (which carries every colour).
  bool OnPlot(uint32_t rgb) const {
    for (int y = geo.T; y < LegendEntryPlace(geo, 0, 1).y; ++y) {
      for (int x = geo.L; x <= geo.R; ++x) {
        if (At(x, y) == rgb) return true;
      }
    }
    return false;
  }
};

TEST(ComparedCurves, StandAtTheirReadingsTimesInBothAlignments) {
  Picture p;
  // Every 30 s from 10 minutes before the shown start to 10 minutes after its end; reading 60
  // (20 minutes after the shown start) a peak of 30 C.
  ComparedRecording b = Made(kStart - 600, 30, 241, 10, 40);
  std::const_pointer_cast<CTevDoc>(b.doc)->temperature[60] = 30;
  // Every 10 minutes, all of it a day after the shown recording ends.
  ComparedRecording c = Made(kStart + 86'400, 600, 11, 25, 70);
  ASSERT_TRUE(p.set.Add(b));
  ASSERT_TRUE(p.set.Add(c));
  const uint32_t bRgb = p.set.recordings()[0].rgb, cRgb = p.set.recordings()[1].rgb;
  ASSERT_NE(bRgb, cRgb);

  p.Draw();
  const int peakX = Picture::X(kStart + 1200);
  EXPECT_EQ(p.At(peakX, Picture::TempY(30)), bRgb);
  EXPECT_NE(p.At(Picture::X(kStart + 1800), Picture::TempY(30)), bRgb);
  // Drawn over the shown recording's whole width, from its first column to its last.
  EXPECT_EQ(p.At(p.geo.L, Picture::TempY(10)), bRgb);
  EXPECT_EQ(p.At(p.geo.R - 1, Picture::TempY(10)), bRgb);
  // Humidity dashed: runs of columns on and off.
  EXPECT_EQ(p.At(100, Picture::RhY(40)), bRgb);
  EXPECT_NE(p.At(105, Picture::RhY(40)), bRgb);
  // No time in common: nothing of it.
  EXPECT_FALSE(p.OnPlot(cRgb));
  EXPECT_TRUE(p.OnPlot(bRgb));

  p.set.alignment = CompareAlignment::FromStart;
  p.Draw();
  // Ten minutes later: its first reading on the shown one's.
  EXPECT_EQ(p.At(Picture::X(kStart + 1800), Picture::TempY(30)), bRgb);
  EXPECT_NE(p.At(peakX, Picture::TempY(30)), bRgb);
  // Its 6,000 s over the shown 6,000 s, at 25 C and 70 %RH.
  EXPECT_EQ(p.At(300, Picture::TempY(25)), cRgb);
  EXPECT_EQ(p.At(300, Picture::RhY(70)), cRgb);

  // Hidden: gone, the other stays.
  p.set.SetHidden(0, true);
  p.Draw();
  EXPECT_NE(p.At(Picture::X(kStart + 1800), Picture::TempY(30)), bRgb);
  EXPECT_EQ(p.At(300, Picture::TempY(25)), cRgb);
}

TEST(ComparedCurves, ZoomedTheyFollowTheShownPositions) {
  Picture p;
  ComparedRecording b = Made(kStart, 60, 101, 10, 40);
  std::const_pointer_cast<CTevDoc>(b.doc)->temperature[50] = 30;
  ASSERT_TRUE(p.set.Add(b));
  p.Draw();
  // Select columns 320..440 (readings 40 to 60): reading 50 lands mid-plot.
  StoreSelectionStart(p.g, p.geo, 320, 200);
  StoreSelectionEnd(p.g, p.geo, 440, 650);
  ASSERT_TRUE(FinishSelection(p.g, p.geo));
  p.Draw();
  const int x = TruncToPixel(p.g.DrawnX(50));
  EXPECT_EQ(x, 380);
  const TickTable& t = p.g.ticks(0);
  const int y = TruncToPixel(p.geo.B - (30 - t[0]) * p.geo.H() / (t[10] - t[0]));
  EXPECT_EQ(p.At(x, y), p.set.recordings()[0].rgb);
}

TEST(ComparedCurves, NoneComparedDrawsTheSamePixels) {
  Picture p;
  p.Draw(false);
  const std::vector<uint32_t> plain = p.pixels;
  p.Draw(true);
  EXPECT_EQ(p.pixels, plain);
}

TEST(CompareSet, HoldsEightAndGivesEachAColourOfItsOwn) {
  CompareSet set;
  for (int i = 0; i < kMaxCompared; ++i) ASSERT_TRUE(set.Add(Made(kStart, 60, 2, 0, 0)));
  EXPECT_FALSE(set.Add(Made(kStart, 60, 2, 0, 0)));
  EXPECT_EQ(set.size(), 8u);
  set.Remove(2);
  ASSERT_TRUE(set.Add(Made(kStart, 60, 2, 0, 0)));
  // The freed colour goes to the new one.
  EXPECT_EQ(set.recordings().back().rgb, kComparePalette[2]);
}

TEST(CompareValue, NearestReadingWithinHalfAnInterval) {
  RecordingView v;
  v.startTime = 1000;
  v.sampleIntervalSeconds = 60;
  v.readingCount = 10;  // 1000 .. 1540
  struct Case {
    std::time_t shift;
    double t;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {0, 1000, 0},   {0, 1029, 0},    {0, 1031, 1},         {0, 1030, 1},
      {0, 969, {}},   {0, 970, 0},     {0, 1570, 9},         {0, 1571, {}},
      {100, 1100, 0}, {100, 1000, {}}, {-1000, 1540 - 1000, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestReadingAt(v, c.shift, c.t), c.expected) << c.shift << " " << c.t;
  }
  v.readingCount = 0;
  EXPECT_EQ(NearestReadingAt(v, 0, 1000), std::nullopt);
}

TEST(CompareValue, ReadoutNamesEachShownRecording) {
  CompareSet set;
  set.Add(Made(kStart, 60, 10, 20.06f, 45.0f));
  set.Add(Made(kStart + 3600, 60, 10, 5, 50));
  set.Add(Made(kStart, 60, 10, 7, 70));
  set.SetHidden(2, true);
  RecordingView shown;
  shown.startTime = kStart;
  shown.sampleIntervalSeconds = 60;
  shown.readingCount = 10;
  EXPECT_EQ(ComparedReadoutText(set, shown, kStart + 70), "   1: 20.1 C 45.0 %RH   2: -");
  shown.isFahrenheit = 1;
  set.alignment = CompareAlignment::FromStart;
  EXPECT_EQ(ComparedReadoutText(set, shown, kStart + 70), "   1: 68.1 F 45.0 %RH   2: 41.0 F 50.0 %RH");
}

TEST(CompareFigures, EachOverTheRangeAgainstTheShownLimits) {
  setenv("TZ", "UTC", 1);
  tzset();
  Picture p;
  p.rec.tempHighLineC = 20;
  p.rec.tempLowLineC = 0;
  p.rec.rhHighLine = 90;
  p.rec.rhLowLine = 10;
  ComparedRecording b = Made(kStart - 600, 30, 241, 10, 40);
  std::const_pointer_cast<CTevDoc>(b.doc)->temperature[60] = 30;
  b.view.tempHighLineC = 35;  // its own limit sees no excursion
  b.view.rhHighLine = 90;
  ASSERT_TRUE(p.set.Add(b));
  const TimeRange range{kStart, kStart + 3000};

  for (CompareAlignment a : {CompareAlignment::SameTime, CompareAlignment::FromStart}) {
    p.set.alignment = a;
    const std::vector<CompareColumn> columns = CompareFigures(*p.doc, p.rec, "shown", p.set, range);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].span, (ReadingSpan{0, 50}));
    // Same time: its readings 20 (the shown start) to 120; from the start: 0 to 100.
    const ReadingSpan expected = a == CompareAlignment::SameTime ? ReadingSpan{20, 120} : ReadingSpan{0, 100};
    EXPECT_EQ(columns[1].span, expected);
    // The figures of the cut recording, judged against the shown limits.
    CTevDoc cut;
    RecordingView cutView;
    SliceRecording(*b.doc, b.view, expected, cut, cutView);
    const RecordingAnalysis own = AnalyzeRecording(cut, cutView);
    const RecordingAnalysis& a1 = columns[1].analysis;
    EXPECT_EQ(a1.count, own.count);
    EXPECT_DOUBLE_EQ(a1.temperatureC.mean, own.temperatureC.mean);
    EXPECT_DOUBLE_EQ(a1.temperatureC.max, own.temperatureC.max);
    EXPECT_EQ(a1.mktC, own.mktC);
    EXPECT_EQ(own.tempHigh.count, 0);
    EXPECT_EQ(a1.tempHighLimit, 20);
    EXPECT_EQ(a1.tempHigh.count, 1);
    EXPECT_EQ(a1.tempHigh.totalSeconds, 30);
  }
  const std::string table = FormatCompareTable(CompareFigures(*p.doc, p.rec, "shown", p.set, range));
  EXPECT_EQ(table.rfind("Alarm limits of shown used for all recordings.\nRecording\tshown\tr241\n", 0), 0u);
  EXPECT_NE(table.find("\nReadings\t51\t101\n"), std::string::npos);
  // The shown recording lies above 20 C throughout, the other for one reading.
  EXPECT_NE(table.find("\nTemperature high excursion time\t0:51:00\t0:00:30\n"), std::string::npos);
}

// CIE L*a*b* of an sRGB colour (D65), and the distance of two.
std::array<double, 3> Lab(uint32_t rgb) {
  const auto lin = [](double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double r = lin(rgb >> 16), g = lin((rgb >> 8) & 0xFF), b = lin(rgb & 0xFF);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
double Distance(uint32_t a, uint32_t b) {
  const auto p = Lab(a), q = Lab(b);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

TEST(ComparePalette, ApartFromEachOtherAndFromEveryGraphColour) {
  // 30 in L*a*b*: far beyond a just noticeable difference (about 2.3), for one-pixel lines.
  for (size_t i = 0; i < kComparePalette.size(); ++i) {
    for (size_t j = i + 1; j < kComparePalette.size(); ++j) {
      EXPECT_GT(Distance(kComparePalette[i], kComparePalette[j]), 30) << i << " " << j;
    }
    // The graph's background, curves and grid each take one of the table's colours.
    for (int k = 0; k < kColorCount; ++k) {
      const ColorRgb c = ColorTableRgb(k);
      EXPECT_GT(Distance(kComparePalette[i], (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b), 30)
          << i << " " << kColorNames[static_cast<size_t>(k)];
    }
  }
}

}  // namespace
}  // namespace k7740
