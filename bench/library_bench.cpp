// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The site library at scale, on a PostgreSQL server started in a temporary folder (Unix socket,
// fsync on):
//   - 100,000 generated recordings (rows made by the server, 8 KB of bytes each),
//   - "k7740-cli archive --library" (the newest 1,000) and a search by time range, each as a
//     whole process,
//   - one upload of a recording of 1,000 readings with its commit,
//   - ten processes uploading 100 recordings each at once: every one there, none twice.
// Prints one line per figure with its goal, and the server's version. Run: library_bench
#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "library/library.h"
#include "recording/record_file.h"
#include "recording/recording.h"
#include "tests/support/postgres_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A recording of 1,000 readings at ten minutes; seed makes its bytes (and SHA-256) its own.
std::vector<uint8_t> RecordBytes(int seed) {
  auto doc = std::make_unique<k7740::CTevDoc>();
  k7740::RecordingView view;
  for (int i = 0; i < 1000; ++i) {
    doc->temperature[static_cast<size_t>(i)] = static_cast<float>(((seed + i) % 300) / 10.0);
    doc->humidity[static_cast<size_t>(i)] = static_cast<float>((seed * 7 + i) % 1000 / 10.0);
  }
  view.readingCount = 1000;
  view.startTime = k7740::MakeLocalTime(2027, 1, 1, 0, 0, 0) + seed * 600;
  view.sampleIntervalSeconds = 600;
  view.tempHighLineC = 25;
  view.tempLowLineC = 2;
  view.rhHighLine = 90;
  view.rhLowLine = 10;
  k7740::ComputeSummary(*doc, view);
  return k7740::WriteRecordBytes(*doc, view);
}

bool Upload(k7740::LibraryConnection& c, int seed, bool& added) {
  k7740::LibraryRecording r;
  std::string error;
  if (!k7740::MakeLibraryRecording(k7740::StrFormat("bench-%d.record", seed), RecordBytes(seed), r, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  const k7740::UploadOutcome o = k7740::UploadRecording(c, r, {});
  added = o.recordingAdded;
  if (!o.ok) std::fprintf(stderr, "%s\n", c.error().c_str());
  return o.ok;
}

double RunCliMs(const std::vector<std::string>& words, int& status, size_t& bytesOut) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
  ::close(pipeFds[1]);
  char buffer[65536];
  bytesOut = 0;
  ssize_t n = 0;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) bytesOut += static_cast<size_t>(n);
  ::waitpid(pid, &status, 0);
  const double ms = MsSince(start);
  ::close(pipeFds[0]);
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

// An audit entry's canonical text as a format() pattern of its number and the hash before it.
constexpr const char* kCanonicalSql =
    "E'format=k7740-audit-1\\nsequence=%s\\ntime=2026-01-01T00:00:00.000Z\\nutc_offset=+00:00\\nuser=anna"
    "\\nuid=1000\\nhost=bench\\nprogram=k7740-cli\\nversion=1.9.2\\naction=download\\nprevious=%s"
    "\\ndetail.port=COM3\\n'";

// Median and worst of five runs of the CLI.
void TimeCli(const char* what, const std::vector<std::string>& words, double goalMs) {
  std::vector<double> runs;
  int status = 0;
  size_t bytes = 0;
  for (int i = 0; i < 5; ++i) runs.push_back(RunCliMs(words, status, bytes));
  std::sort(runs.begin(), runs.end());
  std::printf(
      "library: %s: median %.0f ms, worst %.0f ms of 5 (goal < %.0f ms: %s), exit %d, %zu bytes out\n", what,
      runs[2], runs[4], goalMs, runs[2] < goalMs ? "met" : "NOT met",
      WIFEXITED(status) ? WEXITSTATUS(status) : -1, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  k7740::test::PostgresServer server;
  server.setDurable(true);
  if (!server.Start()) {
    std::fprintf(stderr, "library: PostgreSQL could not start: %s\n", server.error().c_str());
    return 1;
  }
  std::string problem;
  const std::string db = server.NewDatabase(problem);
  if (db.empty()) {
    std::fprintf(stderr, "library: %s\n", problem.c_str());
    return 1;
  }
  const std::string conninfo = server.Conninfo(db);
  k7740::LibraryConnection c;
  std::string report;
  if (!c.Connect(conninfo, "bench") || !k7740::InitLibrary(c, true, report)) {
    std::fprintf(stderr, "library: %s\n", c.error().c_str());
    return 1;
  }
  std::printf("library: %s\n", server.Value("SELECT version()").c_str());

  // The rows, made by the server: starts an hour apart over about eleven years, 1 to 3,000
  // readings at ten minutes, one in twenty with excursions; 8 KB of bytes each.
  auto start = Clock::now();
  problem = server.Sql(
      k7740::StrFormat(
          "INSERT INTO k7740.recordings(sha256, bytes, file_name, start_time, end_time, readings,"
          " interval_s, temperature_min_c, temperature_max_c, humidity_min_rh, humidity_max_rh,"
          " excursions, uploaded_by, host, uploaded_at)"
          " SELECT encode(sha256(b), 'hex'), b, 'gen-' || i || '.record',"
          "  to_timestamp(1500000000 + i * 3600), to_timestamp(1500000000 + i * 3600 + (i %% 3000) * 600),"
          "  1 + i %% 3000, 600, 2 + i %% 5, 20 + i %% 7, 30, 60, CASE WHEN i %% 20 = 0 THEN 1 ELSE 0 END,"
          "  'user' || i %% 12, 'room' || i %% 6, now()"
          " FROM generate_series(1, %d) i,"
          "  LATERAL (SELECT decode(repeat(lpad(to_hex(i), 8, '0'), 2048), 'hex') AS b) x;"
          "ANALYZE k7740.recordings",
          rows),
      db);
  if (!problem.empty()) {
    std::fprintf(stderr, "library: generating rows: %s\n", problem.c_str());
    return 1;
  }
  std::printf("library: generated %d rows in %.1f s\n", rows, MsSince(start) / 1000);

  // One upload, its commit to disk included: median of 50.
  std::vector<double> uploads;
  for (int i = 0; i < 50; ++i) {
    bool added = false;
    start = Clock::now();
    if (!Upload(c, 1000000 + i, added)) return 1;
    uploads.push_back(MsSince(start));
  }
  std::sort(uploads.begin(), uploads.end());
  std::printf(
      "library: one upload (1,000 readings, %zu bytes): median %.1f ms, worst %.1f ms of 50 (goal < 50 ms: "
      "%s)\n",
      RecordBytes(0).size(), uploads[25], uploads[49], uploads[25] < 50 ? "met" : "NOT met");

  // Ten processes, 100 uploads each, at once.
  start = Clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < 10; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      k7740::LibraryConnection mine;
      if (!mine.Connect(conninfo, "bench")) ::_exit(101);
      int added = 0;
      for (int i = 0; i < 100; ++i) {
        bool a = false;
        if (!Upload(mine, 2000000 + p * 100 + i, a)) ::_exit(102);
        added += a ? 1 : 0;
      }
      ::_exit(added == 100 ? 0 : 103);
    }
    children.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  const double concurrentMs = MsSince(start);
  const std::string count = server.Value(
      "SELECT count(*) || ' rows, ' || count(DISTINCT sha256) || ' distinct' FROM k7740.recordings"
      " WHERE file_name LIKE 'bench-2%'",
      db);
  std::printf(
      "library: ten processes uploading 100 each at once: %.0f ms, %d processes failed, %s (goal 1000 rows,"
      " 1000 distinct)\n",
      concurrentMs, failed, count.c_str());

  // The listings as a user runs them.
  ::setenv("K7740_LIBRARY", conninfo.c_str(), 1);
  const std::string cli = std::string(K7740_BINARY_DIR) + "/k7740-cli";
  TimeCli("k7740-cli archive --library (newest 1,000)", {cli, "archive", "--library"}, 200);
  TimeCli("k7740-cli archive --library --json (newest 1,000)", {cli, "archive", "--library", "--json"}, 200);
  TimeCli("k7740-cli archive --library --from 2020-01-01 --to 2020-01-08 (a week)",
          {cli, "archive", "--library", "--from", "2020-01-01 00:00", "--to", "2020-01-08 00:00"}, 100);
  TimeCli(
      "k7740-cli archive --library --excursions --from 2020-01-01 --to 2020-12-31 (a year)",
      {cli, "archive", "--library", "--excursions", "--from", "2020-01-01 00:00", "--to", "2020-12-31 23:59"},
      100);
  TimeCli("k7740-cli --version (the process alone)", {cli, "--version"}, 100);

  // One computer's audit trail of as many entries as recordings, chained by the server as the
  // computer chains them, and the check of every chain as a user runs it.
  start = Clock::now();
  problem = server.Sql(
      k7740::StrFormat(
          "INSERT INTO k7740.audit_entries(computer, sequence, entry_time, os_user, uid, host, program, version,"
          " action, details, previous_sha256, entry_sha256, canonical)"
          " WITH RECURSIVE c(n, prev, canon) AS ("
          "  SELECT 1, repeat('0', 64), convert_to(format(%s, 1, repeat('0', 64)), 'UTF8')"
          "  UNION ALL SELECT n + 1, encode(sha256(canon), 'hex'),"
          "   convert_to(format(%s, n + 1, encode(sha256(canon), 'hex')), 'UTF8') FROM c WHERE n < %d)"
          " SELECT 'bench:/var/lib/k7740/audit.sqlite', n, '2026-01-01T00:00:00.000Z +00:00', 'anna', 1000, 'bench',"
          "  'k7740-cli', '1.9.2', 'download', '{\"port\":\"COM3\"}', prev, encode(sha256(canon), 'hex'), canon"
          " FROM c",
          kCanonicalSql, kCanonicalSql, rows),
      db);
  if (!problem.empty()) {
    std::fprintf(stderr, "library: generating audit entries: %s\n", problem.c_str());
    return 1;
  }
  std::printf("library: generated %d audit entries in %.1f s\n", rows, MsSince(start) / 1000);
  TimeCli(k7740::StrFormat("k7740-cli audit --verify --library (%d entries)", rows).c_str(),
          {cli, "audit", "--verify", "--library"}, 1000);
  return 0;
}
