// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/data_list_texts.h"

#include "common/text.h"

namespace k7740 {

// Clamping the count to [0, kMaxReadings] bounds the rows that DataListCellText will answer for.
DataListSource DataListSourceFor(const CTevDoc& doc, const RecordingView& view) {
  DataListSource source;
  source.doc = &doc;
  source.startTime = view.startTime;
  source.sampleIntervalSeconds = view.sampleIntervalSeconds;
  source.rowCount =
      view.readingCount < 0 ? 0 : (view.readingCount > kMaxReadings ? kMaxReadings : view.readingCount);
  return source;
}

std::string DataListCellText(const DataListSource& source, int row, int column) {
  // A missing document or a row outside the clamped count yields an empty cell rather than an
  // index into the readings.
  if (source.doc == nullptr || row < 0 || row >= source.rowCount) return {};
  const auto i = static_cast<size_t>(row);
  switch (column) {
    case 0:
      return StrFormat("%d", row + 1);
    case 1:
      // The time is row 0's start time plus a whole number of intervals. For example, row 2 at a
      // 60 s interval is start + 120 s.
      return FormatLocalTime(source.startTime + static_cast<std::time_t>(row) * source.sampleIntervalSeconds,
                             "%d/%m/%y %H:%M:%S");
    case 2:
      return FormatFigure(source.doc->humidity[i], 1);
    case 3:
      return FormatFigure(source.doc->temperature[i], 1) + " C";
    case 4:
      // The Fahrenheit column is converted from the same stored temperature that the " C" column
      // shows.
      return FormatFigure(ToFahrenheit(source.doc->temperature[i]), 1) + " F";
    default:
      return {};
  }
}

}  // namespace k7740
