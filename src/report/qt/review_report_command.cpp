// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "report/qt/review_report_command.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "analysis/qt/analysis_menu.h"
#include "audit/qt/audit_recorder.h"
#include "common/atomic_write.h"
#include "graph/qt/status_note.h"
#include "report/qt/review_report_painter.h"
#include "report/review_report.h"
#include "shell/qt/qt_user_prompts.h"
#include "signature/qt/signature_checker.h"
#include "signature/report_signatures.h"

namespace k7740 {

// The recording and the settings when the report was asked for: the window may open another
// recording while the signatures are checked.
struct CReviewReportCommand::Pending {
  // An owned copy of the document, taken in OnReviewReport, so later changes to doc_ cannot reach
  // a report whose signatures are still being checked.
  std::unique_ptr<CTevDoc> doc;
  RecordingView view;
  std::optional<ReadingSpan> span;
  ReviewFileSource source;
  QString path;
  std::time_t made = 0;
  ViewSettings viewSettings;
  MainSettings colours;
};

CReviewReportCommand::CReviewReportCommand(QMenu* menu, QWidget* window, const CTevDoc& doc,
                                           const RecordingView& view, UserPrompts& prompts)
    : QObject(window), window_(window), doc_(doc), view_(view), prompts_(prompts) {
  // Created before the first UpdateEnabling, because checking() reads checker_.
  checker_ = new CSignatureChecker(this);
  connect(checker_, &CSignatureChecker::finished, this, &CReviewReportCommand::WriteReport);
  action_ = menu->addAction(QString::fromLatin1(kReviewReportText));
  connect(action_, &QAction::triggered, this, &CReviewReportCommand::OnReviewReport);
  connect(menu, &QMenu::aboutToShow, this, &CReviewReportCommand::UpdateEnabling);
  // The dialog opens in DialogStartFolder with the proposed name; NoteChosenFile is given the
  // result even when it is empty after a cancel.
  choosePath = [this](const QString& proposed) {
    const QString path = QFileDialog::getSaveFileName(window_, QString::fromLatin1(kReviewReportDialogTitle),
                                                      QDir(DialogStartFolder()).filePath(proposed),
                                                      QString::fromLatin1(kPdfFilter));
    NoteChosenFile(path);
    return path;
  };
  now = [] { return std::time(nullptr); };
  UpdateEnabling();
}

CReviewReportCommand::~CReviewReportCommand() = default;

void CReviewReportCommand::UpdateEnabling() { action_->setEnabled(view_.readingCount != 0 && !checking()); }

bool CReviewReportCommand::checking() const { return checker_->running(); }

void CReviewReportCommand::OnReviewReport() {
  // A second trigger while the signatures are checked is ignored rather than queued.
  if (checking()) return;  // one report at a time
  // An unset fileSource callback counts the same as no file, and the report is refused.
  const std::optional<ReviewFileSource> source = fileSource ? fileSource() : std::nullopt;
  if (!source) {
    prompts_.ShowMessage(kNoFileToTrace, BoxIcon::Exclamation);
    return;
  }
  // An unset callback or no span means the whole recording; a span with no readings is refused.
  const std::optional<ReadingSpan> span = zoomedReadings ? zoomedReadings() : std::nullopt;
  if (span && span->empty()) {
    prompts_.ShowMessage(kNoReadingShown, BoxIcon::Exclamation);
    return;
  }
  const QFileInfo file(QString::fromStdString(source->path));
  // The proposal comes from the source name without its last ending, so "week.record" proposes
  // "week-review.pdf".
  QString path = choosePath(file.completeBaseName() + QStringLiteral("-review.pdf"));
  if (path.isEmpty()) return;
  // Any case of ".pdf" is kept as chosen; "out" becomes "out.pdf".
  if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");

  auto pending = std::make_unique<Pending>();
  pending->doc = std::make_unique<CTevDoc>(doc_);
  pending->view = view_;
  pending->span = span;
  pending->source = *source;
  pending->path = path;
  pending->made = now();
  if (viewSettings) pending->viewSettings = viewSettings();
  if (colours) pending->colours = colours();
  // Stored before Start so that WriteReport finds it when finished arrives; an earlier pending
  // report would be dropped here.
  pending_ = std::move(pending);
  checker_->Start(source->path);
  // Called after Start, so checking() is already true and the action is disabled for the whole
  // check.
  UpdateEnabling();
  ShowStatusNote(window_, "Checking the signatures for the review report...");
}

void CReviewReportCommand::WriteReport(const RecordingSignatures& checked) {
  // Taking the pending report first leaves pending_ empty, so UpdateEnabling can re-enable the
  // action. A finished signal with nothing pending writes nothing.
  const std::unique_ptr<Pending> p = std::move(pending_);
  UpdateEnabling();
  if (!p) return;
  const ReviewFileSource& source = p->source;
  const QString& path = p->path;
  ReviewReportInput in;
  in.doc = p->doc.get();
  in.view = &p->view;
  in.span = p->span;
  in.fileName = QFileInfo(QString::fromStdString(source.path)).fileName().toStdString();
  in.sha256 = source.sha256;
  if (source.inArchive) in.archivePath = source.path;
  in.made = p->made;
  AddSignaturesToReview(in, checked);
  in.auditTrail = AuditTrailPin();
  const ReviewReport report = BuildReviewReport(in);
  ReviewGraphSource graph;
  graph.doc = p->doc.get();
  graph.view = &p->view;
  graph.span = p->span;
  graph.viewSettings = p->viewSettings;
  graph.colours = p->colours;
  QByteArray pdf;
  // Shown when ReviewReportPdf draws no page; a failed write replaces it with
  // WriteFileAtomically's own error text.
  std::string error = "The PDF could not be drawn.";
  if (ReviewReportPdf(report, graph, QPageSize::A4, pdf) == 0 ||
      !WriteFileAtomically(path.toStdString(), pdf.constData(), static_cast<size_t>(pdf.size()), error)) {
    prompts_.ShowMessage(error + "\nThe review report was not written.", BoxIcon::Exclamation);
    // A failure is audited with its error text, while a success is audited with an empty one, both
    // with the path and the source's SHA-256.
    return AuditWindowOutput("review-report", error, {path.toStdString()}, source.sha256);
  }
  AuditWindowOutput("review-report", "", {path.toStdString()}, source.sha256);
  ShowStatusNote(window_, "Wrote the review report " + QFileInfo(path).fileName().toStdString());
}

}  // namespace k7740
