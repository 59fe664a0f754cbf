// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The graph against two plotting libraries, offscreen, in one process: the same full recording
// (16,360 readings of temperature and humidity, varying from one to the next) drawn into the same
// 1920 x 1080 Format_RGB32 image by the program (layout + scene + paint), by QCustomPlot
// (antialiased, its default, and aliased) and by Qt Charts; the floors (a fill of the image, the
// program's curves alone, a bare widget copying the image to a window); the zoomed case (1/100 of
// the recording after a one-reading pan) for the program and QCustomPlot; the program's widget
// from Redraw() until painted; and the program's scene painted through QPainter alone, the
// page's way, which the screen's direct drawing matches pixel for pixel. The drawings alternate
// round by round, so that a busy machine slows them alike; the table gives medians, minima and
// the ratio of the medians against the program, and says which goal is met. Then the view's
// mouse moves (cursor line and readout) and rubber-band moves, each to its paint: medians and
// 99th percentiles, then once more over the same positions. Last, 8 other recordings of as many
// readings compared over the shown one (18 curves): the program with and without them, QCustomPlot
// with the same 18 curves, the widget's redraw and its mouse moves with them.
//
//   graph_peers_uibench [--rounds N] [--moves N] [--pictures DIR]
//
// --pictures writes one PNG of each drawing into DIR, to see that they draw comparable graphs.
#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_recordings.h"
#include "compare/compare_scene.h"
#include "graph/graph_scene.h"
#include "graph/qt/graph_painter.h"
#include "graph/qt/tev_view.h"
#include "link/virtual_clock.h"
#include "qcustomplot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kReadings = k7740::kMaxReadings;
// The zoomed case shows this share of the recording.
constexpr int kZoomShare = 100;

double Ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - (q > 0 ? 1 : 0);
  return v[std::min(at, v.size() - 1)];
}

// One drawing of the table: what it is, how to draw it once (the round number lets it alternate
// a range or a pan), and its times.
struct Entry {
  std::string name;
  std::function<void(int round)> draw;
  std::vector<double> ms;
  double median() const { return Quantile(ms, 0.5); }
  double minimum() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
};

// A widget that only copies an image: the floor of any redraw that reaches a window.
class BareCopy : public QWidget {
 public:
  explicit BareCopy(const QImage& image) : image_(image) { setAttribute(Qt::WA_OpaquePaintEvent); }
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, image_);
    ++paints;
  }

 private:
  const QImage& image_;
};

// Counts a widget's paint events, so that a figure is known to include its paint.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

struct Options {
  int rounds = 100;
  int moves = 400;
  QString pictures;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 < argc && a == "--rounds") {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && a == "--moves") {
      o.moves = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && a == "--pictures") {
      o.pictures = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--moves N] [--pictures DIR]\n", argv[0]);
      return false;
    }
  }
  return true;
}

class PeerBench {
 public:
  explicit PeerBench(const Options& o) : options_(o) {
    k7740::bench::FillNoisyDays(*doc_);
    rec_.readingCount = kReadings;
    rec_.startTime = k7740::MakeLocalTime(2024, 3, 1, 0, 0, 0);
    rec_.sampleIntervalSeconds = 60;
    rec_.displayMode = k7740::DisplayMode::Graph;
    colors_ = k7740::GraphColorsFor(colours_, QApplication::palette().button().color());
    image_.fill(Qt::white);
    SetUpProgram();
    SetUpQCustomPlot();
    SetUpQtCharts();
    SetUpWidgets();
  }

  void Run() {
    std::vector<Entry> table;
    table.push_back(
        {"the program: layout + scene + paint into the image", [this](int) { DrawProgram(); }, {}});
    table.push_back({"QCustomPlot, antialiased (its default), toPainter",
                     [this](int r) { DrawQcp(*qcpSmooth_, r, false); },
                     {}});
    table.push_back(
        {"QCustomPlot, aliased, toPainter", [this](int r) { DrawQcp(*qcpSharp_, r, false); }, {}});
    table.push_back(
        {"Qt Charts, two QLineSeries: range change + render", [this](int r) { DrawCharts(r); }, {}});
    table.push_back({"floor: fill of the image", [this](int) { image_.fill(colors_.background); }, {}});
    table.push_back({"floor: the program's curve columns alone", [this](int) { DrawCurvesOnly(); }, {}});
    table.push_back(
        {"zoomed 1/100, one-reading pan: the program", [this](int r) { DrawProgramZoomed(r); }, {}});
    table.push_back({"zoomed 1/100, one-reading pan: QCustomPlot antialiased",
                     [this](int r) { DrawQcp(*qcpSmooth_, r, true); },
                     {}});
    table.push_back(
        {"the program in its widget: Redraw() until painted", [this](int) { RedrawWidget(); }, {}});
    table.push_back(
        {"floor: a bare widget copying the image to a window", [this](int) { CopyToWindow(); }, {}});
    table.push_back({"the program's scene through QPainter alone (the page's way)",
                     [this](int) { DrawProgramThroughQPainter(); },
                     {}});

    if (!options_.pictures.isEmpty()) SavePictures();
    // Warm-up as an odd round, so that every timed round changes the range or pans; then the
    // rounds, each starting at another entry.
    for (Entry& e : table) e.draw(1);
    for (int round = 0; round < options_.rounds; ++round) {
      for (size_t k = 0; k < table.size(); ++k) {
        Entry& e = table[(k + static_cast<size_t>(round)) % table.size()];
        const Clock::time_point t = Clock::now();
        e.draw(round);
        e.ms.push_back(Ms(t));
      }
    }
    if (widgetPaints_.paints < options_.rounds || bare_->paints < options_.rounds) {
      std::fprintf(stderr, "a widget redraw did not paint\n");
    }

    const double program = table[0].median();
    const double zoomedProgram = table[6].median();
    std::printf("%-58s %9s %9s %7s\n", "drawing", "median", "minimum", "ratio");
    for (size_t k = 0; k < table.size(); ++k) {
      const Entry& e = table[k];
      // The zoomed QCustomPlot against the zoomed program, the bare copy against the widget.
      const double base = k == 7 ? zoomedProgram : k == 9 ? table[8].median() : program;
      std::printf("%-58s %6.2f ms %6.2f ms %7.2f\n", e.name.c_str(), e.median(), e.minimum(),
                  e.median() / base);
    }
    std::printf(
        "(ratio: median against the program's; the zoomed QCustomPlot against the zoomed program,\n"
        " the bare copy against the program's widget redraw)\n");
    const auto verdict = [](double value, double goal) { return value <= goal ? "met" : "MISSED"; };
    const double goals[4][2] = {{program / table[1].median(), 0.5},
                                {program / table[2].median(), 0.6},
                                {zoomedProgram / table[7].median(), 0.5},
                                {table[8].median() / table[9].median(), 3}};
    std::printf(
        "goals: program / QCustomPlot antialiased %.2f (<= 0.5, %s), / aliased %.2f (<= 0.6, %s), zoomed "
        "%.2f "
        "(<= 0.5, %s), widget redraw / bare copy %.2f (<= 3, %s)\n",
        goals[0][0], verdict(goals[0][0], goals[0][1]), goals[1][0], verdict(goals[1][0], goals[1][1]),
        goals[2][0], verdict(goals[2][0], goals[2][1]), goals[3][0], verdict(goals[3][0], goals[3][1]));
    // The minima are what a busy machine disturbs least.
    std::printf("the same on the minima: %.2f, %.2f, zoomed %.2f, widget %.2f\n",
                table[0].minimum() / table[1].minimum(), table[0].minimum() / table[2].minimum(),
                table[6].minimum() / table[7].minimum(), table[8].minimum() / table[9].minimum());
    std::printf("direct drawing against the same scene through QPainter: %.2f\n",
                program / table[10].median());
    std::printf(
        "the program's time in halves (medians): layout + scene %.2f ms, paint %.2f ms; zoomed %.2f ms, %.2f "
        "ms\n",
        Quantile(sceneMs_, 0.5), Quantile(paintMs_, 0.5), Quantile(zoomedSceneMs_, 0.5),
        Quantile(zoomedPaintMs_, 0.5));
    Moves();
    Compared();
  }

 private:
  // The 8 others: the shown recording's swing with their own noise and offset, at its times.
  void SetUpCompared() {
    for (int k = 0; k < k7740::kMaxCompared; ++k) {
      auto doc = std::make_shared<k7740::CTevDoc>();
      std::mt19937 rng(static_cast<unsigned>(100 + k));
      std::normal_distribution<double> noise(0.0, 1.5);
      for (int i = 0; i < kReadings; ++i) {
        const size_t j = static_cast<size_t>(i);
        doc->temperature[j] = static_cast<float>(std::round((doc_->temperature[j] + k - 4 + noise(rng)) * 10) / 10);
        doc->humidity[j] =
            static_cast<float>(std::clamp(std::round((doc_->humidity[j] + 2 * k - 8 + noise(rng)) * 10) / 10, 0.0, 100.0));
      }
      k7740::ComparedRecording r;
      r.doc = doc;
      r.view = rec_;
      r.label = "other " + std::to_string(k + 1) + ".record";
      compared_.Add(r);
      others_.push_back(doc);
    }
  }

  void DrawCompared() {
    const Clock::time_point t = Clock::now();
    const k7740::ComparedCurves overlay(compared_, rec_, vs_);
    const k7740::GraphScene scene =
        k7740::BuildGraphScene(graph_, *doc_, rec_, vs_, geo_, k7740::ScreenSceneStyle(), "", &overlay);
    const Clock::time_point u = Clock::now();
    Paint(scene);
    comparedSceneMs_.push_back(std::chrono::duration<double, std::milli>(u - t).count());
    comparedPaintMs_.push_back(Ms(u));
  }

  std::unique_ptr<QCustomPlot> MakeQcp18(bool antialiased) {
    std::unique_ptr<QCustomPlot> plot = MakeQcp(antialiased);
    QVector<double> keys(kReadings), temp(kReadings), rh(kReadings);
    for (size_t k = 0; k < others_.size(); ++k) {
      for (int i = 0; i < kReadings; ++i) {
        keys[i] = i;
        temp[i] = others_[k]->temperature[static_cast<size_t>(i)];
        rh[i] = others_[k]->humidity[static_cast<size_t>(i)];
      }
      const QColor colour = QColor::fromRgb(k7740::kComparePalette[k]);
      QCPGraph* t = plot->addGraph(plot->xAxis, plot->yAxis);
      t->setData(keys, temp, true);
      t->setPen(QPen(colour));
      QCPGraph* h = plot->addGraph(plot->xAxis, plot->yAxis2);
      h->setData(keys, rh, true);
      h->setPen(QPen(colour, 1, Qt::DashLine));
    }
    if (!antialiased) plot->setNotAntialiasedElements(QCP::aeAll);
    return plot;
  }

  void Compared() {
    SetUpCompared();
    qcp18Smooth_ = MakeQcp18(true);
    qcp18Sharp_ = MakeQcp18(false);
    std::vector<Entry> table;
    table.push_back({"the program alone: layout + scene + paint", [this](int) { DrawProgram(); }, {}});
    table.push_back({"the program with 8 compared (18 curves)", [this](int) { DrawCompared(); }, {}});
    table.push_back({"QCustomPlot, 18 curves, antialiased", [this](int r) { DrawQcp(*qcp18Smooth_, r, false); }, {}});
    table.push_back({"QCustomPlot, 18 curves, aliased", [this](int r) { DrawQcp(*qcp18Sharp_, r, false); }, {}});
    table.push_back({"the program's widget alone: Redraw() until painted", [this](int) { RedrawWidget(); }, {}});
    table.push_back({"the program's widget with 8 compared: Redraw() until painted", [this](int) {
                       widgetCompared_->Redraw();
                       QApplication::processEvents();
                     }, {}});
    widgetCompared_ = ShownView();
    for (const k7740::ComparedRecording& r : compared_.recordings()) widgetCompared_->compared().Add(r);
    widgetCompared_->Redraw();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (!options_.pictures.isEmpty()) {
      DrawCompared();
      SavePicture("program-compared.png");
      DrawQcp(*qcp18Smooth_, 0, false);
      SavePicture("qcustomplot-18-antialiased.png");
    }
    for (Entry& e : table) e.draw(1);
    for (int round = 0; round < options_.rounds; ++round) {
      for (size_t k = 0; k < table.size(); ++k) {
        Entry& e = table[(k + static_cast<size_t>(round)) % table.size()];
        const Clock::time_point t = Clock::now();
        e.draw(round);
        e.ms.push_back(Ms(t));
      }
    }
    std::printf("\n8 compared recordings of %d readings each over the shown one\n", kReadings);
    std::printf("%-58s %9s %9s %7s\n", "drawing", "median", "minimum", "ratio");
    for (size_t k = 0; k < table.size(); ++k) {
      const Entry& e = table[k];
      const double base = k >= 4 ? table[4].median() : table[1].median();
      std::printf("%-58s %6.2f ms %6.2f ms %7.2f\n", e.name.c_str(), e.median(), e.minimum(), e.median() / base);
    }
    std::printf("(ratio: median against the program with 8 compared; the widgets against the widget alone)\n");
    const auto verdict = [](double value, double goal) { return value <= goal ? "met" : "MISSED"; };
    const double alone = table[1].median() / table[0].median();
    const double peer = table[1].median() / table[2].median();
    const double peerSharp = table[1].median() / table[3].median();
    const double widget = table[5].median() / table[4].median();
    std::printf("goals: with 8 compared / alone %.2f (<= 3, %s), in the widget %.2f (<= 3, %s); / QCustomPlot's 18 "
                "curves antialiased %.2f (<= 0.5, %s), aliased %.2f (<= 0.5, %s)\n",
                alone, verdict(alone, 3), widget, verdict(widget, 3), peer, verdict(peer, 0.5), peerSharp,
                verdict(peerSharp, 0.5));
    std::printf("with 8 compared in halves (medians): layout + scene %.2f ms, paint %.2f ms\n",
                Quantile(comparedSceneMs_, 0.5), Quantile(comparedPaintMs_, 0.5));
    const k7740::PlotGeometry geo = widgetCompared_->Geometry();
    std::vector<double> ms;
    for (int pass = 0; pass < 2; ++pass) {
      ms.clear();
      for (int i = 0; i < options_.moves; ++i) {
        pointer_ = QPoint(geo.L + 5 + (i * 37) % (geo.W() - 10), (geo.T + geo.B) / 2);
        QMouseEvent ev(QEvent::MouseMove, QPointF(pointer_), widgetCompared_->mapToGlobal(QPointF(pointer_)),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const Clock::time_point t = Clock::now();
        QCoreApplication::sendEvent(widgetCompared_.get(), &ev);
        QApplication::processEvents();
        ms.push_back(Ms(t));
      }
      std::printf("%-58s median %6.3f ms  99th percentile %6.3f ms  (goal < 0.5: %s)\n",
                  pass == 0 ? "mouse move with 8 compared (readout names each)" : "  again over the same positions",
                  Quantile(ms, 0.5), Quantile(ms, 0.99), verdict(Quantile(ms, 0.5), 0.499));
    }
  }

  // The program, as the view composes its picture.
  void SetUpProgram() {
    geo_ = k7740::ScreenPlotGeometry(kWidth, kHeight);
    k7740::LayoutGraph(graph_, *doc_, rec_, vs_, geo_);
    curvesOnly_ = Scene(graph_);
    curvesOnly_.ops.erase(
        std::remove_if(curvesOnly_.ops.begin(), curvesOnly_.ops.end(),
                       [](const k7740::SceneOp& op) { return op.kind != k7740::SceneOp::Kind::Curve; }),
        curvesOnly_.ops.end());
    // 1/100 of the width over the full height, from the middle: the value axis stays as it was.
    k7740::LayoutGraph(zoomed_, *doc_, rec_, vs_, geo_);
    const int x0 = geo_.L + geo_.W() * 45 / 100;
    k7740::StoreSelectionStart(zoomed_, geo_, x0, geo_.T);
    k7740::StoreSelectionEnd(zoomed_, geo_, x0 + geo_.W() / kZoomShare, geo_.B);
    if (!k7740::FinishSelection(zoomed_, geo_)) std::fprintf(stderr, "the zoom was refused\n");
    Scene(zoomed_);
    zoomFirst_ = k7740::PickReading(zoomed_, kReadings, geo_.L);
    zoomLast_ = k7740::PickReading(zoomed_, kReadings, geo_.R);
  }

  k7740::GraphScene Scene(k7740::GraphState& g) {
    return k7740::BuildGraphScene(g, *doc_, rec_, vs_, geo_, k7740::ScreenSceneStyle(), "");
  }

  // The texts are kept between drawings, as the view keeps them.
  void Paint(const k7740::GraphScene& scene) { k7740::PaintGraphImage(image_, scene, colors_, &texts_); }

  // The program's drawing in its two halves, timed apart: layout + scene, then paint.
  void DrawTimed(k7740::GraphState& g, std::vector<double>& sceneMs, std::vector<double>& paintMs) {
    const Clock::time_point t = Clock::now();
    const k7740::GraphScene scene = Scene(g);
    const Clock::time_point u = Clock::now();
    Paint(scene);
    sceneMs.push_back(std::chrono::duration<double, std::milli>(u - t).count());
    paintMs.push_back(Ms(u));
  }
  void DrawProgram() { DrawTimed(graph_, sceneMs_, paintMs_); }
  // The same scene painted op by op through QPainter, as a page is and as the screen was: the
  // pixels the fast path must match, and what it saves.
  void DrawProgramThroughQPainter() {
    const k7740::GraphScene scene = Scene(graph_);
    QPainter p(&image_);
    k7740::PaintGraphScene(p, scene, colors_);
  }
  void DrawCurvesOnly() { Paint(curvesOnly_); }
  // One reading back on even rounds, forward again on odd ones.
  void DrawProgramZoomed(int round) {
    k7740::HorizontalScroll(zoomed_,
                            round % 2 == 0 ? k7740::ScrollAction::LineBack : k7740::ScrollAction::LineForward,
                            0, kWidth, kReadings);
    DrawTimed(zoomed_, zoomedSceneMs_, zoomedPaintMs_);
  }

  // Two graphs on two value axes, styled as the program draws: plot background, curve colours,
  // a dotted grid in the grid colour, the same value ranges.
  std::unique_ptr<QCustomPlot> MakeQcp(bool antialiased) {
    auto plot = std::make_unique<QCustomPlot>();
    plot->resize(kWidth, kHeight);
    plot->setBackground(colors_.face);
    plot->axisRect()->setBackground(colors_.background);
    QVector<double> keys(kReadings), temp(kReadings), rh(kReadings);
    for (int i = 0; i < kReadings; ++i) {
      keys[i] = i;
      temp[i] = doc_->temperature[static_cast<size_t>(i)];
      rh[i] = doc_->humidity[static_cast<size_t>(i)];
    }
    QCPGraph* t = plot->addGraph(plot->xAxis, plot->yAxis);
    t->setData(keys, temp, true);
    t->setPen(QPen(colors_.temperature));
    QCPGraph* h = plot->addGraph(plot->xAxis, plot->yAxis2);
    h->setData(keys, rh, true);
    h->setPen(QPen(colors_.humidity));
    plot->yAxis2->setVisible(true);
    plot->yAxis->setRange(vs_.yTempLow, vs_.yTempHigh);
    plot->yAxis2->setRange(vs_.yRhLow, vs_.yRhHigh);
    plot->xAxis->setRange(0, kReadings - 1);
    for (QCPAxis* a : {plot->xAxis, plot->yAxis}) a->grid()->setPen(QPen(colors_.grid, 0, Qt::DotLine));
    if (!antialiased) plot->setNotAntialiasedElements(QCP::aeAll);
    return plot;
  }

  void SetUpQCustomPlot() {
    qcpSmooth_ = MakeQcp(true);
    qcpSharp_ = MakeQcp(false);
  }

  // A range change (the last reading in and out of view, or the zoomed window panned by one
  // reading), then the whole plot through toPainter.
  void DrawQcp(QCustomPlot& plot, int round, bool zoomed) {
    if (zoomed) {
      const double shift = round % 2 == 0 ? -1 : 0;
      plot.xAxis->setRange(zoomFirst_ + shift, zoomLast_ + shift);
    } else {
      plot.xAxis->setRange(0, kReadings - 1 - round % 2);
    }
    QCPPainter p(&image_);
    plot.toPainter(&p, kWidth, kHeight);
  }

  void SetUpQtCharts() {
    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setBackgroundBrush(colors_.face);
    chart_->setPlotAreaBackgroundBrush(colors_.background);
    chart_->setPlotAreaBackgroundVisible(true);
    QList<QPointF> temp, rh;
    temp.reserve(kReadings);
    rh.reserve(kReadings);
    for (int i = 0; i < kReadings; ++i) {
      temp.append(QPointF(i, doc_->temperature[static_cast<size_t>(i)]));
      rh.append(QPointF(i, doc_->humidity[static_cast<size_t>(i)]));
    }
    auto* t = new QLineSeries;
    t->replace(temp);
    t->setPen(QPen(colors_.temperature, 1));
    auto* h = new QLineSeries;
    h->replace(rh);
    h->setPen(QPen(colors_.humidity, 1));
    chart_->addSeries(t);
    chart_->addSeries(h);
    chartX_ = new QValueAxis;
    chartX_->setRange(0, kReadings - 1);
    auto* yT = new QValueAxis;
    yT->setRange(vs_.yTempLow, vs_.yTempHigh);
    yT->setTickCount(11);
    auto* yH = new QValueAxis;
    yH->setRange(vs_.yRhLow, vs_.yRhHigh);
    yH->setTickCount(11);
    for (QValueAxis* a : {chartX_, yT, yH}) a->setGridLinePen(QPen(colors_.grid, 1, Qt::DotLine));
    chart_->addAxis(chartX_, Qt::AlignBottom);
    chart_->addAxis(yT, Qt::AlignLeft);
    chart_->addAxis(yH, Qt::AlignRight);
    t->attachAxis(chartX_);
    t->attachAxis(yT);
    h->attachAxis(chartX_);
    h->attachAxis(yH);
    chartScene_.addItem(chart_);
    chart_->setGeometry(0, 0, kWidth, kHeight);
    QApplication::processEvents();
  }

  void DrawCharts(int round) {
    chartX_->setRange(0, kReadings - 1 - round % 2);
    QPainter p(&image_);
    chartScene_.render(&p, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
  }

  // The program's view and a bare widget of the same size, both shown.
  // The program's view of the recording as a graph, shown at the benchmark's size.
  std::unique_ptr<k7740::CTevView> ShownView() {
    k7740::ViewOptions options;
    options.timers = &timers_;
    options.pointerPosition = [this] { return pointer_; };
    auto view =
        std::make_unique<k7740::CTevView>(nullptr, *doc_, dir_.path().toStdString(), colours_, options);
    view->resize(kWidth, kHeight);
    view->show();
    k7740::RecordingView& rec = view->recording();
    rec.readingCount = rec_.readingCount;
    rec.startTime = rec_.startTime;
    rec.sampleIntervalSeconds = rec_.sampleIntervalSeconds;
    rec.displayMode = k7740::DisplayMode::Graph;
    return view;
  }

  void SetUpWidgets() {
    widget_ = ShownView();
    widget_->installEventFilter(&widgetPaints_);
    widget_->Redraw();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // The picture the view has just composed and copied to its window.
    bareImage_ = widget_->composedImage().copy();
    if (bareImage_.size() != QSize(kWidth, kHeight)) std::fprintf(stderr, "the view composed no picture\n");
    bare_ = std::make_unique<BareCopy>(bareImage_);
    bare_->resize(kWidth, kHeight);
    bare_->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  void RedrawWidget() {
    widget_->Redraw();
    QApplication::processEvents();
  }

  void CopyToWindow() {
    bare_->update();
    QApplication::processEvents();
  }

  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
    pointer_ = QPoint(x, y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(x, y), widget_->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget_.get(), &ev);
  }

  // Mouse moves across the plot with the cursor line and readout; rubber-band moves of a drag,
  // cancelled afterwards by leaving the active area as graph_uibench does. Each to its paint.
  // Mouse moves across the plot with the cursor line and readout; rubber-band moves of a drag,
  // cancelled afterwards by leaving the active area as graph_uibench does. Each to its paint.
  // Each is run twice over the same positions: the goals are the first pass's, which lays out
  // every readout text anew and fills Qt's glyph cache as a fresh window does; the second finds
  // its texts laid out.
  void Moves() {
    const k7740::PlotGeometry geo = widget_->Geometry();
    const auto cursorPass = [&] {
      std::vector<double> ms;
      for (int i = 0; i < options_.moves; ++i) {
        const Clock::time_point t = Clock::now();
        Mouse(QEvent::MouseMove, geo.L + 5 + (i * 37) % (geo.W() - 10), (geo.T + geo.B) / 2, Qt::NoButton);
        QApplication::processEvents();
        ms.push_back(Ms(t));
      }
      return ms;
    };
    const int x0 = geo.L + geo.W() / 4, y0 = geo.T + geo.H() / 4;
    const auto bandPass = [&] {
      Mouse(QEvent::MouseButtonPress, x0, y0, Qt::LeftButton);
      QApplication::processEvents();
      std::vector<double> ms;
      for (int i = 0; i < options_.moves; ++i) {
        const Clock::time_point t = Clock::now();
        Mouse(QEvent::MouseMove, x0 + 200 + (i * 23) % (geo.W() / 2), y0 + 100 + (i * 11) % (geo.H() / 2),
              Qt::LeftButton);
        QApplication::processEvents();
        ms.push_back(Ms(t));
      }
      pointer_ = QPoint(0, 0);
      clock_.advance(10);
      QApplication::processEvents();
      if (widget_->dragActive()) std::fprintf(stderr, "the drag was not cancelled\n");
      return ms;
    };
    const std::vector<double> firstCursor = cursorPass(), cursor = cursorPass();
    const std::vector<double> firstBand = bandPass(), band = bandPass();
    const auto report = [](const char* what, const std::vector<double>& ms, double medianGoal) {
      const double median = Quantile(ms, 0.5), tail = Quantile(ms, 0.99);
      std::printf("%-58s median %6.3f ms  99th percentile %6.3f ms  (goals < %g, < 2: %s)\n", what, median,
                  tail, medianGoal, median < medianGoal && tail < 2 ? "met" : "MISSED");
    };
    const auto again = [](const char* what, const std::vector<double>& ms) {
      std::printf("%-58s median %6.3f ms  99th percentile %6.3f ms  worst %6.3f ms\n", what,
                  Quantile(ms, 0.5), Quantile(ms, 0.99), Quantile(ms, 1));
    };
    report("mouse move with cursor line and readout", firstCursor, 0.5);
    report("rubber-band move", firstBand, 1);
    std::printf("(worst of the first passes: %.3f ms and %.3f ms)\n", Quantile(firstCursor, 1),
                Quantile(firstBand, 1));
    again("  again over the same positions: mouse move", cursor);
    again("  again over the same positions: rubber-band move", band);
  }

  void SavePicture(const char* name) {
    std::string error;
    const std::string path = (options_.pictures + QLatin1Char('/') + QLatin1String(name)).toStdString();
    if (!k7740::WritePngFile(image_, path, error))
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
  }

  void SavePictures() {
    QDir().mkpath(options_.pictures);
    DrawProgram();
    SavePicture("program.png");
    DrawQcp(*qcpSmooth_, 0, false);
    SavePicture("qcustomplot-antialiased.png");
    DrawQcp(*qcpSharp_, 0, false);
    SavePicture("qcustomplot-aliased.png");
    DrawCharts(0);
    SavePicture("qtcharts.png");
    image_.fill(colors_.background);
    DrawCurvesOnly();
    SavePicture("program-curves-only.png");
    DrawProgramZoomed(0);
    SavePicture("program-zoomed.png");
    DrawQcp(*qcpSmooth_, 0, true);
    SavePicture("qcustomplot-zoomed.png");
    // Back where the rounds start.
    DrawProgramZoomed(1);
  }

  Options options_;
  std::unique_ptr<k7740::CTevDoc> doc_ = std::make_unique<k7740::CTevDoc>();
  k7740::RecordingView rec_;
  k7740::ViewSettings vs_;
  k7740::MainSettings colours_;
  k7740::GraphColors colors_;
  k7740::SceneTextCache texts_;
  std::vector<double> sceneMs_, paintMs_, zoomedSceneMs_, zoomedPaintMs_, comparedSceneMs_, comparedPaintMs_;
  QImage image_{kWidth, kHeight, QImage::Format_RGB32};

  k7740::PlotGeometry geo_;
  k7740::GraphState graph_, zoomed_;
  k7740::GraphScene curvesOnly_;
  int zoomFirst_ = 0, zoomLast_ = 0;

  std::unique_ptr<QCustomPlot> qcpSmooth_, qcpSharp_, qcp18Smooth_, qcp18Sharp_;
  k7740::CompareSet compared_;
  std::vector<std::shared_ptr<k7740::CTevDoc>> others_;
  QGraphicsScene chartScene_;
  QChart* chart_ = nullptr;  // owned by the scene
  QValueAxis* chartX_ = nullptr;

  QTemporaryDir dir_;
  k7740::VirtualClock clock_;
  k7740::VirtualTimerHost timers_{clock_};
  QPoint pointer_{-1, -1};
  std::unique_ptr<k7740::CTevView> widget_, widgetCompared_;
  PaintCounter widgetPaints_;
  QImage bareImage_;
  std::unique_ptr<BareCopy> bare_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("TZ", "UTC", 1);
  tzset();
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  QApplication app(argc, argv);
  std::printf("K7740 graph against its peers (%s, %d x 2 readings, %d x %d, Format_RGB32, %d rounds)\n",
              qPrintable(QApplication::platformName()), kReadings, kWidth, kHeight, options.rounds);
  PeerBench bench(options);
  bench.Run();
  return 0;
}
