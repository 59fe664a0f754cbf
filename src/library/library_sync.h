// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Offline first: a download goes to the local archive, then to the library. What cannot go
// now waits in a queue (an SQLite file in the user's data folder) for the next download, the
// next start of the window or "k7740-cli library sync".
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "library/library.h"

struct sqlite3;

namespace k7740 {

// $XDG_DATA_HOME/k7740/library-queue.sqlite, else ~/.local/share/k7740/; empty without either.
std::string LibraryQueuePath();

class LibraryQueue {
 public:
  // path empty, or a file that cannot be used: the queue lives in memory (problem() says why).
  explicit LibraryQueue(const std::string& path);
  ~LibraryQueue();
  LibraryQueue(const LibraryQueue&) = delete;
  LibraryQueue& operator=(const LibraryQueue&) = delete;

  const std::string& problem() const { return problem_; }

  bool Add(const std::string& recordPath);
  bool Remove(const std::string& recordPath);
  std::vector<std::string> Pending();  // oldest first
  int Count();

  // The SHA-256 worked out before for a file of this size and time (so a sync reads only new
  // or changed files).
  std::optional<std::string> KnownHash(const std::string& path, int64_t size, int64_t mtimeNs);
  void RememberHash(const std::string& path, int64_t size, int64_t mtimeNs, const std::string& sha256);

 private:
  bool Open(const std::string& path);
  sqlite3* db_ = nullptr;
  std::string problem_;
};

// This computer's audit trail as the sync sees it: a batch of the entries numbered above a
// sequence number, by number (empty when there are no more); nullopt when the trail cannot be
// read. The sync asks from the newest the library holds on, batch after batch.
struct AuditSource {
  std::string computer;  // the chain's name in the library (the host name)
  std::function<std::optional<std::vector<LibraryAuditEntry>>(int64_t afterSequence)> entriesAfter;
};

struct SyncReport {
  bool ok = false;       // every file was dealt with
  int examined = 0;      // record files looked at
  int uploaded = 0;      // recordings the library did not have
  int alreadyThere = 0;  // held already (uploaded by this or another computer)
  int signaturesAdded = 0;
  int signaturesRefused = 0;            // this role may not add signatures
  int waiting = 0;                      // left in the queue
  int auditAdded = 0;                   // audit entries the library lacked
  std::vector<int64_t> auditConflicts;  // entries the library holds otherwise than this trail
  std::string auditProblem;             // why the trail's entries were not sent (the server is fine)
  std::vector<std::string> skipped;     // files that could not be read, with why
};

// Uploads the queued recordings, then (with archiveFolder not empty) every record file of that
// folder the library lacks, each with the signatures of its FILE.record.sig, one transaction a
// recording. Stops at the first failure of the connection; what is left stays queued.
// beforeCommit (tests) runs inside each upload's transaction.
// With audit set, then the trail's entries the library lacks, a transaction a batch; what was
// sent is the library's: nothing goes twice, and what did not go is still in the trail.
SyncReport SyncLibrary(LibraryConnection& c, LibraryQueue& queue, const std::string& archiveFolder,
                       const std::function<void()>& beforeCommit = {}, const AuditSource* audit = nullptr);

// A recording just kept or signed (recordPath), to the library with its signatures and this
// computer's new audit entries; queued first, so that a server that cannot be reached loses
// nothing. The outcome in the words of k7740-cli (on out, warnings on err); nothing at all
// without a library setting. The window does the same in its worker (CLibraryUploads).
void UploadToLibrary(const std::string& recordPath, std::ostream& out, std::ostream& err);

// Where a recording fetched from the library is kept for opening: $XDG_CACHE_HOME/k7740/library/
// SHA256.record (else under ~/.cache); empty without either.
std::string LibraryCacheFile(const std::string& sha256);

// The recording in the cache, fetched first unless the cache holds it with the right SHA-256
// already (then the connection may be null). path is the file to open; false with error.
bool FetchIntoCache(LibraryConnection* c, const std::string& sha256, std::string& path, std::string& error);

}  // namespace k7740
