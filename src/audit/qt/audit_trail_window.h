// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// File > Audit Trail...: the trail in a table, filtered by action, user, date and recording,
// with the history of the recording shown; the chain's check at the top (red when broken).
// Entries are read in batches on the event loop and the chain is checked in a worker, so a
// trail of 100,000 entries opens without holding the window up.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QObject>
#include <QSortFilterProxyModel>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audit/audit_trail.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace k7740 {

inline constexpr const char* kAuditTrailMenuText = "Audit &Trail...";
inline constexpr const char* kAuditTrailTitle = "Audit Trail";
inline constexpr const char* kAllItems = "(all)";

class AuditEntryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Sequence, Time, User, Host, Program, Action, Details, Hash, ColumnCount };
  explicit AuditEntryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Append(std::vector<AuditEntry> entries);
  void Clear();
  // The entry the chain breaks at is shown in red (0: none).
  void SetBrokenSequence(int64_t sequence);
  const AuditEntry& entry(int row) const { return entries_[static_cast<size_t>(row)]; }

 private:
  // A deque: the rows already shown never move when more come (a vector would move them all
  // each time it grows, a pause of the window on a long trail).
  std::deque<AuditEntry> entries_;
  int64_t brokenSequence_ = 0;
};

class AuditFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetFilter(const AuditFilter& filter);

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  AuditFilter filter_;
};

class CAuditTrailWindow : public QDialog {
  Q_OBJECT
 public:
  // path empty: the trail at AuditTrailPath(). shownRecord gives the SHA-256 of the
  // recording shown (empty when it is in no file).
  CAuditTrailWindow(QWidget* parent, std::string path, std::function<std::string()> shownRecord);
  ~CAuditTrailWindow() override;

  // Reads the trail anew (batches) and checks the chain again (worker).
  void Reload();
  bool loading() const;
  bool checking() const { return checking_; }
  void ShowHistoryOfShownRecording();

  // For tests and the manual's pictures.
  QLabel* chainLabel() const { return chainLabel_; }
  QTableView* table() const { return table_; }
  QComboBox* actionBox() const { return action_; }
  QComboBox* userBox() const { return user_; }
  QLineEdit* recordEdit() const { return record_; }
  QCheckBox* datesBox() const { return dates_; }
  QDateEdit* fromEdit() const { return from_; }
  QDateEdit* toEdit() const { return to_; }
  QPushButton* historyButton() const { return history_; }
  AuditEntryModel* model() const { return model_; }
  AuditFilterProxy* proxy() const { return proxy_; }
  QPlainTextEdit* detailsView() const { return details_; }

 signals:
  void loaded();   // every entry read
  void checked();  // the chain checked

 private:
  void ReadBatch();
  void ApplyFilter();
  void ShowSelected();
  void ChainChecked(const AuditVerification& v);
  void JoinWorker();

  std::string path_;
  std::function<std::string()> shownRecord_;
  std::unique_ptr<AuditTrail> reader_;
  int64_t lastRow_ = 0;
  bool checking_ = false;
  std::thread worker_;
  QTimer* batchTimer_ = nullptr;
  QLabel* chainLabel_ = nullptr;
  QComboBox* action_ = nullptr;
  QComboBox* user_ = nullptr;
  QLineEdit* record_ = nullptr;
  QCheckBox* dates_ = nullptr;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QPushButton* history_ = nullptr;
  QTableView* table_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
  AuditEntryModel* model_ = nullptr;
  AuditFilterProxy* proxy_ = nullptr;
};

// The menu item and the one window it shows.
class CAuditTrailCommand : public QObject {
  Q_OBJECT
 public:
  // Puts the item into menu above its last item (Exit).
  CAuditTrailCommand(QMenu* menu, QWidget* window, std::function<std::string()> shownRecord);
  QAction* action() const { return action_; }
  void OnAuditTrail();
  CAuditTrailWindow* window() const { return dialog_; }

 private:
  QWidget* window_;
  std::function<std::string()> shownRecord_;
  QAction* action_ = nullptr;
  CAuditTrailWindow* dialog_ = nullptr;
};

}  // namespace k7740
