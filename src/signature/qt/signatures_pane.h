// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Signatures pane: every statement of the shown recording's signature file with its state,
// anything not good in red. GnuPG runs in a worker thread, never on the event loop; the pane
// checks again when the record file or its signature file changes.
#pragma once

#include <QFileSystemWatcher>
#include <QWidget>
#include <string>

#include "signature/qt/signature_checker.h"
#include "signature/verification.h"

class QLabel;
class QTreeWidget;

namespace k7740 {

inline constexpr const char* kSignaturesTitle = "Signatures";
inline constexpr const char* kSignaturesColumns[6] = {"State",  "Meaning", "Signer",
                                                      "Signed", "Key",     "Comment"};
inline constexpr const char* kSignaturesChecking = "Checking the signatures...";

class CSignaturesPane : public QWidget {
  Q_OBJECT
 public:
  explicit CSignaturesPane(QWidget* parent);

  // The record file shown (empty: none); checked at once when it is another one.
  void SetRecordFile(const std::string& path);
  // Checks again (after a signing, or a change on disk).
  void Refresh();

  const std::string& recordFile() const { return path_; }
  QTreeWidget* list() const { return list_; }
  QLabel* header() const { return header_; }
  // The last finished check, for the window and the tests.
  const RecordingSignatures& shown() const { return shown_; }
  bool checking() const { return checker_.running(); }
  // Room for a few signatures: the graph keeps most of the window.
  QSize sizeHint() const override;

 signals:
  // A check finished; hasSignatures: the file has statements or a signature file that is not whole.
  void checked(bool hasSignatures);

 private:
  void Start();
  void Show(const RecordingSignatures& result);
  void Watch();

  std::string path_;
  QLabel* header_;
  QTreeWidget* list_;
  QFileSystemWatcher watcher_;
  CSignatureChecker checker_;
  bool again_ = false;
  RecordingSignatures shown_;
};

}  // namespace k7740
