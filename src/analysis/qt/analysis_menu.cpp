// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "analysis/qt/analysis_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/analysis.h"
#include "analysis/export.h"
#include "audit/qt/audit_recorder.h"
#include "common/atomic_write.h"
#include "common/text.h"
#include "graph/qt/graph_painter.h"
#include "graph/qt/status_note.h"
#include "shell/qt/qt_user_prompts.h"

namespace k7740 {

namespace {

// The recording the Summary and the export work on: the whole one, or the part the zoomed graph
// shows, cut out as a recording of its own.
struct AnalysedPart {
  // Points at the caller's recording, or at partDoc once a zoomed part is cut out.
  const CTevDoc* doc = nullptr;
  const RecordingView* view = nullptr;
  std::unique_ptr<CTevDoc> partDoc;
  RecordingView partView;
  // The zoomed range as SpanText writes it over the original recording, used in window titles.
  std::string rangeText;  // empty for the whole recording
  // Set when the zoom shows no reading; the callers then show kNoReadingShown and stop.
  bool nothingShown = false;
};

AnalysedPart PartOf(const CTevDoc& doc, const RecordingView& view,
                    const std::function<std::optional<ReadingSpan>()>& zoomedReadings) {
  AnalysedPart part;
  part.doc = &doc;
  part.view = &view;
  // An unset callback, or one that gives none, means the whole recording.
  const std::optional<ReadingSpan> span = zoomedReadings ? zoomedReadings() : std::nullopt;
  if (!span) return part;
  if (span->empty()) {
    part.nothingShown = true;
    return part;
  }
  part.partDoc = std::make_unique<CTevDoc>();
  // The slice is a recording of its own, so the analysis and the exporters run on it unchanged.
  SliceRecording(doc, view, *span, *part.partDoc, part.partView);
  part.doc = part.partDoc.get();
  part.view = &part.partView;
  // Taken from the original view, whose start and interval the span's indices refer to.
  part.rangeText = SpanText(view, *span);
  return part;
}

QString TitleWithRange(const char* title, const std::string& rangeText) {
  if (rangeText.empty()) return QString::fromLatin1(title);
  // E.g. "Summary of " followed by the range text.
  return QString::fromLatin1(title) + QStringLiteral(" of ") + QString::fromStdString(rangeText);
}

}  // namespace

std::unique_ptr<QDialog> CreateSummaryDialog(QWidget* parent, const QString& text, const QString& title) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setWindowTitle(title);
  // The layout and widgets are children of the dialog and go when the unique_ptr deletes it.
  auto* layout = new QVBoxLayout(dialog.get());
  auto* edit = new QPlainTextEdit(text, dialog.get());
  edit->setObjectName(QStringLiteral("summaryText"));
  edit->setReadOnly(true);
  edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // No wrapping and a fixed-pitch font keep the labelled lines and any columns aligned.
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  edit->setMinimumSize(620, 480);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog.get());
  QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
  QObject::connect(copy, &QPushButton::clicked, edit,
                   [edit] { QApplication::clipboard()->setText(edit->toPlainText()); });
  // The Close button has the reject role, so it closes the dialog through rejected.
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  layout->addWidget(buttons);
  return dialog;
}

CAnalysisMenu::CAnalysisMenu(QMenuBar* bar, QWidget* window, const CTevDoc& doc, const RecordingView& view,
                             UserPrompts& prompts)
    : QObject(window), window_(window), doc_(doc), view_(view), prompts_(prompts) {
  menu_ = bar->addMenu(QString::fromLatin1(kAnalysisMenuTitle));
  menu_->setObjectName(QStringLiteral("analysisMenu"));
  summary_ = menu_->addAction(QString::fromLatin1(kSummaryText));
  summary_->setStatusTip(QStringLiteral("Statistics, mean kinetic temperature and alarm excursions"));
  exportReadings_ = menu_->addAction(QString::fromLatin1(kExportReadingsText));
  exportReadings_->setStatusTip(QStringLiteral("Write the readings as CSV or JSON"));
  exportGraphImage_ = menu_->addAction(QString::fromLatin1(kExportGraphImageText));
  exportGraphImage_->setStatusTip(QStringLiteral("Write the graph as it is shown now as a PNG picture"));
  connect(exportGraphImage_, &QAction::triggered, this, &CAnalysisMenu::OnExportGraphImage);
  connect(summary_, &QAction::triggered, this, &CAnalysisMenu::OnSummary);
  connect(exportReadings_, &QAction::triggered, this, &CAnalysisMenu::OnExportReadings);
  // Enabling is rechecked each time the menu opens, since the readings and graphImage can change
  // after construction.
  connect(menu_, &QMenu::aboutToShow, this, &CAnalysisMenu::UpdateEnabling);

  // Defaults; tests replace these members after construction.
  runModal = [](QDialog& d) { return d.exec(); };
  chooseExportTarget = [this] { return ChooseExportTarget(window_, ExportDialogTitle()); };
  chooseImagePath = [this] {
    const QString path = QFileDialog::getSaveFileName(window_, QString::fromLatin1(kExportGraphImageTitle),
                                                      DialogStartFolder(), QString::fromLatin1(kPngFilter));
    NoteChosenFile(path);
    return path;
  };
  // Sets the state before the menu is first shown; graphImage is still unset here, so the image
  // item starts disabled.
  UpdateEnabling();
}

void CAnalysisMenu::UpdateEnabling() {
  // Only a count of exactly 0 disables the items.
  const bool hasReadings = view_.readingCount != 0;
  summary_->setEnabled(hasReadings);
  exportReadings_->setEnabled(hasReadings);
  exportGraphImage_->setEnabled(hasReadings && graphImage != nullptr);
}

void CAnalysisMenu::OnExportGraphImage() {
  // The action can still fire while no picture source is set.
  if (!graphImage) return;
  QString path = chooseImagePath();
  if (path.isEmpty()) return;
  // Case-insensitive: "graph.PNG" is kept, "graph" becomes graph.png.
  if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
  std::string error;
  if (!WritePngFile(graphImage(), path.toStdString(), error)) {
    prompts_.ShowMessage(error + "\nThe graph image was not exported.", BoxIcon::Exclamation);
  } else {
    // Only the file name, not the whole path, goes into the status note.
    ShowStatusNote(window_, "Exported the graph to " + QFileInfo(path).fileName().toStdString());
  }
}

QString CAnalysisMenu::ExportDialogTitle() const {
  const std::optional<ReadingSpan> span = zoomedReadings ? zoomedReadings() : std::nullopt;
  // The same range text PartOf would give, without cutting out the part; an empty span gives the
  // plain title.
  return TitleWithRange(kExportReadingsTitle, span && !span->empty() ? SpanText(view_, *span) : std::string());
}

void CAnalysisMenu::OnSummary() {
  const AnalysedPart part = PartOf(doc_, view_, zoomedReadings);
  if (part.nothingShown) {
    prompts_.ShowMessage(kNoReadingShown, BoxIcon::Exclamation);
    return;
  }
  // A non-empty comparison table takes precedence; an empty one falls back to this recording's own
  // figures.
  std::string text = comparedSummary ? comparedSummary(*part.doc, *part.view) : std::string();
  if (text.empty()) text = FormatAnalysisText(AnalyzeRecording(*part.doc, *part.view));
  std::unique_ptr<QDialog> dialog = CreateSummaryDialog(window_, QString::fromStdString(text),
                                                        TitleWithRange(kSummaryTitle, part.rangeText));
  // The dialog is destroyed when the function returns, after the modal loop ends.
  runModal(*dialog);
}

ExportTarget ChooseExportTarget(QWidget* window, const QString& title, const std::string& recordPath) {
  ExportTarget t;
  // Starts on CSV; the file dialog writes the user's choice back through the pointer below.
  t.selectedFilter = QString::fromLatin1(kCsvFilter);
  QString caption = title;
  QString start = DialogStartFolder();
  if (!recordPath.empty()) {
    const QFileInfo record(QFile::decodeName(recordPath.c_str()));
    caption = QString::fromLatin1(kExportReadingsTitle) + QStringLiteral(" of ") + record.fileName();
    // completeBaseName strips the last suffix only: log.tev proposes log.csv, a.b.tev proposes
    // a.b.csv, in the start folder.
    start = QDir(start).filePath(record.completeBaseName() + QStringLiteral(".csv"));
  }
  t.path = QFileDialog::getSaveFileName(
      window, caption, start,
      QString::fromLatin1(kCsvFilter) + QStringLiteral(";;") + QString::fromLatin1(kJsonFilter), &t.selectedFilter);
  NoteChosenFile(t.path);
  return t;
}

void CAnalysisMenu::OnExportReadings() {
  const AnalysedPart part = PartOf(doc_, view_, zoomedReadings);
  if (part.nothingShown) {
    prompts_.ShowMessage(kNoReadingShown, BoxIcon::Exclamation);
    return;
  }
  // No record hash: the audit entry refers to the recording shown.
  ExportReadingsTo(chooseExportTarget(), *part.doc, *part.view, prompts_, {}, window_);
}

void ExportReadingsTo(ExportTarget target, const CTevDoc& doc, const RecordingView& view, UserPrompts& prompts,
                      const std::string& recordSha256, QWidget* inside) {
  // An empty path is a cancelled dialog.
  if (target.path.isEmpty()) return;
  // The ending wins over the chosen filter: data.JSON is written as JSON even with the CSV filter
  // selected.
  bool json = target.path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
  if (!json && !target.path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
    // Only for a name without either ending does the filter decide, and its ending is appended:
    // data.txt with the JSON filter becomes data.txt.json.
    json = target.selectedFilter == QString::fromLatin1(kJsonFilter);
    target.path += json ? QStringLiteral(".json") : QStringLiteral(".csv");
  }
  const std::string text = json ? ExportJson(doc, view) : ExportCsv(doc, view);
  std::string error;
  const bool written = WriteFileAtomically(target.path.toStdString(), text.data(), text.size(), error);
  if (!written) prompts.ShowMessage(error + "\nThe readings were not exported.", BoxIcon::Exclamation);
  // The audit trail records the attempt whether or not the write succeeded, with its error text.
  AuditWindowOutput("export", error, {target.path.toStdString()}, recordSha256);
  if (!written) return;
  // The reading count for the note, kept within 0..kMaxReadings.
  const int n = std::clamp(view.readingCount, 0, kMaxReadings);
  // "1 reading" in the singular, "readings" for every other count.
  ShowStatusNote(inside, StrFormat("Exported %d %s to ", n, n == 1 ? "reading" : "readings") +
                             QFileInfo(target.path).fileName().toStdString());
}

}  // namespace k7740
