// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/archive_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "analysis/analysis.h"
#include "common/file_io.h"
#include "common/sqlite_statement.h"
#include "common/text.h"
#include "common/user_folders.h"
#include "recording/record_file.h"
#include "recording/recording.h"

namespace k7740 {

namespace {

// Marks the file as this program's index; another value (or none) is a foreign file.
constexpr int kApplicationId = 0x4B373734;  // "K774"
// Raised whenever the table or what a figure means changes: older indexes are made anew.
constexpr int kSchemaVersion = 2;
// A lock held by another program costs a listing at most this once; it then goes on from what
// it has and keeps nothing.
constexpr int kBusyTimeoutMs = 400;
// More bad rows than this (and more than a quarter of a folder's) mean a damaged index.
constexpr int kBadRowsForANewIndex = 16;
// What the identity check reads of a file before anything else: more than the longest way of
// writing the identity and the reading count.
constexpr size_t kHeadBytes = 64;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS files("
    " path TEXT PRIMARY KEY, folder TEXT NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL,"
    " size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, error TEXT NOT NULL,"
    " error_in_bytes INTEGER NOT NULL, year INTEGER, month INTEGER, day INTEGER, hour INTEGER, minute INTEGER,"
    " second INTEGER, readings INTEGER, interval_s INTEGER, t_min REAL, t_max REAL, h_min REAL, h_max REAL,"
    " excursions INTEGER, content_hash INTEGER, row_sum INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS files_folder ON files(folder);";

constexpr const char* kColumns =
    "path, device, inode, size, mtime_ns, ctime_ns, error, error_in_bytes, year, month, day, hour, minute, second,"
    " readings, interval_s, t_min, t_max, h_min, h_max, excursions, content_hash, row_sum";

// A quick 64-bit hash of bytes, eight at a time: tells copies apart from other files.
class Hash64 {
 public:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size >= 8) {
      uint64_t w = 0;
      std::memcpy(&w, p, 8);
      Mix(w);
      p += 8;
      size -= 8;
    }
    uint64_t tail = size;
    for (size_t i = 0; i < size; ++i) tail = tail << 8 | p[i];
    Mix(tail ^ 0x9E3779B97F4A7C15ull);
  }
  void Add(int64_t v) { Add(&v, sizeof v); }
  void Add(const std::string& s) {
    Add(static_cast<int64_t>(s.size()));
    Add(s.data(), s.size());
  }
  uint64_t value() const { return h_ == 0 ? 1 : h_; }  // 0 means "unknown"

 private:
  void Mix(uint64_t w) {
    h_ = (h_ ^ w) * 0x100000001B3ull;
    h_ ^= h_ >> 29;
  }
  uint64_t h_ = 0xCBF29CE484222325ull;
};

int64_t Signed(uint64_t v) {
  int64_t s;
  std::memcpy(&s, &v, sizeof s);
  return s;
}
uint64_t Unsigned(int64_t v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// What a stored value is kept as: a value a record file can hold (a float), or nothing.
std::optional<double> Storable(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v) || std::fabs(*v) > FLT_MAX) return std::nullopt;
  return v;
}

// Every field of a row: a row whose bytes changed on disk no longer matches its sum.
uint64_t RowSum(const ArchiveEntry& e) {
  Hash64 h;
  h.Add(e.path);
  for (int64_t v : {Signed(e.device), Signed(e.inode), e.size, e.mtimeNs, e.ctimeNs}) h.Add(v);
  h.Add(e.error);
  h.Add(static_cast<int64_t>(e.errorInBytes));
  for (int32_t f : e.startFields) h.Add(static_cast<int64_t>(f));
  for (int64_t v : {static_cast<int64_t>(e.readings), static_cast<int64_t>(e.intervalSeconds),
                    static_cast<int64_t>(e.excursions), Signed(e.contentHash)}) {
    h.Add(v);
  }
  for (const auto& v : {e.temperatureMinC, e.temperatureMaxC, e.humidityMinRh, e.humidityMaxRh}) {
    const std::optional<double> s = Storable(v);
    h.Add(s ? std::bit_cast<int64_t>(*s) : INT64_MIN);
  }
  return h.value();
}

int IntPragma(sqlite3* db, const char* sql, bool& ok) {
  SqliteStatement s(db, sql);
  ok = s.ok() && sqlite3_step(s.get()) == SQLITE_ROW;
  return ok ? static_cast<int>(s.Int(0)) : 0;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

void SetKey(ArchiveEntry& e, const struct stat& st) {
  e.device = static_cast<uint64_t>(st.st_dev);
  e.inode = static_cast<uint64_t>(st.st_ino);
  e.size = st.st_size;
  e.mtimeNs = Nanoseconds(st.st_mtim);
  e.ctimeNs = Nanoseconds(st.st_ctim);
}

// The reader's words: a file's type (asked only of one that is not a regular file) and a read
// that failed.
const char* KindOf(mode_t mode) { return FileTypeName(mode); }
std::string Failure(const std::string& path, int err) { return CannotText("read", path, err); }

// The recording is decoded into these, kept per thread: a recording's two reading arrays are
// too large to clear for every file.
struct Decoder {
  CTevDoc doc;
  std::vector<uint8_t> bytes;
};

Decoder& ThreadDecoder() {
  thread_local std::unique_ptr<Decoder> decoder = std::make_unique<Decoder>();
  return *decoder;
}

// The figures in one pass over the readings, as AnalyzeRecording works them out.
void Figures(const CTevDoc& doc, const RecordingView& view, ArchiveEntry& e) {
  const int n = view.readingCount >= 0 && view.readingCount <= kMaxReadings ? view.readingCount : 0;
  e.readings = n;
  e.intervalSeconds = view.sampleIntervalSeconds;
  e.start = view.startTime;
  e.end = n > 0 ? ReadingTime(view, n - 1) : view.startTime;
  if (n == 0) return;
  const AlarmLimits limits = AlarmLimitsOf(view);
  const float* t = doc.temperature.data();
  const float* h = doc.humidity.data();
  double tMin = t[0], tMax = t[0], hMin = h[0], hMax = h[0];
  bool was[4] = {false, false, false, false};
  int runs = 0;
  for (int i = 0; i < n; ++i) {
    const double tv = t[i], hv = h[i];
    tMin = std::min(tMin, tv);
    tMax = std::max(tMax, tv);
    hMin = std::min(hMin, hv);
    hMax = std::max(hMax, hv);
    const double temp = limits.inFahrenheit ? ToFahrenheit(t[i]) : tv;
    const bool now[4] = {temp > limits.tempHigh, temp < limits.tempLow, hv > limits.rhHigh, hv < limits.rhLow};
    for (int k = 0; k < 4; ++k) {
      if (now[k] && !was[k]) ++runs;
      was[k] = now[k];
    }
  }
  e.temperatureMinC = tMin;
  e.temperatureMaxC = tMax;
  e.humidityMinRh = hMin;
  e.humidityMaxRh = hMax;
  e.excursions = runs;
}

// Whether the figures of a row are ones a record file can give; the start is worked out here.
bool RowIsSound(ArchiveEntry& e) {
  if (e.path.empty() || e.size < 0 || static_cast<uint64_t>(e.size) > kMaxReadFileBytes) return false;
  const bool anyValue = e.temperatureMinC || e.temperatureMaxC || e.humidityMinRh || e.humidityMaxRh;
  if (!e.error.empty()) {
    return e.errorInBytes && e.readings == 0 && e.excursions == 0 && !anyValue;
  }
  if (e.readings < 0 || e.readings > kMaxReadings) return false;
  if (e.excursions < 0 || e.excursions > 2 * e.readings) return false;
  if (e.readings == 0 && anyValue) return false;
  const auto pair = [](const std::optional<double>& lo, const std::optional<double>& hi) {
    for (const auto& v : {lo, hi}) {
      if (v && (!std::isfinite(*v) || std::fabs(*v) > FLT_MAX)) return false;
    }
    return !(lo && hi && *lo > *hi);
  };
  if (!pair(e.temperatureMinC, e.temperatureMaxC) || !pair(e.humidityMinRh, e.humidityMaxRh)) return false;
  std::time_t start = 0;
  if (!StartTimeOf(e, start)) return false;
  e.start = start;
  e.end = e.readings > 0 ? start + static_cast<std::time_t>(e.readings - 1) * e.intervalSeconds : start;
  return true;
}

std::string IndexNameProblem(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    struct stat st {};
    const std::string name = path + suffix;
    if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return "The archive index cannot be used: " + name + " is " + KindOf(st.st_mode) +
             ", and only a regular file is used there.";
    }
  }
  return {};
}

// The content hash, the stored start fields and the figures of a whole file's bytes.
void DecodeEntry(const uint8_t* bytes, size_t size, Decoder& d, ArchiveEntry& e) {
  Hash64 hash;
  hash.Add(bytes, size);
  e.contentHash = hash.value();
  RecordingView view;
  const RecordReadStatus status = ReadRecordBytes(bytes, size, d.doc, view);
  if (status != RecordReadStatus::Ok) {
    e.error = RecordReadStatusText(status, e.path);
    // A start date no local time represents may depend on the zone: not kept.
    e.errorInBytes = status != RecordReadStatus::BadStartTime;
    return;
  }
  const int32_t fields[6] = {d.doc.loadedStartYear, d.doc.loadedStartMonth, d.doc.loadedStartDay,
                             d.doc.loadedStartHour, d.doc.loadedStartMinute, d.doc.loadedStartSecond};
  std::copy(std::begin(fields), std::end(fields), e.startFields);
  Figures(d.doc, view, e);
}

}  // namespace

std::string ArchiveEntry::fileName() const { return FileNameOf(path); }

bool SameKey(const ArchiveEntry& a, const ArchiveEntry& b) {
  return a.path == b.path && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs;
}

bool StartTimeOf(const ArchiveEntry& e, std::time_t& start) {
  const int32_t* f = e.startFields;
  return StartFieldsFormATime(f[0], f[1], f[2], f[3], f[4], f[5], start);
}

ArchiveEntry ReadArchiveEntry(const std::string& path) {
  ArchiveEntry e;
  e.path = path;
  FileSystem& fs = CurrentFileSystem();
  const int fd = fs.OpenForReading(path.c_str());
  if (fd < 0) {
    e.error = Failure(path, errno);
    return e;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (fs.Stat(fd, &st) != 0) {
    e.error = Failure(path, errno);
    return e;
  }
  SetKey(e, st);
  if (S_ISDIR(st.st_mode)) {
    e.error = Failure(path, EISDIR);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    e.error = "Cannot read " + path + ": it is " + KindOf(st.st_mode) + ", not a regular file.";
    return e;
  }
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxReadFileBytes) {
    e.error = "Cannot read " + path + ": the file holds " + std::to_string(st.st_size) + " bytes, more than the " +
              std::to_string(kMaxReadFileBytes) + " bytes (16 MiB) this program reads.";
    e.errorInBytes = true;
    return e;
  }
  Decoder& d = ThreadDecoder();
  std::vector<uint8_t>& bytes = d.bytes;
  bytes.resize(static_cast<size_t>(st.st_size) + 1);  // one more: a file that grew is read to its end
  size_t have = 0;
  const auto readUpTo = [&](size_t want) {
    while (have < want) {
      const ssize_t n = fs.Read(fd, bytes.data() + have, want - have);
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      have += static_cast<size_t>(n);
    }
    return true;
  };
  // The identity first: a file that is not a record file is not read any further.
  const size_t head = std::min(kHeadBytes, bytes.size());
  if (!readUpTo(head)) {
    e.error = Failure(path, errno);
    return e;
  }
  RecordingView view;
  if (have == head && head == kHeadBytes &&
      ReadRecordBytes(bytes.data(), have, d.doc, view) == RecordReadStatus::InvalidFormat) {
    e.error = RecordReadStatusText(RecordReadStatus::InvalidFormat, path);
    e.errorInBytes = true;
    return e;
  }
  if (!readUpTo(bytes.size())) {
    e.error = Failure(path, errno);
    return e;
  }
  if (have > static_cast<size_t>(st.st_size)) {
    // Still being written: read again at the next listing, when its size and time are new.
    e.error = "Cannot read " + path + ": the file changed while it was read.";
    return e;
  }
  DecodeEntry(bytes.data(), have, d, e);
  return e;
}

ArchiveEntry ArchiveEntryOfBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  ArchiveEntry e;
  e.path = path;
  DecodeEntry(bytes.data(), bytes.size(), ThreadDecoder(), e);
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
  if (!path.empty()) {
    const std::string folder = ParentFolder(path);
    std::string error;
    if (!MakePrivateFolders(folder, error)) {
      problem_ = error;
    } else if (char* real = ::realpath(folder.c_str(), nullptr)) {
      // Links in the folders above (a home reached through /home -> /var/home, a cache on
      // another disk) are the user's own: only the index's own names are never followed.
      path_ = std::string(real) + path.substr(folder.size());
      std::free(real);
      problem_ = IndexNameProblem(path_);
      bool damaged = false;
      if (problem_.empty() && !Open(path_, damaged) && damaged) {
        MakeAnew();
        return;
      }
    } else {
      problem_ = "The archive index cannot be used: " + folder + ": " + std::strerror(errno) + ".";
    }
  }
  if (db_ == nullptr) OpenInMemory();
}

ArchiveIndex::~ArchiveIndex() { Close(); }

void ArchiveIndex::OpenInMemory() {
  if (!path_.empty() && problem_.empty()) problem_ = "The archive index " + path_ + " cannot be used.";
  if (!problem_.empty()) problem_ += " The figures are not kept.";
  sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SqliteExec(db_, kSchema);
  writable_ = true;
}

// Only a cache: a file that is not a usable index of this program is made anew.
void ArchiveIndex::MakeAnew() {
  Close();
  rebuilt_ = true;
  problem_.clear();
  if (!path_.empty() && !ReplaceWithFresh()) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
    bool damaged = false;
    Open(path_, damaged);
  }
  if (db_ == nullptr) OpenInMemory();
}

// A complete new index is made under another name and renamed over the old one, so that no
// other program ever sees it half made; the old one's journal files go first, since they
// belong to the old file.
bool ArchiveIndex::ReplaceWithFresh() {
  Close();
  triedFresh_ = true;
  std::string temp = path_ + ".new-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::close(fd);
  sqlite3* fresh = nullptr;
  bool made = sqlite3_open_v2(temp.c_str(), &fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) ==
              SQLITE_OK;
  made = made && SqliteExec(fresh, "PRAGMA journal_mode=WAL") && SqliteExec(fresh, "BEGIN") &&
         SqliteExec(fresh, kSchema) &&
         SqliteExec(fresh, StrFormat("PRAGMA application_id=%d", kApplicationId).c_str()) &&
         SqliteExec(fresh, StrFormat("PRAGMA user_version=%d", kSchemaVersion).c_str()) &&
         SqliteExec(fresh, "COMMIT");
  sqlite3_close_v2(fresh);  // the last connection: its journal files go with it
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
  if (made) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
    made = ::rename(temp.c_str(), path_.c_str()) == 0;
  }
  if (!made) {
    ::unlink(temp.c_str());
    return false;
  }
  bool damaged = false;
  return Open(path_, damaged);
}

void ArchiveIndex::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void ArchiveIndex::CannotWrite(const std::string& reason) {
  writable_ = false;
  if (problem_.empty()) {
    problem_ = "The archive index " + path_ + " cannot be written (" + reason +
               "); the figures of this listing are not kept.";
  }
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
    damaged = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Several programs may list at once: readers never wait for a writer, writers queue.
  SqliteUseWal(db_, kBusyTimeoutMs);
  // The check and the making happen in one transaction under the write lock where it can be
  // had: an index another program is making is never seen half made.
  bool locked = SqliteExec(db_, "BEGIN IMMEDIATE");
  bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
  std::string lockProblem;
  if (!locked) {
    readOnly = readOnly || (sqlite3_errcode(db_) & 0xFF) == SQLITE_READONLY;
    lockProblem = sqlite3_errcode(db_) == SQLITE_BUSY ? "another program is writing it" : sqlite3_errmsg(db_);
    if (!SqliteExec(db_, "BEGIN")) {
      problem_ = "Cannot open the archive index " + path + ": " + sqlite3_errmsg(db_) + ".";
      Close();
      return false;
    }
  }
  bool ok = false;
  const int app = IntPragma(db_, "PRAGMA application_id", ok);
  if (!ok) {
    const int rc = sqlite3_errcode(db_);
    const std::string reason = sqlite3_errmsg(db_);
    SqliteExec(db_, "ROLLBACK");
    Close();
    // Not a database at all, or one only a writer could read (a -shm left read-only): made anew.
    damaged = rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || ((rc & 0xFF) == SQLITE_READONLY && !triedFresh_);
    // Anything else (a full disk, an I/O error) is said, and the file is left as it is.
    if (!damaged) problem_ = "Cannot open the archive index " + path + ": " + reason + ".";
    return false;
  }
  const int version = IntPragma(db_, "PRAGMA user_version", ok);
  bool empty = false;
  {
    SqliteStatement s(db_, "SELECT count(*) FROM sqlite_master");
    empty = s.ok() && sqlite3_step(s.get()) == SQLITE_ROW && s.Int(0) == 0;
  }
  if (!empty && (app != kApplicationId || version != kSchemaVersion)) {
    SqliteExec(db_, "ROLLBACK");
    Close();
    damaged = true;
    return false;
  }
  if (empty) {
    const bool made = locked && SqliteExec(db_, kSchema) &&
                      SqliteExec(db_, StrFormat("PRAGMA application_id=%d", kApplicationId).c_str()) &&
                      SqliteExec(db_, StrFormat("PRAGMA user_version=%d", kSchemaVersion).c_str()) &&
                      SqliteExec(db_, "COMMIT");
    if (!made) {
      const std::string reason = locked ? sqlite3_errmsg(db_) : lockProblem;
      SqliteExec(db_, "ROLLBACK");
      Close();
      problem_ = "Cannot write the archive index " + path + ": " + reason + ".";
      return false;
    }
  } else {
    SqliteStatement s(db_, "SELECT path FROM files LIMIT 1");
    const int rc = s.ok() ? sqlite3_step(s.get()) : SQLITE_ERROR;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      sqlite3_reset(s.get());
      SqliteExec(db_, "ROLLBACK");
      Close();
      damaged = true;
      return false;
    }
    sqlite3_reset(s.get());
    SqliteExec(db_, "COMMIT");
  }
  if (readOnly && !triedFresh_) {
    // Left read-only (a chmod, a copy): the same index in a fresh file, else read as it is.
    Close();
    if (ReplaceWithFresh()) return true;
    Close();
    return Open(path, damaged);
  }
  if (readOnly) {
    CannotWrite("it is read-only");
  } else if (!locked) {
    CannotWrite(lockProblem);
  }
  return true;
}

std::vector<ArchiveEntry> ArchiveIndex::EntriesIn(const std::string& folder) {
  std::vector<ArchiveEntry> out;
  badPaths_.clear();
  SqliteStatement s(db_, std::string("SELECT ") + kColumns + " FROM files WHERE folder = ?");
  if (!s.ok()) return out;
  s.BindText(1, folder);
  int rc = SQLITE_OK;
  int rows = 0;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    ++rows;
    ArchiveEntry e;
    e.path = s.Text(0);
    e.device = Unsigned(s.Int(1));
    e.inode = Unsigned(s.Int(2));
    e.size = s.Int(3);
    e.mtimeNs = s.Int(4);
    e.ctimeNs = s.Int(5);
    e.error = s.Text(6);
    e.errorInBytes = s.Int(7) != 0;
    for (int i = 0; i < 6; ++i) {
      const int64_t f = s.Int(8 + i);
      e.startFields[i] = static_cast<int32_t>(f);
      if (f != e.startFields[i]) e.size = -1;  // out of range: fails the check below
    }
    const int64_t readings = s.Int(14), interval = s.Int(15), excursions = s.Int(20);
    e.readings = static_cast<int>(std::clamp<int64_t>(readings, -1, kMaxReadings + 1));
    e.intervalSeconds = static_cast<int>(interval);
    if (interval != e.intervalSeconds) e.size = -1;
    e.temperatureMinC = s.Real(16);
    e.temperatureMaxC = s.Real(17);
    e.humidityMinRh = s.Real(18);
    e.humidityMaxRh = s.Real(19);
    e.excursions = static_cast<int>(std::clamp<int64_t>(excursions, -1, INT32_MAX));
    e.contentHash = Unsigned(s.Int(21));
    const uint64_t sum = Unsigned(s.Int(22));
    // A row changed on disk (its sum no longer fits) or one no record file can give is read
    // again from its file.
    if (sum != RowSum(e) || e.readings != readings || e.excursions != excursions || !RowIsSound(e)) {
      ++badRows_;
      badPaths_.push_back(e.path);
      continue;
    }
    out.push_back(std::move(e));
  }
  // Damage found only now (a page cut short or overwritten), or many rows that fail their
  // check: start again from the files.
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB ||
      (badRows_ > kBadRowsForANewIndex && badRows_ * 4 > rows)) {
    out.clear();
    MakeAnew();
  }
  return out;
}

bool ArchiveIndex::Update(const std::string& folder, const std::vector<ArchiveEntry>& changed,
                          const std::vector<std::string>& removed) {
  if (changed.empty() && removed.empty()) return true;
  if (!writable_) return false;
  const auto attempt = [&](int& rc) {
    if (!SqliteExec(db_, "BEGIN IMMEDIATE")) {
      rc = sqlite3_errcode(db_);
      return false;
    }
    bool ok = true;
    {
      SqliteStatement put(
          db_, std::string("INSERT OR REPLACE INTO files(folder, ") + kColumns +
                   ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      SqliteStatement drop(db_, "DELETE FROM files WHERE path = ?");
      ok = put.ok() && drop.ok();
      for (size_t i = 0; ok && i < changed.size(); ++i) {
        const ArchiveEntry& e = changed[i];
        sqlite3_reset(put.get());
        put.BindText(1, folder);
        put.BindText(2, e.path);
        put.BindInt(3, Signed(e.device));
        put.BindInt(4, Signed(e.inode));
        put.BindInt(5, e.size);
        put.BindInt(6, e.mtimeNs);
        put.BindInt(7, e.ctimeNs);
        put.BindText(8, e.error);
        put.BindInt(9, e.errorInBytes ? 1 : 0);
        for (int f = 0; f < 6; ++f) put.BindInt(10 + f, e.startFields[f]);
        put.BindInt(16, e.readings);
        put.BindInt(17, e.intervalSeconds);
        put.BindReal(18, Storable(e.temperatureMinC));
        put.BindReal(19, Storable(e.temperatureMaxC));
        put.BindReal(20, Storable(e.humidityMinRh));
        put.BindReal(21, Storable(e.humidityMaxRh));
        put.BindInt(22, e.excursions);
        put.BindInt(23, Signed(e.contentHash));
        put.BindInt(24, Signed(RowSum(e)));
        ok = sqlite3_step(put.get()) == SQLITE_DONE;
      }
      for (size_t i = 0; ok && i < removed.size(); ++i) {
        sqlite3_reset(drop.get());
        drop.BindText(1, removed[i]);
        ok = sqlite3_step(drop.get()) == SQLITE_DONE;
      }
    }
    if (ok && SqliteExec(db_, "COMMIT")) return true;
    rc = sqlite3_errcode(db_);
    SqliteExec(db_, "ROLLBACK");
    return false;
  };
  int rc = SQLITE_OK;
  if (attempt(rc)) return true;
  std::string reason = rc == SQLITE_BUSY ? std::string("another program is writing it") : sqlite3_errstr(rc);
  // Unwritable as it is (read-only, a -shm left read-only): the same index in a fresh file.
  if ((rc & 0xFF) == SQLITE_READONLY && !triedFresh_) {
    if (ReplaceWithFresh() && attempt(rc)) return true;
    if (db_ == nullptr) OpenInMemory();
    reason = rc == SQLITE_BUSY ? std::string("another program is writing it") : sqlite3_errstr(rc);
  }
  // A full disk: nothing of the failed write may stay behind in the journal.
  SqliteExec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
  CannotWrite(reason);
  return false;
}

void ArchiveIndex::ForgetGoneFolders() {
  if (!writable_) return;
  std::vector<std::string> gone;
  {
    SqliteStatement s(db_, "SELECT DISTINCT folder FROM files");
    while (s.ok() && sqlite3_step(s.get()) == SQLITE_ROW) {
      const std::string folder = s.Text(0);
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) gone.push_back(folder);
    }
  }
  if (gone.empty() || !SqliteExec(db_, "BEGIN IMMEDIATE")) return;
  SqliteStatement drop(db_, "DELETE FROM files WHERE folder = ?");
  bool ok = drop.ok();
  for (size_t i = 0; ok && i < gone.size(); ++i) {
    sqlite3_reset(drop.get());
    drop.BindText(1, gone[i]);
    ok = sqlite3_step(drop.get()) == SQLITE_DONE;
  }
  sqlite3_reset(drop.get());
  SqliteExec(db_, ok ? "COMMIT" : "ROLLBACK");
}

// ---- Listing ----

namespace {

// A name that looks like a record file but leads nowhere (a dangling link, a loop): listed with
// the reason, never kept. False when nothing is there any more.
bool Unreachable(int dirFd, const std::string& name, const std::string& path, int err, ArchiveEntry& e) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  e.path = path;
  SetKey(e, st);
  e.error = S_ISLNK(st.st_mode) ? "Cannot read " + path + ": it is a symbolic link that leads nowhere (" +
                                      std::strerror(err) + ")."
                                : Failure(path, err);
  return true;
}

// Marks each recording whose bytes another one in the listing has too.
void MarkCopies(std::vector<ArchiveEntry>& entries) {
  std::map<std::pair<int64_t, uint64_t>, std::vector<size_t>> groups;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    if (e.readable() && e.contentHash != 0) groups[{e.size, e.contentHash}].push_back(i);
  }
  for (auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    // The first by name is the one the others are named after; it names the second.
    std::sort(members.begin(), members.end(),
              [&](size_t a, size_t b) { return entries[a].path < entries[b].path; });
    for (size_t k = 0; k < members.size(); ++k)
      entries[members[k]].sameAs = entries[members[k == 0 ? 1 : 0]].fileName();
  }
}

}  // namespace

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
  const bool cancelled = cancel != nullptr;
  std::vector<ArchiveEntry> changed;
  std::vector<std::string> removed;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string name = d->d_name;
    // Hidden files are the safe writer's temporaries.
    if (name.empty() || name[0] == '.' || !EndsWith(name, ".record")) continue;
    const std::string path = prefix + name;
    ArchiveEntry e;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) != 0) {
      const int err = errno;
      if (!Unreachable(::dirfd(dir.get()), name, path, err, e)) continue;  // gone since the folder was read
    } else if (S_ISDIR(st.st_mode)) {
      continue;
    } else {
      ArchiveEntry key;
      key.path = path;
      SetKey(key, st);
      auto it = known.find(path);
      const bool stop = cancelled && cancel->load();
      if (it != known.end()) {
        if (SameKey(it->second, key)) {
          listing.entries.push_back(std::move(it->second));
          known.erase(it);
          continue;
        }
        if (stop) {
          known.erase(it);  // neither listed nor forgotten: the next listing reads it
          continue;
        }
      } else if (stop) {
        continue;
      }
      if (S_ISREG(st.st_mode)) {
        e = ReadArchiveEntry(path);
        ++listing.filesRead;
        if (e.device == 0 && e.inode == 0) SetKey(e, st);
      } else {
        // A FIFO or a device is never opened: it could block or never end.
        e = key;
        e.error = "Cannot read " + path + ": it is " + KindOf(st.st_mode) + ", not a regular file.";
      }
    }
    // Only what the file's bytes say is kept; a reason that depends on the reader is not.
    if (e.readable() || e.errorInBytes) {
      changed.push_back(e);
    } else if (known.count(path) != 0) {
      removed.push_back(path);
    }
    known.erase(path);
    listing.entries.push_back(std::move(e));
  }
  if (!(cancelled && cancel->load())) {
    for (const auto& [path, e] : known) removed.push_back(path);
    // A bad row whose file is gone would stay for ever; one whose file was read is replaced.
    for (const std::string& path : index.badPaths()) {
      if (std::none_of(changed.begin(), changed.end(), [&](const ArchiveEntry& e) { return e.path == path; }))
        removed.push_back(path);
    }
  }
  listing.filesForgotten = cancelled && cancel->load() ? 0 : static_cast<int>(known.size());
  index.Update(listing.folder, changed, removed);
  if (!(cancelled && cancel->load())) index.ForgetGoneFolders();
  listing.indexProblem = index.problem();
  MarkCopies(listing.entries);
  SortArchiveEntries(listing.entries);
  return listing;
}

}  // namespace k7740
