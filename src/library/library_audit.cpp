// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "library/library_audit.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "audit/audit_trail.h"
#include "common/text.h"

namespace k7740 {

namespace {

// Entries a sync sends in one transaction, and rows a check reads at a time.
constexpr int kAuditBatch = 1000;
constexpr int kCheckBatch = 20000;

bool ReadInteger(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() + text.size();
}

}  // namespace

// The host name comes first, so two computers with the same trail path still get separate chains.
std::string AuditChainName(const std::string& trailPath) { return ThisHostName() + ":" + trailPath; }

namespace {

// The columns of an entry, everything but its canonical bytes.
void FillColumns(const AuditEntry& e, LibraryAuditEntry& out) {
  out.sequence = e.sequence;
  // The time column holds the offset after one space, so the comparison in ChainWalk checks both
  // together.
  out.time = e.time + " " + e.utcOffset;
  out.user = e.user;
  out.uid = e.uid;
  out.host = e.host;
  out.program = e.program;
  out.version = e.version;
  out.action = e.action;
  // An ordered_json object keeps the details in the entry's order. A key given twice keeps its
  // first position but takes the later value.
  nlohmann::ordered_json details = nlohmann::ordered_json::object();
  for (const auto& [key, value] : e.details) details[key] = value;
  // Bytes that are not UTF-8 (a path) are replaced here; the canonical bytes keep them.
  out.details = details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out.previousSha256 = e.previousHash;
  out.entrySha256 = e.hash;
}

}  // namespace

LibraryAuditEntry LibraryAuditEntryOf(const AuditEntry& e) {
  LibraryAuditEntry out;
  FillColumns(e, out);
  // The columns come from FillColumns, and the canonical bytes come from CanonicalAuditEntry for
  // the same entry.
  out.canonical = CanonicalAuditEntry(e);
  return out;
}

std::optional<AuditEntry> ParseCanonicalAuditEntry(const std::string& canonical) {
  // This is the order in which the canonical text must name its fields. After "previous", only
  // "detail." lines may follow.
  static const char* const kFields[] = {"format", "sequence", "time",    "utc_offset", "user",    "uid",
                                        "host",   "program",  "version", "action",     "previous"};
  AuditEntry e;
  size_t at = 0, field = 0;
  while (at < canonical.size()) {
    const size_t end = canonical.find('\n', at);
    if (end == std::string::npos) return std::nullopt;  // every line ends in a line feed
    const std::string line = canonical.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    // Each line must contain '='. A line without one ends the parse.
    if (eq == std::string::npos) return std::nullopt;
    // The name ends at the first '=', so a value may itself contain '='.
    const std::string name = line.substr(0, eq), value = UnescapeAuditValue(line.substr(eq + 1));
    // Once all 11 fields have been read, every further line must start with "detail.". The prefix
    // is 7 characters long, so "detail.path=x" gives the key "path".
    if (field == std::size(kFields)) {
      if (name.rfind("detail.", 0) != 0) return std::nullopt;
      e.details.emplace_back(name.substr(7), value);
      continue;
    }
    // The names are checked in order, so a field that is missing, repeated or out of place fails
    // here.
    if (name != kFields[field]) return std::nullopt;
    bool ok = true;
    // The case uses the index from before the increment. Index 0, "format", is read but not kept
    // in the entry.
    switch (field++) {
      case 1:
        ok = ReadInteger(value, e.sequence);
        break;
      case 2:
        e.time = value;
        break;
      case 3:
        e.utcOffset = value;
        break;
      case 4:
        e.user = value;
        break;
      case 5:
        ok = ReadInteger(value, e.uid);
        break;
      case 6:
        e.host = value;
        break;
      case 7:
        e.program = value;
        break;
      case 8:
        e.version = value;
        break;
      case 9:
        e.action = value;
        break;
      case 10:
        e.previousHash = value;
        break;
      default:
        break;
    }
    if (!ok) return std::nullopt;
  }
  // Text that stops before "previous" fails here, and so does empty text, where the loop never
  // runs and field stays 0.
  if (field != std::size(kFields)) return std::nullopt;
  // Read back only what writes the very same bytes: one text, one entry.
  if (CanonicalAuditEntry(e) != canonical) return std::nullopt;
  // The hash is always computed from the text itself and is never taken from the caller.
  e.hash = AuditSha256(canonical.data(), canonical.size());
  return e;
}

AuditSource TrailAuditSource(const std::string& trailPath) {
  AuditSource source;
  source.computer = AuditChainName(trailPath);
  // The path is captured by value, and each call opens the trail afresh. Each call reads at most
  // kAuditBatch entries numbered above after. It returns nullopt when the trail cannot be read; an
  // empty vector means there is nothing further.
  source.entriesAfter = [trailPath](int64_t after) -> std::optional<std::vector<LibraryAuditEntry>> {
    AuditTrail trail(trailPath);
    std::vector<AuditEntry> entries;
    std::string error;
    if (!trail.ReadAfterSequence(after, kAuditBatch, entries, error)) return std::nullopt;
    std::vector<LibraryAuditEntry> out;
    out.reserve(entries.size());
    for (const AuditEntry& e : entries) out.push_back(LibraryAuditEntryOf(e));
    return out;
  };
  return source;
}

std::optional<int64_t> AuditEntriesWaiting(LibraryConnection& c, const std::string& trailPath,
                                           std::string& error) {
  // A negative head means the library could not be asked, and the connection holds the reason.
  const int64_t head = LibraryAuditHead(c, AuditChainName(trailPath));
  if (head < 0) {
    error = c.error();
    return std::nullopt;
  }
  AuditTrail trail(trailPath);
  int64_t count = 0;
  if (!trail.CountAfterSequence(head, count, error)) return std::nullopt;
  return count + static_cast<int64_t>(trail.PendingEntries().size());
}

namespace {

// The walk of one chain, entry by entry in the order of their numbers.
class ChainWalk {
 public:
  explicit ChainWalk(std::string computer) { check_.computer = std::move(computer); }

  // Every row is counted, even after a break, but only the first break is recorded.
  void Add(const LibraryAuditEntry& row) {
    ++check_.entries;
    if (check_.firstBroken != 0) return;
    // The bytes give the hash, and the columns are what the bytes say.
    const std::optional<AuditEntry> e = ParseCanonicalAuditEntry(row.canonical);
    if (!e || e->hash != row.entrySha256)
      return Broken(row.sequence, "changed", "its fields no longer give its SHA-256");
    LibraryAuditEntry said;
    FillColumns(*e, said);
    if (said.sequence != row.sequence || said.time != row.time || said.user != row.user ||
        said.uid != row.uid || said.host != row.host || said.program != row.program ||
        said.version != row.version || said.action != row.action || said.details != row.details ||
        said.previousSha256 != row.previousSha256) {
      return Broken(row.sequence, "changed", "its columns differ from the fields its SHA-256 is over");
    }
    // The walk starts at 1 with the genesis hash. Rows 1, 2 and 3, each naming the previous row's
    // SHA-256, move expected_ to 4.
    if (row.sequence == expected_ && e->previousHash == previous_) {
      ++expected_;
      previous_ = row.entrySha256;
      return;
    }
    // This handles a gap. With 3 expected and row 5 arriving, entry 3 is reported missing with
    // "entry 5 follows entry 2".
    if (row.sequence > expected_) {
      return Broken(expected_, "missing",
                    StrFormat("entry %lld follows entry %lld", static_cast<long long>(row.sequence),
                              static_cast<long long>(expected_ - 1)));
    }
    // The first row is either numbered below 1 or does not name the genesis hash.
    if (expected_ == 1) return Broken(1, "changed", "it does not start the chain");
    // Here the row either repeats an earlier number or names the wrong previous hash. The blame
    // goes to the entry before the expected one. For example, with 4 expected, entry 3 is reported
    // because entry 4 does not hold 3's SHA-256.
    Broken(expected_ - 1, "changed",
           StrFormat("entry %lld does not hold its SHA-256", static_cast<long long>(expected_)));
  }

  // Only an intact chain gets its text here; a broken one keeps the text that Broken wrote.
  LibraryChainCheck Done() {
    if (check_.firstBroken == 0)
      check_.text = StrFormat("%lld entries, chain intact", static_cast<long long>(check_.entries));
    return check_;
  }

 private:
  // This is reached only while firstBroken is 0, and every caller passes a number of at least 1,
  // so a broken chain never reads as intact.
  void Broken(int64_t sequence, const char* how, const std::string& why) {
    check_.firstBroken = sequence;
    check_.how = how;
    check_.text = StrFormat("Entry %lld: %s (%s).", static_cast<long long>(sequence), how, why.c_str());
  }

  LibraryChainCheck check_;
  int64_t expected_ = 1;
  std::string previous_ = kAuditGenesisHash;
};

}  // namespace

// Rows are read in pages keyed by the last computer and sequence seen, starting from an empty name
// and 0. The walk expects the rows grouped by computer.
std::optional<std::vector<LibraryChainCheck>> CheckLibraryChains(LibraryConnection& c) {
  std::vector<LibraryChainCheck> out;
  std::optional<ChainWalk> walk;
  std::string computer;
  int64_t sequence = 0;
  for (;;) {
    const std::optional<std::vector<LibraryAuditEntry>> rows =
        ReadLibraryAuditEntries(c, computer, sequence, kCheckBatch);
    if (!rows) return std::nullopt;
    for (const LibraryAuditEntry& row : *rows) {
      // A new computer name closes the current walk and starts a fresh one.
      if (!walk || row.computer != computer) {
        if (walk) out.push_back(walk->Done());
        walk.emplace(row.computer);
      }
      walk->Add(row);
      computer = row.computer;
      sequence = row.sequence;
    }
    // A short page ends the loop. A page of exactly 20000 rows costs one more read, which may come
    // back empty.
    if (rows->size() < static_cast<size_t>(kCheckBatch)) break;
  }
  // An empty library gives an empty list, not nullopt.
  if (walk) out.push_back(walk->Done());
  return out;
}

}  // namespace k7740
