// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Analysis > Review Report...: the review report of the recording shown (the visible range when
// the graph is zoomed) as a PDF, drawn by the same routine as k7740-cli pdf-report. The record
// file's signatures are checked in a worker first (GnuPG never runs on the event loop); the
// report is of the recording as it was shown when asked for.
#pragma once

#include <QObject>
#include <QString>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "range/time_range.h"
#include "recording/recording.h"
#include "settings/settings_table.h"
#include "shell/user_prompts.h"

class QAction;
class QMenu;
class QWidget;

namespace k7740 {

class CSignatureChecker;
struct RecordingSignatures;

inline constexpr const char* kReviewReportText = "Review Report...";
inline constexpr const char* kReviewReportDialogTitle = "Review Report";
inline constexpr const char* kPdfFilter = "PDF files (*.pdf)";
inline constexpr const char* kNoFileToTrace =
    "The recording is in no file the report could be traced to. Save it first, then make the report.";

// The file the recording in memory was read from, or written to: the report names it and
// states the SHA-256 of its bytes.
struct ReviewFileSource {
  std::string path;
  std::string sha256;
  bool inArchive = false;  // a download not saved yet: path is its copy in the download archive
};

class CReviewReportCommand : public QObject {
  Q_OBJECT
 public:
  // Appends the item to menu; window parents the save dialog. doc and view outlive the command.
  CReviewReportCommand(QMenu* menu, QWidget* window, const CTevDoc& doc, const RecordingView& view,
                       UserPrompts& prompts);
  ~CReviewReportCommand() override;

  QAction* action() const { return action_; }
  // Enabled exactly while the recording has readings and no report is under way.
  void UpdateEnabling();
  // Asks for the PDF's name and starts checking the signatures; the report is written when
  // they have been checked.
  void OnReviewReport();
  // The signatures of a report asked for are being checked; it is not written yet.
  bool checking() const;

  // Set by the main window.
  std::function<std::optional<ReadingSpan>()> zoomedReadings;
  std::function<std::optional<ReviewFileSource>()> fileSource;
  std::function<ViewSettings()> viewSettings;
  std::function<MainSettings()> colours;
  // Replaceable for tests: the save dialog (proposed name in, chosen path out, empty when
  // cancelled) and the clock.
  std::function<QString(const QString&)> choosePath;
  std::function<std::time_t()> now;

 private:
  struct Pending;
  void WriteReport(const RecordingSignatures& checked);

  QWidget* window_;
  const CTevDoc& doc_;
  const RecordingView& view_;
  UserPrompts& prompts_;
  QAction* action_ = nullptr;
  CSignatureChecker* checker_;
  std::unique_ptr<Pending> pending_;
};

}  // namespace k7740
