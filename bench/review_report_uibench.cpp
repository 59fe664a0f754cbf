// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The review report of a full recording (16,360 readings) with 500 excursions, through
// `k7740-cli pdf-report`'s own code offscreen: read, hash, figures, every page to PDF, written.
// Prints the figure with its budget.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/review_command.h"
#include "common/text.h"
#include "recording/record_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// A minute apart, 20 C and 55 %RH, with one reading of 31 C every 32 readings for the first
// 16,000: 500 runs above the 30 C limit.
std::vector<uint8_t> FullRecordingWith500Excursions() {
  auto doc = std::make_unique<k7740::CTevDoc>();
  k7740::RecordingView rec;
  for (int i = 0; i < k7740::kMaxReadings; ++i) {
    doc->temperature[static_cast<size_t>(i)] = i < 16000 && i % 32 == 16 ? 31.0f : 20.0f;
    doc->humidity[static_cast<size_t>(i)] = 55.0f;
  }
  rec.readingCount = k7740::kMaxReadings;
  rec.startTime = k7740::MakeLocalTime(2024, 3, 1, 0, 0, 0);
  rec.sampleIntervalSeconds = 60;
  rec.tempAlarmHighText = "30 C";
  rec.tempAlarmLowText = "0 C";
  rec.tempHighLineC = 30;
  rec.tempLowLineC = 0;
  rec.rhAlarmHighText = "90 %RH";
  rec.rhAlarmLowText = "20 %RH";
  rec.rhHighLine = 90;
  rec.rhLowLine = 20;
  return k7740::WriteRecordBytes(*doc, rec);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  qputenv("K7740_SETTINGS_DIR", dir.path().toLocal8Bit());
  const std::string record = dir.path().toStdString() + "/full.record";
  {
    const std::vector<uint8_t> bytes = FullRecordingWith500Excursions();
    std::ofstream(record, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string pdf = dir.path().toStdString() + "/review.pdf";
  std::vector<double> times;
  std::string wrote;
  for (int run = 0; run < 5; ++run) {
    std::ostringstream out, err;
    const Clock::time_point t = Clock::now();
    if (k7740::RunPdfReportCommand({"pdf-report", record, "-o", pdf}, out, err) != 0) {
      std::fprintf(stderr, "pdf-report failed: %s", err.str().c_str());
      return 1;
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    wrote = out.str();
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%s", wrote.c_str());
  std::printf("%-60s %9.3f s  (budget < 2 s)%s\n", "review report, 16,360 readings, 500 excursions (median of 5)",
              median, median < 2.0 ? "" : "  OVER BUDGET");
  return median < 2.0 ? 0 : 1;
}
