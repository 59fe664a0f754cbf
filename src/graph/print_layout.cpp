// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/print_layout.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace k7740 {

int PrintPageCount(DisplayMode displayMode, int readingCount) {
  if (displayMode != DisplayMode::List || readingCount <= kFirstListPageRows) return 1;
  // Pages after the first hold kListPageRows each, rounded up: with 160 readings, 1 + (110 + 54) /
  // 55 = 1 + 2 = 3 pages (50, 55 and 55 rows).
  return 1 + (readingCount - kFirstListPageRows + kListPageRows - 1) / kListPageRows;
}

PageRows ListPageRows(int page, int rowCount) {
  PageRows r;
  if (page <= 1) {
    r.first = 0;
    r.end = kFirstListPageRows;
  } else {
    // Page 2 starts after the first page's rows and each later page adds a full page: page 3
    // starts at row 50 + 55 = 105.
    r.first = kFirstListPageRows + kListPageRows * (page - 2);
    r.end = r.first + kListPageRows;
  }
  // A negative rowCount counts as 0, so end never exceeds the rows there are.
  r.end = std::clamp(r.end, 0, std::max(rowCount, 0));
  // A page past the list's end gets first == end and so no rows, never a reversed range.
  r.first = std::min(r.first, r.end);
  return r;
}

std::array<std::string, 4> PrintHeaderLines(const RecordingView& rec, bool graphPage) {
  return {
      "Start Time: " + rec.startTimeText + "   End Time: " + rec.endTimeText +
          (graphPage ? "  sampling rate: " : " Sampling rate: ") + rec.sampleIntervalText + "sec" +
          "    Data number: " + rec.readingCountText,
      "Temp Alarm HI: " + rec.tempAlarmHighText + "   Temp Alarm Low: " + rec.tempAlarmLowText +
          "   RH Alarm HI: " + rec.rhAlarmHighText + "   RH Alarm Low: " + rec.rhAlarmLowText,
      "Temp MAX: " + rec.tempMaxText + "  Temp MIN: " + rec.tempMinText + "  Temp AVG: " + rec.tempAvgText,
      "RH MAX: " + rec.rhMaxText + "  RH MIN: " + rec.rhMinText + "  RH AVG: " + rec.rhAvgText,
  };
}

std::string PrintFooterText(std::time_t now, int page) {
  return FormatLocalTime(now, "%d/%m/%y") + StrFormat("  page%d", page);
}

std::array<int, kDataListColumns.size()> ListColumnPositions(int cw) {
  std::array<int, kDataListColumns.size()> x{};
  int at = 0;
  for (size_t k = 0; k < kDataListColumns.size(); ++k) {
    // Each column's left edge already includes its own header's share, so even the first column
    // starts right of 0: a six-character header with cw 20 moves the edge by 2 x 6 x 20 / 3 = 80.
    at += (2 * static_cast<int>(std::strlen(kDataListColumns[k].header)) * cw) / 3;
    x[k] = at;
  }
  return x;
}

PageTexts GraphPageHeader(const RecordingView& rec, int /*pageWidth*/, int pageHeight) {
  PageTexts page;
  // The four lines sit on every other cell of pageHeight / 70: at u, 3u, 5u and 7u.
  const int u = pageHeight / 70;
  page.cellHeight = u;
  const std::array<std::string, 4> lines = PrintHeaderLines(rec, true);
  for (int n = 1; n <= 4; ++n)
    page.texts.push_back({250, (2 * n - 1) * u, lines[static_cast<size_t>(n - 1)]});
  return page;
}

PageTexts ListPage(const DataListSource& source, const RecordingView& rec, int pageWidth, int pageHeight,
                   int page, std::time_t now) {
  PageTexts out;
  const int h = pageHeight / 65;
  const int cw = pageWidth / 50;
  out.cellHeight = h;
  const bool first = page == 1;
  if (first) {
    const std::array<std::string, 4> lines = PrintHeaderLines(rec, false);
    for (int n = 1; n <= 4; ++n) out.texts.push_back({100, n * h, lines[static_cast<size_t>(n - 1)]});
    // The rule lies half a cell below the fourth header line's cell (4h to 5h) and above the
    // column headers at 6h.
    const int ruleY = static_cast<int>(h * 5.5);
    out.rules.push_back({0, ruleY, pageWidth, ruleY});
  }
  const auto columns = ListColumnPositions(cw);
  const int headerY = first ? 6 * h : h;
  for (size_t k = 0; k < columns.size(); ++k)
    out.texts.push_back({columns[k], headerY, kDataListColumns[k].header});

  const PageRows rows = ListPageRows(page, source.rowCount);
  // Row y counts from the page's first row, so each page's first row sits one cell below its
  // column headers.
  const int rowBase = first ? 7 : 2;
  // The extra slot is for the footer pushed after the rows.
  out.texts.reserve(out.texts.size() + static_cast<size_t>(rows.end - rows.first) * columns.size() + 1);
  for (int r = rows.first; r < rows.end; ++r) {
    const int y = (r - rows.first + rowBase) * h;
    for (size_t k = 0; k < columns.size(); ++k) {
      out.texts.push_back({columns[k], y, DataListCellText(source, r, static_cast<int>(k))});
    }
  }
  // The footer's cell ends at the page's bottom edge, starting five column widths left of the
  // middle.
  out.texts.push_back({pageWidth / 2 - 5 * cw, pageHeight - h, PrintFooterText(now, page)});
  return out;
}

}  // namespace k7740
