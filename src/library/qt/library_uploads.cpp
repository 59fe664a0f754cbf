// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "library/qt/library_uploads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "archive/qt/recordings_pane.h"
#include "library/library.h"
#include "library/library_sync.h"

namespace k7740 {

struct CLibraryUploads::Outcome {
  int waiting = 0;
  LibraryProblem problem = LibraryProblem::None;
  std::string error;  // worded for the user; empty when everything went
};

CLibraryUploads::CLibraryUploads(CRecordingsPane* pane)
    : QObject(pane),
      pane_(pane),
      setting_(ReadLibrarySetting()),
      archiveFolder_(pane->archiveFolder()),
      queuePath_(LibraryQueuePath()) {
  setObjectName(QStringLiteral("libraryUploads"));
  if (!setting_.configured()) return;
  connect(pane, &CRecordingsPane::downloadKept, this, &CLibraryUploads::Upload);
  if (setting_.usable()) {
    // Whatever waits from before, and archive files the library lacks (made before it existed,
    // or while the window was closed).
    jobs_.push_back(Job{});
    Start();
  }
  Show();
}

CLibraryUploads::~CLibraryUploads() {
  jobs_.clear();
  if (worker_.joinable()) worker_.join();
}

void CLibraryUploads::Upload(const std::string& recordPath) {
  if (!setting_.usable() || recordPath.empty()) return;
  jobs_.push_back(Job{recordPath});
  if (!worker_.joinable()) Start();
  Show();
}

void CLibraryUploads::Start() {
  const Job job = jobs_.front();
  jobs_.pop_front();
  // Copies only: the worker touches nothing of the window.
  worker_ = std::thread([this, job, setting = setting_, queuePath = queuePath_, folder = archiveFolder_] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    auto outcome = std::make_shared<Outcome>();
    LibraryQueue queue(queuePath);
    // Queued before anything is tried: a server that is down loses nothing.
    if (!job.recordPath.empty()) queue.Add(job.recordPath);
    LibraryConnection c;
    if (!c.Connect(setting.conninfo, setting.source) || !c.CheckSchema()) {
      outcome->problem = c.problem();
      outcome->error = c.error();
    } else {
      // After a download the queue only; the whole archive once, at the start.
      const SyncReport report = SyncLibrary(c, queue, job.recordPath.empty() ? folder : std::string());
      if (!report.ok) {
        outcome->problem = c.problem();
        outcome->error = c.error();
      }
    }
    outcome->waiting = queue.Count();
    QMetaObject::invokeMethod(
        this, [this, outcome] { Finished(*outcome); }, Qt::QueuedConnection);
  });
}

void CLibraryUploads::Finished(const Outcome& outcome) {
  if (worker_.joinable()) worker_.join();
  waiting_ = outcome.waiting;
  problem_ = QString::fromStdString(outcome.error);
  unreachable_ = outcome.problem == LibraryProblem::Unreachable;
  ++jobsDone_;
  if (!jobs_.empty()) Start();
  Show();
  emit jobFinished();
}

void CLibraryUploads::Show() {
  QString text, tooltip;
  if (!setting_.refusal.empty()) {
    text = QString::fromStdString(setting_.refusal);
  } else if (busy() && waiting_ <= 0) {
    text = QStringLiteral("Uploading to the library...");
  } else {
    if (waiting_ <= 0) {
      text = QStringLiteral("Nothing waits for the library");
    } else {
      text = waiting_ == 1 ? QStringLiteral("1 recording waits for the library")
                           : QStringLiteral("%1 recordings wait for the library").arg(waiting_);
    }
    if (!problem_.isEmpty()) {
      // The whole message (server, user, what to do) is a hover away: the pane is narrow.
      text += unreachable_ ? QStringLiteral("; the library cannot be reached")
                           : QStringLiteral("; the library refused the upload");
      tooltip = problem_;
    }
  }
  pane_->SetLibraryStatus(text, tooltip);
}

}  // namespace k7740
