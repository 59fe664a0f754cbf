// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/audit_actions.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/text.h"

namespace k7740 {

// A path starting with '/' is returned as given, as are "-" and empty. A relative path is resolved
// against the current working folder and normalized lexically: "./out/../a.csv" from /home/u gives
// "/home/u/a.csv". When absolute() fails, the path comes back unchanged.
std::string AuditAbsolutePath(const std::string& path) {
  if (path.empty() || path == "-" || path[0] == '/') return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

AuditOutput AuditOutputOf(const std::string& path) {
  AuditOutput out;
  out.path = AuditAbsolutePath(path);
  struct stat st {};
  // Only an existing file that is not regular is skipped. stat follows links and uses the path as
  // given, not out.path. A missing file fails stat and still goes to hashing, where
  // AuditSha256OfFile sets the error.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    out.error = "written to a device or FIFO, not read back";
    return out;
  }
  out.sha256 = AuditSha256OfFile(path, out.error);
  return out;
}

AuditDetails AuditFileActionDetails(const std::string& error, const std::string& sourcePath,
                                    const std::string& recordSha256, const std::vector<AuditOutput>& outputs) {
  // "result" is always the first entry, and "error" follows it only on failure.
  AuditDetails d{{"result", error.empty() ? "ok" : "failed"}};
  if (!error.empty()) d.emplace_back("error", error);
  if (!sourcePath.empty()) d.emplace_back("source", sourcePath);
  if (!recordSha256.empty()) d.emplace_back("record_sha256", recordSha256);
  // Outputs are numbered from 1 in vector order (output_1, output_1_sha256, ...). Here both a hash
  // and a "not hashed" reason can appear for one output.
  int n = 0;
  for (const AuditOutput& o : outputs) {
    const std::string key = StrFormat("output_%d", ++n);
    d.emplace_back(key, o.path);
    if (!o.sha256.empty()) d.emplace_back(key + "_sha256", o.sha256);
    if (!o.error.empty()) d.emplace_back(key + "_not_hashed", o.error);
  }
  return d;
}

AuditDetails AuditSignDetails(const std::string& recordSha256, const std::string& meaning,
                              const std::string& keyFingerprint, const std::string& statementSha256,
                              const std::string& error) {
  AuditDetails d{{"result", error.empty() ? "ok" : "failed"}};
  if (!error.empty()) d.emplace_back("error", error);
  // Unlike the optional entries, the record hash, meaning and fingerprint are written every time,
  // even when empty.
  d.emplace_back("record_sha256", recordSha256);
  d.emplace_back("meaning", meaning);
  d.emplace_back("key_fingerprint", keyFingerprint);
  if (!statementSha256.empty()) d.emplace_back("statement_sha256", statementSha256);
  return d;
}

namespace {

void AddPort(AuditDetails& d, const AuditPort& port) {
  // A port number of 0 is taken as unknown and left out, and so is an empty device path.
  if (port.number != 0) d.emplace_back("port", std::to_string(port.number));
  if (!port.device.empty()) d.emplace_back("device", port.device);
}

AuditDetails Result(const std::string& error) {
  AuditDetails d{{"result", error.empty() ? "ok" : "failed"}};
  if (!error.empty()) d.emplace_back("error", error);
  return d;
}

}  // namespace

std::string AuditLocalTimeText(std::time_t t) {
  const LocalTimeParts p = BreakLocalTime(t);
  // The space at the end of the format separates the seconds from the offset text.
  return StrFormat("%04d-%02d-%02d %02d:%02d:%02d ", p.year, p.month, p.day, p.hour, p.minute, p.second) +
         AuditUtcOffsetText(t);
}

AuditDetails AuditDownloadDetails(const AuditDownload& dl) {
  AuditDetails d = Result(dl.error);
  AddPort(d, dl.port);
  // The header fields are written only with a view. On a failed download there is none, so only
  // the result, error and port appear.
  if (dl.view != nullptr) {
    const RecordingView& v = *dl.view;
    d.emplace_back("readings", std::to_string(v.readingCount));
    d.emplace_back("start", AuditLocalTimeText(v.startTime));
    d.emplace_back("interval_s", std::to_string(v.sampleIntervalSeconds));
    d.emplace_back("unit", v.isFahrenheit ? "F" : "C");
    d.emplace_back("temp_alarm_high", v.tempAlarmHighText);
    d.emplace_back("temp_alarm_low", v.tempAlarmLowText);
    d.emplace_back("rh_alarm_high", v.rhAlarmHighText);
    d.emplace_back("rh_alarm_low", v.rhAlarmLowText);
  }
  if (!dl.archivePath.empty()) {
    const AuditOutput copy = AuditOutputOf(dl.archivePath);
    d.emplace_back("archive_path", dl.archivePath);
    // The key follows from whether a hash was obtained: archive_sha256 holds the hash,
    // archive_not_hashed the reason from AuditOutputOf.
    d.emplace_back(copy.sha256.empty() ? "archive_not_hashed" : "archive_sha256",
                   copy.sha256.empty() ? copy.error : copy.sha256);
  } else if (!dl.archiveError.empty()) {
    d.emplace_back("archive_not_kept", dl.archiveError);
  }
  if (!dl.warning.empty()) d.emplace_back("warning", dl.warning);
  int n = 0;
  for (const AuditOutput& o : dl.outputs) {
    const std::string key = StrFormat("output_%d", ++n);
    d.emplace_back(key, o.path);
    // Unlike AuditFileActionDetails, each output here gets exactly one of _sha256 or _not_hashed,
    // even when its error is empty.
    d.emplace_back(o.sha256.empty() ? key + "_not_hashed" : key + "_sha256", o.sha256.empty() ? o.error : o.sha256);
  }
  return d;
}

AuditDetails AuditSetupDetails(const AuditPort& port, const LoggerSettings& s, const RecordingView* before,
                               const std::string& error) {
  // kUnits is indexed by sampleUnit; any value outside 0..2 is recorded as "second".
  static const char* const kUnits[] = {"second", "minute", "hour"};
  // Only the cycle values 40, 56 and 72 have their own text; every other value, 0 included, is
  // recorded as "10s".
  const char* led = s.ledFlashCycle == 40 ? "20s" : s.ledFlashCycle == 56 ? "30s" : s.ledFlashCycle == 72 ? "off" : "10s";
  AuditDetails d = Result(error);
  AddPort(d, port);
  d.emplace_back("sent_interval", s.sampleInterval);
  d.emplace_back("sent_interval_unit", s.sampleUnit >= 0 && s.sampleUnit <= 2 ? kUnits[s.sampleUnit] : "second");
  d.emplace_back("sent_led", led);
  d.emplace_back("sent_alarm_unit", s.alarmUnit == 1 ? "F" : "C");
  d.emplace_back("sent_temp_alarm_high", s.tempAlarmHigh);
  d.emplace_back("sent_temp_alarm_low", s.tempAlarmLow);
  d.emplace_back("sent_rh_alarm_high", s.rhAlarmHigh);
  d.emplace_back("sent_rh_alarm_low", s.rhAlarmLow);
  d.emplace_back("sent_alarm_led", s.alarmLedFlash ? "on" : "off");
  // Any nonzero startMode is recorded as "auto".
  d.emplace_back("sent_start", s.startMode ? "auto" : "manual");
  d.emplace_back("sent_when_full", s.overwriteWhenFull ? "overwrite" : "stop");
  if (before != nullptr) {
    d.emplace_back("before_interval_s", std::to_string(before->sampleIntervalSeconds));
    d.emplace_back("before_unit", before->isFahrenheit ? "F" : "C");
    d.emplace_back("before_temp_alarm_high", before->tempAlarmHighText);
    d.emplace_back("before_temp_alarm_low", before->tempAlarmLowText);
    d.emplace_back("before_rh_alarm_high", before->rhAlarmHighText);
    d.emplace_back("before_rh_alarm_low", before->rhAlarmLowText);
  } else {
    // Without the header of an earlier download, a single "before" entry explains why the before_
    // fields are missing.
    d.emplace_back("before", "not known (no download from the logger in this session)");
  }
  return d;
}

AuditDetails AuditSetTimeDetails(const AuditPort& port, const std::string& timeSent, const std::string& error) {
  AuditDetails d = Result(error);
  AddPort(d, port);
  // time_sent is left out when empty, for example on a failure before a time was sent.
  if (!timeSent.empty()) d.emplace_back("time_sent", timeSent);
  return d;
}

std::string RecordAuditAction(const std::string& program, const std::string& action, AuditDetails details) {
  AuditTrail trail;
  const AuditAppendResult r = trail.Append(MakeAuditEntry(program, action, std::move(details)));
  // Success returns an empty string, which callers read as written. Otherwise the problem is
  // returned, with the pending-file sentence added only when the entry was kept for the next
  // append.
  if (r.written) return {};
  std::string text = "The audit trail could not be written: " + r.problem;
  if (r.keptPending) text += " The entry is kept in " + trail.pendingPath() + " and written with the next one.";
  return text;
}

}  // namespace k7740
