// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The review report onto a paged device (the CLI's PDF and the window's), one routine for both:
// the lines of the core's report as text, the graph through the program's own scene and
// painter in the printed page's style, and the footer on every page.
#pragma once

#include <QByteArray>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <optional>

#include "range/time_range.h"
#include "recording/recording.h"
#include "report/review_report.h"
#include "settings/settings_table.h"

namespace k7740 {

// The recording the graph is drawn from: the whole file and the part the report covers.
struct ReviewGraphSource {
  const CTevDoc* doc = nullptr;
  const RecordingView* view = nullptr;
  std::optional<ReadingSpan> span;
  ViewSettings viewSettings;  // the settings file's Y ranges and grid
  MainSettings colours;
};

// The device's pages are filled from its own size and resolution. Returns the number of pages,
// 0 when the device cannot be painted on.
int PaintReviewReport(QPagedPaintDevice& device, const ReviewReport& report, const ReviewGraphSource& graph);

// The whole report as a PDF at 600 dpi on the given paper; the number of pages, 0 on failure.
int ReviewReportPdf(const ReviewReport& report, const ReviewGraphSource& graph, QPageSize::PageSizeId paper,
                    QByteArray& pdf);

}  // namespace k7740
