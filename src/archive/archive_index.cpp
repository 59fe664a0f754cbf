// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/archive_index.h"

#include <dirent.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <memory>

#include "analysis/analysis.h"
#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "recording/recording.h"

namespace k7740 {

namespace {

// Marks the file as this program's index; another value (or none) is a foreign file.
constexpr int kApplicationId = 0x4B373734;  // "K774"
// Raised whenever the table or what a figure means changes: older indexes are made anew.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS files("
    " path TEXT PRIMARY KEY, folder TEXT NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
    " error TEXT NOT NULL, start INTEGER, end_time INTEGER, readings INTEGER, interval_s INTEGER,"
    " t_min REAL, t_max REAL, h_min REAL, h_max REAL, excursions INTEGER);"
    "CREATE INDEX IF NOT EXISTS files_folder ON files(folder);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// The start times are local times built from the file's fields: an index made in another time
// zone would show other times, so the zone is part of what the index was made for.
std::string ZoneFingerprint() {
  return StrFormat("%lld/%lld", static_cast<long long>(MakeLocalTime(2007, 1, 15, 12, 0, 0)),
                   static_cast<long long>(MakeLocalTime(2007, 7, 15, 12, 0, 0)));
}

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  void BindText(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void BindInt(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindReal(int i, const std::optional<double>& v) {
    if (v)
      sqlite3_bind_double(stmt_, i, *v);
    else
      sqlite3_bind_null(stmt_, i);
  }
  std::string Text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::optional<double> Real(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt_, col);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

int IntPragma(sqlite3* db, const char* sql, bool& ok) {
  Statement s(db, sql);
  ok = s.ok() && sqlite3_step(s.get()) == SQLITE_ROW;
  return ok ? static_cast<int>(s.Int(0)) : 0;
}

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<double> Present(const ValueStats& s, double ValueStats::*member) {
  if (s.count == 0) return std::nullopt;
  return s.*member;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

std::string ArchiveEntry::fileName() const {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ArchiveEntry ReadArchiveEntry(const std::string& path) {
  ArchiveEntry e;
  e.path = path;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, e.error)) return e;
  return ArchiveEntryOfBytes(path, bytes);
}

ArchiveEntry ArchiveEntryOfBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  ArchiveEntry e;
  e.path = path;
  // Two full reading arrays: off the stack.
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  const RecordReadStatus status = ReadRecordBytes(bytes.data(), bytes.size(), *doc, view);
  if (status != RecordReadStatus::Ok) {
    e.error = RecordReadStatusText(status, path);
    return e;
  }
  const RecordingAnalysis a = AnalyzeRecording(*doc, view);
  e.start = a.start;
  e.end = a.end;
  e.readings = a.count;
  e.intervalSeconds = a.intervalSeconds;
  e.temperatureMinC = Present(a.temperatureC, &ValueStats::min);
  e.temperatureMaxC = Present(a.temperatureC, &ValueStats::max);
  e.humidityMinRh = Present(a.humidity, &ValueStats::min);
  e.humidityMaxRh = Present(a.humidity, &ValueStats::max);
  e.excursions = a.tempHigh.count + a.tempLow.count + a.rhHigh.count + a.rhLow.count;
  return e;
}

void SortArchiveEntries(std::vector<ArchiveEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
    if (a.readable() != b.readable()) return a.readable();
    if (a.readable() && a.start != b.start) return a.start > b.start;
    return a.path < b.path;
  });
}

std::string ArchiveIndexPath() {
  const std::string base = UserBaseFolder("XDG_CACHE_HOME", ".cache");
  return base.empty() ? std::string() : base + "/k7740/archive-index.sqlite";
}

// ---- The index ----

ArchiveIndex::ArchiveIndex(const std::string& path) : path_(path) {
  bool damaged = false;
  if (!path.empty()) {
    if (!MakePrivateFolders(FolderOfPath(path), problem_)) {
      // problem_ says why; the index lives in memory for this run.
    } else if (!Open(path, damaged) && damaged) {
      MakeAnew();
      return;
    }
  }
  if (db_ == nullptr) {
    if (!path.empty() && problem_.empty()) problem_ = "The archive index " + path + " cannot be used.";
    sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Exec(db_, kSchema);
  }
}

ArchiveIndex::~ArchiveIndex() { Close(); }

// Only a cache: a file that is not a usable index of this program is made anew.
void ArchiveIndex::MakeAnew() {
  Close();
  rebuilt_ = true;
  problem_.clear();
  bool damaged = false;
  if (!path_.empty()) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
    Open(path_, damaged);
  }
  if (db_ == nullptr) {
    if (problem_.empty()) problem_ = "The archive index " + path_ + " cannot be used.";
    sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Exec(db_, kSchema);
  }
}

void ArchiveIndex::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Opens and checks the file. damaged: it exists but is not a usable index of this program.
bool ArchiveIndex::Open(const std::string& path, bool& damaged) {
  damaged = false;
  // Never through a link someone planted at the index's name.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    problem_ = "Cannot open the archive index " + path + ": " + sqlite3_errmsg(db_) + ".";
    Close();
    struct stat st {};
    damaged = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  bool ok = false;
  const int app = IntPragma(db_, "PRAGMA application_id", ok);
  if (!ok) {  // not a database at all
    Close();
    damaged = true;
    return false;
  }
  const int version = IntPragma(db_, "PRAGMA user_version", ok);
  bool empty = false;
  {
    Statement s(db_, "SELECT count(*) FROM sqlite_master");
    empty = s.ok() && sqlite3_step(s.get()) == SQLITE_ROW && s.Int(0) == 0;
  }
  if (!empty && (app != kApplicationId || version != kSchemaVersion)) {
    Close();
    damaged = true;
    return false;
  }
  // Several programs may list at once: readers never wait for a writer, writers queue.
  Exec(db_, "PRAGMA journal_mode=WAL");
  if (empty) {
    if (!Exec(db_, "BEGIN IMMEDIATE")) {
      problem_ = "Cannot write the archive index " + path + ": " + sqlite3_errmsg(db_) + ".";
      Close();
      return false;
    }
    // Another program may have made it meanwhile; the statements are all "if not exists".
    const bool made = Exec(db_, kSchema) &&
                      Exec(db_, StrFormat("PRAGMA application_id=%d", kApplicationId).c_str()) &&
                      Exec(db_, StrFormat("PRAGMA user_version=%d", kSchemaVersion).c_str());
    if (!made || !Exec(db_, "COMMIT")) {
      Exec(db_, "ROLLBACK");
      problem_ = "Cannot write the archive index " + path + ": " + sqlite3_errmsg(db_) + ".";
      Close();
      return false;
    }
  }
  {
    Statement s(db_, "SELECT path FROM files LIMIT 1");
    const int rc = s.ok() ? sqlite3_step(s.get()) : SQLITE_ERROR;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      Close();
      damaged = true;
      return false;
    }
  }
  // Start times made in another time zone are stale: forget them.
  const std::string zone = ZoneFingerprint();
  std::string stored;
  {
    Statement s(db_, "SELECT value FROM meta WHERE key='zone'");
    if (s.ok() && sqlite3_step(s.get()) == SQLITE_ROW) stored = s.Text(0);
  }
  if (stored != zone) {
    Statement s(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('zone', ?)");
    s.BindText(1, zone);
    if (Exec(db_, "BEGIN IMMEDIATE")) {
      const bool done = Exec(db_, "DELETE FROM files") && s.ok() && sqlite3_step(s.get()) == SQLITE_DONE;
      Exec(db_, done ? "COMMIT" : "ROLLBACK");
    }
  }
  return true;
}

std::vector<ArchiveEntry> ArchiveIndex::EntriesIn(const std::string& folder) {
  std::vector<ArchiveEntry> out;
  Statement s(db_,
              "SELECT path, size, mtime_ns, error, start, end_time, readings, interval_s, t_min, t_max, h_min,"
              " h_max, excursions FROM files WHERE folder = ?");
  if (!s.ok()) return out;
  s.BindText(1, folder);
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    ArchiveEntry e;
    e.path = s.Text(0);
    e.size = s.Int(1);
    e.mtimeNs = s.Int(2);
    e.error = s.Text(3);
    e.start = static_cast<std::time_t>(s.Int(4));
    e.end = static_cast<std::time_t>(s.Int(5));
    e.readings = static_cast<int>(s.Int(6));
    e.intervalSeconds = static_cast<int>(s.Int(7));
    e.temperatureMinC = s.Real(8);
    e.temperatureMaxC = s.Real(9);
    e.humidityMinRh = s.Real(10);
    e.humidityMaxRh = s.Real(11);
    e.excursions = static_cast<int>(s.Int(12));
    out.push_back(std::move(e));
  }
  // Damage found only now (a page cut short or overwritten): start again from the files.
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
    out.clear();
    MakeAnew();
  }
  return out;
}

bool ArchiveIndex::Update(const std::string& folder, const std::vector<ArchiveEntry>& changed,
                          const std::vector<std::string>& removed) {
  if (changed.empty() && removed.empty()) return true;
  if (!Exec(db_, "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  {
    Statement put(db_,
                  "INSERT OR REPLACE INTO files(path, folder, size, mtime_ns, error, start, end_time, readings,"
                  " interval_s, t_min, t_max, h_min, h_max, excursions)"
                  " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Statement drop(db_, "DELETE FROM files WHERE path = ?");
    ok = put.ok() && drop.ok();
    for (size_t i = 0; ok && i < changed.size(); ++i) {
      const ArchiveEntry& e = changed[i];
      sqlite3_reset(put.get());
      put.BindText(1, e.path);
      put.BindText(2, folder);
      put.BindInt(3, e.size);
      put.BindInt(4, e.mtimeNs);
      put.BindText(5, e.error);
      put.BindInt(6, e.start);
      put.BindInt(7, e.end);
      put.BindInt(8, e.readings);
      put.BindInt(9, e.intervalSeconds);
      put.BindReal(10, e.temperatureMinC);
      put.BindReal(11, e.temperatureMaxC);
      put.BindReal(12, e.humidityMinRh);
      put.BindReal(13, e.humidityMaxRh);
      put.BindInt(14, e.excursions);
      ok = sqlite3_step(put.get()) == SQLITE_DONE;
    }
    for (size_t i = 0; ok && i < removed.size(); ++i) {
      sqlite3_reset(drop.get());
      drop.BindText(1, removed[i]);
      ok = sqlite3_step(drop.get()) == SQLITE_DONE;
    }
  }
  if (ok && Exec(db_, "COMMIT")) return true;
  Exec(db_, "ROLLBACK");
  return false;
}

// ---- Listing ----

ArchiveListing ListArchive(const std::string& folder, ArchiveIndex& index, const std::atomic<bool>* cancel) {
  ArchiveListing listing;
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    const int err = errno;
    listing.status = err == ENOENT ? ArchiveListing::Status::FolderMissing : ArchiveListing::Status::FolderUnreadable;
    listing.error = "Cannot read the folder " + folder + ": " + std::strerror(err) + ".";
    return listing;
  }
  listing.folder = real;
  std::free(real);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(listing.folder.c_str()), ::closedir);
  if (!dir) {
    listing.status = ArchiveListing::Status::FolderUnreadable;
    listing.error = "Cannot read the folder " + folder + ": " + std::strerror(errno) + ".";
    return listing;
  }

  std::unordered_map<std::string, ArchiveEntry> known;
  for (ArchiveEntry& e : index.EntriesIn(listing.folder)) known.emplace(e.path, std::move(e));

  const std::string prefix = listing.folder == "/" ? "/" : listing.folder + "/";
  std::vector<ArchiveEntry> changed;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string name = d->d_name;
    // Hidden files are the safe writer's temporaries.
    if (name.empty() || name[0] == '.' || !EndsWith(name, ".record")) continue;
    const std::string path = prefix + name;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) != 0) continue;  // gone since the folder was read
    if (S_ISDIR(st.st_mode)) continue;
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    auto it = known.find(path);
    if (it != known.end()) {
      ArchiveEntry& k = it->second;
      const bool same = k.size == st.st_size && k.mtimeNs == mtimeNs;
      if (same || (cancel && cancel->load())) {
        if (same) listing.entries.push_back(std::move(k));
        known.erase(it);
        continue;
      }
      known.erase(it);
    } else if (cancel && cancel->load()) {
      continue;
    }
    ArchiveEntry e;
    if (S_ISREG(st.st_mode)) {
      e = ReadArchiveEntry(path);
      ++listing.filesRead;
    } else {
      // A FIFO or a device is never opened: it could block or never end.
      e.path = path;
      e.error = "Cannot read " + path + ": it is not a regular file.";
    }
    e.size = st.st_size;
    e.mtimeNs = mtimeNs;
    changed.push_back(e);
    listing.entries.push_back(std::move(e));
  }
  std::vector<std::string> removed;
  if (!(cancel && cancel->load())) {
    for (const auto& [path, e] : known) removed.push_back(path);
  }
  listing.filesForgotten = static_cast<int>(removed.size());
  index.Update(listing.folder, changed, removed);
  SortArchiveEntries(listing.entries);
  return listing;
}

}  // namespace k7740
