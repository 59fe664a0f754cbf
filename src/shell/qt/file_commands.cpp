// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shell/qt/file_commands.h"

#include <QFile>
#include <QFileInfo>
#include <exception>
#include <vector>

#include "archive/qt/recordings_pane.h"
#include "audit/qt/audit_recorder.h"
#include "common/atomic_write.h"
#include "common/file_io.h"
#include "graph/qt/status_note.h"
#include "graph/qt/tev_view.h"
#include "recording/download_check.h"
#include "recording/prompts.h"
#include "recording/save_files.h"
#include "recording/save_names.h"
#include "report/review_report.h"
#include "shell/qt/instrument_view.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/wait_cursor.h"

namespace k7740 {

FileCommands::FileCommands(CMainFrame& frame, UserPrompts& prompts, TimerHost& timers,
                           std::function<std::time_t()> clock)
    : QObject(&frame), frame_(frame), prompts_(prompts), timers_(timers), clock_(std::move(clock)) {}

void FileCommands::SaveFailed(const std::string& error, bool partlySaved) {
  saveFailed_ = true;
  prompts_.ShowMessage(error + (partlySaved ? "\nThe data was not saved completely." : "\nThe data was not saved.") +
                           " Check that the folder exists and that you may write to it, then save again.",
                       BoxIcon::Exclamation);
}

// ---- Save ----

bool FileCommands::OnSave() {
  try {
    return SaveFiles();
  } catch (const std::exception& e) {
    SaveFailed(e.what());
  }
  return false;
}

bool FileCommands::SaveFiles() {
  saveFailed_ = false;
  CRecordingsPane& recordings = *frame_.recordingsPane();
  std::string chosen;
  SavePaths paths;
  // The names written get the endings the dialog's name lacks, so they may be files it never
  // asked about: those are asked about here, and No goes back to the dialog.
  for (;;) {
    chosen = recordings.ChooseSavePath(prompts_, ProposedSaveName(clock_()), true);
    if (chosen.empty()) return false;
    paths = SavePathsFor(chosen);
    const std::string question = ReplaceQuestion(
        chosen, paths, [](const std::string& p) { return QFileInfo::exists(QFile::decodeName(p.c_str())); });
    if (question.empty() || prompts_.AskYesNo(question, BoxIcon::Exclamation)) break;
  }
  std::string error;
  bool ok = false;
  bool changed = false;
  {
    WaitCursor wait;
    // Both files as one unit: a failure puts every earlier file back.
    ok = SaveRecordingFiles(paths, frame_.doc(), frame_.view()->recording(), error, &changed);
  }
  AuditWindowSave(ok ? "" : error, {paths.recordPath, paths.reportPath});
  if (!ok) {
    SaveFailed(error, changed);
    return false;
  }
  TraceTo(paths.recordPath, false);
  AfterSuccessfulSave(frame_.promptFlags());
  ShowStatusNote(&frame_, SavedText({paths.recordPath, paths.reportPath}));
  return true;
}

bool FileCommands::OnFileSave() {
  saveFailed_ = false;
  try {
    // A file of the download archive is never replaced: its Save asks for a name.
    CRecordingsPane& recordings = *frame_.recordingsPane();
    std::string path = recordings.SavePathOutsideArchive(documentPath_);
    if (path.empty() && (path = recordings.ChooseSavePath(prompts_, kUntitledName)).empty()) return false;
    std::string error;
    bool ok = false;
    {
      WaitCursor wait;
      const std::vector<uint8_t> bytes = WriteRecordBytes(frame_.doc(), frame_.view()->recording());
      ok = WriteFileAtomically(path, bytes.data(), bytes.size(), error);
      if (ok) fileSource_ = ReviewFileSource{path, Sha256Hex(bytes.data(), bytes.size()), false};
    }
    AuditWindowSave(ok ? "" : error, {path});
    if (!ok) {
      SaveFailed(error);
      return false;
    }
    documentPath_ = path;
    ShowStatusNote(&frame_, SavedText({path}));
    return true;
  } catch (const std::exception& e) {
    SaveFailed(e.what());
  }
  return false;
}

// A new document keeps the recording; only the document's file is forgotten.
void FileCommands::OnFileNew() {
  documentPath_.clear();
  frame_.instrumentView()->RebuildTree();
  frame_.redrawAllViews();
}

// ---- Open ----

void FileCommands::OnOpen() { OpenRecording({}); }

void FileCommands::OpenRecordingFile(const std::string& path) {
  if (!path.empty()) OpenRecording(path);
}

// The File menu's Open and Ctrl+O read a file the same way and differ on purpose: Open may ask to
// save a download first, calls every file it cannot take "Invalid Format!" and resets the zoom
// even then; Ctrl+O asks nothing, keeps the document machinery's "Unexpected file format." for a
// truncated file, makes the file the one Ctrl+S writes and leaves the zoom alone.
RecordFileLoad FileCommands::Load(const std::string& path, LoadRoute route) {
  RecordFileLoad load;
  {
    WaitCursor wait;
    load = LoadRecordFile(path, frame_.doc(), frame_.view()->recording());
  }
  const std::string message = load.ok() ? std::string() : LoadFailureMessage(load, route);
  AuditWindowOpen(path, load.bytes, message);
  if (load.ok()) {
    fileSource_ = ReviewFileSource{path, Sha256Hex(load.bytes.data(), load.bytes.size()), false};
  } else {
    prompts_.ShowMessage(message, BoxIcon::Exclamation);
  }
  return load;
}

void FileCommands::Loaded() {
  frame_.view()->FillDataList();
  frame_.redrawAllViews();
  // Shown as it is, but not without a word when no logger could have recorded it.
  const std::string implausible = ImplausibleFileText(frame_.doc(), frame_.view()->recording(), clock_());
  if (!implausible.empty()) prompts_.ShowMessage(implausible, BoxIcon::Exclamation);
}

void FileCommands::OpenRecording(const std::string& knownPath) {
  try {
    PromptFlags& flags = frame_.promptFlags();
    if (OpenPromptDue(flags, frame_.view()->recording())) {
      // A Save that failed (not one cancelled) keeps the download: nothing is opened.
      if (prompts_.AskYesNo(kSaveBeforeContinuing, BoxIcon::Exclamation) && !OnSave() && saveFailed_) return;
      AfterOpenPrompt(flags);
    }
    const std::string path = knownPath.empty() ? prompts_.ChooseOpenPath() : knownPath;
    if (path.empty()) return;
    const RecordFileLoad load = Load(path, LoadRoute::OpenCommand);
    if (!load.read) return;
    if (load.ok()) Loaded();
    // The new recording is shown unzoomed.
    timers_.start(kTimerZoomReset, kZoomResetMs);
  } catch (const std::exception& e) {
    prompts_.ShowMessage(e.what(), BoxIcon::Exclamation);
  }
}

bool FileCommands::OpenDocumentFile(const std::string& path) {
  try {
    if (!Load(path, LoadRoute::DocumentOpen).ok()) return false;
    documentPath_ = path;
    frame_.instrumentView()->RebuildTree();
    Loaded();
    return true;
  } catch (const std::exception& e) {
    prompts_.ShowMessage(e.what(), BoxIcon::Exclamation);
  }
  return false;
}

void FileCommands::OnFileOpen() {
  const std::string path = prompts_.ChooseDocumentOpenPath();
  if (!path.empty()) OpenDocumentFile(path);
}

void FileCommands::TraceTo(const std::string& path, bool inArchive) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (ReadWholeFile(path, bytes, error)) {
    fileSource_ = ReviewFileSource{path, Sha256Hex(bytes.data(), bytes.size()), inArchive};
  } else {
    fileSource_.reset();
  }
}

}  // namespace k7740
