// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/qt/signatures_pane.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "signature/signature_file.h"

namespace k7740 {

namespace {

// The colour of anything not good: rows and the header.
const QColor kBroken(0xC0, 0, 0);

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CSignaturesPane::CSignaturesPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("signaturesPane"));
  header_ = new QLabel(this);
  header_->setWordWrap(true);
  header_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setColumnCount(6);
  QStringList columns;
  for (const char* c : kSignaturesColumns) columns << QString::fromLatin1(c);
  list_->setHeaderLabels(columns);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(header_);
  layout->addWidget(list_, 1);
  // A change of the record file or an existing signature file starts a new check.
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &CSignaturesPane::Refresh);
  // The signature file is made beside the record file: its folder tells when it appears.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CSignaturesPane::Refresh);
  connect(&checker_, &CSignatureChecker::finished, this, &CSignaturesPane::Show);
}

QSize CSignaturesPane::sizeHint() const {
  return {QWidget::sizeHint().width(), fontMetrics().lineSpacing() * 9};
}

void CSignaturesPane::SetRecordFile(const std::string& path) {
  if (path == path_) return;
  path_ = path;
  // Every watch of the previous file is dropped before the new file's are added.
  const QStringList watched = watcher_.files() + watcher_.directories();
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  Watch();
  Refresh();
}

void CSignaturesPane::Watch() {
  // Only added to: a watch removed and made again would lose a change already on its way.
  if (path_.empty()) return;
  const QStringList watched = watcher_.files() + watcher_.directories();
  const QString sig = Q(SignatureFilePath(path_));
  // The folder and record file are always watched; the signature file only once it exists, its
  // arrival being noticed through the folder.
  for (const QString& p : {QFileInfo(Q(path_)).absolutePath(), Q(path_), sig}) {
    if (!watched.contains(p) && (p != sig || QFileInfo::exists(p))) watcher_.addPath(p);
  }
}

void CSignaturesPane::Refresh() {
  // One check at a time: a request during a check only sets again_, and Show starts one more check
  // when the running one ends, so a burst of changes gives one extra check.
  if (checker_.running()) {
    again_ = true;
    return;
  }
  Start();
}

void CSignaturesPane::Start() {
  again_ = false;
  if (path_.empty()) {
    // With no file the empty result is shown at once, without the worker.
    Show(RecordingSignatures());
    return;
  }
  header_->setText(QString::fromLatin1(kSignaturesChecking));
  checker_.Start(path_);
}

void CSignaturesPane::Show(const RecordingSignatures& result) {
  // A file switched to while the worker ran, or a change on disk since: check again.
  if (again_ || result.recordPath != path_) {
    Start();
    return;
  }
  shown_ = result;
  // A renamed-into-place signature file is a new file to the watcher.
  Watch();
  list_->clear();
  QString head;
  if (path_.empty()) {
    head = QStringLiteral("No recording file is shown.");
  } else if (shown_.sigFileMissing) {
    head = QStringLiteral("%1 is not signed.").arg(QFileInfo(Q(path_)).fileName());
  } else {
    head = QStringLiteral("%1: %2").arg(QFileInfo(Q(path_)).fileName(), Q(SummariseSignatures(shown_).text));
  }
  for (const SignatureEntry& e : shown_.entries) {
    QStringList cells;
    cells << Q(StateText(e.state, e.fingerprint));
    cells << (e.statement ? QString::fromLatin1(MeaningText(e.statement->meaning)) : QString());
    cells << (e.signer.empty() ? QStringLiteral("(unknown)") : Q(e.signer));
    cells << (e.statement ? Q(LocalTimeWithOffset(e.statement->signedAt)) : QString());
    cells << Q(e.fingerprint);
    cells << (e.statement ? Q(e.statement->comment) : QString());
    auto* item = new QTreeWidgetItem(list_, cells);
    QString tip = Q(EntryLine(e));
    if (!e.validity.empty()) tip += QStringLiteral("\nKey validity (GnuPG): ") + Q(e.validity);
    for (int c = 0; c < cells.size(); ++c) item->setToolTip(c, tip);
    if (e.state != SignatureState::Good) {
      for (int c = 0; c < cells.size(); ++c) item->setForeground(c, kBroken);
    }
  }
  // An error reading the signatures takes precedence over damage; either is one red row spanning
  // all columns.
  const std::string problem = !shown_.error.empty() ? shown_.error : shown_.damage;
  if (!problem.empty()) {
    auto* item = new QTreeWidgetItem(list_, QStringList{Q(problem)});
    item->setForeground(0, kBroken);
    item->setFirstColumnSpanned(true);
  }
  const bool broken = SummariseSignatures(shown_).broken;
  header_->setText(head);
  QPalette palette = header_->palette();
  // Not broken restores the default text colour, undoing an earlier red.
  palette.setColor(QPalette::WindowText, broken ? kBroken : QPalette().color(QPalette::WindowText));
  header_->setPalette(palette);
  // True when there is a row to show; the window uses it to show or hide the dock.
  emit checked(!shown_.entries.empty() || !problem.empty());
}

}  // namespace k7740
