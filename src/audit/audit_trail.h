// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The audit trail: audit.sqlite, a table the program only ever inserts into, one entry per
// action in a SHA-256 hash chain. Several processes append one after another (one BEGIN
// IMMEDIATE transaction per entry), never forking the chain. An entry that cannot be written
// is kept in a pending file beside the trail and appended at the next write that succeeds.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audit/audit_entry.h"

struct sqlite3;

namespace k7740 {

inline constexpr const char* kAuditFileName = "audit.sqlite";

// $K7740_SETTINGS_DIR when set; else machineWideFolder when this user may write there (as the
// settings file); else $XDG_DATA_HOME/k7740 (~/.local/share/k7740). Empty when none is known.
std::string AuditTrailPath(const std::string& machineWideFolder = "/var/lib/k7740");

// The steps of a write that a test can make fail.
enum class AuditStep { Open, Begin, Insert, Commit };

// The fault-injection seam of the write path: while one is in place, Fail(step) true makes
// that step fail as a full disk or a lock held too long would.
class AuditFaults {
 public:
  virtual ~AuditFaults() = default;
  virtual bool Fail(AuditStep step) = 0;
};
class ScopedAuditFaults {
 public:
  explicit ScopedAuditFaults(AuditFaults& faults);
  ~ScopedAuditFaults();
  ScopedAuditFaults(const ScopedAuditFaults&) = delete;
  ScopedAuditFaults& operator=(const ScopedAuditFaults&) = delete;

 private:
  AuditFaults* previous_;
};

struct AuditAppendResult {
  bool written = false;     // in the trail, after any pending entries taken with it
  int64_t sequence = 0;     // its number in the chain
  std::string hash;
  int pendingAppended = 0;  // earlier entries of the pending file appended before it
  // When not written: why (a sentence), and whether the entry is kept in the pending file.
  std::string problem;
  bool keptPending = false;
};

enum class AuditBreak { Changed, Missing, Inserted, OutOfOrder };
const char* AuditBreakName(AuditBreak how);  // "changed", "missing", "inserted", "out of order"

struct AuditVerification {
  bool readable = false;  // false: error says why nothing could be checked
  std::string error;
  bool intact = false;
  int64_t entries = 0;
  // The first entry that breaks the chain, and how.
  int64_t brokenSequence = 0;
  AuditBreak how = AuditBreak::Changed;
  std::string text;  // "N entries, chain intact" or "Entry N: changed (...)"
  // The last entry as stored (also for a broken chain).
  int64_t lastSequence = 0;
  std::string lastHash;
};

struct AuditFilter {
  std::optional<std::time_t> from, to;  // both inclusive, seconds
  std::string action;                   // exact; empty: every action
  std::string user;                     // exact; empty: every user
  std::string recordSha256;             // entries with a detail of this value
  bool Matches(const AuditEntry& e) const;
  bool empty() const { return !from && !to && action.empty() && user.empty() && recordSha256.empty(); }
};

class AuditTrail {
 public:
  // path empty: AuditTrailPath().
  explicit AuditTrail(std::string path = {});
  ~AuditTrail();
  AuditTrail(const AuditTrail&) = delete;
  AuditTrail& operator=(const AuditTrail&) = delete;

  const std::string& path() const { return path_; }
  std::string pendingPath() const { return path_ + ".pending"; }

  // Appends the entry (sequence, previous hash and hash filled in here), after every entry of
  // the pending file. On failure the entry goes to the pending file instead.
  AuditAppendResult Append(AuditEntry entry);

  // The entries in the order stored, those the filter takes; false with error when the trail
  // cannot be read. A trail not made yet has no entries.
  bool Read(std::vector<AuditEntry>& out, std::string& error, const AuditFilter& filter = {});
  // Up to limit entries stored after row afterRow (0: from the start), for reading in batches.
  bool ReadBatch(int64_t afterRow, int limit, std::vector<AuditEntry>& out, std::string& error);
  // Up to limit entries numbered above sequence, by number (what a copy elsewhere lacks).
  bool ReadAfterSequence(int64_t sequence, int limit, std::vector<AuditEntry>& out, std::string& error);
  // How many entries are numbered above sequence (what a copy elsewhere lacks).
  bool CountAfterSequence(int64_t sequence, int64_t& count, std::string& error);

  AuditVerification Verify();

  // The entries of the pending file (not yet in the trail).
  std::vector<AuditEntry> PendingEntries() const;

 private:
  // write: create the file when missing. Sets error and returns false when refused.
  bool OpenDatabase(bool write, std::string& error);
  void Close();
  bool ReadWhere(const char* condition, int64_t after, int limit, std::vector<AuditEntry>& out, std::string& error);
  bool AppendInTransaction(std::vector<AuditEntry>& entries, std::string& error);
  bool KeepPending(const std::vector<AuditEntry>& entries, std::string& error) const;

  std::string path_;
  sqlite3* db_ = nullptr;
  bool writable_ = false;
};

// The trail as it stands, as label and text lines for a report to pin it: "Audit trail entry" N
// and "Audit trail SHA-256" H of its last entry (and a line saying where the chain breaks, when it does);
// "no entry yet", or why it cannot be read. path empty: AuditTrailPath().
std::vector<std::pair<std::string, std::string>> AuditTrailPin(const std::string& path = {});

// The pending file's text of entries and back: blocks of "name=value" lines (values escaped
// as in the canonical form), each ended by an empty line.
std::string EncodePendingEntries(const std::vector<AuditEntry>& entries);
std::vector<AuditEntry> DecodePendingEntries(const std::string& text);

}  // namespace k7740
