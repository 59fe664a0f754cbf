// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The record reader takes any bytes: it either reads a whole valid recording or changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recording/record_file.h"
#include "recording/recording.h"
#include "recording/text_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace k7740;
  // Documents are too big to allocate for every run; these two are emptied each time.
  static const auto sharedDoc = std::make_unique<CTevDoc>();
  static const auto sharedDoc2 = std::make_unique<CTevDoc>();
  CTevDoc* doc = sharedDoc.get();
  *doc = CTevDoc{};
  RecordingView view;
  view.readingCount = 3;
  view.sampleIntervalSeconds = 11;
  const RecordReadStatus status = ReadRecordBytes(data, size, *doc, view);
  if (status != RecordReadStatus::Ok) {
    if (view.readingCount != 3 || view.sampleIntervalSeconds != 11 || view.recordingFromFile != 0)
      std::abort();
    return 0;
  }
  if (view.readingCount < 0 || view.readingCount > kMaxReadings) std::abort();
  // What a successful read leads to: the rebuilt texts, the report, and a second save.
  RebuildHeaderTexts(*doc, view);
  const std::string report = BuildTextReport(*doc, view);
  // Whatever the stored texts hold, the report has the rows and cells of a clean one: eleven
  // header lines and one line of four cells a reading.
  size_t lines = 0, returns = 0, feeds = 0, tabs = 0;
  for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  for (char ch : report) {
    returns += ch == '\r';
    feeds += ch == '\n';
    tabs += ch == '\t';
  }
  const auto n = static_cast<size_t>(view.readingCount);
  if (lines != 11 + n || returns != lines || feeds != lines || tabs != 3 * (n + 1)) std::abort();
  const std::vector<uint8_t> again = WriteRecordBytes(*doc, view);
  CTevDoc* doc2 = sharedDoc2.get();
  *doc2 = CTevDoc{};
  RecordingView view2;
  if (ReadRecordBytes(again.data(), again.size(), *doc2, view2) != RecordReadStatus::Ok) std::abort();
  if (view2.readingCount != view.readingCount) std::abort();
  // What was saved reads back as itself: the readings bit for bit (a NaN too) and the saved
  // bytes once more exactly the same.
  const size_t readingBytes = n * sizeof(float);
  if (std::memcmp(doc2->temperature.data(), doc->temperature.data(), readingBytes) != 0 ||
      std::memcmp(doc2->humidity.data(), doc->humidity.data(), readingBytes) != 0)
    std::abort();
  if (WriteRecordBytes(*doc2, view2) != again) std::abort();
  return 0;
}
