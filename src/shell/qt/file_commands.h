// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window's commands on the recording's files: Save (record file and text report) and
// Open with their questions, the document machinery's Ctrl+O, Ctrl+S and Ctrl+N, and the file
// the recording shown was read from or written to (what reports and signatures are traced to).
#pragma once

#include <QObject>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "recording/record_file_load.h"
#include "report/qt/review_report_command.h"

namespace k7740 {

class CMainFrame;
class TimerHost;
class UserPrompts;

// The name the framework's Save As proposes for a document that has no file yet.
inline constexpr const char* kUntitledName = "Untitled";

class FileCommands : public QObject {
  Q_OBJECT
 public:
  // clock gives the name Save proposes; timers runs the zoom reset after Open.
  FileCommands(CMainFrame& frame, UserPrompts& prompts, TimerHost& timers, std::function<std::time_t()> clock);

  // The File menu's Save and Open.
  bool OnSave();
  void OnOpen();
  // The Open command on a file already chosen (the Recordings pane): its question, then the read.
  void OpenRecordingFile(const std::string& path);

  // The document machinery's routes: Ctrl+O, Ctrl+S, Ctrl+N and a file named at start-up.
  bool OpenDocumentFile(const std::string& path);
  void OnFileOpen();
  bool OnFileSave();
  void OnFileNew();

  // The last Save or Ctrl+S failed while writing (not cancelled): a download must not be
  // given up after it.
  bool saveFailed() const { return saveFailed_; }
  // The path Ctrl+S writes to; empty until a Ctrl+O or Ctrl+S.
  const std::string& documentPath() const { return documentPath_; }
  // The file of the recording shown, with the SHA-256 of its bytes; none for a recording in no file.
  const std::optional<ReviewFileSource>& fileSource() const { return fileSource_; }
  // Takes path's bytes as they are now as the recording's file; none when unreadable.
  void TraceTo(const std::string& path, bool inArchive);
  // A download until it is kept somewhere: no file to trace a report to.
  void ForgetFile() { fileSource_.reset(); }

 private:
  bool SaveFiles();
  void OpenRecording(const std::string& knownPath);
  // Reads path into the recording shown, or says why not (route chooses the words).
  RecordFileLoad Load(const std::string& path, LoadRoute route);
  void Loaded();
  // Says the save failed and remembers it.
  void SaveFailed(const std::string& error, bool partlySaved = false);

  CMainFrame& frame_;
  UserPrompts& prompts_;
  TimerHost& timers_;
  std::function<std::time_t()> clock_;
  bool saveFailed_ = false;
  std::string documentPath_;
  std::optional<ReviewFileSource> fileSource_;
};

}  // namespace k7740
