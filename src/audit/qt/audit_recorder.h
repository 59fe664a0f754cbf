// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's actions into the audit trail, one call each where the action completes or
// fails. A trail that cannot be written is said in a message box; the action's data stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audit/audit_actions.h"
#include "device/logger_settings.h"
#include "link/link.h"
#include "recording/recording.h"

class QMenu;
class QWidget;

namespace k7740 {

// File > Audit Trail... above the menu's last item; shownRecord gives the SHA-256 of the
// recording shown (empty when it is in no file), for "History of this recording".
void AddAuditTrailMenu(QMenu* file, QWidget* window, std::function<std::string()> shownRecord);
// The recording shown, for the outputs made from it (AddAuditTrailMenu sets it).
void SetAuditShownRecord(std::function<std::string()> shownRecord);

// Appends the entry as the desktop program's.
void AuditWindowAction(const std::string& action, AuditDetails details);

// Called after each entry the window wrote (the site library's uploads send them on); empty:
// nothing.
void SetAuditWrittenHook(std::function<void()> hook);

// Where a trail that cannot be written is said: a message box over the active window unless a
// test puts its own in place (empty: the message box).
void SetAuditProblemSink(std::function<void(const std::string&)> sink);

// Save (the record and report files, or the record file alone): error empty when it worked.
void AuditWindowSave(const std::string& error, const std::vector<std::string>& paths);
// Open: the bytes read (their SHA-256), or why the file was not taken.
void AuditWindowOpen(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& error);
// A completed download and its copy in the archive (path, or why none was kept).
void AuditWindowDownload(const LoggerLink& link, const RecordingView& view, const std::string& archivePath,
                         const std::string& archiveError);
void AuditWindowDownloadFailed(const LoggerLink& link, DownloadOutcome outcome);
void AuditWindowSetup(const LoggerLink& link, const LoggerSettings& sent);
void AuditWindowSetTime(const LoggerLink& link, const int fields[6]);
// export, print-to-file, review-report: the outputs written (error empty when they were), from
// the record file of recordSha256; empty: the recording shown, as AddAuditTrailMenu's
// shownRecord gives it.
void AuditWindowOutput(const std::string& action, const std::string& error, const std::vector<std::string>& outputs,
                       const std::string& recordSha256 = {});

}  // namespace k7740
