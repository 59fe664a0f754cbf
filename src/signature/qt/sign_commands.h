// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// File > Sign... and the Signatures pane of the main window: a recording that is a file (opened,
// saved, or a download's archive copy) is signed with the user's OpenPGP key, and the pane
// shows the signatures of whichever recording is shown.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "report/qt/review_report_command.h"
#include "shell/user_prompts.h"
#include "signature/gnupg.h"
#include "signature/statement.h"

class QAction;
class QDialog;
class QDockWidget;
class QMainWindow;
class QMenu;

namespace k7740 {

class CSignDialog;
class CSignaturesPane;

inline constexpr const char* kNoFileToSign =
    "The recording is in no file that could be signed. Save it first, then sign it.";
inline constexpr const char* kFileChangedOnDisk =
    "The file on disk is no longer the recording shown: open it again before signing it.";

class CSignCommands : public QObject {
  Q_OBJECT
 public:
  // Puts Sign... into menu before the item before (with a separator), and the Signatures pane
  // (hidden while the recording shown has no signatures) at the window's bottom. fileSource
  // gives the file the recording shown was read from or written to.
  CSignCommands(QMainWindow* window, QMenu* menu, QAction* before, UserPrompts& prompts,
                std::function<std::optional<ReviewFileSource>()> fileSource);

  // Waits for a listing of the keys still running.
  ~CSignCommands() override;

  QAction* action() const { return action_; }
  CSignaturesPane* pane() const { return pane_; }
  QDockWidget* dock() const { return dock_; }
  // The file is checked at once; the signing keys are listed in a worker (GnuPG may be slow to
  // answer: its agent, a keyring on a network home), then the dialog opens.
  void OnSign();
  bool listingKeys() const { return lister_.joinable(); }
  // Follows the recording shown (the window calls it after each open, save or download; a
  // timer also does).
  void Follow();

  // Replaceable for tests: runs the dialog (default: exec), the per-user configuration file.
  std::function<int(CSignDialog&)> runDialog;
  std::string configPath;

 private:
  void KeysListed(const std::string& path, const SignatureStatement& statement, const SigningKeys& keys);

  QMainWindow* window_;
  UserPrompts& prompts_;
  std::function<std::optional<ReviewFileSource>()> fileSource_;
  QAction* action_;
  QDockWidget* dock_;
  CSignaturesPane* pane_;
  QTimer follow_;
  std::string shownSha_;
  std::thread lister_;
};

}  // namespace k7740
