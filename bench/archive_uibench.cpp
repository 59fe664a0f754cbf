// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The download archive at scale: a generated folder of 10,000 recordings (most of 1 to 3,000
// readings, one in a hundred full), then
//   - the first listing, which reads every file (per file),
//   - a later listing of the unchanged folder as a whole "k7740-cli archive" process,
//   - a listing after 10 new files (the files it read, counted at the reader),
//   - the longest wait of the event loop while the Recordings pane builds its index from
//     nothing, and while it lists the unchanged folder again.
// Prints one line per figure with its goal. Run offscreen:
//   QT_QPA_PLATFORM=offscreen archive_uibench [FILES [KEEP_DIR]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTreeView>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/qt/recordings_pane.h"
#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the files the reader opens.
class CountingFileSystem : public k7740::FileSystem {
 public:
  int OpenForReading(const char* path) override {
    ++opens;
    return FileSystem::OpenForReading(path);
  }
  int opens = 0;
};

void WriteRecording(const std::string& path, k7740::CTevDoc& doc, k7740::RecordingView& view, int n,
                    std::mt19937& rng) {
  std::uniform_int_distribution<int> tenths(-50, 350), rh(200, 900);
  for (int i = 0; i < n; ++i) {
    doc.temperature[static_cast<size_t>(i)] = static_cast<float>(tenths(rng)) / 10.0f;
    doc.humidity[static_cast<size_t>(i)] = static_cast<float>(rh(rng)) / 10.0f;
  }
  view.readingCount = n;
  k7740::SetHeaderTexts(view);
  k7740::ComputeSummary(doc, view);
  const std::vector<uint8_t> bytes = k7740::WriteRecordBytes(doc, view);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// count files named like the archive's, one download an hour from 2020; returns the bytes.
long long MakeFolder(const std::string& folder, int first, int count) {
  auto doc = std::make_unique<k7740::CTevDoc>();
  k7740::RecordingView view;
  view.sampleIntervalSeconds = 60;
  view.tempAlarmHighText = "30 C";
  view.tempAlarmLowText = "0 C";
  view.tempHighLineC = 30;
  view.tempLowLineC = 0;
  view.rhHighLine = 85;
  view.rhLowLine = 25;
  std::mt19937 rng(static_cast<unsigned>(first + 1));
  std::uniform_int_distribution<int> size(1, 3000);
  long long bytes = 0;
  for (int i = first; i < first + count; ++i) {
    const int n = i % 100 == 99 ? k7740::kMaxReadings : size(rng);
    view.startTime = k7740::MakeLocalTime(2020, 1, 1, 0, 0, 0) + static_cast<std::time_t>(i) * 3600;
    const std::string path = folder + "/" + k7740::FormatLocalTime(view.startTime, "%Y-%m-%d_%H%M%S") + ".record";
    WriteRecording(path, *doc, view, n, rng);
    bytes += 57 + 7 + 8LL * n + 200;
  }
  return bytes;
}

// The processor time (user and system) of the last k7740-cli run: on a busy machine the wall
// time also holds the waits for a processor.
double lastCliCpuMs = 0;

double RunCliMs(const std::string& cli, const std::string& folder, int& status) {
  const std::vector<std::string> args = {cli, "archive", "--dir", folder};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    status = -1;
    return 0;
  }
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double ms = MsSince(start);
  lastCliCpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

// The longest time between two ticks of a 1 ms timer while done() is false: the longest any
// event kept the loop busy. atMs: when that stall ended, from the start.
double LongestStallMs(const std::function<bool()>& done, double& totalMs, double* atMs = nullptr,
                      int* over50 = nullptr) {
  double longest = 0;
  auto last = Clock::now();
  const auto start = last;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - last).count();
    if (gap > longest) {
      longest = gap;
      if (atMs) *atMs = MsSince(start);
    }
    if (over50 && gap > 50) ++*over50;
    last = now;
  });
  tick.start(1);
  while (!done() && MsSince(start) < 600000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
  const auto now = Clock::now();
  longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
  totalMs = MsSince(start);
  return longest;
}

// Times every event the window's thread handles (the outermost dispatch only): the longest
// one is what a user could feel, without the machine's own scheduling delays between events.
class TimingApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto start = Clock::now();
    const bool handled = QApplication::notify(receiver, event);
    longestEventMs = std::max(longestEventMs, MsSince(start));
    --depth_;
    return handled;
  }
  double longestEventMs = 0;

 private:
  int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  TimingApp app(argc, argv);
  // A second argument keeps the generated folder there (for looking at it afterwards).
  QTemporaryDir work;
  const std::string root = argc > 2 ? std::string(argv[2]) : work.path().toStdString();
  const std::string folder = root + "/downloads";
  QDir().mkpath(QString::fromStdString(folder));
  // Everything the programs keep stays in the temporary folder.
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  const std::string cli = QCoreApplication::applicationDirPath().toStdString() + "/k7740-cli";

  auto start = Clock::now();
  const long long bytes = MakeFolder(folder, 0, files);
  std::printf("archive: generated %d recordings (%.0f MB) in %.1f s\n", files, bytes / 1e6, MsSince(start) / 1000);

  // The first listing as a whole process: no index yet, every file read once (the files are in
  // the page cache, having just been written).
  int status = 0;
  {
    const double ms = RunCliMs(cli, folder, status);
    std::printf("archive: k7740-cli archive, first listing (no index) of %d files: %.0f ms (goal < 1500 ms),"
                " %.0f ms of processor time, exit %d\n",
                files, ms, lastCliCpuMs, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }

  // The same in this process, with an index of its own: every file read once.
  {
    CountingFileSystem counting;
    k7740::ScopedFileSystem scoped(counting);
    start = Clock::now();
    k7740::ArchiveIndex index(root + "/first-cache/archive-index.sqlite");
    const k7740::ArchiveListing l = k7740::ListArchive(folder, index);
    const double ms = MsSince(start);
    std::printf("archive: first listing %.0f ms, %.3f ms a file (goal < 10 ms), %d files read, %zu listed\n", ms,
                ms / files, counting.opens, l.entries.size());
  }

  // A later listing of the unchanged folder as a whole process.
  std::vector<double> runs;
  std::vector<double> cpu;
  for (int i = 0; i < 5; ++i) {
    runs.push_back(RunCliMs(cli, folder, status));
    cpu.push_back(lastCliCpuMs);
  }
  std::sort(runs.begin(), runs.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("archive: k7740-cli archive, unchanged folder: median %.0f ms, worst %.0f ms of 5 (goal about 100 ms),"
              " median %.0f ms of processor time, exit %d\n",
              runs[2], runs[4], cpu[2], WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  // A listing in another time zone (a cron job in UTC beside a desktop in local time): nothing
  // is read again.
  {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const double ms = RunCliMs(cli, folder, status);
    setenv("TZ", "UTC", 1);
    tzset();
    std::printf("archive: k7740-cli archive in another time zone: %.0f ms, %.0f ms of processor time (as warm),"
                " exit %d\n",
                ms, lastCliCpuMs, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }

  // Ten new files: only they are read.
  MakeFolder(folder, files, 10);
  {
    CountingFileSystem counting;
    k7740::ScopedFileSystem scoped(counting);
    start = Clock::now();
    k7740::ArchiveIndex index(k7740::ArchiveIndexPath());
    const k7740::ArchiveListing l = k7740::ListArchive(folder, index);
    std::printf("archive: listing after 10 new files %.0f ms, %d files read (goal 10), %zu listed\n", MsSince(start),
                counting.opens, l.entries.size());
  }

  // What this machine does to an idle event loop, for comparison: the same measure for 10 s.
  {
    double totalMs = 0;
    const auto idleStart = Clock::now();
    int over50 = 0;
    const double stall = LongestStallMs([&] { return MsSince(idleStart) > 10000; }, totalMs, nullptr, &over50);
    std::printf("archive: idle event loop for 10 s, longest stall %.1f ms, %d stalls over 50 ms (the machine's"
                " own share)\n",
                stall, over50);
  }

  // The pane builds its index from nothing (its own index file), then lists the unchanged folder.
  {
    k7740::RecordingsPaneOptions o;
    o.archiveFolder = folder;
    o.indexPath = root + "/pane-cache/archive-index.sqlite";
    o.configPath = root + "/config/k7740.conf";
    start = Clock::now();
    k7740::CRecordingsPane pane(nullptr, o);
    pane.resize(130, 600);
    pane.show();
    const double shownMs = MsSince(start);
    double totalMs = 0;
    double atMs = 0;
    int over50 = 0;
    app.longestEventMs = 0;
    double stall = LongestStallMs([&] { return pane.listingsDone() > 0 && !pane.listing(); }, totalMs, &atMs,
                                  &over50);
    std::printf("archive: pane shown in %.0f ms; index built from nothing in %.0f ms: longest event %.1f ms"
                " (goal < 50 ms); longest gap between 1 ms ticks %.1f ms ending at %.0f ms, %d gaps over 50 ms;"
                " %d rows\n",
                shownMs, totalMs, app.longestEventMs, stall, atMs, over50, pane.model()->rowCount());
    pane.Refresh();
    app.longestEventMs = 0;
    stall = LongestStallMs([&] { return pane.listingsDone() > 1 && !pane.listing(); }, totalMs);
    std::printf("archive: pane listing again (unchanged) in %.0f ms: longest event %.1f ms (goal < 50 ms),"
                " longest gap between ticks %.1f ms\n",
                totalMs, app.longestEventMs, stall);
    MakeFolder(folder, files + 10, 10);
    pane.Refresh();
    app.longestEventMs = 0;
    stall = LongestStallMs([&] { return pane.listingsDone() > 2 && !pane.listing(); }, totalMs);
    std::printf("archive: pane listing after 10 more files in %.0f ms: longest event %.1f ms (goal < 50 ms),"
                " longest gap between ticks %.1f ms, %d rows\n",
                totalMs, app.longestEventMs, stall, pane.model()->rowCount());
    start = Clock::now();
    pane.filterEdit()->setText(QStringLiteral("2020-06"));
    QApplication::processEvents();
    std::printf("archive: filter over %d rows in %.1f ms, %d shown\n", pane.model()->rowCount(), MsSince(start),
                pane.list()->model()->rowCount());
  }
  return 0;
}
