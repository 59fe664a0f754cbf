// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "library/library_sync.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "audit/audit_trail.h"
#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/sqlite_statement.h"
#include "common/user_folders.h"
#include "library/library_audit.h"
#include "library/library_config.h"
#include "library/library_format.h"
#include "report/review_report.h"

namespace k7740 {

namespace {

constexpr int kApplicationId = 0x4B37514C;  // "K7QL"
constexpr int kQueueVersion = 1;
// Another program adding to the queue holds it for milliseconds; this is long enough for any.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS pending(path TEXT PRIMARY KEY, queued_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS hashes(path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime_ns INTEGER NOT "
    "NULL,"
    " sha256 TEXT NOT NULL);";

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The record files directly in folder (not hidden: those are the writer's temporaries).
std::vector<std::string> RecordFilesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return out;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string name = d->d_name;
    if (!name.empty() && name[0] != '.' && EndsWith(name, ".record")) out.push_back(folder + "/" + name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<LibrarySignature> SignaturesBeside(const std::string& recordPath) {
  std::vector<uint8_t> bytes;
  std::string error;
  struct stat st {};
  if (::lstat((recordPath + ".sig").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (!ReadWholeFile(recordPath + ".sig", bytes, error)) return {};
  return SplitSignatureFile(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

std::string LibraryQueuePath() {
  const std::string base = UserBaseFolder("XDG_DATA_HOME", ".local/share");
  return base.empty() ? std::string() : base + "/k7740/library-queue.sqlite";
}

LibraryQueue::LibraryQueue(const std::string& path) {
  if (!path.empty()) {
    if (MakePrivateFolders(ParentFolder(path), problem_) && !Open(path)) {
      // Damaged or foreign: the queue only repeats what a sync finds in the archive anyway.
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
      Open(path);
    }
  }
  if (db_ == nullptr) {
    if (!path.empty() && problem_.empty()) problem_ = "The library queue " + path + " cannot be used.";
    sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteExec(db_, kSchema);
  }
}

LibraryQueue::~LibraryQueue() { sqlite3_close_v2(db_); }

bool LibraryQueue::Open(const std::string& path) {
  // Never through a link planted at its name.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    problem_ = "Cannot open the library queue " + path + ": " + sqlite3_errmsg(db_) + ".";
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Read and let go before the switch to WAL, which a statement still open would hold up.
  bool read = false, empty = false, ours = false;
  {
    SqliteStatement app(db_, "PRAGMA application_id");
    SqliteStatement version(db_, "PRAGMA user_version");
    SqliteStatement tables(db_, "SELECT count(*) FROM sqlite_master");
    read = app.Step() == SQLITE_ROW && version.Step() == SQLITE_ROW && tables.Step() == SQLITE_ROW;
    empty = read && tables.Int(0) == 0;
    ours = read && app.Int(0) == kApplicationId && version.Int(0) == kQueueVersion;
  }
  if (!read || (!empty && !ours)) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    problem_.clear();
    return false;
  }
  SqliteUseWal(db_, kBusyTimeoutMs);
  if (empty) {
    const bool made = SqliteExec(db_, "BEGIN IMMEDIATE") && SqliteExec(db_, kSchema) &&
                      SqliteExec(db_, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str()) &&
                      SqliteExec(db_, ("PRAGMA user_version=" + std::to_string(kQueueVersion)).c_str()) &&
                      SqliteExec(db_, "COMMIT");
    if (!made) {
      SqliteExec(db_, "ROLLBACK");
      problem_ = "Cannot write the library queue " + path + ": " + sqlite3_errmsg(db_) + ".";
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return true;  // not damaged: do not remove it
    }
  }
  return true;
}

bool LibraryQueue::Add(const std::string& recordPath) {
  SqliteStatement s(db_, "INSERT OR IGNORE INTO pending(path, queued_at) VALUES(?, ?)");
  s.BindText(1, recordPath);
  s.BindInt(2, static_cast<int64_t>(std::time(nullptr)));
  return s.Step() == SQLITE_DONE;
}

bool LibraryQueue::Remove(const std::string& recordPath) {
  SqliteStatement s(db_, "DELETE FROM pending WHERE path = ?");
  s.BindText(1, recordPath);
  return s.Step() == SQLITE_DONE;
}

std::vector<std::string> LibraryQueue::Pending() {
  std::vector<std::string> out;
  SqliteStatement s(db_, "SELECT path FROM pending ORDER BY queued_at, path");
  while (s.Step() == SQLITE_ROW) out.push_back(s.Text(0));
  return out;
}

int LibraryQueue::Count() {
  SqliteStatement s(db_, "SELECT count(*) FROM pending");
  return s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : 0;
}

std::optional<std::string> LibraryQueue::KnownHash(const std::string& path, int64_t size, int64_t mtimeNs) {
  SqliteStatement s(db_, "SELECT sha256 FROM hashes WHERE path = ? AND size = ? AND mtime_ns = ?");
  s.BindText(1, path);
  s.BindInt(2, size);
  s.BindInt(3, mtimeNs);
  if (s.Step() == SQLITE_ROW) return s.Text(0);
  return std::nullopt;
}

void LibraryQueue::RememberHash(const std::string& path, int64_t size, int64_t mtimeNs,
                                const std::string& sha256) {
  SqliteStatement s(db_, "INSERT OR REPLACE INTO hashes(path, size, mtime_ns, sha256) VALUES(?, ?, ?, ?)");
  s.BindText(1, path);
  s.BindInt(2, size);
  s.BindInt(3, mtimeNs);
  s.BindText(4, sha256);
  s.Step();
}

SyncReport SyncLibrary(LibraryConnection& c, LibraryQueue& queue, const std::string& archiveFolder,
                       const std::function<void()>& beforeCommit, const AuditSource* audit) {
  SyncReport report;
  // The queue first (oldest first), then the archive; each file once.
  std::vector<std::string> paths = queue.Pending();
  const std::set<std::string> queued(paths.begin(), paths.end());
  if (!archiveFolder.empty()) {
    for (std::string& p : RecordFilesIn(archiveFolder)) {
      if (queued.count(p) == 0) paths.push_back(std::move(p));
    }
  }
  // Which SHA-256 each file has (from the queue's memory when it did not change).
  struct File {
    std::string path, sha256;
  };
  std::vector<File> files;
  for (const std::string& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      // Gone or not a file: nothing of it can be uploaded.
      if (queued.count(p)) queue.Remove(p);
      continue;
    }
    ++report.examined;
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    std::optional<std::string> sha = queue.KnownHash(p, st.st_size, mtimeNs);
    if (!sha) {
      std::vector<uint8_t> bytes;
      std::string error;
      if (!ReadWholeFile(p, bytes, error)) {
        report.skipped.push_back(error);
        continue;
      }
      sha = Sha256Hex(bytes.data(), bytes.size());
      queue.RememberHash(p, st.st_size, mtimeNs, *sha);
    }
    files.push_back(File{p, *sha});
  }
  std::vector<std::string> hashes;
  for (const File& f : files) hashes.push_back(f.sha256);
  const std::optional<std::vector<std::string>> held = LibraryHolds(c, hashes);
  if (!held) {
    report.waiting = queue.Count();
    return report;
  }
  std::set<std::string> inLibrary(held->begin(), held->end());
  const std::string user = ThisUserName();
  const std::string host = ThisHostName();
  for (size_t i = 0; i < files.size(); ++i) {
    const File& f = files[i];
    const std::vector<LibrarySignature> signatures = SignaturesBeside(f.path);
    if (inLibrary.count(f.sha256)) {
      // Held already (perhaps from another computer): only signatures it lacks go.
      if (!signatures.empty()) {
        const int added = UploadSignatures(c, f.sha256, signatures, user, host);
        if (added < 0 && c.problem() != LibraryProblem::NotPermitted) break;
        if (added < 0) report.signaturesRefused += static_cast<int>(signatures.size());
        if (added > 0) report.signaturesAdded += added;
      }
      ++report.alreadyThere;
      queue.Remove(f.path);
      continue;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    LibraryRecording rec;
    rec.uploadedBy = user;
    rec.host = host;
    if (!ReadWholeFile(f.path, bytes, error) || !MakeLibraryRecording(f.path, std::move(bytes), rec, error)) {
      // Not a recording: it can never be uploaded, so it does not wait either.
      report.skipped.push_back(error);
      queue.Remove(f.path);
      continue;
    }
    const UploadOutcome outcome = UploadRecording(c, rec, signatures, beforeCommit);
    if (!outcome.ok) {
      // This and every file after it wait for the next try.
      for (size_t k = i; k < files.size(); ++k) queue.Add(files[k].path);
      report.waiting = queue.Count();
      return report;
    }
    // Two computers uploading the same recording at once: one adds it, the other finds it.
    (outcome.recordingAdded ? report.uploaded : report.alreadyThere)++;
    report.signaturesAdded += outcome.signaturesAdded;
    report.signaturesRefused += outcome.signaturesRefused;
    inLibrary.insert(f.sha256);
    queue.Remove(f.path);
  }
  report.waiting = queue.Count();
  report.ok = c.problem() == LibraryProblem::None || c.problem() == LibraryProblem::NotPermitted;
  if (report.ok && audit != nullptr && audit->entriesAfter) {
    const int64_t head = LibraryAuditHead(c, audit->computer);
    report.ok = head >= 0;
    // From the newest entry the library holds, which goes again only to be compared: a trail
    // rewritten here after it was uploaded shows as a conflict.
    int64_t after = head > 0 ? head - 1 : 0;
    while (report.ok) {
      const std::optional<std::vector<LibraryAuditEntry>> entries = audit->entriesAfter(after);
      if (!entries) {
        report.auditProblem = "the audit trail here cannot be read";
        break;
      }
      if (entries->empty()) break;
      const AuditUploadOutcome up = UploadAuditEntries(c, audit->computer, *entries);
      report.ok = up.ok;
      report.auditAdded += up.added;
      report.auditConflicts.insert(report.auditConflicts.end(), up.conflicts.begin(), up.conflicts.end());
      after = entries->back().sequence;
    }
  }
  return report;
}

void UploadToLibrary(const std::string& recordPath, std::ostream& out, std::ostream& err) {
  const LibrarySetting setting = ReadLibrarySetting();
  if (!setting.configured()) return;
  if (!setting.refusal.empty()) {
    err << "Warning: not uploaded to the library: " << setting.refusal << '\n';
    return;
  }
  LibraryQueue queue(LibraryQueuePath());
  if (!queue.problem().empty()) err << "Warning: " << queue.problem() << '\n';
  queue.Add(recordPath);
  LibraryConnection c;
  if (!c.Connect(setting.conninfo, setting.source) || !c.CheckSchema()) {
    err << "Warning: " << c.error() << '\n'
        << LibraryWaitingText(queue.Count()) << "; 'k7740-cli library sync' sends it.\n";
    return;
  }
  // The queue only: a whole sync of the archive is library sync's.
  const AuditSource audit = TrailAuditSource(AuditTrailPath());
  const SyncReport r = SyncLibrary(c, queue, "", {}, &audit);
  PrintLibrarySync(r, out, err);
  if (!r.ok) err << "Warning: " << c.error() << '\n';
}

std::string LibraryCacheFile(const std::string& sha256) {
  const std::string base = UserBaseFolder("XDG_CACHE_HOME", ".cache");
  return base.empty() ? std::string() : base + "/k7740/library/" + sha256 + ".record";
}

bool FetchIntoCache(LibraryConnection* c, const std::string& sha256, std::string& path, std::string& error) {
  path = LibraryCacheFile(sha256);
  if (path.empty()) {
    error = "No folder for the library's cache: neither XDG_CACHE_HOME nor HOME is set.";
    return false;
  }
  std::vector<uint8_t> bytes;
  struct stat st {};
  // A file kept before is taken only when it is still exactly that recording.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadWholeFile(path, bytes, error) &&
      Sha256Hex(bytes.data(), bytes.size()) == sha256) {
    return true;
  }
  error.clear();
  if (c == nullptr) {
    error = "The recording " + sha256 + " is not in the cache and there is no connection to the library.";
    return false;
  }
  std::string fileName;
  if (!FetchLibraryRecording(*c, sha256, bytes, fileName)) {
    error = c->error();
    return false;
  }
  if (!MakePrivateFolders(ParentFolder(path), error)) return false;
  // Nothing planted at the name is followed: the cache file is always a new regular file.
  return ReplaceFileAtName(path, bytes.data(), bytes.size(), 0600, error);
}

}  // namespace k7740
