// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// File > Sign...: meaning, comment and key, with the statement shown exactly as it will be
// signed. The signing itself runs off the event loop while gpg-agent's pinentry asks for the
// passphrase.
#pragma once

#include <QDialog>
#include <QTimer>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "signature/gnupg.h"
#include "signature/statement.h"
#include "signature/verification.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace k7740 {

inline constexpr const char* kSignText = "Si&gn...";
inline constexpr const char* kSignDialogTitle = "Sign Recording";
inline constexpr const char* kSignButton = "&Sign";
inline constexpr const char* kSignWaiting = "Waiting for GnuPG: gpg-agent asks for your key's passphrase.";

class CSignDialog : public QDialog {
  Q_OBJECT
 public:
  // statement: the file's fields (name, hash, readings) as read; keys: last used first.
  CSignDialog(QWidget* parent, const std::string& recordPath, SignatureStatement statement,
              std::vector<SigningKey> keys, std::string configPath);
  ~CSignDialog() override;

  // The text the Sign button signs, as shown.
  QString StatementShown() const;
  QComboBox* meaningBox() const { return meaning_; }
  QLineEdit* commentEdit() const { return comment_; }
  QComboBox* keyBox() const { return key_; }
  QLabel* statusLabel() const { return status_; }
  const SignOutput& result() const { return result_; }
  bool busy() const { return worker_.joinable(); }

  // Replaceable for tests: the time a statement is made at.
  std::function<std::time_t()> now;

  void Sign();
  void reject() override;  // not while GnuPG works

 signals:
  void signedOne();

 private:
  void UpdateStatement();
  void Finished(SignOutput output);
  void SetBusy(bool busy);

  std::string recordPath_, configPath_;
  SignatureStatement statement_;
  std::vector<SigningKey> keys_;
  QComboBox* meaning_;
  QLineEdit* comment_;
  QComboBox* key_;
  QPlainTextEdit* text_;
  QLabel* status_;
  QDialogButtonBox* buttons_;
  QTimer clock_;
  std::thread worker_;
  SignOutput result_;
};

}  // namespace k7740
