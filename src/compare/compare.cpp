// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "compare/compare.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"

namespace k7740 {

bool CompareSet::Add(ComparedRecording recording) {
  // The count is checked first, so a refused recording takes no colour. Below eight held, at least
  // one palette colour is free, so the loop always sets rgb. After a removal, the first free
  // colour in palette order is reused.
  if (recordings_.size() >= static_cast<size_t>(kMaxCompared)) return false;
  for (uint32_t rgb : kComparePalette) {
    const bool taken = std::any_of(recordings_.begin(), recordings_.end(),
                                   [rgb](const ComparedRecording& r) { return r.rgb == rgb; });
    if (!taken) {
      recording.rgb = rgb;
      break;
    }
  }
  recordings_.push_back(std::move(recording));
  return true;
}

void CompareSet::Remove(size_t i) {
  // Later recordings move down by one, so indexes held elsewhere, legend numbers included, shift.
  if (i < recordings_.size()) recordings_.erase(recordings_.begin() + static_cast<std::ptrdiff_t>(i));
}

void CompareSet::SetHidden(size_t i, bool hidden) {
  if (i < recordings_.size()) recordings_[i].hidden = hidden;
}

bool LoadComparedRecording(const std::string& path, ComparedRecording& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  auto doc = std::make_shared<CTevDoc>();
  RecordingView view;
  const RecordReadStatus status = ReadRecordBytes(bytes.data(), bytes.size(), *doc, view);
  if (status != RecordReadStatus::Ok) {
    error = RecordReadStatusText(status, path);
    return false;
  }
  RebuildHeaderTexts(*doc, view);
  // out is written only after a successful read, so on failure it keeps what it held.
  out.path = path;
  const size_t slash = path.find_last_of('/');
  // "/data/run 3.rec" gives "run 3.rec"; a path that ends in a slash gives an empty label.
  out.label = slash == std::string::npos ? path : path.substr(slash + 1);
  // A name is shown in a table and a legend of one line each.
  for (char& ch : out.label) {
    // Control characters, newline and tab among them, become '?' so that a name stays on one line.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  }
  out.doc = std::move(doc);
  out.view = std::move(view);
  return true;
}

std::time_t AlignmentShift(const RecordingView& shown, const RecordingView& other, CompareAlignment a) {
  // For example, shown starting at 1000 and other at 400 gives 600, which puts the other's first
  // reading at 1000. Same time gives 0.
  return a == CompareAlignment::FromStart ? shown.startTime - other.startTime : 0;
}

std::optional<int> NearestReadingAt(const RecordingView& other, std::time_t shift, double t) {
  const int n = std::clamp(other.readingCount, 0, kMaxReadings);
  if (n == 0 || !std::isfinite(t)) return std::nullopt;
  // own is t in the other's seconds since its first reading.
  const double own = t - static_cast<double>(shift) - static_cast<double>(other.startTime);
  const double interval = other.sampleIntervalSeconds;
  // With interval 60 and own 95, at is 2 and |95 - 120| = 25 is within 30, so reading 2. Without a
  // positive interval, only own exactly 0 matches reading 0.
  const double at = interval > 0 ? std::round(own / interval) : 0.0;
  const int i = static_cast<int>(std::clamp(at, 0.0, static_cast<double>(n - 1)));
  // After the clamp, this rejects times more than half an interval before the first reading or
  // after the last.
  if (std::abs(own - i * interval) > interval / 2) return std::nullopt;
  return i;
}

std::string ComparedReadoutText(const CompareSet& set, const RecordingView& shown, double t) {
  std::string out;
  const auto& all = set.recordings();
  for (size_t k = 0; k < all.size(); ++k) {
    const ComparedRecording& r = all[k];
    if (r.hidden) continue;
    // Numbers are positions in the whole set, hidden ones counted, so they match the legend's
    // numbers.
    out += StrFormat("   %d: ", static_cast<int>(k + 1));
    const std::optional<int> i = NearestReadingAt(r.view, AlignmentShift(shown, r.view, set.alignment), t);
    if (!i) {
      out += "-";
      continue;
    }
    const float c = r.doc->temperature[static_cast<size_t>(*i)];
    // The stored value is taken as Celsius and converted only for a Fahrenheit display.
    out += shown.isFahrenheit ? StrFormat("%.1f F", ToFahrenheit(c)) : StrFormat("%.1f C", static_cast<double>(c));
    out += StrFormat(" %.1f %%RH", static_cast<double>(r.doc->humidity[static_cast<size_t>(*i)]));
  }
  return out;
}

namespace {

// One recording's figures over range in its own times, against the shown one's limits.
CompareColumn FiguresOf(const CTevDoc& doc, const RecordingView& view, const RecordingView& shown,
                        const TimeRange& ownRange, std::string label) {
  CompareColumn column;
  column.label = std::move(label);
  // Only the readings inside range are sliced and analysed. The shown recording's unit, alarm
  // texts and limit lines are copied in, so every column is judged by the same limits.
  column.span = ReadingsInRange(view, ownRange);
  auto slice = std::make_unique<CTevDoc>();
  RecordingView sliced;
  SliceRecording(doc, view, column.span, *slice, sliced);
  sliced.isFahrenheit = shown.isFahrenheit;
  sliced.tempAlarmHighText = shown.tempAlarmHighText;
  sliced.tempAlarmLowText = shown.tempAlarmLowText;
  sliced.tempHighLineC = shown.tempHighLineC;
  sliced.tempHighLineF = shown.tempHighLineF;
  sliced.tempLowLineC = shown.tempLowLineC;
  sliced.tempLowLineF = shown.tempLowLineF;
  sliced.rhHighLine = shown.rhHighLine;
  sliced.rhLowLine = shown.rhLowLine;
  column.analysis = AnalyzeRecording(*slice, sliced);
  return column;
}

std::optional<std::time_t> Shifted(const std::optional<std::time_t>& t, std::time_t shift) {
  // An absent end stays absent, so it still does not limit.
  if (!t) return std::nullopt;
  return *t - shift;
}

}  // namespace

std::vector<CompareColumn> CompareFigures(const CTevDoc& shownDoc, const RecordingView& shown,
                                          const std::string& shownLabel, const CompareSet& set,
                                          const TimeRange& range) {
  std::vector<CompareColumn> columns;
  // The shown recording needs no shift, so range is used as it is.
  columns.push_back(FiguresOf(shownDoc, shown, shown, range, shownLabel));
  for (const ComparedRecording& r : set.recordings()) {
    const std::time_t shift = AlignmentShift(shown, r.view, set.alignment);
    // For example, with a shift of 600, the range 1600..2200 becomes 1000..1600 in the other's own
    // times.
    const TimeRange own{Shifted(range.from, shift), Shifted(range.to, shift)};
    columns.push_back(FiguresOf(*r.doc, r.view, shown, own, r.label));
  }
  return columns;
}

std::string FormatCompareTable(const std::vector<CompareColumn>& columns, bool aligned) {
  if (columns.empty()) return {};
  // Each column's figures in the words of the one recording's text: same labels, same order.
  std::vector<std::string> labels;
  std::vector<std::vector<std::string>> values(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::string text = FormatAnalysisText(columns[c].analysis);
    // The last line is taken even without a newline: end is npos, and substr runs to the end of
    // the text.
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      const size_t colon = line.find(": ");
      // Lines without ": " are left out of every column.
      if (colon == std::string::npos) continue;
      // Labels come from the first column only, and rows are matched by position. A column with
      // fewer lines gets blanks; lines a later column has beyond the first's count are dropped.
      if (c == 0) labels.push_back(line.substr(0, colon));
      values[c].push_back(line.substr(colon + 2));
    }
  }
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Recording"});
  for (const CompareColumn& column : columns) rows.back().push_back(column.label);
  for (size_t row = 0; row < labels.size(); ++row) {
    rows.push_back({labels[row]});
    for (size_t c = 0; c < columns.size(); ++c) rows.back().push_back(row < values[c].size() ? values[c][row] : "");
  }
  // One width for the label column, plus one per recording.
  std::vector<size_t> widths(columns.size() + 1, 0);
  for (const auto& cells : rows) {
    for (size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
  }
  std::string out = "Alarm limits of " + columns[0].label + " used for all recordings.\n";
  for (const auto& cells : rows) {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out += aligned ? "  " : "\t";
      out += cells[c];
      // The last cell is not padded, so no line ends in blanks.
      if (aligned && c + 1 < cells.size()) out.append(widths[c] - cells[c].size(), ' ');
    }
    out += "\n";
  }
  return out;
}

}  // namespace k7740
