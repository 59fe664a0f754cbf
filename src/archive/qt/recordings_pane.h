// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Recordings pane below the instrument tree: every recording of the download archive (or of
// a folder the user chose), newest first, with a filter and a context menu. The index is built
// by a worker thread that touches no window state; the pane only swaps in its finished rows.
#pragma once

#include <QAbstractListModel>
#include <QFileSystemWatcher>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/qt/analysis_menu.h"
#include "archive/archive_index.h"
#include "shell/user_prompts.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;

namespace k7740 {

inline constexpr const char* kRecordingsTitle = "Recordings";
inline constexpr const char* kRecordingsFolderButton = "Folder...";
inline constexpr const char* kRecordingsFolderTitle = "Recordings Folder";
inline constexpr const char* kRecordingsOpen = "&Open";
inline constexpr const char* kRecordingsShowInFolder = "Show in &Folder";
inline constexpr const char* kRecordingsExport = "&Export Readings...";
inline constexpr const char* kRecordingsCopyPath = "&Copy Path";

// One line of the pane, worked out by the worker so that the window only shows it.
struct RecordingRow {
  ArchiveEntry entry;
  QString text;     // date; duration and readings; temperature range (or the file and "cannot be read")
  QString filter;   // what the filter matches: file name and dates
  QString tooltip;  // the file and every figure
  bool excursion = false;
};

// The rows of one listing, newest first (also used by the benchmark).
std::vector<RecordingRow> MakeRecordingRows(std::vector<ArchiveEntry> entries);

class RecordingsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr int kPathRole = Qt::UserRole + 1;
  static constexpr int kFilterRole = Qt::UserRole + 2;
  static constexpr int kExcursionRole = Qt::UserRole + 3;

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void SetRows(std::vector<RecordingRow> rows);
  const std::vector<RecordingRow>& rows() const { return rows_; }

 private:
  std::vector<RecordingRow> rows_;
};

struct RecordingsPaneOptions {
  std::string archiveFolder;  // the download archive, shown unless the user chose another folder
  std::string indexPath;      // the index file; empty: in memory
  std::string configPath;     // k7740.conf, where the chosen folder is remembered
  UserPrompts* prompts = nullptr;
  // Opens a record file through the Open command (its question included).
  std::function<void(const std::string&)> open;
  std::function<bool(const QUrl&)> openUrl;               // default: QDesktopServices::openUrl
  std::function<QString(const QString&)> chooseFolder;    // default: a read-only folder dialog
  std::function<ExportTarget()> chooseExportTarget;       // default: the Export Readings dialog
  std::function<QAction*(QMenu&, const QPoint&)> runMenu;  // default: QMenu::exec
};

class CRecordingsPane : public QWidget {
  Q_OBJECT
 public:
  CRecordingsPane(QWidget* parent, RecordingsPaneOptions options);
  ~CRecordingsPane() override;

  // Lists the folder again now (after the running listing, when one runs).
  void Refresh();
  // Shows another folder and remembers it; an empty folder goes back to the download archive.
  void SetFolder(const std::string& folder);
  void OnChooseFolder();

  const std::string& folder() const { return folder_; }
  bool listing() const { return worker_.joinable(); }
  int listingsDone() const { return listingsDone_; }
  QListView* list() const { return list_; }
  QLineEdit* filterEdit() const { return filter_; }
  QLabel* statusLabel() const { return status_; }
  RecordingsModel* model() const { return model_; }
  // The path of the row shown at position row (after the filter).
  std::string PathAt(int row) const;

  void OpenRow(int row);
  void ShowInFolder(int row);
  void ExportRow(int row);
  void CopyPath(int row);

 signals:
  void listingFinished();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartListing();
  void Listed(std::shared_ptr<ArchiveListing> listing, std::shared_ptr<std::vector<RecordingRow>> rows);
  void UpdateStatus();
  void Watch();

  RecordingsPaneOptions options_;
  std::string folder_;
  QLabel* title_ = nullptr;
  QToolButton* folderButton_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* status_ = nullptr;
  RecordingsModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QFileSystemWatcher watcher_;
  QTimer settle_;  // a burst of changes in the folder gives one listing
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  bool again_ = false;
  int listingsDone_ = 0;  // a refresh was asked for while a listing ran
  QString folderProblem_;
};

}  // namespace k7740
