// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/qt/recordings_pane.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "archive/archive_format.h"
#include "archive/user_config.h"
#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"

namespace k7740 {

namespace {

constexpr int kSettleMs = 300;

QString Latin(const std::string& s) { return QString::fromStdString(s); }

QString Temperature(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return QStringLiteral("-");
  return QString::number(Tenths(*v), 'f', 1);
}

// The time the readings cover (readings x interval), in the largest unit that fits, rounded:
// "7 d", "5 h", "12 min", "30 s". The tooltip has the exact times.
QString Duration(long long seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds >= 86400) return QString::asprintf("%lld d", (seconds + 43200) / 86400);
  if (seconds >= 3600) return QString::asprintf("%lld h", (seconds + 1800) / 3600);
  if (seconds >= 60) return QString::asprintf("%lld min", (seconds + 30) / 60);
  return QString::asprintf("%lld s", seconds);
}

}  // namespace

std::vector<RecordingRow> MakeRecordingRows(std::vector<ArchiveEntry> entries) {
  std::vector<RecordingRow> rows;
  rows.reserve(entries.size());
  for (ArchiveEntry& e : entries) {
    RecordingRow r;
    const QString name = QString::fromLocal8Bit(e.fileName().c_str());
    if (!e.readable()) {
      r.text = name + QStringLiteral("\ncannot be read");
      r.filter = name;
      r.tooltip = name + QLatin1Char('\n') + QString::fromLocal8Bit(e.error.c_str());
    } else {
      const QString date = Latin(FormatLocalTime(e.start, "%d/%m/%y %H:%M"));
      r.excursion = e.excursions > 0;
      // The mark of a recording that went beyond an alarm limit.
      r.text = date + (r.excursion ? QStringLiteral(" \u26A0") : QString()) + QLatin1Char('\n') +
               Duration(static_cast<long long>(e.readings) * e.intervalSeconds) + QStringLiteral(", ") +
               QString::number(e.readings) + QStringLiteral(" readings\n") + Temperature(e.temperatureMinC) +
               QStringLiteral(" to ") + Temperature(e.temperatureMaxC) + QStringLiteral(" C");
      // Both ways of writing a date match: 05/10/07 and 2007-10-05.
      r.filter = name + QLatin1Char(' ') + date + QLatin1Char(' ') +
                 Latin(FormatLocalTime(e.start, "%Y-%m-%d %H:%M")) + QLatin1Char(' ') +
                 Latin(FormatLocalTime(e.end, "%d/%m/%y %Y-%m-%d"));
      r.tooltip = name + QStringLiteral("\nStart: ") + Latin(FormatLocalTime(e.start, "%d/%m/%y %H:%M:%S")) +
                  QStringLiteral("\nEnd: ") + Latin(FormatLocalTime(e.end, "%d/%m/%y %H:%M:%S")) +
                  QStringLiteral("\nReadings: ") + QString::number(e.readings) + QStringLiteral(" every ") +
                  QString::number(e.intervalSeconds) + QStringLiteral(" s\nTemperature: ") +
                  Temperature(e.temperatureMinC) + QStringLiteral(" to ") + Temperature(e.temperatureMaxC) +
                  QStringLiteral(" C\nHumidity: ") + Temperature(e.humidityMinRh) + QStringLiteral(" to ") +
                  Temperature(e.humidityMaxRh) + QStringLiteral(" %RH\nExcursions: ") +
                  QString::number(e.excursions);
    }
    r.entry = std::move(e);
    rows.push_back(std::move(r));
  }
  return rows;
}

int RecordingsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RecordingsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const RecordingRow& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return r.text;
    case Qt::ToolTipRole:
      return r.tooltip;
    case Qt::ForegroundRole:
      if (r.excursion) return QColor(176, 0, 0);
      if (!r.entry.readable()) return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
      return {};
    case kPathRole:
      return QString::fromLocal8Bit(r.entry.path.c_str());
    case kFilterRole:
      return r.filter;
    case kExcursionRole:
      return r.excursion;
    default:
      return {};
  }
}

void RecordingsModel::SetRows(std::vector<RecordingRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

CRecordingsPane::CRecordingsPane(QWidget* parent, RecordingsPaneOptions options)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("recordingsPane"));
  if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  if (!options_.chooseFolder) {
    options_.chooseFolder = [this](const QString& start) {
      // Read-only: nothing can be deleted or renamed inside the chooser.
      return QFileDialog::getExistingDirectory(this, QString::fromLatin1(kRecordingsFolderTitle), start,
                                               QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    };
  }
  if (!options_.chooseExportTarget)
    options_.chooseExportTarget = [this] { return ChooseExportTarget(window(), {}, PathAt(list_->currentIndex().row())); };
  if (!options_.runMenu) options_.runMenu = [](QMenu& menu, const QPoint& at) { return menu.exec(at); };

  // Small enough that three lines of a recording fit the 130-pixel column beside the tree.
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  title_ = new QLabel(QString::fromLatin1(kRecordingsTitle), this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  folderButton_ = new QToolButton(this);
  folderButton_->setObjectName(QStringLiteral("recordingsFolderButton"));
  folderButton_->setText(QString::fromLatin1(kRecordingsFolderButton));
  folderButton_->setToolTip(QStringLiteral("Show the recordings of another folder"));
  connect(folderButton_, &QToolButton::clicked, this, &CRecordingsPane::OnChooseFolder);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("recordingsFilter"));
  filter_->setPlaceholderText(QStringLiteral("Filter"));
  filter_->setClearButtonEnabled(true);
  filter_->setToolTip(QStringLiteral("Show the recordings whose file name or date holds this text"));

  model_ = new RecordingsModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setFilterRole(RecordingsModel::kFilterRole);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    proxy_->setFilterFixedString(text.trimmed());
    UpdateStatus();
  });

  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("recordingsList"));
  list_->setModel(proxy_);
  list_->setUniformItemSizes(true);  // 10,000 rows lay out at once
  list_->setAlternatingRowColors(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setTextElideMode(Qt::ElideRight);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->installEventFilter(this);
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { OpenRow(index.row()); });

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("recordingsStatus"));
  status_->setWordWrap(true);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(title_, 1);
  header->addWidget(folderButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 4, 2, 2);
  layout->setSpacing(3);
  layout->addLayout(header);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(status_);
  // The pane shares the left column with the tree: it never makes the column wider.
  setMinimumWidth(1);
  filter_->setMinimumWidth(1);

  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &CRecordingsPane::Refresh);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });

  const std::string chosen = ReadUserConfig(options_.configPath, kRecordingsFolderKey);
  folder_ = chosen.empty() ? options_.archiveFolder : chosen;
  Refresh();
}

CRecordingsPane::~CRecordingsPane() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void CRecordingsPane::Refresh() {
  if (worker_.joinable()) {
    again_ = true;
    return;
  }
  StartListing();
}

void CRecordingsPane::StartListing() {
  again_ = false;
  cancel_ = false;
  const std::string folder = folder_;
  const std::string indexPath = options_.indexPath;
  // Only the core and its own copies here: nothing of the window is touched off its thread.
  worker_ = std::thread([this, folder, indexPath] {
    // Behind the window's own thread whenever both want the processor.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    auto listing = std::make_shared<ArchiveListing>();
    auto rows = std::make_shared<std::vector<RecordingRow>>();
    if (!folder.empty()) {
      ArchiveIndex index(indexPath);
      *listing = ListArchive(folder, index, &cancel_);
      *rows = MakeRecordingRows(listing->entries);
    } else {
      listing->status = ArchiveListing::Status::FolderMissing;
    }
    QMetaObject::invokeMethod(
        this, [this, listing, rows] { Listed(listing, rows); }, Qt::QueuedConnection);
  });
  UpdateStatus();
}

void CRecordingsPane::Listed(std::shared_ptr<ArchiveListing> listing,
                             std::shared_ptr<std::vector<RecordingRow>> rows) {
  if (worker_.joinable()) worker_.join();
  // The same files unchanged (the common case): nothing to show anew, the view stays as it is.
  const std::vector<RecordingRow>& shown = model_->rows();
  const bool same = std::equal(shown.begin(), shown.end(), rows->begin(), rows->end(),
                               [](const RecordingRow& a, const RecordingRow& b) {
                                 return a.entry.path == b.entry.path && a.entry.size == b.entry.size &&
                                        a.entry.mtimeNs == b.entry.mtimeNs;
                               });
  // Keep the selection on the same file, and the scrolled place, across a new listing.
  const QModelIndex current = list_->currentIndex();
  const QString selected = current.isValid() ? current.data(RecordingsModel::kPathRole).toString() : QString();
  const int scrolled = list_->verticalScrollBar()->value();
  if (!same) model_->SetRows(std::move(*rows));
  folderProblem_.clear();
  // Nothing downloaded yet is not a problem; a folder the user chose that went away is.
  if (listing->status == ArchiveListing::Status::FolderUnreadable ||
      (listing->status == ArchiveListing::Status::FolderMissing && folder_ != options_.archiveFolder)) {
    folderProblem_ = QString::fromLocal8Bit(listing->error.c_str());
  }
  if (!same && !selected.isEmpty()) {
    for (int row = 0; row < proxy_->rowCount(); ++row) {
      const QModelIndex index = proxy_->index(row, 0);
      if (index.data(RecordingsModel::kPathRole).toString() == selected) {
        list_->setCurrentIndex(index);
        break;
      }
    }
  }
  if (!same) list_->verticalScrollBar()->setValue(scrolled);
  Watch();
  UpdateStatus();
  ++listingsDone_;
  emit listingFinished();
  if (again_) StartListing();
}

void CRecordingsPane::Watch() {
  const QStringList watched = watcher_.directories();
  const QString folder = QString::fromLocal8Bit(folder_.c_str());
  if (watched.size() == 1 && watched.front() == folder) return;
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) watcher_.addPath(folder);
}

void CRecordingsPane::UpdateStatus() {
  const QString folder = QString::fromLocal8Bit(folder_.c_str());
  title_->setToolTip(folder);
  title_->setText(folder_ == options_.archiveFolder || folder_.empty()
                      ? QString::fromLatin1(kRecordingsTitle)
                      : QString::fromLatin1(kRecordingsTitle) + QStringLiteral(": ") + QFileInfo(folder).fileName());
  QString text;
  if (!folderProblem_.isEmpty()) {
    text = folderProblem_;
  } else if (worker_.joinable() && model_->rowCount() == 0) {
    text = QStringLiteral("Reading the recordings...");
  } else if (model_->rowCount() == 0) {
    text = QStringLiteral("No recordings yet. Every download is kept here.");
  } else if (proxy_->rowCount() != model_->rowCount()) {
    text = QStringLiteral("%1 of %2 recordings").arg(proxy_->rowCount()).arg(model_->rowCount());
  } else {
    text = model_->rowCount() == 1 ? QStringLiteral("1 recording")
                                   : QStringLiteral("%1 recordings").arg(model_->rowCount());
  }
  status_->setText(text);
}

void CRecordingsPane::SetFolder(const std::string& folder) {
  const std::string shown = folder.empty() ? options_.archiveFolder : folder;
  // The download archive itself is not a choice to remember.
  const std::string remembered = shown == options_.archiveFolder ? std::string() : shown;
  std::string error;
  if (!WriteUserConfig(options_.configPath, kRecordingsFolderKey, remembered, error) && options_.prompts) {
    options_.prompts->ShowMessage(error + "\nThe folder is shown, but it will not be remembered.",
                                  BoxIcon::Exclamation);
  }
  if (shown == folder_) return;
  folder_ = shown;
  model_->SetRows({});
  Refresh();
}

void CRecordingsPane::OnChooseFolder() {
  const QString chosen = options_.chooseFolder(QString::fromLocal8Bit(folder_.c_str()));
  if (chosen.isEmpty()) return;
  SetFolder(chosen.toLocal8Bit().toStdString());
}

std::string CRecordingsPane::PathAt(int row) const {
  const QModelIndex index = proxy_->index(row, 0);
  return index.isValid() ? index.data(RecordingsModel::kPathRole).toString().toLocal8Bit().toStdString()
                         : std::string();
}

void CRecordingsPane::OpenRow(int row) {
  const std::string path = PathAt(row);
  if (!path.empty() && options_.open) options_.open(path);
}

void CRecordingsPane::ShowInFolder(int row) {
  const std::string path = PathAt(row);
  if (path.empty()) return;
  options_.openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(path.c_str())).absolutePath()));
}

void CRecordingsPane::ExportRow(int row) {
  const std::string path = PathAt(row);
  if (path.empty()) return;
  std::vector<uint8_t> bytes;
  std::string error;
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  if (!ReadWholeFile(path, bytes, error)) {
    if (options_.prompts) options_.prompts->ShowMessage(error, BoxIcon::Exclamation);
    return;
  }
  if (ReadRecordBytes(bytes.data(), bytes.size(), *doc, view) != RecordReadStatus::Ok) {
    if (options_.prompts) options_.prompts->ShowMessage("Invalid Format!", BoxIcon::Exclamation);
    return;
  }
  if (options_.prompts) ExportReadingsTo(options_.chooseExportTarget(), *doc, view, *options_.prompts, this);
}

void CRecordingsPane::CopyPath(int row) {
  const std::string path = PathAt(row);
  if (!path.empty()) QApplication::clipboard()->setText(QString::fromLocal8Bit(path.c_str()));
}

void CRecordingsPane::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  const QModelIndex index = list_->indexAt(list_->viewport()->mapFrom(this, event->pos()));
  if (!index.isValid()) return;
  list_->setCurrentIndex(index);
  const int row = index.row();
  QMenu menu(this);
  QAction* open = menu.addAction(QString::fromLatin1(kRecordingsOpen));
  QAction* show = menu.addAction(QString::fromLatin1(kRecordingsShowInFolder));
  QAction* exportReadings = menu.addAction(QString::fromLatin1(kRecordingsExport));
  menu.addSeparator();
  QAction* copy = menu.addAction(QString::fromLatin1(kRecordingsCopyPath));
  const bool readable = model_->rows()[static_cast<size_t>(proxy_->mapToSource(index).row())].entry.readable();
  open->setEnabled(readable);
  exportReadings->setEnabled(readable);
  QAction* chosen = options_.runMenu(menu, event->globalPos());
  if (chosen == open) {
    OpenRow(row);
  } else if (chosen == show) {
    ShowInFolder(row);
  } else if (chosen == exportReadings) {
    ExportRow(row);
  } else if (chosen == copy) {
    CopyPath(row);
  }
}

bool CRecordingsPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->currentIndex().isValid()) {
      OpenRow(list_->currentIndex().row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace k7740
