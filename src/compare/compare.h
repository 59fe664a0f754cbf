// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Other recordings laid over the one shown: the set of them, how each is placed in time on the
// shown one's axis, its value at a time, and the figures of every one over one time range.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "range/time_range.h"
#include "recording/recording.h"

namespace k7740 {

inline constexpr int kMaxCompared = 8;

// Each compared recording's colour (0xRRGGBB), in the order they are added: apart from each
// other and from the 14 colours the graph's own curves, grid and background may take.
inline constexpr std::array<uint32_t, kMaxCompared> kComparePalette{
    0xFF8C00, 0x0096FF, 0xFF96C8, 0x96DC50, 0x965A28, 0x966EFF, 0xA0A0A0, 0x00BE96,
};

// Same time: every reading at its own time. From the start: each recording moved so that its
// first reading falls on the shown one's first reading.
enum class CompareAlignment { SameTime, FromStart };

struct ComparedRecording {
  std::string path;
  std::string label;  // the file's name, or the start date for one without a file
  std::shared_ptr<const CTevDoc> doc;
  RecordingView view;
  uint32_t rgb = 0;
  bool hidden = false;
};

class CompareSet {
 public:
  const std::vector<ComparedRecording>& recordings() const { return recordings_; }
  bool empty() const { return recordings_.empty(); }
  size_t size() const { return recordings_.size(); }
  // Adds one more; false (and the set unchanged) when it holds kMaxCompared already. It takes
  // the first palette colour no other holds.
  bool Add(ComparedRecording recording);
  void Remove(size_t i);
  void Clear() { recordings_.clear(); }
  void SetHidden(size_t i, bool hidden);

  CompareAlignment alignment = CompareAlignment::SameTime;

 private:
  std::vector<ComparedRecording> recordings_;
};

// Reads a record file into a compared recording (label: the file's name). False with the reason
// in error when it cannot be read.
bool LoadComparedRecording(const std::string& path, ComparedRecording& out, std::string& error);

// Seconds added to the other's times to place them on the shown one's axis.
std::time_t AlignmentShift(const RecordingView& shown, const RecordingView& other, CompareAlignment a);

// The other's reading nearest to time t of the shown axis (t - shift in its own times) when it
// lies within half an interval of it; none otherwise.
std::optional<int> NearestReadingAt(const RecordingView& other, std::time_t shift, double t);

// "   1: 21.3 C 45.0 %RH   2: -" for the recordings not hidden, temperatures in the shown unit;
// empty for an empty set.
std::string ComparedReadoutText(const CompareSet& set, const RecordingView& shown, double t);

// Every figure of one recording over a time range of the shown axis.
struct CompareColumn {
  std::string label;
  ReadingSpan span;  // of its own readings
  RecordingAnalysis analysis;
};

// The shown recording first, then each compared one (hidden ones too), over range (times of the
// shown axis; an absent end does not limit), each judged against the shown one's alarm limits
// and shown in its unit.
std::vector<CompareColumn> CompareFigures(const CTevDoc& shownDoc, const RecordingView& shown,
                                          const std::string& shownLabel, const CompareSet& set,
                                          const TimeRange& range);

// The figures as a table, one column per recording, one row per figure (the labels of the one
// recording's text, then a value per column), with a first line that names the limits used for
// all. Tabs between the cells, or (aligned) blanks that line the columns up in a fixed font.
std::string FormatCompareTable(const std::vector<CompareColumn>& columns, bool aligned = false);

}  // namespace k7740
