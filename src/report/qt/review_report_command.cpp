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
#include "signature/report_signatures.h"
#include "shell/qt/qt_user_prompts.h"

namespace k7740 {

CReviewReportCommand::CReviewReportCommand(QMenu* menu, QWidget* window, const CTevDoc& doc,
                                           const RecordingView& view, UserPrompts& prompts)
    : QObject(window), window_(window), doc_(doc), view_(view), prompts_(prompts) {
  action_ = menu->addAction(QString::fromLatin1(kReviewReportText));
  connect(action_, &QAction::triggered, this, &CReviewReportCommand::OnReviewReport);
  connect(menu, &QMenu::aboutToShow, this, &CReviewReportCommand::UpdateEnabling);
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

void CReviewReportCommand::UpdateEnabling() { action_->setEnabled(view_.readingCount != 0); }

void CReviewReportCommand::OnReviewReport() {
  const std::optional<ReviewFileSource> source = fileSource ? fileSource() : std::nullopt;
  if (!source) {
    prompts_.ShowMessage(kNoFileToTrace, BoxIcon::Exclamation);
    return;
  }
  const std::optional<ReadingSpan> span = zoomedReadings ? zoomedReadings() : std::nullopt;
  if (span && span->empty()) {
    prompts_.ShowMessage(kNoReadingShown, BoxIcon::Exclamation);
    return;
  }
  const QFileInfo file(QString::fromStdString(source->path));
  QString path = choosePath(file.completeBaseName() + QStringLiteral("-review.pdf"));
  if (path.isEmpty()) return;
  if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");

  ReviewReportInput in;
  in.doc = &doc_;
  in.view = &view_;
  in.span = span;
  in.fileName = file.fileName().toStdString();
  in.sha256 = source->sha256;
  if (source->inArchive) in.archivePath = source->path;
  in.made = now();
  AddSignaturesToReview(in, source->path);
  in.auditTrail = AuditTrailPin();
  const ReviewReport report = BuildReviewReport(in);
  ReviewGraphSource graph;
  graph.doc = &doc_;
  graph.view = &view_;
  graph.span = span;
  if (viewSettings) graph.viewSettings = viewSettings();
  if (colours) graph.colours = colours();
  QByteArray pdf;
  std::string error = "The PDF could not be drawn.";
  if (ReviewReportPdf(report, graph, QPageSize::A4, pdf) == 0 ||
      !WriteFileAtomically(path.toStdString(), pdf.constData(), static_cast<size_t>(pdf.size()), error)) {
    prompts_.ShowMessage(error + "\nThe review report was not written.", BoxIcon::Exclamation);
    return AuditWindowOutput("review-report", error, {path.toStdString()}, source->sha256);
  }
  AuditWindowOutput("review-report", "", {path.toStdString()}, source->sha256);
  ShowStatusNote(window_, "Wrote the review report " + QFileInfo(path).fileName().toStdString());
}

}  // namespace k7740
