// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "library/qt/library_uploads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QPointer>
#include <sstream>

#include "archive/qt/recordings_pane.h"
#include "audit/audit_trail.h"
#include "audit/qt/audit_recorder.h"
#include "library/library.h"
#include "library/library_audit.h"
#include "library/library_format.h"
#include "library/library_sync.h"

namespace k7740 {

namespace {

// The library in the pane's columns, newest first; what opens a row is its SHA-256.
std::vector<RecordingRow> LibraryRows(const LibrarySetting& setting, std::string& problem) {
  LibraryConnection c;
  if (!c.Connect(setting.conninfo, setting.source) || !c.CheckSchema()) {
    problem = c.error();
    return {};
  }
  const LibraryListing listing = ListLibrary(c, {});
  if (!listing.ok) {
    problem = c.error();
    return {};
  }
  std::vector<ArchiveEntry> figures;
  for (const LibraryEntry& e : listing.entries) figures.push_back(e.figures);
  std::vector<RecordingRow> rows = MakeRecordingRows(std::move(figures));
  for (size_t i = 0; i < rows.size(); ++i) {
    const LibraryEntry& e = listing.entries[i];
    RecordingRow& r = rows[i];
    r.key = e.sha256;
    std::string meanings;
    for (const std::string& m : e.signatures) meanings += (meanings.empty() ? "" : ", ") + m;
    r.signatures.text = meanings;
    r.cells[RecordingRow::Signatures] = QString::fromStdString(meanings);
    r.filter += QLatin1Char(' ') + QString::fromStdString(meanings + " " + e.uploadedBy + " " + e.host);
    r.tooltip += QStringLiteral("\nUploaded by %1 from %2")
                     .arg(QString::fromStdString(e.uploadedBy), QString::fromStdString(e.host));
    if (!meanings.empty()) r.tooltip += QStringLiteral("\nSignatures: ") + QString::fromStdString(meanings);
  }
  return rows;
}

}  // namespace

struct CLibraryUploads::Outcome {
  bool fetch = false;
  std::string opened;  // a fetched recording's file in the cache
  int waiting = 0;
  LibraryProblem problem = LibraryProblem::None;
  std::string error;  // worded for the user; empty when everything went
};

CLibraryUploads::CLibraryUploads(CRecordingsPane* pane)
    : QObject(pane),
      pane_(pane),
      setting_(ReadLibrarySetting()),
      archiveFolder_(pane->archiveFolder()),
      queuePath_(LibraryQueuePath()),
      trailPath_(AuditTrailPath()) {
  setObjectName(QStringLiteral("libraryUploads"));
  if (!setting_.configured()) return;
  // Queued: the window writes the download's audit entry after telling the pane, and that entry
  // goes with the upload.
  connect(pane, &CRecordingsPane::downloadKept, this, &CLibraryUploads::Upload, Qt::QueuedConnection);
  if (setting_.usable()) {
    RecordingsSource library;
    library.name = QStringLiteral("Site library");
    library.list = [setting = setting_](std::string& problem) { return LibraryRows(setting, problem); };
    // The pane may outlive this object (it is one of its children, but tests replace it).
    library.open = [self = QPointer<CLibraryUploads>(this)](const RecordingRow& row) {
      if (self) self->Open(row.key);
    };
    pane->SetOtherSource(std::move(library));
    // The window's audit entries follow a few seconds after they are written, together.
    auditTimer_.setSingleShot(true);
    connect(&auditTimer_, &QTimer::timeout, this, [this] {
      for (const Job& job : jobs_)
        if (job.auditOnly) return;
      jobs_.push_back(Job{{}, {}, true});
      if (!worker_.joinable()) Start();
    });
    SetAuditWrittenHook([self = QPointer<CLibraryUploads>(this)] {
      if (self) self->AuditWritten();
    });
    // Whatever waits from before, and archive files the library lacks (made before it existed,
    // or while the window was closed).
    jobs_.push_back(Job{});
    Start();
  }
  Show();
}

CLibraryUploads::~CLibraryUploads() {
  jobs_.clear();
  auditTimer_.stop();
  if (worker_.joinable()) worker_.join();
}

void CLibraryUploads::Upload(const std::string& recordPath) {
  if (!setting_.usable() || recordPath.empty()) return;
  jobs_.push_back(Job{recordPath, {}});
  if (!worker_.joinable()) Start();
  Show();
}

void CLibraryUploads::AfterSigning(QWidget* window, const std::string& recordPath) {
  if (window == nullptr) return;
  if (auto* uploads = window->findChild<CLibraryUploads*>()) uploads->Upload(recordPath);
}

void CLibraryUploads::AuditWritten() {
  if (!auditTimer_.isActive()) auditTimer_.start(auditDelayMs);
}

void CLibraryUploads::Open(const std::string& sha256) {
  if (!setting_.usable() || sha256.empty()) return;
  jobs_.push_back(Job{{}, sha256});
  if (!worker_.joinable()) Start();
  Show();
}

void CLibraryUploads::Start() {
  const Job job = jobs_.front();
  jobs_.pop_front();
  quietJob_ = job.auditOnly;
  // Copies only: the worker touches nothing of the window.
  worker_ = std::thread([this, job, setting = setting_, queuePath = queuePath_, folder = archiveFolder_,
                         trail = trailPath_] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    auto outcome = std::make_shared<Outcome>();
    if (!job.fetch.empty()) {
      LibraryConnection c;
      std::string path, error;
      // A recording in the cache with the right SHA-256 already needs no server.
      outcome->fetch = true;
      if (FetchIntoCache(nullptr, job.fetch, path, error) ||
          (error.clear(),
           c.Connect(setting.conninfo, setting.source) && FetchIntoCache(&c, job.fetch, path, error))) {
        outcome->opened = path;
      } else {
        outcome->problem = c.problem();
        outcome->error = error.empty() ? c.error() : error;
      }
    }
    LibraryQueue queue(queuePath);
    // Queued before anything is tried: a server that is down loses nothing.
    if (!job.recordPath.empty()) queue.Add(job.recordPath);
    LibraryConnection c;
    if (!job.fetch.empty()) {
      // Nothing to send: only the count.
    } else if (!c.Connect(setting.conninfo, setting.source) || !c.CheckSchema()) {
      outcome->problem = c.problem();
      outcome->error = c.error();
    } else {
      // After a download the queue only; the whole archive once, at the start.
      const AuditSource audit = TrailAuditSource(trail);
      const bool wholeArchive = job.recordPath.empty() && !job.auditOnly;
      const SyncReport report = SyncLibrary(c, queue, wholeArchive ? folder : std::string(), {}, &audit);
      if (!report.ok) {
        outcome->problem = c.problem();
        outcome->error = c.error();
      } else if (report.signaturesRefused > 0 || !report.auditConflicts.empty() || !report.auditProblem.empty()) {
        // What the command line says on its error stream, for the status line's tooltip.
        std::ostringstream said, ignored;
        PrintLibrarySync(report, ignored, said);
        outcome->problem = LibraryProblem::NotPermitted;
        outcome->error = said.str();
        while (!outcome->error.empty() && outcome->error.back() == '\n') outcome->error.pop_back();
      }
    }
    outcome->waiting = queue.Count();
    QMetaObject::invokeMethod(
        this, [this, outcome] { Finished(*outcome); }, Qt::QueuedConnection);
  });
}

void CLibraryUploads::Finished(const Outcome& outcome) {
  if (worker_.joinable()) worker_.join();
  quietJob_ = false;
  waiting_ = outcome.waiting;
  problem_ = QString::fromStdString(outcome.error);
  unreachable_ = outcome.problem == LibraryProblem::Unreachable;
  fetchFailed_ = outcome.fetch && outcome.opened.empty();
  ++jobsDone_;
  if (!jobs_.empty()) Start();
  Show();
  // The window's ordinary open path, with its question about an unsaved download.
  if (!outcome.opened.empty()) pane_->OpenFile(outcome.opened);
  emit jobFinished();
}

void CLibraryUploads::Show() {
  QString text, tooltip;
  if (!setting_.refusal.empty()) {
    text = QString::fromStdString(setting_.refusal);
  } else if (busy() && waiting_ <= 0 && !quietJob_) {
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
      text += unreachable_   ? QStringLiteral("; the library cannot be reached")
              : fetchFailed_ ? QStringLiteral("; the recording could not be fetched from the library")
                             : QStringLiteral("; the library refused the upload");
      tooltip = problem_;
    }
  }
  pane_->SetLibraryStatus(text, tooltip);
}

}  // namespace k7740
