// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/qt/audit_recorder.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <ctime>

#include "common/text.h"
#include "link/qt/qt_serial_port.h"
#include "recording/download_check.h"

namespace k7740 {

namespace {

// Kept in a function-local static, so it exists on first use. It stays empty until
// SetAuditProblemSink fills it, and AuditWindowAction then falls back to a message box.
std::function<void(const std::string&)>& ProblemSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// Empty until SetAuditWrittenHook sets it. AuditWindowAction calls it only after an entry was
// written, that is, when RecordAuditAction returned no problem.
std::function<void()>& WrittenHook() {
  static std::function<void()> hook;
  return hook;
}

// Empty until SetAuditShownRecord sets it. AuditWindowOutput asks it for the record SHA-256 only
// when the caller gave none.
std::function<std::string()>& ShownRecord() {
  static std::function<std::string()> shown;
  return shown;
}

// Pairs the port name with the device path a QtSerialPort resolves for it. A fresh table is made
// on each call.
AuditPort PortOf(const LoggerLink& link) {
  const QtSerialPort table;
  return {link.comPort, table.devicePath(link.comPort).toStdString()};
}

// Turns a failed download's outcome into the sentence stored as its error. Completed gives the
// empty string.
const char* OutcomeText(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::HeaderTimeout:
      return "The DATA LOGGER did not answer the download request within 10 seconds.";
    case DownloadOutcome::NoData:
      return kNoData;
    case DownloadOutcome::Interrupted:
      return kInterrupted;
    case DownloadOutcome::Refused:
      return kTooMuchData;
    case DownloadOutcome::Completed:
      break;
  }
  return "";
}

}  // namespace

void SetAuditProblemSink(std::function<void(const std::string&)> sink) { ProblemSink() = std::move(sink); }

void SetAuditWrittenHook(std::function<void()> hook) { WrittenHook() = std::move(hook); }

// On success the written hook runs and nothing else happens. On failure the problem goes to the
// test sink when one is set, and otherwise to a warning box over the active window, which may be
// null.
void AuditWindowAction(const std::string& action, AuditDetails details) {
  const std::string problem = RecordAuditAction(kAuditProgramWindow, action, std::move(details));
  if (problem.empty()) {
    if (WrittenHook()) WrittenHook()();
    return;
  }
  if (ProblemSink()) {
    ProblemSink()(problem);
    return;
  }
  QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Datalogger"), QString::fromStdString(problem));
}

void AuditWindowSave(const std::string& error, const std::vector<std::string>& paths) {
  std::vector<AuditOutput> outputs;
  // When the save failed, each output carries its path alone, with its other fields empty.
  for (const std::string& p : paths) outputs.push_back(error.empty() ? AuditOutputOf(p) : AuditOutput{p, {}, {}});
  // The recording's own file is the record file just written.
  const std::string recordSha = outputs.empty() ? "" : outputs.front().sha256;
  AuditWindowAction("save", AuditFileActionDetails(error, "", recordSha, outputs));
}

void AuditWindowOpen(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& error) {
  // The details are stored in this order: result, then error (only on failure), path, then sha256
  // only when bytes were read. An empty file therefore gets no sha256 line.
  AuditDetails d{{"result", error.empty() ? "ok" : "failed"}};
  if (!error.empty()) d.emplace_back("error", error);
  d.emplace_back("path", path);
  if (!bytes.empty()) d.emplace_back("sha256", AuditSha256(bytes.data(), bytes.size()));
  AuditWindowAction("open", std::move(d));
}

void AuditWindowDownload(const LoggerLink& link, const RecordingView& view, const std::string& archivePath,
                         const std::string& archiveError) {
  AuditDownload d;
  d.port = PortOf(link);
  d.view = &view;
  d.archivePath = archivePath;
  d.archiveError = archiveError;
  // The plausibility warning is judged against the current time and the link's document.
  d.warning = ImplausibleDownloadText(link.document(), view, std::time(nullptr));
  AuditWindowAction("download", AuditDownloadDetails(d));
}

void AuditWindowDownloadFailed(const LoggerLink& link, DownloadOutcome outcome) {
  AuditDownload d;
  d.port = PortOf(link);
  d.error = OutcomeText(outcome);
  AuditWindowAction("download", AuditDownloadDetails(d));
}

void AuditWindowSetup(const LoggerLink& link, const LoggerSettings& sent) {
  const RecordingView& before = link.recording();
  // The logger's own values are known from a download header of this session only.
  const bool known = !before.recordingFromFile && !before.tempAlarmHighText.empty();
  // Unless the values are known, nullptr is passed, so a setup made while a file is shown records
  // no earlier values.
  AuditWindowAction("setup", AuditSetupDetails(PortOf(link), sent, known ? &before : nullptr, ""));
}

void AuditWindowSetTime(const LoggerLink& link, const int f[6]) {
  // MakeLocalTime gives -1 when the six fields make no local time. The fields are then recorded as
  // sent, zero-padded as yyyy-mm-dd hh:mm:ss.
  const std::time_t t = MakeLocalTime(f[0], f[1], f[2], f[3], f[4], f[5]);
  const std::string sent = t == -1 ? StrFormat("%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5])
                                   : AuditLocalTimeText(t);
  AuditWindowAction("set-time", AuditSetTimeDetails(PortOf(link), sent, ""));
}

void AuditWindowOutput(const std::string& action, const std::string& error, const std::vector<std::string>& outputs,
                       const std::string& recordSha256) {
  std::vector<AuditOutput> written;
  for (const std::string& p : outputs) written.push_back(error.empty() ? AuditOutputOf(p) : AuditOutput{p, {}, {}});
  // Precedence is the explicit SHA-256 first, then the shown-record callback when one is set, then
  // empty.
  const std::string record = !recordSha256.empty() ? recordSha256 : ShownRecord() ? ShownRecord()() : "";
  AuditWindowAction(action, AuditFileActionDetails(error, "", record, written));
}

// AddAuditTrailMenu calls this with the same callback it gives the window.
void SetAuditShownRecord(std::function<std::string()> shownRecord) { ShownRecord() = std::move(shownRecord); }

}  // namespace k7740
