// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/qt/audit_trail_window.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <iterator>
#include <set>

#include "audit/audit_actions.h"
#include "audit/qt/audit_recorder.h"
#include "common/text.h"

namespace k7740 {

namespace {

// Rows are read a chunk at a time, as many chunks a turn of the event loop as fit in the turn's
// time: a busy machine gets fewer rows a turn instead of longer turns.
constexpr int kChunkRows = 100;
// ReadBatch starts no new chunk once this time has passed. A chunk begun before the deadline still
// runs to its end, so a turn can overrun by one chunk.
constexpr auto kTurnTime = std::chrono::milliseconds(4);

// The action combo lists these after its all-items entry at index 0. An action missing here cannot
// be chosen as a filter.
constexpr const char* kActions[] = {"download", "setup",  "set-time",      "save",          "open",
                                    "export",   "graph",  "print-to-file", "review-report", "sign"};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds the Details cell as key=value pairs in stored order, two spaces apart, with each value
// passed through EscapeAuditValue. An entry without details gives an empty cell.
QString DetailsLine(const AuditEntry& e) {
  std::string line;
  for (const auto& [key, value] : e.details) {
    if (!line.empty()) line += "  ";
    line += key + "=" + EscapeAuditValue(value);
  }
  return Q(line);
}

}  // namespace

// ---- The entries ----

int AuditEntryModel::rowCount(const QModelIndex& parent) const {
  // Flat model: only the invisible root has rows and columns.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int AuditEntryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AuditEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const AuditEntry& e = entry(index.row());
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case Sequence:
        return QVariant::fromValue<qlonglong>(e.sequence);
      case Time: {
        // Seconds() gives -1 when the stored time cannot be read. The raw stored text is then
        // shown instead of local time.
        const std::time_t t = e.Seconds();
        return t == -1 ? Q(e.time) : Q(AuditLocalTimeText(t));
      }
      case User:
        return Q(StrFormat("%s (%lld)", e.user.c_str(), static_cast<long long>(e.uid)));
      case Host:
        return Q(e.host);
      case Program:
        return Q(e.program + " " + e.version);
      case Action:
        return Q(e.action);
      case Details:
        return DetailsLine(e);
      case Hash:
        // Only the first 16 characters are shown here; the ToolTipRole below gives the full hash.
        return Q(e.hash.substr(0, 16));
      default:
        return {};
    }
  }
  // Only the row whose sequence equals brokenSequence_ is drawn red. Clear sets brokenSequence_
  // back to 0.
  if (role == Qt::ForegroundRole && e.sequence == brokenSequence_) return QColor(0xc0, 0, 0);
  // The cell shows local time, while the tooltip shows the stored text marked as UTC.
  if (role == Qt::ToolTipRole && index.column() == Time) return Q(e.time + " UTC");
  if (role == Qt::ToolTipRole && index.column() == Hash) return Q(e.hash);
  return {};
}

QVariant AuditEntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[] = {"No.", "Time", "User", "Computer", "Program", "Action", "Details", "SHA-256"};
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

// Inserts the whole batch as one row range, so views update once. For example, 3 entries added at
// a row count of 100 announce rows 100 to 102. An empty batch returns early, since it would give a
// range whose last row is before its first.
void AuditEntryModel::Append(std::vector<AuditEntry> entries) {
  if (entries.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
  for (AuditEntry& e : entries) entries_.push_back(std::move(e));
  endInsertRows();
}

// Repaints every cell for ForegroundRole only, so rows already shown change colour. Rows appended
// later pick up the value through data().
void AuditEntryModel::SetBrokenSequence(int64_t sequence) {
  brokenSequence_ = sequence;
  if (!entries_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ForegroundRole});
}

void AuditEntryModel::Clear() {
  beginResetModel();
  brokenSequence_ = 0;
  entries_.clear();
  endResetModel();
}

// invalidateFilter makes the proxy run filterAcceptsRow again over every source row.
void AuditFilterProxy::SetFilter(const AuditFilter& filter) {
  filter_ = filter;
  invalidateFilter();
}

bool AuditFilterProxy::filterAcceptsRow(int row, const QModelIndex&) const {
  // Row is a source row, and the source is always an AuditEntryModel set in the window's
  // constructor. An empty filter accepts every row without calling Matches.
  const auto* model = static_cast<const AuditEntryModel*>(sourceModel());
  return filter_.empty() || filter_.Matches(model->entry(row));
}

// ---- The window ----

CAuditTrailWindow::CAuditTrailWindow(QWidget* parent, std::string path, std::function<std::string()> shownRecord)
    : QDialog(parent), path_(std::move(path)), shownRecord_(std::move(shownRecord)) {
  setWindowTitle(QString::fromLatin1(kAuditTrailTitle));
  setObjectName(QStringLiteral("auditTrailWindow"));
  auto* top = new QVBoxLayout(this);

  chainLabel_ = new QLabel(this);
  chainLabel_->setObjectName(QStringLiteral("chainLabel"));
  chainLabel_->setWordWrap(true);
  chainLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(chainLabel_);

  auto* filters = new QGridLayout;
  action_ = new QComboBox(this);
  // Index 0 of both combos is the all-items entry, which ApplyFilter treats as no constraint.
  action_->addItem(QString::fromLatin1(kAllItems));
  for (const char* a : kActions) action_->addItem(QString::fromLatin1(a));
  user_ = new QComboBox(this);
  // Only the all-items entry is here at first; ReadBatch adds each user as their rows arrive.
  user_->addItem(QString::fromLatin1(kAllItems));
  dates_ = new QCheckBox(QStringLiteral("&Dates from"), this);
  // The range defaults to the last month up to today, but it filters only while the checkbox is
  // ticked.
  from_ = new QDateEdit(QDate::currentDate().addMonths(-1), this);
  to_ = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {from_, to_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  record_ = new QLineEdit(this);
  record_->setPlaceholderText(QStringLiteral("SHA-256 of a record file"));
  record_->setClearButtonEnabled(true);
  history_ = new QPushButton(QStringLiteral("&History of this recording"), this);
  auto* actionLabel = new QLabel(QStringLiteral("&Action:"), this);
  actionLabel->setBuddy(action_);
  auto* userLabel = new QLabel(QStringLiteral("&User:"), this);
  userLabel->setBuddy(user_);
  auto* recordLabel = new QLabel(QStringLiteral("&Recording:"), this);
  recordLabel->setBuddy(record_);
  filters->addWidget(actionLabel, 0, 0);
  filters->addWidget(action_, 0, 1);
  filters->addWidget(userLabel, 0, 2);
  filters->addWidget(user_, 0, 3);
  filters->addWidget(dates_, 0, 4);
  filters->addWidget(from_, 0, 5);
  filters->addWidget(new QLabel(QStringLiteral("to"), this), 0, 6);
  filters->addWidget(to_, 0, 7);
  filters->addWidget(recordLabel, 1, 0);
  filters->addWidget(record_, 1, 1, 1, 5);
  filters->addWidget(history_, 1, 6, 1, 2);
  filters->setColumnStretch(1, 1);
  filters->setColumnStretch(3, 1);
  top->addLayout(filters);

  model_ = new AuditEntryModel(this);
  proxy_ = new AuditFilterProxy(this);
  proxy_->setSourceModel(model_);
  auto* split = new QSplitter(Qt::Vertical, this);
  table_ = new QTableView(split);
  table_->setModel(proxy_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A fixed row height from the font, plus 6 pixels, spares the view from measuring each row's
  // contents.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(false);
  const int em = table_->fontMetrics().horizontalAdvance(QLatin1Char('M'));
  // Widths are in ems, one for each column in header order, so the array must have ColumnCount
  // elements.
  const int widths[] = {5, 20, 8, 7, 10, 8, 40, 10};
  for (int c = 0; c < AuditEntryModel::ColumnCount; ++c) table_->setColumnWidth(c, widths[c] * em);
  table_->horizontalHeader()->setSectionResizeMode(AuditEntryModel::Details, QHeaderView::Stretch);
  details_ = new QPlainTextEdit(split);
  details_->setReadOnly(true);
  details_->setPlaceholderText(QStringLiteral("The entry chosen above, every field."));
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 1);
  top->addWidget(split, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  auto* reload = buttons->addButton(QStringLiteral("&Reload"), QDialogButtonBox::ActionRole);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(reload, &QPushButton::clicked, this, &CAuditTrailWindow::Reload);

  // Every filter control rebuilds the whole filter from the current state of all controls.
  auto apply = [this] { ApplyFilter(); };
  connect(action_, &QComboBox::currentIndexChanged, this, apply);
  connect(user_, &QComboBox::currentIndexChanged, this, apply);
  connect(dates_, &QCheckBox::toggled, this, apply);
  connect(from_, &QDateEdit::dateChanged, this, apply);
  connect(to_, &QDateEdit::dateChanged, this, apply);
  connect(record_, &QLineEdit::textChanged, this, apply);
  connect(history_, &QPushButton::clicked, this, &CAuditTrailWindow::ShowHistoryOfShownRecording);
  // The selection model is the proxy's, so ShowSelected maps the index back to the source.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &CAuditTrailWindow::ShowSelected);

  batchTimer_ = new QTimer(this);
  // A zero interval fires once per turn of the event loop, so ReadBatch runs each turn until it
  // stops the timer.
  batchTimer_->setInterval(0);
  connect(batchTimer_, &QTimer::timeout, this, &CAuditTrailWindow::ReadBatch);
  resize(1100, 640);
  Reload();
}

CAuditTrailWindow::~CAuditTrailWindow() { JoinWorker(); }

void CAuditTrailWindow::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

bool CAuditTrailWindow::loading() const { return batchTimer_->isActive(); }

// The earlier checking thread must be joined before worker_ is assigned again, because assigning
// to a joinable std::thread terminates the program. lastRow_ 0 makes ReadBatch start from the
// first row.
void CAuditTrailWindow::Reload() {
  JoinWorker();
  model_->Clear();
  reader_ = std::make_unique<AuditTrail>(path_);
  lastRow_ = 0;
  // Enabled only when a callback exists and it gives a SHA-256 right now.
  history_->setEnabled(shownRecord_ && !shownRecord_().empty());
  // Clears the red style a broken chain may have left.
  chainLabel_->setStyleSheet({});
  chainLabel_->setText(QStringLiteral("Checking the chain of %1 ...").arg(Q(reader_->path())));
  batchTimer_->start();
  // The chain is checked by a reader of its own in a worker; only the result comes back.
  checking_ = true;
  // The path is copied for the thread, because the GUI thread resets reader_ when loading ends.
  const std::string path = reader_->path();
  worker_ = std::thread([this, path] {
    // The worker opens its own AuditTrail, so reader_ is used only on the GUI thread.
    AuditTrail trail(path);
    AuditVerification v = trail.Verify();
    const size_t pending = trail.PendingEntries().size();
    // For example, 2 pending entries add " 2 entries wait in <path>.pending for the trail to be
    // written again."
    if (pending != 0) {
      v.text += StrFormat(" %d %s in %s for the trail to be written again.", static_cast<int>(pending),
                          pending == 1 ? "entry waits" : "entries wait", trail.pendingPath().c_str());
    }
    // Queued, so ChainChecked runs on the window's thread with its own copy of v.
    QMetaObject::invokeMethod(this, [this, v] { ChainChecked(v); }, Qt::QueuedConnection);
  });
}

void CAuditTrailWindow::ReadBatch() {
  const auto end = std::chrono::steady_clock::now() + kTurnTime;
  std::vector<AuditEntry> rows, chunk;
  std::string error;
  bool done = false, failed = false;
  while (!done && std::chrono::steady_clock::now() < end) {
    failed = !reader_->ReadBatch(lastRow_, kChunkRows, chunk, error);
    // A full chunk of 100 rows keeps reading, while a shorter one ends the load. When the trail
    // holds an exact multiple of 100, a final empty chunk ends it.
    done = failed || static_cast<int>(chunk.size()) < kChunkRows;
    // The next chunk, this turn or the next, starts after the row id of the last entry read.
    if (!chunk.empty()) lastRow_ = chunk.back().row;
    std::move(chunk.begin(), chunk.end(), std::back_inserter(rows));
  }
  // The set removes duplicates within this turn, and findText keeps out users already added in
  // earlier turns.
  std::set<std::string> users;
  for (const AuditEntry& e : rows) users.insert(e.user);
  for (const std::string& u : users) {
    if (user_->findText(Q(u)) < 0) user_->addItem(Q(u));
  }
  model_->Append(std::move(rows));
  // A read error ends the load and is shown in the details pane.
  if (failed) details_->setPlainText(Q(error));
  if (done) {
    batchTimer_->stop();
    reader_.reset();  // no reader left open on the file
    emit loaded();
  }
}

void CAuditTrailWindow::ChainChecked(const AuditVerification& v) {
  // The worker posted this call as its last step, so the join returns at once and leaves worker_
  // free for the next Reload.
  JoinWorker();
  checking_ = false;
  if (!v.readable) {
    chainLabel_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
    chainLabel_->setText(Q(v.error));
  } else if (v.intact) {
    chainLabel_->setText(Q(v.text) + QStringLiteral(" (last SHA-256 %1).").arg(Q(v.lastHash)));
  } else {
    chainLabel_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
    chainLabel_->setText(QStringLiteral("The chain is broken. ") + Q(v.text));
    // Marks the first breaking entry red, including rows that are not loaded yet.
    model_->SetBrokenSequence(v.brokenSequence);
  }
  emit checked();
}

void CAuditTrailWindow::ApplyFilter() {
  AuditFilter f;
  if (action_->currentIndex() > 0) f.action = action_->currentText().toStdString();
  if (user_->currentIndex() > 0) f.user = user_->currentText().toStdString();
  if (dates_->isChecked()) {
    // Local midnight of the from date up to 23:59:59 local of the to date, both inclusive, so a
    // single day selected on both edits covers that whole day.
    f.from = QDateTime(from_->date(), QTime(0, 0)).toSecsSinceEpoch();
    f.to = QDateTime(to_->date(), QTime(23, 59, 59)).toSecsSinceEpoch();
  }
  // Trimmed and lowercased, so a pasted upper-case hash still matches. Empty text sets no
  // constraint.
  f.recordSha256 = record_->text().trimmed().toLower().toStdString();
  proxy_->SetFilter(f);
}

// Resets the other filters, then sets the record text. Each of these setters can itself call
// ApplyFilter, and the final textChanged applies the full filter.
void CAuditTrailWindow::ShowHistoryOfShownRecording() {
  const std::string sha = shownRecord_ ? shownRecord_() : std::string();
  if (sha.empty()) return;
  action_->setCurrentIndex(0);
  user_->setCurrentIndex(0);
  dates_->setChecked(false);
  record_->setText(Q(sha));
}

void CAuditTrailWindow::ShowSelected() {
  // The proxy hides rows, so the proxy index is mapped to a source row before the entry is read.
  const QModelIndex current = proxy_->mapToSource(table_->currentIndex());
  if (!current.isValid()) {
    details_->clear();
    return;
  }
  const AuditEntry& e = model_->entry(current.row());
  std::string text = StrFormat("Entry %lld, %s UTC (%s), %s (uid %lld) on %s, %s %s: %s\n",
                               static_cast<long long>(e.sequence), e.time.c_str(), e.utcOffset.c_str(),
                               e.user.c_str(), static_cast<long long>(e.uid), e.host.c_str(), e.program.c_str(),
                               e.version.c_str(), e.action.c_str());
  for (const auto& [key, value] : e.details) text += "  " + key + ": " + EscapeAuditValue(value) + "\n";
  text += "Previous SHA-256: " + e.previousHash + "\nSHA-256: " + e.hash + "\n";
  details_->setPlainText(Q(text));
}

// ---- The command ----

CAuditTrailCommand::CAuditTrailCommand(QMenu* menu, QWidget* window, std::function<std::string()> shownRecord)
    : QObject(window), window_(window), shownRecord_(std::move(shownRecord)) {
  action_ = new QAction(QString::fromLatin1(kAuditTrailMenuText), this);
  action_->setStatusTip(QStringLiteral("Every action on the logger and the recordings, and whether the record holds"));
  // Inserts before the menu's last action, with a separator between them. On an empty menu last is
  // null, and both are appended.
  QAction* last = menu->actions().isEmpty() ? nullptr : menu->actions().last();
  menu->insertAction(last, action_);
  menu->insertSeparator(last);
  connect(action_, &QAction::triggered, this, &CAuditTrailCommand::OnAuditTrail);
}

void CAuditTrailCommand::OnAuditTrail() {
  // The dialog is made once and kept; opening it again reloads it. An empty path makes AuditTrail
  // use AuditTrailPath().
  if (dialog_ == nullptr) {
    dialog_ = new CAuditTrailWindow(window_, {}, shownRecord_);
  } else {
    dialog_->Reload();
  }
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

void AddAuditTrailMenu(QMenu* file, QWidget* window, std::function<std::string()> shownRecord) {
  // The same callback serves both the outputs' record SHA-256 and the window. The command is
  // parented to window, which owns it.
  SetAuditShownRecord(shownRecord);
  new CAuditTrailCommand(file, window, std::move(shownRecord));
}

}  // namespace k7740
