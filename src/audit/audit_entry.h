// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One entry of the audit trail and the canonical form its SHA-256 is computed over: every
// entry holds the hash of the one before it, so an edit, a deletion, an insertion or a
// reordering shows.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace k7740 {

// The action's details in the order they are given; keys are [a-z0-9_] (checked when an
// entry is made), values any text.
using AuditDetails = std::vector<std::pair<std::string, std::string>>;

// The hash before the first entry.
inline const std::string kAuditGenesisHash(64, '0');

struct AuditEntry {
  int64_t row = 0;               // where the trail stores it (not hashed)
  int64_t sequence = 0;          // 1, 2, 3, ... in the order the entries were appended
  std::string time;              // UTC: "YYYY-MM-DDTHH:MM:SS.mmmZ"
  std::string utcOffset;         // the computer's offset at that time: "+01:00"
  std::string user;              // the operating-system user's name
  int64_t uid = 0;
  std::string host;
  std::string program;           // "k7740" or "k7740-cli"
  std::string version;
  std::string action;            // download, setup, set-time, save, open, export, ...
  AuditDetails details;
  std::string previousHash;      // hex SHA-256 of the entry before, kAuditGenesisHash for the first
  std::string hash;              // hex SHA-256 of CanonicalAuditEntry(*this)

  // The value of a detail, or empty.
  std::string Detail(const std::string& key) const;
  std::time_t Seconds() const;   // time as seconds since the epoch; -1 when unreadable
};

// The bytes hashed: one "name=value" line per field, each ending in a line feed, in this
// order: format, sequence, time, utc_offset, user, uid, host, program, version, action,
// previous, then "detail.KEY=value" per detail in its order. In values a backslash is
// written "\\", a line feed "\n", a carriage return "\r" and any other byte below 0x20 or
// 0x7f "\xHH" (lowercase hex); other bytes (UTF-8) stand as they are.
std::string CanonicalAuditEntry(const AuditEntry& e);

// The details alone as stored: "KEY=value\n" per detail, values escaped as above.
std::string EncodeAuditDetails(const AuditDetails& details);
AuditDetails DecodeAuditDetails(const std::string& text);

std::string EscapeAuditValue(const std::string& value);
std::string UnescapeAuditValue(const std::string& value);

// SHA-256 of bytes, lowercase hex.
std::string AuditSha256(const void* data, size_t size);
// SHA-256 of a regular file's bytes; empty with error set when it cannot be read.
std::string AuditSha256OfFile(const std::string& path, std::string& error);

// An entry for an action done now by this process: time, offset, user, uid and host filled
// in (sequence and hashes come when it is appended).
// unixMs below 0: now.
AuditEntry MakeAuditEntry(const std::string& program, const std::string& action, AuditDetails details,
                          int64_t unixMs = -1);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a time in milliseconds since the epoch.
std::string AuditUtcText(int64_t unixMs);
// "+HH:MM" / "-HH:MM": the local offset at that time.
std::string AuditUtcOffsetText(std::time_t t);

}  // namespace k7740
