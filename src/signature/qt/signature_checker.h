// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Checks a record file's signatures in a worker thread, so that GnuPG never runs on the event
// loop, and hands the result back on the event loop. Used by the Signatures pane and the review
// report.
#pragma once

#include <QObject>
#include <string>
#include <thread>

#include "signature/verification.h"

namespace k7740 {

class CSignatureChecker : public QObject {
  Q_OBJECT
 public:
  explicit CSignatureChecker(QObject* parent = nullptr);
  // Waits for a check under way; its result is then not handed on.
  ~CSignatureChecker() override;

  // Starts checking recordPath; false (nothing started) while a check runs.
  bool Start(const std::string& recordPath);
  bool running() const { return worker_.joinable(); }

 signals:
  // On the event loop, the worker already ended: running() is false and Start may be called.
  void finished(const k7740::RecordingSignatures& result);

 private:
  std::thread worker_;
};

}  // namespace k7740
