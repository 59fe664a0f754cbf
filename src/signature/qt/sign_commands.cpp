// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/qt/sign_commands.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>

#include "archive/user_config.h"
#include "common/file_io.h"
#include "graph/qt/status_note.h"
#include "recording/record_file.h"
#include "report/review_report.h"
#include "signature/qt/sign_dialog.h"
#include "signature/qt/signatures_pane.h"

namespace k7740 {

namespace {
// How often the pane looks whether another recording is shown: a comparison of two texts.
constexpr int kFollowMs = 300;
}  // namespace

// Sign... goes into the menu with a separator before the item before; the Signatures pane goes
// into a bottom dock, hidden until a check finds something to show.
CSignCommands::CSignCommands(QMainWindow* window, QMenu* menu, QAction* before, UserPrompts& prompts,
                             std::function<std::optional<ReviewFileSource>()> fileSource)
    : QObject(window), window_(window), prompts_(prompts), fileSource_(std::move(fileSource)) {
  action_ = new QAction(QString::fromLatin1(kSignText), this);
  action_->setStatusTip(QStringLiteral("Sign the recording's file with your OpenPGP key"));
  menu->insertAction(before, action_);
  menu->insertSeparator(before);
  connect(action_, &QAction::triggered, this, &CSignCommands::OnSign);
  // Whether Sign can be used is worked out each time the menu opens: it is off while keys are
  // being listed, when there is no file source, or when the source gives no file.
  connect(menu, &QMenu::aboutToShow, this,
          [this] { action_->setEnabled(!listingKeys() && fileSource_ && fileSource_()); });

  dock_ = new QDockWidget(QString::fromLatin1(kSignaturesTitle), window);
  dock_->setObjectName(QStringLiteral("signaturesDock"));
  pane_ = new CSignaturesPane(dock_);
  dock_->setWidget(pane_);
  window->addDockWidget(Qt::BottomDockWidgetArea, dock_);
  dock_->hide();
  // The dock follows each finished check, so a recording without signatures gives the graph the
  // whole window.
  connect(pane_, &CSignaturesPane::checked, this, [this](bool has) { dock_->setVisible(has); });

  // The default runs the dialog modally; tests replace runDialog and configPath after
  // construction.
  runDialog = [](CSignDialog& d) { return d.exec(); };
  configPath = UserConfigPath();
  connect(&follow_, &QTimer::timeout, this, &CSignCommands::Follow);
  follow_.start(kFollowMs);
  // Called once at once, so the pane knows the file before the first tick of the timer.
  Follow();
}

void CSignCommands::Follow() {
  const std::optional<ReviewFileSource> source = fileSource_ ? fileSource_() : std::nullopt;
  const std::string path = source ? source->path : std::string();
  const std::string sha = source ? source->sha256 : std::string();
  // A tick where both path and hash are unchanged ends here, so a poll costs two string
  // comparisons.
  if (path == pane_->recordFile() && sha == shownSha_) return;
  // SetRecordFile ignores a path it already has, so a save over the same path (same path, new
  // hash) needs the explicit Refresh below to check the new bytes.
  const bool samePath = path == pane_->recordFile();
  shownSha_ = sha;
  pane_->SetRecordFile(path);
  // Saved again under the same name: the bytes changed, the signatures are checked again.
  if (samePath) pane_->Refresh();
}

void CSignCommands::OnSign() {
  // Only one listing at a time: a second Sign while keys are listed is ignored.
  if (lister_.joinable()) return;  // the dialog is on its way
  const std::optional<ReviewFileSource> source = fileSource_ ? fileSource_() : std::nullopt;
  if (!source) {
    prompts_.ShowMessage(kNoFileToSign, BoxIcon::Exclamation);
    return;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(source->path, bytes, error)) {
    prompts_.ShowMessage(error, BoxIcon::Exclamation);
    return;
  }
  // The bytes on disk must hash to the recording shown; otherwise another program changed the file
  // and the statement would not describe what the user sees.
  const std::string sha = Sha256Hex(bytes.data(), bytes.size());
  if (sha != source->sha256) {
    prompts_.ShowMessage(kFileChangedOnDisk, BoxIcon::Exclamation);
    return;
  }
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  // The record is parsed to fill the statement's readings; a file that cannot be read is refused
  // before GnuPG is asked.
  const RecordReadStatus status = ReadRecordBytes(bytes.data(), bytes.size(), *doc, view);
  if (status != RecordReadStatus::Ok) {
    prompts_.ShowMessage(RecordReadStatusText(status, source->path), BoxIcon::Exclamation);
    return;
  }
  const SignatureStatement statement =
      MakeStatement(source->path, sha, view, SignatureMeaning::Reviewed, {}, std::time(nullptr));
  action_->setEnabled(false);
  ShowStatusNote(window_, "Looking up your signing keys...");
  // The worker gets copies of path, statement and config and touches nothing of the window; the
  // queued call runs KeysListed on this object's thread.
  lister_ = std::thread([this, path = source->path, statement, config = configPath] {
    SigningKeys keys = SigningKeysLastUsedFirst(config);
    QMetaObject::invokeMethod(
        this, [this, path, statement, keys = std::move(keys)] { KeysListed(path, statement, keys); },
        Qt::QueuedConnection);
  });
}

void CSignCommands::KeysListed(const std::string& path, const SignatureStatement& statement,
                               const SigningKeys& keys) {
  // Joining here ends the worker, which has already posted this call, so listingKeys() is false
  // again and Sign can be enabled.
  if (lister_.joinable()) lister_.join();
  action_->setEnabled(true);
  window_->statusBar()->clearMessage();
  if (!keys.error.empty() || keys.keys.empty()) {
    // GnuPG's own error takes precedence over the plain no-key message.
    prompts_.ShowMessage(keys.error.empty() ? kNoSecretKeyText : keys.error, BoxIcon::Exclamation);
    return;
  }
  CSignDialog dialog(window_, path, statement, keys.keys, configPath);
  // Each successful signing makes the pane check again.
  connect(&dialog, &CSignDialog::signedOne, pane_, &CSignaturesPane::Refresh);
  runDialog(dialog);
}

CSignCommands::~CSignCommands() {
  if (lister_.joinable()) lister_.join();
}

}  // namespace k7740
