// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The details each action records, and the one call the programs make per action.
#pragma once

#include <string>
#include <vector>

#include "audit/audit_trail.h"
#include "device/logger_settings.h"
#include "recording/recording.h"

namespace k7740 {

inline constexpr const char* kAuditProgramWindow = "k7740";
inline constexpr const char* kAuditProgramCli = "k7740-cli";

// A file an action wrote.
struct AuditOutput {
  std::string path;
  std::string sha256;  // empty: the bytes were not known (then error says why)
  std::string error;
};

// The path from the root (as the working folder makes it now); "-" and empty as they are.
std::string AuditAbsolutePath(const std::string& path);

// The output written, read back for its SHA-256 (a device or FIFO is named, not read).
AuditOutput AuditOutputOf(const std::string& path);

// result "ok" or "failed" (then error), the recording the action came from (path and the
// SHA-256 of its bytes), and each output as output_N / output_N_sha256.
AuditDetails AuditFileActionDetails(const std::string& error, const std::string& sourcePath,
                                    const std::string& recordSha256, const std::vector<AuditOutput>& outputs);

// The sign action: the record's SHA-256, the meaning of the signature, the key's fingerprint
// and the statement's SHA-256.
AuditDetails AuditSignDetails(const std::string& recordSha256, const std::string& meaning,
                              const std::string& keyFingerprint, const std::string& statementSha256,
                              const std::string& error = {});

// Where the logger was reached: port number and device path.
struct AuditPort {
  int number = 0;
  std::string device;
};

// A download: the port, the readings, start, interval, unit and alarm limits of the header,
// the copy in the download archive (path and SHA-256, or why none was kept) and the
// implausibility warning when one was given; or the failure.
struct AuditDownload {
  AuditPort port;
  const RecordingView* view = nullptr;  // the recording as downloaded; none on failure
  std::string archivePath, archiveError;
  std::string warning;
  std::vector<AuditOutput> outputs;  // files saved from it at once (the CLI's -o)
  std::string error;
};
AuditDetails AuditDownloadDetails(const AuditDownload& d);

// A setup: every parameter sent, and the logger's values before where known (the header of
// its last download).
AuditDetails AuditSetupDetails(const AuditPort& port, const LoggerSettings& sent, const RecordingView* before,
                               const std::string& error);

// The clock set: the local time sent.
AuditDetails AuditSetTimeDetails(const AuditPort& port, const std::string& timeSent, const std::string& error);

// A local time with its UTC offset: "2026-03-09 07:05:03 +01:00".
std::string AuditLocalTimeText(std::time_t t);

// Makes the entry now and appends it to the trail at AuditTrailPath(). Returns the sentence
// for the user when it was not written (empty when it was): the entry is then pending.
std::string RecordAuditAction(const std::string& program, const std::string& action, AuditDetails details);

}  // namespace k7740
