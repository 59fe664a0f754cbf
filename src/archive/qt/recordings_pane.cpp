// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/qt/recordings_pane.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "archive/archive_files.h"
#include "archive/archive_format.h"
#include "archive/user_config.h"
#include "audit/audit_entry.h"
#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file_load.h"
#include "recording/save_names.h"
#include "report/qt/review_report_command.h"
#include "signature/signature_file.h"

namespace k7740 {

namespace {

// Wait after the last change the folder watch reports before listing again. settle_ is single-shot
// and each directoryChanged restarts it, so a burst of changes within 300 ms, such as a download
// writing several names, gives one listing.
constexpr int kSettleMs = 300;

// Converts as UTF-8. Used here only for the texts FormatLocalTime makes; file names go through
// fromLocal8Bit instead, because they are bytes in the local encoding.
QString Latin(const std::string& s) { return QString::fromStdString(s); }

// A missing or non-finite value shows as "-", so a recording without readings still fills its
// cells; any other value is shown with one decimal.
QString Value(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return QStringLiteral("-");
  return QString::number(Tenths(*v), 'f', 1);
}

// Both ends go through Value, so a recording without readings shows "- to -".
QString Range(const std::optional<double>& low, const std::optional<double>& high) {
  return Value(low) + QStringLiteral(" to ") + Value(high);
}

// The time the readings cover (readings x interval), in the largest unit that fits, rounded:
// "7 d", "5 h", "12 min", "30 s". The tooltip has the exact times.
QString Duration(long long seconds) {
  // A negative product, from a negative interval, shows as "0 s" instead of a negative count.
  if (seconds < 0) seconds = 0;
  // Adding half a unit before dividing rounds to the nearest unit: 129600 s (1.5 d) gives (129600
  // + 43200) / 86400 = 2 d, while 90000 s gives 133200 / 86400 = 1 d.
  if (seconds >= 86400) return QString::asprintf("%lld d", (seconds + 43200) / 86400);
  // Just below a day stays in hours and rounds up: 86399 s gives (86399 + 1800) / 3600 = "24 h",
  // not "1 d". Likewise 5400 s gives 2 h.
  if (seconds >= 3600) return QString::asprintf("%lld h", (seconds + 1800) / 3600);
  // 3599 s gives (3599 + 30) / 60 = "60 min".
  if (seconds >= 60) return QString::asprintf("%lld min", (seconds + 30) / 60);
  return QString::asprintf("%lld s", seconds);
}

}  // namespace

// The entries arrive by value so that each one can be moved into its row at the end of the loop
// without a copy. The rows keep the order of the entries, and the proxy sorts them afterwards.
std::vector<RecordingRow> MakeRecordingRows(std::vector<ArchiveEntry> entries) {
  std::vector<RecordingRow> rows;
  rows.reserve(entries.size());
  for (ArchiveEntry& e : entries) {
    RecordingRow r;
    // The raw name goes into the filter, and shownName is what the cells and the tooltip display.
    const QString name = QString::fromLocal8Bit(e.fileName().c_str());
    // A name may hold any byte: what is shown keeps to one line.
    const QString shownName = QString::fromLocal8Bit(VisibleName(e.fileName()).c_str());
    r.cells[RecordingRow::File] = shownName;
    // An unreadable file fills only the File and Start cells. Its filter holds only the name, so a
    // date typed into the filter never matches it.
    if (!e.readable()) {
      r.cells[RecordingRow::Start] = QStringLiteral("cannot be read");
      r.filter = name;
      r.tooltip = shownName + QLatin1Char('\n') + QString::fromLocal8Bit(VisibleName(e.error).c_str());
    } else {
      // This short form is both the Start cell and part of the filter, so whatever the user sees
      // in the cell can be typed to find the row.
      const QString date = Latin(FormatLocalTime(e.start, "%d/%m/%y %H:%M"));
      // excursion also makes data() paint the whole row red.
      r.excursion = e.excursions > 0;
      // The mark of a recording that went beyond an alarm limit.
      r.cells[RecordingRow::Start] = date + (r.excursion ? QStringLiteral(" \u26A0") : QString());
      // The product is taken in long long: 100000 readings every 86400 s is about 8.6e9, beyond
      // the range of int.
      r.cells[RecordingRow::Duration] = Duration(static_cast<long long>(e.readings) * e.intervalSeconds);
      r.cells[RecordingRow::Readings] = QString::number(e.readings);
      r.cells[RecordingRow::Temperature] = Range(e.temperatureMinC, e.temperatureMaxC);
      r.cells[RecordingRow::Humidity] = Range(e.humidityMinRh, e.humidityMaxRh);
      r.cells[RecordingRow::Excursions] = QString::number(e.excursions);
      // sameAs names another file of the same listing with the same bytes. It is appended to the
      // File cell and to the tooltip, but not to the filter.
      const QString same = e.sameAs.empty() ? QString()
                                            : QStringLiteral("same readings as ") +
                                                  QString::fromLocal8Bit(VisibleName(e.sameAs).c_str());
      if (!same.isEmpty()) r.cells[RecordingRow::File] += QStringLiteral("  (") + same + QLatin1Char(')');
      // Both ways of writing a date match: 05/10/07 and 2007-10-05.
      r.filter = name + QLatin1Char(' ') + date + QLatin1Char(' ') +
                 Latin(FormatLocalTime(e.start, "%Y-%m-%d %H:%M")) + QLatin1Char(' ') +
                 Latin(FormatLocalTime(e.end, "%d/%m/%y %Y-%m-%d"));
      // "reading" becomes "readings" for any count but 1, including 0.
      r.tooltip = shownName + QStringLiteral("\nStart: ") +
                  Latin(FormatLocalTime(e.start, "%d/%m/%y %H:%M:%S")) + QStringLiteral("\nEnd: ") +
                  Latin(FormatLocalTime(e.end, "%d/%m/%y %H:%M:%S")) + QStringLiteral("\nReadings: ") +
                  QString::number(e.readings) +
                  (e.readings == 1 ? QStringLiteral(" reading") : QStringLiteral(" readings")) +
                  QStringLiteral(", every ") + QString::number(e.intervalSeconds) +
                  QStringLiteral(" s\nTemperature: ") + Range(e.temperatureMinC, e.temperatureMaxC) +
                  QStringLiteral(" C\nHumidity: ") + Range(e.humidityMinRh, e.humidityMaxRh) +
                  QStringLiteral(" %RH\nExcursions: ") + QString::number(e.excursions) +
                  (same.isEmpty() ? QString() : QStringLiteral("\nThe ") + same);
    }
    // e is left moved-from here, and the loop never reads it again.
    r.entry = std::move(e);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Fills the Signatures cell of each row from the cache when neither the record file nor its
// signature file has changed, and otherwise asks RecordingSignatureSummary again. It runs on the
// listing worker, after MakeRecordingRows.
void AddSignatureSummaries(std::vector<RecordingRow>& rows, SignatureSummaryCache& cache,
                           const std::atomic<bool>* cancel) {
  // Collects only the items of rows seen in this pass, so it becomes the new cache when the pass
  // completes.
  std::unordered_map<std::string, SignatureSummaryCache::Item> kept;
  for (RecordingRow& r : rows) {
    // On cancel, the remaining rows keep an empty Signatures cell.
    if (cancel && *cancel) break;
    const ArchiveEntry& e = r.entry;
    struct stat st {};
    // lstat: a link planted at the name is a change too (and the check refuses it).
    if (::lstat(SignatureFilePath(e.path).c_str(), &st) != 0) continue;  // not signed
    // The key joins both files' device, inode, size and both times: rewriting, replacing or
    // touching either file makes it differ, so the summary is worked out anew.
    SignatureSummaryCache::Key key;
    key.device = e.device;
    key.inode = e.inode;
    key.size = e.size;
    key.mtimeNs = e.mtimeNs;
    key.ctimeNs = e.ctimeNs;
    key.sigDevice = st.st_dev;
    key.sigInode = st.st_ino;
    key.sigSize = st.st_size;
    // Whole nanoseconds, e.g. tv_sec 1 and tv_nsec 5 give 1000000005; int64_t holds this for
    // centuries either side of the epoch.
    key.sigMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.sigCtimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    const auto found = cache.items.find(e.path);
    SignatureSummaryCache::Item item;
    // The cached item can be moved out because cache.items is replaced by kept at the end of a
    // full pass.
    if (found != cache.items.end() && found->second.key == key) {
      item = std::move(found->second);
    } else {
      item.key = key;
      item.summary = RecordingSignatureSummary(e.path);
    }
    r.signatures = item.summary;
    QString text = QString::fromStdString(item.summary.text);
    // For a broken summary, the cell drops a leading "Warning: " and capitalises what remains:
    // "Warning: signature does not match" becomes "Signature does not match". The tooltip keeps
    // the full text.
    if (item.summary.broken) {
      // The icon and the colour say "warning": the cell keeps the reason.
      const QString prefix = QStringLiteral("Warning: ");
      if (text.startsWith(prefix)) text = text.mid(prefix.size());
      if (!text.isEmpty()) text[0] = text[0].toUpper();
    }
    r.cells[RecordingRow::Signatures] = text;
    // The filter gets the text as the cell shows it, so typing the shown words finds the row.
    if (!item.summary.text.empty()) {
      r.filter += QLatin1Char(' ') + text;
      r.tooltip += QStringLiteral("\nSignatures: ") + QString::fromStdString(item.summary.text);
    }
    kept.emplace(e.path, std::move(item));
  }
  // Files gone from the listing are forgotten.
  if (!(cancel && *cancel)) cache.items = std::move(kept);
}

// Three answers: a file source gives its path; readings without a file give an empty string, which
// ShowRecording shows as kDownloadNotSaved; nothing at all gives nullopt.
std::optional<std::string> ShownRecordingOf(const std::optional<ReviewFileSource>& source,
                                            const RecordingView& recording) {
  if (source) return source->path;
  if (recording.readingCount != 0) return std::string();
  return std::nullopt;
}

namespace {

// What a row sorts by in a column of numbers; files that cannot be read sort below every
// recording.
double SortKey(const RecordingRow& r, int column) {
  // none is the most negative double, so unreadable files sort below every readable one. With the
  // default descending Start sort they come last.
  const ArchiveEntry& e = r.entry;
  // File and Signatures fall to default and get none too; lessThan compares their texts instead.
  const double none = -std::numeric_limits<double>::max();
  if (!e.readable()) return none;
  // Temperature and humidity sort by their minimum, and a recording without readings sorts with
  // the unreadable files.
  const auto value = [&](const std::optional<double>& v) { return v && std::isfinite(*v) ? *v : none; };
  switch (column) {
    case RecordingRow::Start:
      return static_cast<double>(e.start);
    case RecordingRow::Duration:
      // Worked out in double, so the product cannot overflow as an int product would.
      return static_cast<double>(e.readings) * e.intervalSeconds;
    case RecordingRow::Readings:
      return static_cast<double>(e.readings);
    case RecordingRow::Temperature:
      return value(e.temperatureMinC);
    case RecordingRow::Humidity:
      return value(e.humidityMinRh);
    case RecordingRow::Excursions:
      return static_cast<double>(e.excursions);
    default:
      return none;
  }
}

// Compares the rows themselves, not their display texts: 10,000 rows sort within a few
// milliseconds on the window's thread.
class RecordingsProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // QSortFilterProxyModel passes source-model indexes here, so the rows are read directly by
  // number and no QVariant is built per comparison. Texts compare by QString's operator<, which is
  // case-sensitive.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const auto& rows = static_cast<const RecordingsModel*>(sourceModel())->rows();
    const RecordingRow& a = rows[static_cast<size_t>(left.row())];
    const RecordingRow& b = rows[static_cast<size_t>(right.row())];
    const int column = left.column();
    if (column == RecordingRow::File || column == RecordingRow::Signatures)
      return a.cells[column] < b.cells[column];
    return SortKey(a, column) < SortKey(b, column);
  }
};

}  // namespace

// A flat table: only the invisible root has children.
int RecordingsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Same rule as rowCount: only the root has columns.
int RecordingsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RecordingRow::ColumnCount;
}

// The array is indexed by column number, so its order must follow RecordingRow's column numbers,
// as the widths array in the constructor does.
QVariant RecordingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[RecordingRow::ColumnCount] = {
      "Start",          "Duration",   "Readings",   "Temperature (C)",
      "Humidity (%RH)", "Excursions", "Signatures", "File"};
  if (orientation != Qt::Horizontal || section < 0 || section >= RecordingRow::ColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
  return {};
}

// Rows past the end, which a view may ask for during a reset, get an empty QVariant.
QVariant RecordingsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const RecordingRow& r = rows_[static_cast<size_t>(index.row())];
  const int column = index.column();
  const ArchiveEntry& e = r.entry;
  switch (role) {
    // A column outside the range gives an empty text instead of reading past cells.
    case Qt::DisplayRole:
      return column >= 0 && column < RecordingRow::ColumnCount ? r.cells[column] : QString();
    // The Signatures column shows only the signature text as its tooltip; every other column shows
    // the row's tooltip, which already ends with that text.
    case Qt::ToolTipRole:
      if (column == RecordingRow::Signatures && !r.signatures.text.empty())
        return QString::fromStdString(r.signatures.text);
      return r.tooltip;
    case Qt::DecorationRole:
      if (column == RecordingRow::Signatures && r.signatures.broken)
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
      return {};
    case Qt::TextAlignmentRole:
      if (column == RecordingRow::Readings || column == RecordingRow::Excursions ||
          column == RecordingRow::Duration)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    // A row with an excursion is red in every column; a broken signature colours only its own
    // cell; an unreadable file uses the disabled text colour.
    case Qt::ForegroundRole:
      if (r.excursion || (column == RecordingRow::Signatures && r.signatures.broken))
        return QColor(176, 0, 0);
      if (!e.readable()) return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
      return {};
    // The absolute path that SelectPath and the selection kept across listings compare by.
    case kPathRole:
      return QString::fromLocal8Bit(e.path.c_str());
    // The same text for every column, which is why the proxy filters on column 0 alone.
    case kFilterRole:
      return r.filter;
    case kExcursionRole:
      return r.excursion;
    case kSignaturesBrokenRole:
      return r.signatures.broken;
    // File and Signatures sort by text, the other columns by SortKey, the same split that
    // RecordingsProxy::lessThan makes.
    case kSortRole:
      if (column == RecordingRow::File || column == RecordingRow::Signatures) return r.cells[column];
      return SortKey(r, column);
    default:
      return {};
  }
}

// A reset drops the view's current index and scroll position, which is why Listed saves both
// before calling this and restores them afterwards.
void RecordingsModel::SetRows(std::vector<RecordingRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// Each hook left empty in the options gets a default that uses the real desktop, and every later
// use goes through options_, so no hook is null after this point.
CRecordingsPane::CRecordingsPane(QWidget* parent, RecordingsPaneOptions options)
    : QWidget(parent),
      options_(std::move(options)),
      signatureCache_(std::make_shared<SignatureSummaryCache>()) {
  setObjectName(QStringLiteral("recordingsPane"));
  if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  if (!options_.chooseFolder) {
    options_.chooseFolder = [this](const QString& start) {
      // Read-only: nothing can be deleted or renamed inside the chooser.
      return QFileDialog::getExistingDirectory(this, QString::fromLatin1(kRecordingsFolderTitle), start,
                                               QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    };
  }
  // The export chooser proposes the path of the current row.
  if (!options_.chooseExportTarget)
    options_.chooseExportTarget = [this] { return ChooseExportTarget(window(), {}, PathAt(list_->currentIndex().row())); };
  // exec blocks until the menu closes and returns the chosen action, or null when the menu is
  // dismissed.
  if (!options_.runMenu) options_.runMenu = [](QMenu& menu, const QPoint& at) { return menu.exec(at); };

  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  title_ = new QLabel(QString::fromLatin1(kRecordingsTitle), this);
  title_->setObjectName(QStringLiteral("recordingsTitle"));
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  // The folder shown, when it is not the download archive: a line of its own, so that the
  // Folder... button never cuts it.
  folderName_ = new QLabel(this);
  folderName_->setObjectName(QStringLiteral("recordingsFolderName"));
  folderName_->setTextFormat(Qt::PlainText);
  // Without a width of 1, a long folder name would set the label's minimum width and widen the
  // column.
  folderName_->setMinimumWidth(1);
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

  // The view sees only the proxy, and RowAt maps its rows back to the model's rows.
  model_ = new RecordingsModel(this);
  proxy_ = new RecordingsProxy(this);
  proxy_->setSourceModel(model_);
  proxy_->setFilterRole(RecordingsModel::kFilterRole);
  proxy_->setFilterKeyColumn(0);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setSortRole(RecordingsModel::kSortRole);
  // The filter is a trimmed fixed string matched case-insensitively against kFilterRole.
  // UpdateStatus then shows a count such as "3 of 120 recordings".
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    proxy_->setFilterFixedString(text.trimmed());
    UpdateStatus();
  });

  list_ = new QTreeView(this);
  list_->setObjectName(QStringLiteral("recordingsList"));
  list_->setModel(proxy_);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);  // 10,000 rows lay out at once
  list_->setAlternatingRowColors(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setTextElideMode(Qt::ElideRight);
  list_->setAllColumnsShowFocus(true);
  list_->setSortingEnabled(true);
  // The first listing shows newest first.
  list_->sortByColumn(RecordingRow::Start, Qt::DescendingOrder);
  QHeaderView* header = list_->header();
  header->setSectionsMovable(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(true);
  // Each column starts as wide as a sample of its widest usual text plus 14 px of margin. File is
  // last and stretches, so its width stays 0 and the loop skips it.
  const QFontMetrics metrics(font);
  const int widths[RecordingRow::ColumnCount] = {
      metrics.horizontalAdvance(QStringLiteral("00/00/00 00:00 \u26A0")),
      metrics.horizontalAdvance(QStringLiteral("Duration")),
      metrics.horizontalAdvance(QStringLiteral("Readings")),
      metrics.horizontalAdvance(QStringLiteral("-00.0 to 00.0")),
      metrics.horizontalAdvance(QStringLiteral("00.0 to 00.0")),
      metrics.horizontalAdvance(QStringLiteral("Excursions")),
      metrics.horizontalAdvance(QStringLiteral("Reviewed, Approved")),
      0};
  for (int c = 0; c + 1 < RecordingRow::ColumnCount; ++c) header->resizeSection(c, widths[c] + 14);
  // Lets eventFilter open the current row on Return or Enter.
  list_->installEventFilter(this);
  // The index here is the proxy's, which is what OpenRow and RowAt expect.
  connect(list_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { OpenRow(index.row()); });

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("recordingsStatus"));
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(title_, 1);
  top->addWidget(folderButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 4, 2, 2);
  layout->setSpacing(3);
  layout->addLayout(top);
  layout->addWidget(folderName_);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(status_);
  // The pane shares the left column with the tree: it never makes the column wider.
  setMinimumWidth(1);
  filter_->setMinimumWidth(1);

  // Without a status bar there is no field, and ShowRecording checks for that before writing to
  // it.
  if (options_.statusBar) {
    shownField_ = new QLabel(options_.statusBar);
    shownField_->setObjectName(QStringLiteral("shownRecording"));
    shownField_->setTextFormat(Qt::PlainText);
    options_.statusBar->addPermanentWidget(shownField_);
  }

  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &CRecordingsPane::Refresh);
  // Each change restarts the settle timer instead of listing at once.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
  // The folder watch sees names come and go, not a file rewritten in place: compare now and
  // then, and whenever the program comes to the front.
  recheck_.setInterval(std::max(options_.recheckMs, 100));
  connect(&recheck_, &QTimer::timeout, this, [this] {
    // The other source is asked again when the user comes back to the program, not every few s.
    if (!listing() && !showOther_) Refresh();
  });
  recheck_.start();
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && !listing()) Refresh();
  });
  // Every 250 ms the window is asked which recording it shows; ShowRecording returns at once when
  // nothing changed, so polling costs little.
  shownPoll_.setInterval(250);
  connect(&shownPoll_, &QTimer::timeout, this, [this] {
    if (options_.shownRecording) ShowRecording(options_.shownRecording());
  });
  if (options_.shownRecording) shownPoll_.start();
  // The splitter's width is written 500 ms after the last move, not on every pixel of a drag.
  saveWidth_.setSingleShot(true);
  saveWidth_.setInterval(500);
  connect(&saveWidth_, &QTimer::timeout, this, &CRecordingsPane::RememberWidth);

  // An empty config value means the download archive, since SetFolder stores it as empty.
  const std::string chosen = ReadUserConfig(options_.configPath, kRecordingsFolderKey);
  folder_ = chosen.empty() ? options_.archiveFolder : chosen;
  Refresh();
}

// cancel_ makes ListArchive and AddSignatureSummaries stop early so the join is short. The join
// has to come before the members go away, because the worker reads cancel_ through this. The
// queued Listed call has this as its context, so Qt drops it once the pane is deleted.
CRecordingsPane::~CRecordingsPane() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

// Only one worker runs at a time: a request during a listing only sets again_, and Listed starts
// one more listing afterwards. Ten requests during a listing give one follow-up, not ten.
void CRecordingsPane::Refresh() {
  if (worker_.joinable()) {
    again_ = true;
    return;
  }
  StartListing();
}

// The listing is started before the signal, so ShowRecording can select the kept file once it is
// listed, through selectShown_.
void CRecordingsPane::DownloadKept(const std::string& path) {
  Refresh();
  emit downloadKept(path);
}

// The worker gets copies of the folder, the index path and the other source's callback, so later
// changes by SetFolder or ShowOtherSource do not reach a listing already running. Refresh starts a
// worker only when none is joinable, so two workers never share the signature cache.
void CRecordingsPane::StartListing() {
  again_ = false;
  cancel_ = false;
  const std::string folder = folder_;
  const std::string indexPath = options_.indexPath;
  const auto other = showOther_ ? other_.list : nullptr;
  // Only the core and its own copies here: nothing of the window is touched off its thread.
  worker_ = std::thread([this, folder, indexPath, other, cache = signatureCache_] {
    // Behind the window's own thread whenever both want the processor.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    // The results travel to the window's thread in shared pointers, which keep them alive until
    // Listed has run.
    auto listing = std::make_shared<ArchiveListing>();
    auto rows = std::make_shared<std::vector<RecordingRow>>();
    // The other source brings its own rows: no index and no signature summaries, and a non-empty
    // error marks the listing unreadable.
    if (other) {
      *rows = other(listing->error);
      if (!listing->error.empty()) listing->status = ArchiveListing::Status::FolderUnreadable;
    } else if (!folder.empty()) {
      // The index is opened for this listing alone and closed when the worker leaves this block.
      // An empty indexPath gives an index in memory that knows nothing, so every file is read.
      ArchiveIndex index(indexPath);
      *listing = ListArchive(folder, index, &cancel_);
      *rows = MakeRecordingRows(listing->entries);
      AddSignatureSummaries(*rows, *cache, &cancel_);
    } else {
      // With no folder at all, Listed does not count a missing folder as a problem for the
      // download archive.
      listing->status = ArchiveListing::Status::FolderMissing;
    }
    const bool fromOther = other != nullptr;
    // Queued, so Listed runs on the window's thread, after this lambda has returned.
    QMetaObject::invokeMethod(
        this, [this, listing, rows, fromOther] { Listed(listing, rows, fromOther); }, Qt::QueuedConnection);
  });
  // Because worker_ is now joinable, an empty list shows "Reading the recordings...".
  UpdateStatus();
}

void CRecordingsPane::Listed(std::shared_ptr<ArchiveListing> listing,
                             std::shared_ptr<std::vector<RecordingRow>> rows, bool other) {
  // The worker's last step was to post this call, so the join returns at once and worker_ is free
  // for StartListing.
  if (worker_.joinable()) worker_.join();
  // Listed for the source shown before the switch: only the next listing counts.
  if (other != showOther_) {
    ++listingsDone_;
    StartListing();
    return;
  }
  // The same files unchanged (the common case): nothing to show anew, the view stays as it is.
  const std::vector<RecordingRow>& shown = model_->rows();
  // The four-iterator std::equal is also false when the counts differ. When every row matches, the
  // model is left alone, so the view keeps its selection, sort and scroll with no reset.
  const bool same = std::equal(shown.begin(), shown.end(), rows->begin(), rows->end(),
                               [](const RecordingRow& a, const RecordingRow& b) {
                                 return SameKey(a.entry, b.entry) && a.entry.error == b.entry.error &&
                                        a.entry.sameAs == b.entry.sameAs && a.key == b.key &&
                                        a.signatures.text == b.signatures.text &&
                                        a.signatures.broken == b.signatures.broken;
                               });
  // Keep the selection on the same file, and the scrolled place, across a new listing.
  const QModelIndex current = list_->currentIndex();
  const QString selected =
      current.isValid() ? current.data(RecordingsModel::kPathRole).toString() : QString();
  const int scrolled = list_->verticalScrollBar()->value();
  if (!same) model_->SetRows(std::move(*rows));
  // Cleared on every listing, so a folder that came back loses its message.
  folderProblem_.clear();
  // Nothing downloaded yet is not a problem; a folder the user chose that went away is.
  if (listing->status == ArchiveListing::Status::FolderUnreadable ||
      (listing->status == ArchiveListing::Status::FolderMissing && folder_ != options_.archiveFolder)) {
    folderProblem_ = QString::fromLocal8Bit(listing->error.c_str());
  }
  indexProblem_ = QString::fromLocal8Bit(listing->indexProblem.c_str());
  // A shown file waiting for its listing takes the selection as soon as it is there. Otherwise the
  // previous selection is restored, and only after a reset.
  if (selectShown_ && SelectPath(shownPath_)) {
    selectShown_ = false;
  } else if (!same && !selected.isEmpty()) {
    SelectPath(selected);
  }
  // Set after SetRows and SelectPath, so scrollTo does not leave the list away from where the user
  // was.
  if (!same) list_->verticalScrollBar()->setValue(scrolled);
  // Watch runs after every listing, so a folder that has since come into being is watched from now
  // on.
  Watch();
  UpdateStatus();
  ++listingsDone_;
  emit listingFinished();
  // Requests that came during this listing are served by one more listing.
  if (again_) StartListing();
}

// A linear scan of the proxy's rows, so a file hidden by the filter is not found and the caller
// gets false.
bool CRecordingsPane::SelectPath(const QString& path) {
  if (path.isEmpty()) return false;
  for (int row = 0; row < proxy_->rowCount(); ++row) {
    const QModelIndex index = proxy_->index(row, 0);
    if (index.data(RecordingsModel::kPathRole).toString() == path) {
      list_->setCurrentIndex(index);
      list_->scrollTo(index);
      return true;
    }
  }
  return false;
}

// nullopt shows nothing, an empty path shows the not-saved text, and a path shows its file name
// with the full path as tooltip. Repeated calls with the same value return at once.
void CRecordingsPane::ShowRecording(const std::optional<std::string>& path) {
  if (path == shown_) return;
  shown_ = path;
  QString text;
  shownPath_.clear();
  // An empty string means readings that are shown but have no file, as ShownRecordingOf returns
  // them.
  if (path && path->empty()) {
    text = QString::fromLatin1(kDownloadNotSaved);
  } else if (path) {
    text = QString::fromLocal8Bit(
        VisibleName(QFileInfo(QString::fromLocal8Bit(path->c_str())).fileName().toLocal8Bit().toStdString())
            .c_str());
    // The listing names files by their real path.
    char* real = ::realpath(path->c_str(), nullptr);
    // When realpath fails, for instance for a file already gone, the path as given is compared
    // instead.
    shownPath_ = QString::fromLocal8Bit(real ? real : path->c_str());
    std::free(real);
  }
  if (shownField_) {
    shownField_->setText(text);
    shownField_->setToolTip(path && !path->empty() ? QString::fromLocal8Bit(path->c_str()) : QString());
  }
  // The listing holds only paths, so an unsaved recording has nothing to select.
  if (shownPath_.isEmpty()) return;
  if (SelectPath(shownPath_)) return;
  // Not listed yet (a download just kept in the archive): selected once the listing has it.
  selectShown_ = true;
  // A listing already under way is left to finish, and its Listed selects the file.
  if (!listing()) Refresh();
}

// Delegates to the free function of the same name with the download archive folder.
std::string CRecordingsPane::SavePathOutsideArchive(const std::string& documentPath) const {
  return k7740::SavePathOutsideArchive(documentPath, options_.archiveFolder);
}

// Asks again and again until the user cancels, which returns empty, or picks a name none of whose
// files already exist inside the download archive. A name outside the archive is accepted even
// when taken.
std::string CRecordingsPane::ChooseSavePath(UserPrompts& prompts, const std::string& proposedName,
                                            bool withReport) const {
  for (;;) {
    const std::string path =
        withReport ? prompts.ChooseSavePath(proposedName) : prompts.ChooseDocumentSavePath(proposedName);
    // An empty path means the user cancelled the chooser.
    if (path.empty()) return path;
    // What the save would write: the name chosen, or the record file and report made from it.
    const SavePaths written = withReport ? SavePathsFor(path) : SavePaths{path, {}};
    std::string taken;
    // The record path and the report path are both checked, and the first taken one is named in
    // the message; an empty report path is skipped.
    for (const std::string& p : {written.recordPath, written.reportPath}) {
      // lstat counts a link as taken even when it points nowhere.
      struct stat st {};
      if (taken.empty() && !p.empty() && IsInDownloadArchive(p, options_.archiveFolder) &&
          ::lstat(p.c_str(), &st) == 0)
        taken = p;
    }
    if (taken.empty()) return path;
    prompts.ShowMessage("Cannot save over " + taken +
                            ": the files of the download archive are never replaced. Choose another name.",
                        BoxIcon::Exclamation);
  }
}

// Watches one folder at a time and returns early when it is already the only one. A folder that
// does not exist is not watched, and the recheck timer and listings after Watch cover it.
void CRecordingsPane::Watch() {
  const QStringList watched = watcher_.directories();
  const QString folder = QString::fromLocal8Bit(folder_.c_str());
  if (watched.size() == 1 && watched.front() == folder) return;
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) watcher_.addPath(folder);
}

// Builds the status from the most important case down: a folder problem, then reading, then an
// empty list, then a filtered count such as "3 of 120 recordings", then the plain count. The index
// and library notes go on lines of their own.
void CRecordingsPane::UpdateStatus() {
  const QString folder = QString::fromLocal8Bit(folder_.c_str());
  const bool archive = folder_ == options_.archiveFolder || folder_.empty();
  title_->setToolTip(folder);
  // The folder line shows only for a chosen folder, never for the download archive or the other
  // source.
  folderName_->setVisible(!archive && !showOther_);
  if (!archive && !showOther_) {
    QString name = QDir(folder).dirName();
    // QDir of "/" has no name, so the whole folder is shown instead.
    if (name.isEmpty() || name == QStringLiteral(".")) name = folder;
    const QString full = QStringLiteral("Folder: ") + name;
    // The text is elided to the label's current width, at least 40 px, which is why resizeEvent
    // calls this again.
    folderName_->setText(
        folderName_->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(folderName_->width(), 40)));
    folderName_->setToolTip(folder);
  }
  QString text;
  const int total = model_->rowCount();
  const auto recordings = [](int n) {
    return n == 1 ? QStringLiteral("1 recording") : QStringLiteral("%1 recordings").arg(n);
  };
  if (!folderProblem_.isEmpty()) {
    text = folderProblem_;
  } else if (worker_.joinable() && total == 0) {
    text = QStringLiteral("Reading the recordings...");
  } else if (total == 0 && showOther_) {
    text = QStringLiteral("No recordings in the %1.").arg(other_.name.toLower());
  } else if (total == 0) {
    text = archive ? QStringLiteral("No recordings yet. Every download is kept here.")
                   : QStringLiteral(
                         "No recordings in this folder. Downloads are still kept in the download "
                         "archive.");
  } else if (proxy_->rowCount() != total) {
    text = QStringLiteral("%1 of %2").arg(proxy_->rowCount()).arg(recordings(total));
  } else {
    text = recordings(total);
  }
  // The index belongs only to this computer's listing, so its problem is not shown for the other
  // source.
  if (!indexProblem_.isEmpty() && !showOther_) text += QLatin1Char('\n') + indexProblem_;
  if (!libraryStatus_.isEmpty()) text += QLatin1Char('\n') + libraryStatus_;
  status_->setText(text);
  status_->setToolTip(libraryTooltip_);
}

// The combo box is made once, at the first call, and put between the title and the Folder...
// button. Later calls only refill its two items.
void CRecordingsPane::SetOtherSource(RecordingsSource source) {
  other_ = std::move(source);
  if (!source_) {
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("recordingsSource"));
    source_->setToolTip(QStringLiteral("The recordings of this computer or of every computer of the site"));
    static_cast<QBoxLayout*>(layout()->itemAt(0)->layout())->insertWidget(1, source_);
    // activated fires only for the user's choice, not for setCurrentIndex, so the calls below do
    // not switch the source again.
    connect(source_, &QComboBox::activated, this, [this](int index) { ShowOtherSource(index == 1); });
  }
  source_->clear();
  source_->addItems({QString::fromLatin1(kThisComputer), other_.name});
  source_->setCurrentIndex(showOther_ ? 1 : 0);
}

// Switching to the other source is refused when it has no list callback. The rows are cleared at
// once, so the old source's recordings never show under the new one; a listing still running for
// the old source is thrown away in Listed.
void CRecordingsPane::ShowOtherSource(bool other) {
  if (other == showOther_ || (other && !other_.list)) return;
  showOther_ = other;
  if (source_) source_->setCurrentIndex(other ? 1 : 0);
  // The other source has no folder to choose.
  folderButton_->setEnabled(!other);
  folderProblem_.clear();
  model_->SetRows({});
  UpdateStatus();
  Refresh();
}

void CRecordingsPane::OpenFile(const std::string& path) {
  if (options_.open) options_.open(path);
}

// Only stored and shown; UpdateStatus appends the text after the recordings count.
void CRecordingsPane::SetLibraryStatus(const QString& text, const QString& tooltip) {
  libraryStatus_ = text;
  libraryTooltip_ = tooltip;
  UpdateStatus();
}

// An empty folder means the download archive, which is stored as empty. The config is written even
// when the folder does not change, and a failed write still shows the folder, only not remembered.
void CRecordingsPane::SetFolder(const std::string& folder) {
  const std::string shown = folder.empty() ? options_.archiveFolder : folder;
  // The download archive itself is not a choice to remember.
  const std::string remembered = shown == options_.archiveFolder ? std::string() : shown;
  std::string error;
  if (!WriteUserConfig(options_.configPath, kRecordingsFolderKey, remembered, error) && options_.prompts) {
    options_.prompts->ShowMessage(error + "\nThe folder is shown, but it will not be remembered.",
                                  BoxIcon::Exclamation);
  }
  // Choosing the folder already shown keeps the list as it is.
  if (shown == folder_) return;
  folder_ = shown;
  folderProblem_.clear();
  model_->SetRows({});
  UpdateStatus();
  Refresh();
}

// An empty answer means the chooser was cancelled.
void CRecordingsPane::OnChooseFolder() {
  const QString chosen = options_.chooseFolder(QString::fromLocal8Bit(folder_.c_str()));
  if (chosen.isEmpty()) return;
  SetFolder(chosen.toLocal8Bit().toStdString());
}

// Maps a proxy row to the model's row. A row past the proxy's end gives an invalid index, and so
// nullptr.
const RecordingRow* CRecordingsPane::RowAt(int row) const {
  const QModelIndex index = proxy_->mapToSource(proxy_->index(row, 0));
  if (!index.isValid() || index.row() >= static_cast<int>(model_->rows().size())) return nullptr;
  return &model_->rows()[static_cast<size_t>(index.row())];
}

std::string CRecordingsPane::PathAt(int row) const {
  const RecordingRow* r = RowAt(row);
  return r ? r->entry.path : std::string();
}

// Rows of the other source go to the other source's open callback; rows of this computer open
// their path.
void CRecordingsPane::OpenRow(int row) {
  const RecordingRow* r = RowAt(row);
  if (!r) return;
  // A file that cannot be read says why instead of failing to open.
  if (!r->entry.readable()) {
    if (options_.prompts) options_.prompts->ShowMessage(VisibleName(r->entry.error), BoxIcon::Exclamation);
    return;
  }
  if (showOther_) {
    if (other_.open) other_.open(*r);
    return;
  }
  if (options_.open) options_.open(r->entry.path);
}

// Opens the folder that holds the file, not the file itself, and tells the user when no program
// could open it.
void CRecordingsPane::ShowInFolder(int row) {
  const std::string path = PathAt(row);
  if (path.empty()) return;
  const QString folder = QFileInfo(QString::fromLocal8Bit(path.c_str())).absolutePath();
  if (options_.openUrl(QUrl::fromLocalFile(folder))) return;
  if (options_.prompts) {
    options_.prompts->ShowMessage(
        "No file manager could be started to show the folder:\n" + folder.toLocal8Bit().toStdString(),
        BoxIcon::Exclamation);
  }
}

// Loads the file again from disk instead of using the listed figures, and passes the SHA-256 of
// exactly those bytes along with the readings. Without prompts nothing is exported.
void CRecordingsPane::ExportRow(int row) {
  const std::string path = PathAt(row);
  if (path.empty()) return;
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  const RecordFileLoad load = LoadRecordFile(path, *doc, view);
  if (!load.ok()) {
    if (options_.prompts)
      options_.prompts->ShowMessage(LoadFailureMessage(load, LoadRoute::Explained), BoxIcon::Exclamation);
    return;
  }
  if (options_.prompts) {
    ExportReadingsTo(options_.chooseExportTarget(), *doc, view, *options_.prompts,
                     AuditSha256(load.bytes.data(), load.bytes.size()), this);
  }
}

// An empty path, from a row that is no longer there, leaves the clipboard as it was.
void CRecordingsPane::CopyPath(int row) {
  const std::string path = PathAt(row);
  if (!path.empty()) QApplication::clipboard()->setText(QString::fromLocal8Bit(path.c_str()));
}

// The column the pane shares with the tree, in the window's splitter.
QSplitter* CRecordingsPane::ColumnSplitter() const {
  // Walks up from the parent and stops at the first ancestor whose own parent is a horizontal
  // splitter. The width code treats that splitter's first section as the column.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* splitter = qobject_cast<QSplitter*>(w->parentWidget());
    if (splitter && splitter->orientation() == Qt::Horizontal) return splitter;
  }
  return nullptr;
}

// The saved width is applied once, on the first show. Splitter moves then start the delayed save
// of the width.
void CRecordingsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (widthApplied_) return;
  widthApplied_ = true;
  QSplitter* splitter = ColumnSplitter();
  if (!splitter) return;
  connect(splitter, &QSplitter::splitterMoved, this, [this] { saveWidth_.start(); });
  // The width the user gave the column last time; the window's own start width otherwise.
  bool ok = false;
  const int width =
      QString::fromStdString(ReadUserConfig(options_.configPath, kRecordingsWidthKey)).toInt(&ok);
  QList<int> sizes = splitter->sizes();
  // The saved width leaves at least 200 px for the other side, yet never shrinks below 60: with
  // 1000 px in all, 900 becomes min(900, max(800, 60)) = 800, and with 150 px it becomes 60. A
  // value below 20, or one that is not a number, keeps the window's own width.
  if (ok && width >= 20 && sizes.size() >= 2) {
    const int total = sizes[0] + sizes[1];
    sizes[0] = std::min(width, std::max(total - 200, 60));
    sizes[1] = total - sizes[0];
    splitter->setSizes(sizes);
  }
}

// The elided folder name depends on the width, so it is made again on every resize while it shows.
void CRecordingsPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (folderName_->isVisible()) UpdateStatus();
}

// Stores the first section's width, the one showEvent restores.
void CRecordingsPane::RememberWidth() {
  QSplitter* splitter = ColumnSplitter();
  if (!splitter || splitter->sizes().isEmpty()) return;
  std::string error;
  // Not worth a message: the width is only a convenience.
  WriteUserConfig(options_.configPath, kRecordingsWidthKey, std::to_string(splitter->sizes().front()), error);
}

// The event position is mapped into the list's viewport; a click outside the rows shows no menu.
// The clicked row becomes current first, so the export chooser proposes its path.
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
  QAction* compare = compareWith ? menu.addAction(QStringLiteral("Compare with...")) : nullptr;
  menu.addSeparator();
  QAction* copy = menu.addAction(QString::fromLatin1(kRecordingsCopyPath));
  const RecordingRow* r = RowAt(row);
  const bool readable = r && r->entry.readable();
  open->setEnabled(readable);
  // A row of the other source has no file here until it is opened.
  exportReadings->setEnabled(readable && !showOther_);
  // Show, Copy path and Export need a file on this computer, so they are disabled for the other
  // source.
  show->setEnabled(!showOther_);
  copy->setEnabled(!showOther_);
  if (compare) compare->setEnabled(readable && !showOther_);
  // A dismissed menu returns null, which matches none of the actions below.
  QAction* chosen = options_.runMenu(menu, event->globalPos());
  if (chosen == open) {
    OpenRow(row);
  } else if (chosen == show) {
    ShowInFolder(row);
  } else if (chosen == exportReadings) {
    ExportRow(row);
  } else if (chosen == copy) {
    CopyPath(row);
  } else if (chosen && chosen == compare && r) {
    compareWith(r->entry.path);
  }
}

// Return or Enter on a current row opens it like a double click, and returning true keeps the view
// from also acting on the key.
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
