// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Checking a recording with 20 signatures (two keys, made in a throw-away GNUPGHOME):
//   - the whole "k7740-cli verify" process, median and worst of 7 (goal < 300 ms),
//   - the longest wait of the event loop while the Signatures pane checks them (goal < 50 ms),
//   - the same while Analysis > Review Report... checks them, then the drawing of the PDF on the
//     event loop once they are checked (no GnuPG in it), beside the time of the check itself.
// Prints one line per figure with its goal and the machine's load. Run offscreen:
//   QT_QPA_PLATFORM=offscreen signature_uibench [SIGNATURES]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recording/record_file.h"
#include "report/qt/review_report_command.h"
#include "report/review_report.h"
#include "signature/qt/signatures_pane.h"
#include "signature/verification.h"
#include "tests/support/gnupg_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double RunCliMs(const std::string& cli, const std::string& record, int& status) {
  const std::vector<std::string> args = {cli, "verify", record};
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
  waitpid(pid, &status, 0);
  const double ms = MsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

// The report's questions have answers already; a message would be a failure.
class BenchPrompts : public k7740::UserPrompts {
 public:
  void ShowMessage(const std::string& text, k7740::BoxIcon) override { messages += text + "\n"; }
  bool AskYesNo(const std::string&, k7740::BoxIcon) override { return false; }
  std::string ChooseSavePath(const std::string&) override { return {}; }
  std::string ChooseOpenPath() override { return {}; }
  std::string messages;
};

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  QTemporaryDir work;
  const std::string root = work.path().toStdString();
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("K7740_SETTINGS_DIR", (root + "/settings").c_str(), 1);  // the report's audit entries
  k7740::test::GnupgHome home(root);
  const std::string keys[2] = {home.MakeKey("Ann Smith <ann@lab.example>"),
                               home.MakeKey("Bob Jones <bob@lab.example>")};

  // A week of readings every 10 minutes.
  auto doc = std::make_unique<k7740::CTevDoc>();
  k7740::RecordingView view;
  for (int i = 0; i < 1008; ++i) {
    doc->temperature[static_cast<size_t>(i)] = 4.0f + static_cast<float>(i % 30) / 10;
    doc->humidity[static_cast<size_t>(i)] = 45;
  }
  view.readingCount = 1008;
  view.startTime = 1774249200;
  view.sampleIntervalSeconds = 600;
  const std::vector<uint8_t> bytes = k7740::WriteRecordBytes(*doc, view);
  const std::string record = root + "/week.record";
  std::ofstream(record, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    k7740::SignRequest request;
    request.recordPath = record;
    request.meaning = k7740::kAllMeanings[i % 4];
    request.keyPattern = keys[i % 2];
    request.now = 1774948364 + i;
    const k7740::SignOutput out = k7740::SignRecording(request);
    if (out.status != k7740::SignStatus::Signed) {
      std::printf("signature: signing failed: %s\n", out.message.c_str());
      return 1;
    }
  }
  std::printf("signature: %d statements signed in %.0f ms\n", count, MsSince(start));

  const std::string cli = QCoreApplication::applicationDirPath().toStdString() + "/k7740-cli";
  int status = 0;
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) runs.push_back(RunCliMs(cli, record, status));
  std::sort(runs.begin(), runs.end());
  std::printf(
      "signature: k7740-cli verify, %d signatures: median %.0f ms, worst %.0f ms of 7 (goal < 300 ms), exit "
      "%d,"
      " load %s\n",
      count, runs[3], runs[6], WIFEXITED(status) ? WEXITSTATUS(status) : -1, Load().c_str());

  // The pane checks in its worker: the event loop's longest wait meanwhile.
  k7740::CSignaturesPane pane(nullptr);
  bool done = false;
  QObject::connect(&pane, &k7740::CSignaturesPane::checked, [&](bool) { done = true; });
  QElapsedTimer sinceTick;
  double longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    sinceTick.restart();
  });
  tick.start(1);
  start = Clock::now();
  sinceTick.start();
  pane.SetRecordFile(record);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::printf(
      "signature: Signatures pane checked %zu in %.0f ms; longest event-loop wait %.1f ms (goal < 50 ms),"
      " all good: %s\n",
      pane.shown().entries.size(), MsSince(start), longest, pane.shown().allGood() ? "yes" : "no");

  // The review report: the check alone first, as the event loop once waited for it.
  start = Clock::now();
  const size_t checked = k7740::VerifyRecordingSignatures(record).entries.size();
  const double checkMs = MsSince(start);
  auto shownDoc = std::make_unique<k7740::CTevDoc>();
  k7740::RecordingView shownView;
  if (k7740::ReadRecordBytes(bytes.data(), bytes.size(), *shownDoc, shownView) != k7740::RecordReadStatus::Ok) {
    std::printf("signature: the record file could not be read back\n");
    return 1;
  }
  QWidget window;
  QMenu menu;
  BenchPrompts prompts;
  k7740::CReviewReportCommand review(&menu, &window, *shownDoc, shownView, prompts);
  const std::string pdf = root + "/review.pdf";
  review.fileSource = [&] {
    return std::optional<k7740::ReviewFileSource>(
        k7740::ReviewFileSource{record, k7740::Sha256Hex(bytes.data(), bytes.size()), false});
  };
  review.choosePath = [&](const QString&) { return QString::fromStdString(pdf); };
  double longestChecking = 0, drawing = 0;
  bool drawn = false;
  QObject::disconnect(&tick, nullptr, nullptr, nullptr);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
    sinceTick.restart();
    if (review.checking()) {
      longestChecking = std::max(longestChecking, gap);
    } else if (!drawn) {
      drawing = gap;  // the first wait after the check: the report built and drawn
      drawn = true;
    }
  });
  start = Clock::now();
  sinceTick.restart();
  review.OnReviewReport();
  while (review.checking() || !drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double reportMs = MsSince(start);
  std::printf(
      "signature: Review Report with %zu signatures in %.0f ms; longest event-loop wait while they are"
      " checked %.1f ms (goal < 50 ms; the check alone takes %.0f ms); the report drawn afterwards on the"
      " event loop in %.0f ms%s, load %s\n",
      checked, reportMs, longestChecking, checkMs, drawing,
      prompts.messages.empty() ? "" : (", FAILED: " + prompts.messages).c_str(), Load().c_str());
  return 0;
}
