// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Recordings pane below the instrument tree: every recording of the download archive (or of
// a folder the user chose) in columns that sort, newest first at the start, with a filter and a
// context menu. The index is built by a worker thread that touches no window state; the pane
// only swaps in its finished rows. It looks again when the folder changes, when the program is
// brought to the front and every few seconds, so a file rewritten in place shows its new figures.
#pragma once

#include <QAbstractTableModel>
#include <QFileSystemWatcher>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "analysis/qt/analysis_menu.h"
#include "archive/archive_index.h"
#include "recording/recording.h"
#include "shell/user_prompts.h"
#include "signature/verification.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolButton;
class QTreeView;

namespace k7740 {

inline constexpr const char* kRecordingsTitle = "Recordings";
inline constexpr const char* kRecordingsFolderButton = "Folder...";
inline constexpr const char* kRecordingsFolderTitle = "Recordings Folder";
inline constexpr const char* kRecordingsOpen = "&Open";
inline constexpr const char* kRecordingsShowInFolder = "Show in &Folder";
inline constexpr const char* kRecordingsExport = "&Export Readings...";
inline constexpr const char* kRecordingsCopyPath = "&Copy Path";
inline constexpr const char* kDownloadNotSaved = "Download, not saved";
inline constexpr const char* kRecordingsWidthKey = "recordings_width";  // in k7740.conf

// One line of the pane, worked out by the worker so that the window only shows it.
struct RecordingRow {
  enum Column { Start, Duration, Readings, Temperature, Humidity, Excursions, Signatures, File, ColumnCount };
  ArchiveEntry entry;
  QString cells[ColumnCount];  // an unreadable file: "cannot be read" and its name
  QString filter;              // what the filter matches: file name, dates and signatures
  QString tooltip;             // the file and every figure, or the reason it cannot be read
  bool excursion = false;
  std::string key;  // a row of another source (the site library): what opens it there
  // The good signatures' meanings ("Reviewed, Approved"), or why one is not good.
  SignatureSummary signatures;
};

// The signature summaries a worker worked out before, by record and signature file: GnuPG runs
// again only for a file that changed.
struct SignatureSummaryCache {
  // What a summary was worked out from: the record file (as listed) and its signature file.
  struct Key {
    uint64_t device = 0, inode = 0, sigDevice = 0, sigInode = 0;
    int64_t size = 0, mtimeNs = 0, ctimeNs = 0, sigSize = 0, sigMtimeNs = 0, sigCtimeNs = 0;
    bool operator==(const Key& o) const = default;
  };
  struct Item {
    Key key;
    SignatureSummary summary;
  };
  std::unordered_map<std::string, Item> items;  // by record file
};

// Fills in each row's signatures (GnuPG runs: never on the window's thread). A row without a
// signature file costs one lstat. Stops early when cancel becomes true.
void AddSignatureSummaries(std::vector<RecordingRow>& rows, SignatureSummaryCache& cache,
                           const std::atomic<bool>* cancel = nullptr);

struct ReviewFileSource;

inline constexpr const char* kThisComputer = "This computer";

// Another place the pane can list beside this computer's folder (the site library): rows in
// the same columns, listed by a worker, and opened on the window's thread.
struct RecordingsSource {
  QString name;  // in the switch, e.g. "Site library"
  // Runs in the pane's worker thread; problem says why nothing could be listed.
  std::function<std::vector<RecordingRow>(std::string& problem)> list;
  std::function<void(const RecordingRow&)> open;
};

// What the pane is told the window shows: the file the recording came from or was kept as, ""
// for a recording without a file (a download not kept), nothing when none is shown.
std::optional<std::string> ShownRecordingOf(const std::optional<ReviewFileSource>& source,
                                            const RecordingView& recording);

// The rows of one listing, newest first (also used by the benchmark).
std::vector<RecordingRow> MakeRecordingRows(std::vector<ArchiveEntry> entries);

class RecordingsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kPathRole = Qt::UserRole + 1;
  static constexpr int kFilterRole = Qt::UserRole + 2;
  static constexpr int kExcursionRole = Qt::UserRole + 3;
  static constexpr int kSortRole = Qt::UserRole + 4;
  static constexpr int kSignaturesBrokenRole = Qt::UserRole + 5;

  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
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
  std::function<bool(const QUrl&)> openUrl;                // default: QDesktopServices::openUrl
  std::function<QString(const QString&)> chooseFolder;     // default: a read-only folder dialog
  std::function<ExportTarget()> chooseExportTarget;        // default: the Export Readings dialog
  std::function<QAction*(QMenu&, const QPoint&)> runMenu;  // default: QMenu::exec
  // The recording the window shows: its file, "" for one without a file (a download not saved),
  // nothing when none is shown. The pane selects it and names it in a field of statusBar.
  std::function<std::optional<std::string>()> shownRecording;
  QStatusBar* statusBar = nullptr;
  int recheckMs = 3000;  // how often the files are compared with what the pane shows
};

class CRecordingsPane : public QWidget {
  Q_OBJECT
 public:
  CRecordingsPane(QWidget* parent, RecordingsPaneOptions options);
  ~CRecordingsPane() override;

  // Lists the folder again now (after the running listing, when one runs).
  void Refresh();
  // A download was just kept in the download archive at path: listed at once, and downloadKept.
  void DownloadKept(const std::string& path);
  // Shows another folder and remembers it; an empty folder goes back to the download archive.
  void SetFolder(const std::string& folder);
  void OnChooseFolder();
  // When set, the menu of a row offers "Compare with...": its file laid over the recording shown.
  std::function<void(const std::string&)> compareWith;

  const std::string& folder() const { return folder_; }
  const std::string& archiveFolder() const { return options_.archiveFolder; }
  bool listing() const { return worker_.joinable(); }
  int listingsDone() const { return listingsDone_; }
  QTreeView* list() const { return list_; }
  QLineEdit* filterEdit() const { return filter_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* folderLabel() const { return folderName_; }
  QLabel* shownField() const { return shownField_; }  // in the status bar; null without one
  // Where a Save of the document may write without asking: documentPath, or empty (ask for a
  // name) for a file of the download archive, where nothing is ever replaced.
  std::string SavePathOutsideArchive(const std::string& documentPath) const;
  // The Save dialog (withReport: the one of a download, which writes a record file and a report
  // from the name), asked again while what it would write is a file of the download archive.
  std::string ChooseSavePath(UserPrompts& prompts, const std::string& proposedName, bool withReport = false) const;
  // Selects the recording the window shows and names it (see RecordingsPaneOptions).
  void ShowRecording(const std::optional<std::string>& path);
  RecordingsModel* model() const { return model_; }
  // A line of the status below the list for the site library (how many uploads wait); empty
  // removes it.
  void SetLibraryStatus(const QString& text, const QString& tooltip = {});
  // Adds the switch between this computer and source.
  void SetOtherSource(RecordingsSource source);
  // Shows the other source (true) or this computer's folder.
  void ShowOtherSource(bool other);
  bool showingOtherSource() const { return showOther_; }
  QComboBox* sourceSwitch() const { return source_; }
  // Opens a record file through the Open command, as a double-click on a row does.
  void OpenFile(const std::string& path);
  // The path of the row shown at position row (after the filter).
  std::string PathAt(int row) const;

  void OpenRow(int row);
  void ShowInFolder(int row);
  void ExportRow(int row);
  void CopyPath(int row);

 signals:
  void listingFinished();
  void downloadKept(const std::string& path);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StartListing();
  void Listed(std::shared_ptr<ArchiveListing> listing, std::shared_ptr<std::vector<RecordingRow>> rows,
              bool other);
  void UpdateStatus();
  void Watch();
  bool SelectPath(const QString& path);
  const RecordingRow* RowAt(int row) const;
  QSplitter* ColumnSplitter() const;
  void RememberWidth();

  RecordingsPaneOptions options_;
  std::string folder_;
  QLabel* title_ = nullptr;
  QLabel* folderName_ = nullptr;
  QToolButton* folderButton_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QTreeView* list_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* shownField_ = nullptr;
  QTimer recheck_;    // files rewritten in place: the folder watch does not see them
  QTimer shownPoll_;  // follows the recording the window shows
  QTimer saveWidth_;  // a drag of the column's edge is remembered once it ends
  std::optional<std::string> shown_;
  QString shownPath_;         // shown_ as the listing names it (real path)
  bool selectShown_ = false;  // the shown recording is selected once the listing has it
  bool widthApplied_ = false;
  QString indexProblem_;
  RecordingsModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QFileSystemWatcher watcher_;
  QTimer settle_;  // a burst of changes in the folder gives one listing
  std::thread worker_;
  std::shared_ptr<SignatureSummaryCache> signatureCache_;  // only the worker touches it
  std::atomic<bool> cancel_{false};
  bool again_ = false;
  int listingsDone_ = 0;  // a refresh was asked for while a listing ran
  QString folderProblem_;
  QString libraryStatus_, libraryTooltip_;
  QComboBox* source_ = nullptr;
  RecordingsSource other_;
  bool showOther_ = false;
};

}  // namespace k7740
