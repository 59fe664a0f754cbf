// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/qt/signature_checker.h"

#include <memory>

namespace k7740 {

CSignatureChecker::CSignatureChecker(QObject* parent) : QObject(parent) {}

CSignatureChecker::~CSignatureChecker() {
  // The result queued for this object is dropped with it.
  if (worker_.joinable()) worker_.join();
}

bool CSignatureChecker::Start(const std::string& recordPath) {
  if (worker_.joinable()) return false;
  // Only the core and its own copies here: nothing of the window is touched off its thread.
  worker_ = std::thread([this, recordPath] {
    auto result = std::make_shared<RecordingSignatures>(VerifyRecordingSignatures(recordPath));
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          worker_.join();
          emit finished(*result);
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace k7740
