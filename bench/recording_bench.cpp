// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A full recording (16,360 readings) through the record file, the summary and the text report.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "bench/bench_recordings.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "recording/recording.h"
#include "recording/text_report.h"

namespace k7740 {
namespace {

using bench::Recording;
// Each benchmark below calls this once before its timed loop, so building the recording is never
// part of a figure.
Recording FullRecording() { return bench::RandomYearRecording(); }

void BM_WriteRecordFile(benchmark::State& state) {
  Recording r = FullRecording();
  for (auto _ : state) {
    // Every iteration serialises the whole recording anew, and DoNotOptimize on the buffer keeps
    // the compiler from dropping the unused result.
    std::vector<uint8_t> bytes = WriteRecordBytes(*r.doc, r.view);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_WriteRecordFile)->Unit(benchmark::kMicrosecond);

void BM_ReadRecordFile(benchmark::State& state) {
  Recording src = FullRecording();
  // The bytes are made once outside the loop and dst is reused, so each iteration measures only
  // parsing into an existing doc and view.
  const std::vector<uint8_t> bytes = WriteRecordBytes(*src.doc, src.view);
  Recording dst;
  for (auto _ : state) {
    const RecordReadStatus status = ReadRecordBytes(bytes.data(), bytes.size(), *dst.doc, dst.view);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(dst.doc->temperature.data());
  }
}
BENCHMARK(BM_ReadRecordFile)->Unit(benchmark::kMicrosecond);

void BM_ComputeSummary(benchmark::State& state) {
  Recording r = FullRecording();
  for (auto _ : state) {
    // The summary is recomputed into the same view each time, overwriting the previous iteration's
    // figures.
    ComputeSummary(*r.doc, r.view);
    benchmark::DoNotOptimize(r.view.tempAvgTextC.data());
  }
}
BENCHMARK(BM_ComputeSummary)->Unit(benchmark::kMicrosecond);

void BM_BuildTextReport(benchmark::State& state) {
  Recording r = FullRecording();
  for (auto _ : state) {
    std::string report = BuildTextReport(*r.doc, r.view);
    benchmark::DoNotOptimize(report.data());
  }
}
// Reported in milliseconds, unlike the other three figures.
BENCHMARK(BM_BuildTextReport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace k7740
