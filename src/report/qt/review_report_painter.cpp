// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "report/qt/review_report_painter.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <algorithm>
#include <array>
#include <memory>

#include "graph/graph_scene.h"
#include "graph/graph_state.h"
#include "graph/qt/graph_painter.h"

namespace k7740 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The graph takes three fifths of a page's lines; above its plot three of them hold the value
// labels, below it five the time labels and unit captions.
constexpr int kGraphFifthsOfPage = 3;
constexpr int kLinesAbovePlot = 3;
constexpr int kLinesBelowPlot = 5;

// Measures of a page in device pixels, from the device's resolution.
struct PageMetrics {
  int width = 0, height = 0;
  int margin = 0;      // left and right
  int top = 0;         // first line's top
  int lineHeight = 0;  // one text line
  int footerY = 0;     // the footer's baseline
  int linesPerPage = 0;
  int graphLines = 0;
  QFont text, bold, title;
};

PageMetrics MeasurePage(const QPagedPaintDevice& device) {
  PageMetrics m;
  m.width = device.width();
  m.height = device.height();
  const int dpi = std::max(device.logicalDpiY(), 1);
  m.margin = dpi * 2 / 3;
  m.top = dpi * 2 / 3;
  m.text = QFont(QStringLiteral("Arial"));
  m.text.setPixelSize(dpi * 9 / 72);  // 9 point
  m.bold = m.text;
  m.bold.setBold(true);
  m.title = m.bold;
  m.title.setPixelSize(dpi * 14 / 72);
  m.lineHeight = dpi * 13 / 72;
  // Every mark stays at least 12 mm (under half an inch) from the sheet's edges, where a
  // printer may not reach: the footer's descenders too.
  m.footerY = m.height - dpi * 2 / 3;
  m.linesPerPage = std::max(kFewestReviewLinesPerPage, (m.footerY - dpi / 3 - m.top) / m.lineHeight);
  m.graphLines = m.linesPerPage * kGraphFifthsOfPage / 5;
  return m;
}

// The table's columns start where the widest text of the column before ends, plus a gap.
std::array<int, 5> TableColumns(const ReviewReport& report, const PageMetrics& m) {
  const QFontMetrics fm(m.text), bm(m.bold);
  std::array<int, 5> widths{};
  for (int c = 0; c < 5; ++c) widths[static_cast<size_t>(c)] = bm.horizontalAdvance(kExcursionColumns[c]);
  for (const ReviewExcursion& e : report.excursions) {
    const std::string* cells[5] = {&e.limit, &e.start, &e.end, &e.duration, &e.extreme};
    for (size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], fm.horizontalAdvance(Q(*cells[c])));
  }
  std::array<int, 5> x{};
  x[0] = m.margin;
  const int gap = m.lineHeight;
  for (size_t c = 1; c < 5; ++c) x[c] = x[c - 1] + widths[c - 1] + gap;
  return x;
}

void PaintGraph(QPainter& p, const PageMetrics& m, int top, int bottom, const ReviewGraphSource& src) {
  // The part covered as a recording of its own, shown unzoomed: from its first to its last
  // reading over the full plot height.
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  const int count = src.view->readingCount >= 0 && src.view->readingCount <= kMaxReadings ? src.view->readingCount : 0;
  SliceRecording(*src.doc, *src.view, src.span ? *src.span : ReadingSpan{0, count - 1}, *doc, view);
  ViewSettings vs = src.viewSettings;
  // Both curves and the four alarm lines always; no marks, as on the printed page.
  vs.showTempCurve = vs.showRhCurve = 1;
  vs.showTempAlarmHigh = vs.showTempAlarmLow = vs.showRhAlarmHigh = vs.showRhAlarmLow = 1;
  vs.showMarkPoints = 0;
  // The report's own value ranges: the same report looks the same on every machine.
  const ReviewGraphRanges ranges = ReviewGraphRangesOf(*doc, view);
  vs.yTempLow = ranges.tempLow;
  vs.yTempHigh = ranges.tempHigh;
  vs.yRhLow = ranges.rhLow;
  vs.yRhHigh = ranges.rhHigh;
  auto g = std::make_unique<GraphState>();
  ResetZoomForNewFile(*g);
  // The scene fills a page of its own to its edges, labels included: here that page is the
  // space between the report's margins.
  PlotGeometry geo = PagePlotGeometry(m.width - 2 * m.margin, m.height);
  geo.T = top;
  geo.B = bottom;
  const GraphScene scene = BuildGraphScene(*g, *doc, view, vs, geo, PageSceneStyle(m.height), "");
  p.translate(m.margin, 0);
  // A grid line of a time label past the last reading would run into the margin.
  p.setClipRect(0, 0, geo.cx, m.height);
  PaintGraphScene(p, scene, GraphColorsFor(src.colours, Qt::white));
}

void PaintPage(QPainter& p, const PageMetrics& m, const ReviewReport& report, const std::vector<ReviewLine>& lines,
               const std::array<int, 5>& columns, const ReviewGraphSource& graph, int page, int pages) {
  using K = ReviewLine::Kind;
  const QFontMetrics fm(m.text);
  const int valueX = m.margin + m.lineHeight * 14;
  // The graph first: its scene fills the page's margins with white, and the texts go over them.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != ReviewLine::Kind::Graph) continue;
    const int top = m.top + static_cast<int>(i) * m.lineHeight;
    // Room above the plot for the value labels, below it for the time labels and unit captions.
    const int plotTop = top + m.lineHeight * kLinesAbovePlot;
    const int plotBottom = top + m.lineHeight * (m.graphLines - kLinesBelowPlot);
    p.save();
    PaintGraph(p, m, plotTop, plotBottom, graph);
    p.restore();
  }
  p.setPen(Qt::black);
  for (size_t i = 0; i < lines.size(); ++i) {
    const ReviewLine& line = lines[i];
    const int top = m.top + static_cast<int>(i) * m.lineHeight;
    const int base = top + fm.ascent();
    switch (line.kind) {
      case K::Title:
        p.setFont(m.title);
        p.drawText(m.margin, base, Q(report.title));
        break;
      case K::Heading:
        p.setFont(m.bold);
        p.drawText(m.margin, base,
                   line.section < 0 ? QString::fromUtf8(kExcursionTableHeading)
                                    : Q(report.sections[static_cast<size_t>(line.section)].heading));
        break;
      case K::Row: {
        const ReviewRow& row = report.sections[static_cast<size_t>(line.section)].rows[static_cast<size_t>(line.index)];
        p.setFont(m.text);
        p.drawText(m.margin, base, Q(row.label));
        if (row.alert) {
          p.save();
          p.setFont(m.bold);
          p.setPen(Qt::red);
          p.drawText(valueX, base, Q(row.value));
          p.restore();
        } else {
          p.drawText(valueX, base, Q(row.value));
        }
        break;
      }
      case K::TableHeader:
        p.setFont(m.bold);
        for (size_t c = 0; c < 5; ++c) p.drawText(columns[c], base, QString::fromUtf8(kExcursionColumns[c]));
        break;
      case K::TableRow: {
        const ReviewExcursion& e = report.excursions[static_cast<size_t>(line.index)];
        const std::string* cells[5] = {&e.limit, &e.start, &e.end, &e.duration, &e.extreme};
        p.setFont(m.text);
        for (size_t c = 0; c < 5; ++c) p.drawText(columns[c], base, Q(*cells[c]));
        break;
      }
      case K::Graph:
        p.setFont(m.bold);
        p.drawText(m.margin, base, QStringLiteral("Graph"));
        p.setFont(m.text);
        p.drawText(valueX, base, Q(report.rangeText));
        break;
      case K::Signature: {
        p.setFont(m.text);
        const QString label = QString::fromUtf8(kSignatureLabels[line.index]);
        p.drawText(m.margin, base, label);
        const int lineY = base + m.lineHeight / 8;
        p.drawLine(valueX, lineY, line.index == 1 ? valueX + (m.width - m.margin - valueX) / 2 : m.width - m.margin,
                   lineY);
        break;
      }
      case K::Blank:
        break;
    }
  }
  p.setFont(m.text);
  p.drawText(m.margin, m.footerY, Q(report.fileName));
  const QString pageText = QStringLiteral("Page %1 of %2").arg(page).arg(pages);
  p.drawText(m.width - m.margin - fm.horizontalAdvance(pageText), m.footerY, pageText);
}

}  // namespace

int PaintReviewReport(QPagedPaintDevice& device, const ReviewReport& report, const ReviewGraphSource& graph) {
  QPainter painter;
  if (!painter.begin(&device)) return 0;
  const PageMetrics m = MeasurePage(device);
  const auto pages = PaginateReviewReport(report, m.linesPerPage, m.graphLines);
  const std::array<int, 5> columns = TableColumns(report, m);
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !device.newPage()) return 0;
    PaintPage(painter, m, report, pages[static_cast<size_t>(i)], columns, graph, i + 1, count);
  }
  return painter.end() ? count : 0;
}

int ReviewReportPdf(const ReviewReport& report, const ReviewGraphSource& graph, QPageSize::PageSizeId paper,
                    QByteArray& pdf) {
  pdf.clear();
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setCreator(QStringLiteral("k7740"));
  writer.setTitle(QString::fromStdString(report.title + " " + report.fileName));
  writer.setResolution(600);
  writer.setPageLayout(QPageLayout(QPageSize(paper), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  return PaintReviewReport(writer, report, graph);
}

}  // namespace k7740
