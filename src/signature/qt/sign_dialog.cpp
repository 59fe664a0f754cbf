// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/qt/sign_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audit/qt/audit_recorder.h"
#include "library/qt/library_uploads.h"
#include "signature/sign_audit.h"

namespace k7740 {

// keys must be in the order wanted in the Key box; the index chosen there is used as an index into
// keys_.
CSignDialog::CSignDialog(QWidget* parent, const std::string& recordPath, SignatureStatement statement,
                         std::vector<SigningKey> keys, std::string configPath)
    : QDialog(parent),
      recordPath_(recordPath),
      configPath_(std::move(configPath)),
      statement_(std::move(statement)),
      keys_(std::move(keys)) {
  setWindowTitle(QString::fromLatin1(kSignDialogTitle));
  // Tests may replace now after construction; the next tick, change or Sign then uses it.
  now = [] { return std::time(nullptr); };
  auto* form = new QFormLayout;
  meaning_ = new QComboBox(this);
  // Items are added in kAllMeanings order, so UpdateStatement maps the current index straight back
  // to a meaning.
  for (SignatureMeaning m : kAllMeanings) meaning_->addItem(QString::fromLatin1(MeaningText(m)));
  form->addRow(QStringLiteral("&Meaning:"), meaning_);
  comment_ = new QLineEdit(this);
  comment_->setPlaceholderText(QStringLiteral("optional, one line"));
  form->addRow(QStringLiteral("&Comment:"), comment_);
  key_ = new QComboBox(this);
  for (const SigningKey& k : keys_) {
    key_->addItem(QString::fromStdString(k.userId) + QStringLiteral("  ") +
                  QString::fromStdString(k.fingerprint));
  }
  form->addRow(QStringLiteral("&Key:"), key_);

  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const QFontMetrics fm(text_->font());
  // Wide enough for 78 fixed-width characters and nine lines high.
  text_->setMinimumSize(fm.horizontalAdvance(QString(78, QLatin1Char('0'))), fm.lineSpacing() * 9);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons_->addButton(QString::fromLatin1(kSignButton), QDialogButtonBox::AcceptRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(
      new QLabel(QStringLiteral("The statement you sign (also readable with gpg --verify):"), this));
  layout->addWidget(text_, 1);
  layout->addWidget(status_);
  layout->addWidget(buttons_);

  connect(meaning_, &QComboBox::currentIndexChanged, this, &CSignDialog::UpdateStatement);
  connect(comment_, &QLineEdit::textChanged, this, &CSignDialog::UpdateStatement);
  connect(buttons_, &QDialogButtonBox::accepted, this, &CSignDialog::Sign);
  connect(buttons_, &QDialogButtonBox::rejected, this, &CSignDialog::reject);
  // The time in the statement is the time now, so that what is signed is what is shown.
  connect(&clock_, &QTimer::timeout, this, &CSignDialog::UpdateStatement);
  // The one-second tick keeps the time shown, and so the time signed, current.
  clock_.start(1000);
  UpdateStatement();
}

CSignDialog::~CSignDialog() {
  // A pinentry still open keeps the worker: wait for it rather than leave it running.
  if (worker_.joinable()) worker_.join();
}

void CSignDialog::UpdateStatement() {
  // While GnuPG works the statement is frozen, so the text shown stays the text being signed.
  if (busy()) return;
  // std::max turns the index -1 of an empty box into the first meaning.
  statement_.meaning = kAllMeanings[std::max(0, meaning_->currentIndex())];
  statement_.comment = comment_->text().toStdString();
  statement_.signedAt = now();
  const QString text = QString::fromStdString(StatementText(statement_));
  // The text is replaced only when it differs, so a tick in the same second leaves the view and
  // any selection alone.
  if (text != text_->toPlainText()) text_->setPlainText(text);
}

QString CSignDialog::StatementShown() const { return text_->toPlainText(); }

void CSignDialog::SetBusy(bool busy) {
  // Cancel is disabled with the rest; reject also refuses to close while busy.
  for (QWidget* w : std::initializer_list<QWidget*>{meaning_, comment_, key_, buttons_}) w->setEnabled(!busy);
  if (busy) status_->setText(QString::fromLatin1(kSignWaiting));
}

void CSignDialog::Sign() {
  if (busy() || key_->currentIndex() < 0) return;
  // Brought up to date right before signing, then the shown text itself is signed rather than one
  // rebuilt from statement_.
  UpdateStatement();
  const std::string statement = StatementShown().toStdString();
  const SigningKey key = keys_[static_cast<size_t>(key_->currentIndex())];
  SetBusy(true);
  const std::string path = recordPath_, config = configPath_;
  // The worker gets copies only; its result comes back through a queued call to Finished on the
  // dialog's thread.
  worker_ = std::thread([this, path, statement, key, config] {
    SignOutput output = SignStatement(path, statement, key, config);
    QMetaObject::invokeMethod(
        this, [this, output] { Finished(output); }, Qt::QueuedConnection);
  });
}

void CSignDialog::Finished(SignOutput output) {
  // Joined before anything else so busy() is false for SetBusy, UpdateStatement and reject.
  if (worker_.joinable()) worker_.join();
  result_ = std::move(output);
  SetBusy(false);
  // BadInput and NoKey outcomes are not audited; every other outcome is.
  if (result_.status != SignStatus::BadInput && result_.status != SignStatus::NoKey)
    AuditWindowAction("sign", SignAuditDetails(result_, statement_.meaning));
  if (result_.status == SignStatus::Signed) {
    CLibraryUploads::AfterSigning(parentWidget(), recordPath_);
    emit signedOne();
    accept();
    return;
  }
  // On any outcome but Signed the dialog stays open with GnuPG's message, so the user can try
  // again.
  status_->setText(QString::fromStdString(result_.message));
}

void CSignDialog::reject() {
  if (busy()) return;
  QDialog::reject();
}

}  // namespace k7740
