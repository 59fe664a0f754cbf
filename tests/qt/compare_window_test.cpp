// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Comparing recordings in the window: the File and View commands, the legend's box, the readout,
// the Summary's table; a file that cannot be read or is removed while shown leaves the others;
// with nothing compared the graph is the very picture of the recording alone.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "analysis/qt/analysis_menu.h"
#include "common/text.h"
#include "compare/compare_scene.h"
#include "compare/qt/compare_commands.h"
#include "graph/qt/tev_view.h"
#include "link/virtual_clock.h"
#include "recording/record_file.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;

// 199 intervals on W = 796: four pixels a reading.
constexpr int kW = 956, kH = 640;

class CompareWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    start_ = MakeLocalTime(2026, 3, 2, 8, 0, 0);
    // The shown one: 200 readings a minute apart. b: every 30 s from 50 minutes before it to
    // after its end; c: every 2 minutes within it.
    shownPath_ = Write("shown.record", start_, 60, 200, 0);
    b_ = Write("b.record", start_ - 3000, 30, 800, 1);
    c_ = Write("c.record", start_ + 1200, 120, 50, 2);
    test::WriteBytes(dir_.filePath("bad.record").toStdString(), {'n', 'o'});

    doc_ = std::make_unique<CTevDoc>();
    ViewOptions options;
    options.timers = &timers_;
    options.pointerPosition = [this] { return pointer_; };
    view_ = std::make_unique<CTevView>(nullptr, *doc_, dir_.path().toStdString(), colours_, options);
    window_ = std::make_unique<QMainWindow>();
    QMenu* file = window_->menuBar()->addMenu(QStringLiteral("File"));
    QAction* printSetup = file->addAction(QStringLiteral("Print Setup..."));
    analysis_ = new CAnalysisMenu(window_->menuBar(), window_.get(), *doc_, view_->recording(), prompts_);
    analysis_->runModal = [this](QDialog& d) {
      summary_ = d.findChild<QPlainTextEdit*>(QStringLiteral("summaryText"))->toPlainText().toStdString();
      return 0;
    };
    commands_ = new CCompareCommands(window_.get(), file, printSetup, *view_, prompts_, nullptr, analysis_);
    commands_->chooseFiles = [this] { return chosen_; };
    const std::vector<uint8_t> bytes = test::ReadBytes(shownPath_);
    ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *doc_, view_->recording()), RecordReadStatus::Ok);
    view_->resize(kW, kH);
    view_->show();
    view_->Redraw();
  }

  std::string Write(const char* name, std::time_t start, int interval, int n, int shape) {
    auto doc = std::make_unique<CTevDoc>();
    RecordingView rec;
    rec.readingCount = n;
    rec.startTime = start;
    rec.sampleIntervalSeconds = interval;
    rec.tempAlarmHighText = "25 C";
    rec.tempHighLineC = 25;
    rec.rhHighLine = 80;
    for (int i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(i);
      doc->temperature[k] = static_cast<float>(std::round(10 * (20 + 4 * std::sin(i / (10.0 + 5 * shape)))) / 10);
      doc->humidity[k] = static_cast<float>(50 + 10 * shape + (i % 7));
    }
    ComputeSummary(*doc, rec);
    const std::string path = dir_.filePath(QString::fromLatin1(name)).toStdString();
    test::WriteBytes(path, WriteRecordBytes(*doc, rec));
    return path;
  }

  const QImage& Composed() {
    view_->grab();
    return view_->composedImage();
  }
  bool OnPlot(uint32_t rgb) {
    const QImage& image = Composed();
    const PlotGeometry geo = view_->Geometry();
    // Above the legend along the plot's lower edge, which carries every colour.
    for (int y = geo.T; y < LegendEntryPlace(geo, 0, 1).y; ++y) {
      for (int x = geo.L; x < geo.R; ++x) {
        if ((image.pixel(x, y) & 0xFFFFFFu) == rgb) return true;
      }
    }
    return false;
  }
  void Mouse(QEvent::Type type, int x, int y) {
    pointer_ = QPoint(x, y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(x, y), view_->mapToGlobal(QPointF(x, y)), button,
                   type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_.get(), &ev);
  }

  QTemporaryDir dir_;
  std::time_t start_ = 0;
  std::string shownPath_, b_, c_;
  VirtualClock clock_;
  VirtualTimerHost timers_{clock_};
  test::FakePrompts prompts_;
  MainSettings colours_;
  QPoint pointer_;
  std::unique_ptr<CTevDoc> doc_;
  std::unique_ptr<CTevView> view_;
  std::unique_ptr<QMainWindow> window_;  // its menus only; goes before the view its commands hold
  CAnalysisMenu* analysis_ = nullptr;
  CCompareCommands* commands_ = nullptr;
  QStringList chosen_;
  std::string summary_;
};

TEST_F(CompareWindowTest, CompareWithStopAndTheLegendsBox) {
  const QImage alone = Composed().copy();
  chosen_ = {QString::fromStdString(b_), dir_.filePath("bad.record"), QString::fromStdString(c_)};
  commands_->OnCompareWith();
  // The file that cannot be read is named; the two others are compared.
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_NE(prompts_.calls[0].text.find("bad.record"), std::string::npos);
  const CompareSet& set = view_->compared();
  ASSERT_EQ(set.size(), 2u);
  const uint32_t bRgb = set.recordings()[0].rgb, cRgb = set.recordings()[1].rgb;
  EXPECT_TRUE(OnPlot(bRgb));
  EXPECT_TRUE(OnPlot(cRgb));

  // Removed from the disk while shown: what was read stays, and so do the others.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(b_)));
  view_->Redraw();
  EXPECT_TRUE(OnPlot(bRgb));
  EXPECT_TRUE(OnPlot(cRgb));
  EXPECT_EQ(prompts_.calls.size(), 1u);

  // The legend's first box hides b and shows it again.
  const LegendPlace first = LegendEntryPlace(view_->Geometry(), 0, 2);
  Mouse(QEvent::MouseButtonPress, first.x + 3, first.y + 5);
  Mouse(QEvent::MouseButtonRelease, first.x + 3, first.y + 5);
  EXPECT_TRUE(set.recordings()[0].hidden);
  EXPECT_FALSE(OnPlot(bRgb));
  EXPECT_TRUE(OnPlot(cRgb));
  Mouse(QEvent::MouseButtonPress, first.x + 3, first.y + 5);
  EXPECT_TRUE(OnPlot(bRgb));

  // Stop Comparing: one, then all; then the graph is the one of the recording alone.
  QMenu* stop = commands_->stopMenu();
  emit stop->aboutToShow();
  QStringList items;
  for (QAction* a : stop->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items, QStringList({"All", "-", "&1 b.record", "&2 c.record"}));
  stop->actions()[2]->trigger();
  ASSERT_EQ(set.size(), 1u);
  EXPECT_FALSE(OnPlot(bRgb));
  EXPECT_TRUE(OnPlot(cRgb));
  emit stop->aboutToShow();
  stop->actions()[0]->trigger();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(Composed(), alone);
}

// A right click on a legend entry gives its menu: hide or show it, or stop comparing it. Elsewhere
// the right button does what it did (nothing).
TEST_F(CompareWindowTest, TheLegendsMenuHidesShowsAndStopsOneRecording) {
  chosen_ = {QString::fromStdString(b_), QString::fromStdString(c_)};
  commands_->OnCompareWith();
  const CompareSet& set = view_->compared();
  ASSERT_EQ(set.size(), 2u);
  const uint32_t bRgb = set.recordings()[0].rgb, cRgb = set.recordings()[1].rgb;
  QStringList offered;
  QString pick;
  int menus = 0;
  commands_->runLegendMenu = [&](QMenu& menu, QPoint) -> QAction* {
    ++menus;
    offered.clear();
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      offered << a->text();
      if (a->text() == pick) chosen = a;
    }
    return chosen;
  };
  const auto rightClick = [&](QPoint at) {
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, view_->mapToGlobal(at));
    QCoreApplication::sendEvent(view_.get(), &ev);
  };
  const LegendPlace second = LegendEntryPlace(view_->Geometry(), 1, 2);
  const QPoint onSecond(second.x + 3, second.y + 5);

  pick = "Hide";
  rightClick(onSecond);
  EXPECT_EQ(offered, QStringList({"Hide", "Stop Comparing"}));
  EXPECT_TRUE(set.recordings()[1].hidden);
  EXPECT_FALSE(OnPlot(cRgb));
  pick = "Show";
  rightClick(onSecond);
  EXPECT_EQ(offered, QStringList({"Show", "Stop Comparing"}));
  EXPECT_FALSE(set.recordings()[1].hidden);
  EXPECT_TRUE(OnPlot(cRgb));
  pick = "";  // the menu closed without a choice
  rightClick(onSecond);
  EXPECT_EQ(set.size(), 2u);
  pick = "Stop Comparing";
  rightClick(onSecond);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set.recordings()[0].rgb, bRgb);
  EXPECT_FALSE(OnPlot(cRgb));

  // On the plot, away from the legend: no menu.
  const int before = menus;
  rightClick(QPoint((view_->Geometry().L + view_->Geometry().R) / 2, view_->Geometry().T + 20));
  EXPECT_EQ(menus, before);
}

TEST_F(CompareWindowTest, NinthAndBeyondAreRefusedWithAMessage) {
  std::vector<std::string> paths(10, c_);
  commands_->Add(paths);
  EXPECT_EQ(view_->compared().size(), 8u);
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].text,
            "At most 8 recordings can be compared with the one shown; 2 more were not added.");
}

TEST_F(CompareWindowTest, AlignmentMovesTheCurvesAndTheReadoutNamesEachValue) {
  commands_->Add({b_, c_});
  Composed();  // laid out
  const PlotGeometry geo = view_->Geometry();
  // The cursor on the shown recording's reading 10 (08:10): b has a reading then, c starts at 08:20.
  const int x = TruncToPixel(view_->graphState().DrawnX(10));
  Mouse(QEvent::MouseMove, x, (geo.T + geo.B) / 2);
  const double t = TimeAtX(view_->graphState(), view_->recording(), x);
  const std::optional<int> bi = NearestReadingAt(view_->compared().recordings()[0].view, 0, t);
  ASSERT_TRUE(bi.has_value());
  EXPECT_EQ(*bi, 120);  // (3000 + 600) / 30
  const CTevDoc& b = *view_->compared().recordings()[0].doc;
  const std::string bText = StrFormat("   1: %.1f C %.1f %%RH", static_cast<double>(b.temperature[120]),
                                      static_cast<double>(b.humidity[120]));
  EXPECT_EQ(view_->readoutText(), ReadoutText(*doc_, view_->recording(), 10) + bText + "   2: -");
  const QImage sameTime = Composed().copy();

  commands_->fromStartAction()->trigger();
  EXPECT_EQ(view_->compared().alignment, CompareAlignment::FromStart);
  EXPECT_NE(Composed(), sameTime);
  // From the start, reading 10 of each lies at 08:10 (b every 30 s: its reading 20; c every
  // 2 minutes: 5).
  const auto& all = view_->compared().recordings();
  const std::string expected =
      ReadoutText(*doc_, view_->recording(), 10) +
      StrFormat("   1: %.1f C %.1f %%RH   2: %.1f C %.1f %%RH", static_cast<double>(all[0].doc->temperature[20]),
                static_cast<double>(all[0].doc->humidity[20]), static_cast<double>(all[1].doc->temperature[5]),
                static_cast<double>(all[1].doc->humidity[5]));
  EXPECT_EQ(view_->readoutText(), expected);
  commands_->sameTimeAction()->trigger();
  EXPECT_EQ(Composed(), sameTime);
}

TEST_F(CompareWindowTest, SummaryHasAColumnPerRecordingOverTheTimeShown) {
  analysis_->OnSummary();
  EXPECT_EQ(summary_.rfind("Readings: 200\n", 0), 0u) << "the recording alone";
  commands_->Add({b_, c_});
  analysis_->OnSummary();
  // 08:00 to 11:19: b every 30 s (399 readings), c every 2 minutes from 08:20 (all 50).
  EXPECT_EQ(summary_.rfind("Alarm limits of Shown used for all recordings.\nRecording ", 0), 0u) << summary_;
  const size_t row = summary_.find("\nReadings ");
  ASSERT_NE(row, std::string::npos) << summary_;
  QStringList cells = QString::fromStdString(summary_.substr(row + 1, summary_.find('\n', row + 1) - row - 1))
                          .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  EXPECT_EQ(cells, QStringList({"Readings", "200", "399", "50"}));
  EXPECT_NE(summary_.find("b.record"), std::string::npos);
}

}  // namespace
}  // namespace k7740
