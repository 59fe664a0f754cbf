// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The graph's key and wheel actions on the view state alone: the readings shown, the cursor's
// steps, one level out and a zoom around a reading, the zoom floor. Positions are worked out
// from the scaling rules in the comments.
#include "graph/graph_navigation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace k7740 {
namespace {

// W = 600, H = 500: plot 80..680 x 175..675.
const PlotGeometry kGeo = ScreenPlotGeometry(760, 765);

struct Fixture {
  std::unique_ptr<CTevDoc> doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  ViewSettings vs;
  GraphState g;
  int n;

  explicit Fixture(int count) : n(count) {
    setenv("TZ", "UTC", 1);
    tzset();
    rec.readingCount = n;
    rec.startTime = 1'200'000'000;
    rec.sampleIntervalSeconds = 60;
    rec.displayMode = DisplayMode::Graph;
    for (int i = 0; i < n; ++i) {
      doc->temperature[static_cast<size_t>(i)] = 20.0f + static_cast<float>(i % 5);
      doc->humidity[static_cast<size_t>(i)] = 50.0f;
    }
    Layout();
  }
  void Layout() { LayoutGraph(g, *doc, rec, vs, kGeo); }
  bool Drag(int x1, int y1, int x2, int y2) {
    Layout();
    StoreSelectionStart(g, kGeo, x1, y1);
    StoreSelectionEnd(g, kGeo, x2, y2);
    const bool accepted = FinishSelection(g, kGeo);
    Layout();
    return accepted;
  }
  ReadingSpan Shown() const { return VisibleReadings(g, kGeo, n); }
};

TEST(GraphNavigation, ReadingsShownAndWhatTheZoomedCommandsCover) {
  Fixture f(101);  // readings every 6 px from 80
  EXPECT_EQ(f.Shown(), (ReadingSpan{0, 100}));
  EXPECT_EQ(ZoomedReadings(f.g, kGeo, f.rec), std::nullopt);
  // Selection 180..480 of a value band that holds none of the readings: level 1 draws reading i
  // at 12 i - 120, so 17 (84) .. 66 (672) lie inside 80..680.
  ASSERT_TRUE(f.Drag(180, 325, 480, 425));
  EXPECT_EQ(f.Shown(), (ReadingSpan{17, 66}));
  EXPECT_EQ(ZoomedReadings(f.g, kGeo, f.rec), (ReadingSpan{17, 66}));
  // Scrolled a line to the right; a reading exactly on an edge counts.
  HorizontalScroll(f.g, ScrollAction::LineForward, 0, kGeo.cx, f.n);
  EXPECT_EQ(f.Shown(), (ReadingSpan{18, 67}));
  f.g.hScrollOffset = -4;  // reading j at 12 (j - 4) - 120
  EXPECT_EQ(f.Shown(), (ReadingSpan{21, 70}));
  // The list shows every reading: the commands cover the whole recording.
  f.rec.displayMode = DisplayMode::List;
  EXPECT_EQ(ZoomedReadings(f.g, kGeo, f.rec), std::nullopt);
}

TEST(GraphNavigation, ZoomFloorKeepsTwoReadingsInThePlot) {
  Fixture f(11);  // readings every 60 px: 80, 140, ..., 680
  struct Case {
    int x1, x2;
    bool accepted;
  };
  const Case cases[] = {
      {90, 130, false},   // between two readings
      {100, 150, false},  // one reading (140)
      {140, 200, true},   // two readings, on the edges
      {139, 201, true},
  };
  for (const Case& c : cases) {
    Fixture g(11);
    EXPECT_EQ(g.Drag(c.x1, 200, c.x2, 600), c.accepted) << c.x1 << ".." << c.x2;
    EXPECT_GE(g.Shown().count(), 2);
    EXPECT_EQ(TakeZoomRefusal(g.g), c.accepted ? "" : "Not zoomed: fewer than two readings would be shown.");
  }
  // A band with no height: less than a tenth of a value step on both axes.
  Fixture thin(11);
  EXPECT_FALSE(thin.Drag(140, 400, 300, 400));
  EXPECT_EQ(TakeZoomRefusal(thin.g), "Not zoomed: the selection is less than a tenth of a value step high.");
  // Halving the plot each time: dx 120, 240, then only one reading would remain at 480.
  int accepted = 0;
  for (int i = 0; i < 8; ++i) accepted += f.Drag(kGeo.L, kGeo.T, kGeo.L + 300, kGeo.B) ? 1 : 0;
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(f.Shown(), (ReadingSpan{0, 1}));
}

TEST(GraphNavigation, CursorStepsAndScrollsThePlot) {
  Fixture f(101);
  // No line yet: it appears at the reading nearest the middle (380: reading 50).
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, -1, CursorMove::Next), 50);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, 50, CursorMove::Next), 51);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, 50, CursorMove::BackTen), 40);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, 95, CursorMove::ForwardTen), 100);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, 0, CursorMove::Previous), 0);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, -1, CursorMove::LastVisible), 100);
  EXPECT_EQ(f.g.hScrollOffset, 0);  // unzoomed the bar is not usable: nothing scrolls

  ASSERT_TRUE(f.Drag(180, 325, 480, 425));  // readings 17 .. 66 shown
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, -1, CursorMove::FirstVisible), 17);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, 66, CursorMove::Next), 67);
  EXPECT_EQ(f.g.hScrollOffset, -1);  // one line, as the bar's right arrow
  EXPECT_EQ(f.g.hBar.position, 18);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, 67, CursorMove::ForwardTen), 77);
  EXPECT_EQ(f.g.hScrollOffset, -11);
  EXPECT_EQ(f.Shown().last, 77);
  EXPECT_EQ(MoveCursor(f.g, kGeo, f.n, 28, CursorMove::BackTen), 18);
  EXPECT_EQ(f.Shown().first, 18);
}

TEST(GraphNavigation, OneLevelOutIsWhatTheDragsMadeOfIt) {
  Fixture f(1000);
  ASSERT_TRUE(f.Drag(200, 250, 500, 500));
  const TickTable temp1 = f.g.tempTicks[1], rh1 = f.g.rhTicks[1];
  const auto positions = [&f] {
    std::vector<double> x;
    for (int i = 0; i < f.g.screenX.count; ++i) x.push_back(f.g.screenX.At(i));
    return x;
  };
  const std::vector<double> x1 = positions();
  const int first1 = f.g.firstVisibleIndex;
  // Panned on level 1, zoomed again, panned on level 2.
  f.g.tempScrollSteps[1] = 3;
  HorizontalScroll(f.g, ScrollAction::PageForward, 0, kGeo.cx, f.n);
  ASSERT_TRUE(f.Drag(150, 300, 400, 600));
  f.g.rhScrollSteps[2] = -2;
  ASSERT_EQ(f.g.zoomDepth, 2);

  ASSERT_TRUE(ZoomOutOneLevel(f.g));
  f.Layout();
  EXPECT_EQ(f.g.zoomDepth, 1);
  EXPECT_EQ(f.g.tempTicks[1], temp1);
  EXPECT_EQ(f.g.rhTicks[1], rh1);
  EXPECT_EQ(positions(), x1);
  EXPECT_EQ(f.g.hScrollOffset, 0);
  EXPECT_EQ(f.g.firstVisibleIndex, first1);
  EXPECT_EQ(f.g.hBar.position, first1 + 1);
  EXPECT_TRUE(f.g.hBar.enabled);

  ASSERT_TRUE(ZoomOutOneLevel(f.g));  // level 1 to 0 is Undo zoom
  EXPECT_EQ(f.g.zoomDepth, 0);
  EXPECT_FALSE(f.g.chainRebuild);
  EXPECT_FALSE(f.g.hBar.enabled || f.g.tempBar.enabled || f.g.rhBar.enabled);
  EXPECT_FALSE(ZoomOutOneLevel(f.g));
}

TEST(GraphNavigation, ZoomAroundAReadingKeepsTheValueRange) {
  Fixture f(101);
  // Reading 50 at 380: selection 230..530, so level 1 shows readings 25 .. 75.
  ASSERT_TRUE(ZoomInAround(f.g, kGeo, 50));
  f.Layout();
  EXPECT_EQ(f.Shown(), (ReadingSpan{25, 75}));
  EXPECT_DOUBLE_EQ(f.g.DrawnX(50), 380.0);
  // The whole height: -40 .. 158 stays (ten steps of 19.8).
  EXPECT_FLOAT_EQ(f.g.tempTicks[1][0], -40.0f);
  EXPECT_NEAR(f.g.tempTicks[1][10], 158.0, 1e-4);
  EXPECT_FLOAT_EQ(f.g.rhTicks[1][10], 100.0f);

  // Near an edge the selection moves inside the plot: reading 27 (at 12 x 27 - 220 = 104 on
  // level 1) gives 80..380, readings 25 .. 50.
  ASSERT_TRUE(ZoomInAround(f.g, kGeo, 27));
  f.Layout();
  EXPECT_EQ(f.Shown(), (ReadingSpan{25, 50}));
  EXPECT_EQ(f.g.zoomDepth, 2);
}

TEST(GraphNavigation, PagingShowsEveryReadingAndStopsAtTheEnds) {
  // Zoomed to a part of the plot, then paged from one end to the other and back, by the keys and
  // by the bar's trough: every reading is on screen on one page or two (the last of a page is the
  // first of the next), and paging stops with the last reading at R and the first at L.
  struct Case {
    int readings, cx, x1, x2;
  };
  const Case cases[] = {
      {101, 760, 180, 480},    // 50 readings a page, dx 12
      {101, 760, 80, 92},      // three readings a page, dx 300
      {1000, 1000, 300, 333},  // a dx that does not divide the width
      {2000, 1000, 80, 408},   // about 780 readings a page
      {16360, 1280, 600, 700},
  };
  for (const Case& c : cases) {
    for (const bool byKey : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.readings << " readings, cx " << c.cx << ", selection " << c.x1
                                      << ".." << c.x2 << (byKey ? ", keys" : ", trough"));
      Fixture f(c.readings);
      const PlotGeometry geo = ScreenPlotGeometry(c.cx, 765);
      LayoutGraph(f.g, *f.doc, f.rec, f.vs, geo);
      StoreSelectionStart(f.g, geo, c.x1, geo.T);
      StoreSelectionEnd(f.g, geo, c.x2, geo.B);
      ASSERT_TRUE(FinishSelection(f.g, geo));
      LayoutGraph(f.g, *f.doc, f.rec, f.vs, geo);
      const double dx = f.g.dx();
      const auto page = [&](bool forward) {
        const int32_t before = f.g.hScrollOffset;
        if (byKey) {
          ScrollTimePage(f.g, geo, c.readings, forward ? 1 : -1);
        } else {
          HorizontalScroll(f.g, forward ? ScrollAction::PageForward : ScrollAction::PageBack, 0, c.cx, c.readings);
        }
        LayoutGraph(f.g, *f.doc, f.rec, f.vs, geo);
        return f.g.hScrollOffset != before;
      };
      // Back to the start, then through the recording forward and back again.
      for (const int pass : {0, 1, 2}) {
        const bool forward = pass == 1;
        std::vector<int> seen(static_cast<size_t>(c.readings), 0);
        const auto count = [&] {
          const ReadingSpan shown = VisibleReadings(f.g, geo, c.readings);
          ASSERT_GE(shown.count(), 2);
          for (int i = shown.first; i <= shown.last; ++i) ++seen[static_cast<size_t>(i)];
        };
        count();
        int pages = 0;
        while (page(forward)) {
          count();
          ASSERT_LE(++pages, c.readings) << "paging does not stop";
        }
        const ReadingSpan shown = VisibleReadings(f.g, geo, c.readings);
        if (forward) {
          EXPECT_EQ(shown.last, c.readings - 1);
          EXPECT_GT(f.g.DrawnX(c.readings - 1), geo.R - dx);
        } else {
          EXPECT_EQ(shown.first, 0);
          EXPECT_LT(f.g.DrawnX(0), geo.L + dx);
        }
        // The first pass starts amid the readings.
        if (pass > 0) {
          for (int i = 0; i < c.readings; ++i) {
            EXPECT_TRUE(seen[static_cast<size_t>(i)] == 1 || seen[static_cast<size_t>(i)] == 2)
                << "reading " << i << " shown on " << seen[static_cast<size_t>(i)] << " pages";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace k7740
