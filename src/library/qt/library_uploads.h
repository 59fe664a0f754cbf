// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The site library from the window: one sync when the window starts, an upload after each
// download and signing, and the window's new audit entries a few seconds after they are written,
// in a worker thread (a server that does not answer never holds up the window), and how many
// recordings wait for the library in the Recordings pane's status line. Without a library
// setting it does nothing at all.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "library/library_config.h"

namespace k7740 {

class CRecordingsPane;

class CLibraryUploads : public QObject {
  Q_OBJECT
 public:
  // Reads the library setting and, when one is set, syncs the queue and the pane's download
  // archive with the library (the pane owns this object).
  explicit CLibraryUploads(CRecordingsPane* pane);
  // Waits for the running upload (at most the connection's time-out).
  ~CLibraryUploads() override;

  // After a download kept at recordPath: queued at once, then sent with whatever waits.
  void Upload(const std::string& recordPath);
  // After a signing of recordPath from a dialog over window: the new statement goes to the
  // library (with the recording when it lacks it, and the new audit entries) in the worker of
  // window's CLibraryUploads; nothing when it has none (no library set).
  static void AfterSigning(QWidget* window, const std::string& recordPath);
  // A recording of the library, fetched into the cache (checked against its SHA-256) and
  // opened through the pane's Open.
  void Open(const std::string& sha256);

  // How long after an audit entry of the window its upload starts (entries written meanwhile go
  // with it); replaceable for tests.
  int auditDelayMs = 3000;

  bool active() const { return setting_.configured(); }
  bool busy() const { return worker_.joinable(); }
  int jobsDone() const { return jobsDone_; }
  int waiting() const { return waiting_; }             // in the queue after the last job
  const QString& problem() const { return problem_; }  // why the last job did not send all

 signals:
  void jobFinished();

 private:
  struct Job {
    std::string recordPath;  // empty: the sync of the whole archive
    std::string fetch;       // else the SHA-256 of a recording to fetch into the cache and open
    bool auditOnly = false;  // else the queue and the audit entries only, the status line left as it is
  };
  struct Outcome;
  void AuditWritten();
  void Start();
  void Finished(const Outcome& outcome);
  void Show();

  CRecordingsPane* pane_;
  LibrarySetting setting_;
  std::string archiveFolder_, queuePath_, trailPath_;
  std::deque<Job> jobs_;
  std::thread worker_;
  bool quietJob_ = false;  // the running job is an audit-only one
  QTimer auditTimer_;
  int jobsDone_ = 0;
  int waiting_ = -1;  // not counted yet
  QString problem_;
  bool unreachable_ = false;  // the last problem: the server did not answer
  bool fetchFailed_ = false;  // the last job was a recording to open that could not be fetched
};

}  // namespace k7740
