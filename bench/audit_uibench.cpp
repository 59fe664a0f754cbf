// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The audit trail's figures, on a trail in a temporary folder ($TMPDIR decides which file
// system is measured):
//   - one append, commit to disk included (median and worst of 200),
//   - "k7740-cli audit --verify" of 100,000 entries as a whole process (median of 5),
//   - the longest the event loop waits while File > Audit Trail... opens those 100,000 entries
//     (read in batches, the chain checked in a worker), and how long until all are shown.
// Prints one line per figure with its goal. Run offscreen:
//   QT_QPA_PLATFORM=offscreen audit_uibench [ENTRIES]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audit/audit_trail.h"
#include "audit/qt/audit_trail_window.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

k7740::AuditEntry Sample(int i) {
  return k7740::MakeAuditEntry(
      "k7740-cli", i % 4 == 0 ? "download" : "export",
      {{"result", "ok"},
       {"source", "/home/lab/recordings/2026-11-01_080000.record"},
       {"record_sha256", "5ebb4b6e2fa394db3703b937ae3a25482e2605ee94d06dee75b44fe7db6fc118"},
       {"output_1", "/home/lab/exports/run-" + std::to_string(i) + ".csv"},
       {"output_1_sha256", "c217dd050a1e03f35c6cbf5f1c9c87e53c2b3bf2c876be51e0f594428fd839a3"}});
}

// count entries through the program's own write path: all but one kept pending, then one
// append writes them in a single transaction.
bool MakeTrail(const std::string& path, int count) {
  std::vector<k7740::AuditEntry> entries;
  for (int i = 0; i < count - 1; ++i) entries.push_back(Sample(i));
  k7740::AuditTrail trail(path);
  std::ofstream(trail.pendingPath(), std::ios::binary) << k7740::EncodePendingEntries(entries);
  const k7740::AuditAppendResult r = trail.Append(Sample(count));
  return r.written && r.pendingAppended == count - 1;
}

double RunVerifyProcess(const std::string& cli, const std::string& folder, int& status) {
  setenv("K7740_SETTINGS_DIR", folder.c_str(), 1);
  std::string a0 = cli, a1 = "audit", a2 = "--verify";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ) != 0) {
    status = -1;
    return 0;
  }
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return MsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const std::string folder = dir.path().toStdString();

  // Appends, each its own transaction with the commit to disk.
  {
    const std::string path = folder + "/append/audit.sqlite";
    k7740::AuditTrail trail(path);
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
      k7740::AuditEntry e = Sample(i);
      const auto start = Clock::now();
      if (!trail.Append(std::move(e)).written) {
        std::printf("append: the trail could not be written\n");
        return 1;
      }
      ms.push_back(MsSince(start));
    }
    std::printf("append one entry, commit included: median %.2f ms, worst %.2f ms (goal: median under 5 ms)\n",
                Median(ms), *std::max_element(ms.begin(), ms.end()));
  }

  const std::string path = folder + "/audit.sqlite";
  const auto made = Clock::now();
  if (!MakeTrail(path, entries)) {
    std::printf("the trail of %d entries could not be made\n", entries);
    return 1;
  }
  std::printf("(a trail of %d entries made in %.0f ms)\n", entries, MsSince(made));

  const std::string cli = QCoreApplication::applicationDirPath().toStdString() + "/k7740-cli";
  std::vector<double> runs;
  int status = 0;
  for (int i = 0; i < 5; ++i) runs.push_back(RunVerifyProcess(cli, folder, status));
  std::printf("k7740-cli audit --verify of %d entries, whole process: median %.0f ms of 5 (exit %d) "
              "(goal: under 1000 ms)\n",
              entries, Median(runs), WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  // A first window on an empty trail, so the figures below leave out what Qt does once per
  // process (fonts, styles).
  {
    k7740::CAuditTrailWindow warm(nullptr, folder + "/none/audit.sqlite", [] { return std::string(); });
    warm.show();
    while (warm.loading() || warm.checking()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // The window: a timer that should fire every millisecond says how long the loop was held.
  double longest = 0;
  QElapsedTimer sinceTick;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    sinceTick.restart();
  });
  const auto opened = Clock::now();
  sinceTick.start();
  tick.start();
  k7740::CAuditTrailWindow window(nullptr, path, [] { return std::string(); });
  const double construct = MsSince(opened);
  window.show();
  double shownAll = 0;
  // The main thread's own processor time in one turn of the loop: the work that holds the
  // loop, without the time a busy machine gives to other processes.
  double longestCpu = 0;
  auto threadCpuMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  while (window.loading() || window.checking()) {
    const double cpu = threadCpuMs();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
    if (shownAll == 0 && !window.loading()) shownAll = MsSince(opened);
  }
  if (shownAll == 0) shownAll = MsSince(opened);
  tick.stop();
  std::printf("Audit Trail window on %d entries: longest wait of the event loop %.1f ms, longest turn of the "
              "loop in processor time %.1f ms (goal: under 50 ms), opening %.1f ms, every entry shown after %.0f ms, "
              "chain checked after %.0f ms; %d rows\n",
              entries, std::max(longest, construct), longestCpu, construct, shownAll, MsSince(opened),
              window.model()->rowCount());
  return 0;
}
