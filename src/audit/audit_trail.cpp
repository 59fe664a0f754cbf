// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/audit_trail.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "common/file_io.h"
#include "common/sqlite_statement.h"
#include "common/text.h"
#include "common/user_folders.h"

namespace k7740 {

namespace {

// Marks the file as this program's audit trail; anything else at its name is refused.
constexpr int kApplicationId = 0x4B374154;  // "K7AT"
// Stored as the database's user_version when a new trail is set up.
constexpr int kSchemaVersion = 1;
// Passed to sqlite3_busy_timeout and SqliteUseWal: a step that meets another process's lock
// retries for up to this many milliseconds before failing.
constexpr int kBusyTimeoutMs = 10000;

// Every statement uses IF NOT EXISTS, so running the schema on a trail another process just set up
// changes nothing. The head table can hold one row only, as its key must equal 1; STRICT makes
// SQLite reject values of the wrong type.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries("
    " id INTEGER PRIMARY KEY, sequence INTEGER NOT NULL, time TEXT NOT NULL, utc_offset TEXT NOT NULL,"
    " user TEXT NOT NULL, uid INTEGER NOT NULL, host TEXT NOT NULL, program TEXT NOT NULL,"
    " version TEXT NOT NULL, action TEXT NOT NULL, details TEXT NOT NULL, previous TEXT NOT NULL,"
    " hash TEXT NOT NULL) STRICT;"
    // The last entry written, so that a removed last entry shows too.
    "CREATE TABLE IF NOT EXISTS head(one INTEGER PRIMARY KEY CHECK (one = 1), sequence INTEGER NOT NULL,"
    " hash TEXT NOT NULL) STRICT;"
    // The program itself never changes or removes an entry; neither does anyone by mistake.
    "CREATE TRIGGER IF NOT EXISTS entries_no_update BEFORE UPDATE ON entries"
    " BEGIN SELECT RAISE(ABORT, 'audit trail entries are never changed'); END;"
    "CREATE TRIGGER IF NOT EXISTS entries_no_delete BEFORE DELETE ON entries"
    " BEGIN SELECT RAISE(ABORT, 'audit trail entries are never deleted'); END;";

// This order fixes the indexes used everywhere: 0 is id, and 1 to 12 match both the bind positions
// in AppendInTransaction and the column numbers read by HashedFieldsFromRow and EntryFromRow, so a
// change here must be made there too.
constexpr const char* kColumns =
    "id, sequence, time, utc_offset, user, uid, host, program, version, action, details, previous, hash";

AuditFaults* g_faults = nullptr;

// Without AuditFaults installed no step is made to fail.
bool Faulted(AuditStep step) { return g_faults != nullptr && g_faults->Fail(step); }

// The fields of a row that are hashed as they are, details aside (the check reads those raw).
void HashedFieldsFromRow(const SqliteStatement& s, AuditEntry& e) {
  // Columns 10 (details) and 12 (hash) are left to the caller, which reads them its own way.
  e.sequence = s.Int(1);
  e.time = s.Text(2);
  e.utcOffset = s.Text(3);
  e.user = s.Text(4);
  e.uid = s.Int(5);
  e.host = s.Text(6);
  e.program = s.Text(7);
  e.version = s.Text(8);
  e.action = s.Text(9);
  e.previousHash = s.Text(11);
}

AuditEntry EntryFromRow(const SqliteStatement& s) {
  AuditEntry e;
  e.row = s.Int(0);
  HashedFieldsFromRow(s, e);
  e.details = DecodeAuditDetails(s.Text(10));
  e.hash = s.Text(12);
  return e;
}

// Called only after lstat found something other than a regular file, so the last return covers
// whatever type remains.
const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Refuses anything but a regular file (or nothing) at the trail's names: a link planted
// there would send the entries elsewhere, a FIFO would stop every program that writes one.
std::string NameRefusal(const std::string& path) {
  // SQLite keeps its write-ahead log, shared memory and rollback journal beside the main file
  // under these suffixes, so each is checked; a name with nothing at it (lstat failing) passes.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    struct stat st {};
    const std::string name = path + suffix;
    if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return "The audit trail " + name + " is " + KindOf(st.st_mode) + ", not the trail's own file: refused.";
    }
  }
  return {};
}

// The whole of a regular file, nothing at its name followed (no size bound: entries kept
// during a long outage must all come back).
bool ReadPendingFile(const std::string& path, std::string& out) {
  // A negative descriptor gives false with out left as it was.
  bool notRegular = false;
  const int fd = OpenRegularFileNoFollow(path, notRegular);
  if (fd < 0) return false;
  out.clear();
  char buffer[65536];
  ssize_t n;
  // The loop ends on end of file (n == 0) or on a real error, retrying interrupted reads; only end
  // of file counts as success, so a failed read is never taken as the whole file.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return n == 0;
}

// Loops over partial writes and retries interrupted ones; a return of zero counts as failure so
// the loop cannot spin.
bool WriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Same layout as the canonical lines, so DecodePendingEntries reads the values back with
// UnescapeAuditValue.
void PendingLine(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += '=';
  out += EscapeAuditValue(value);
  out += '\n';
}

}  // namespace

// The folder is chosen in this order: K7740_SETTINGS_DIR when set and not empty, the machine-wide
// folder when it is an existing directory this process may write and enter, else the user base
// folder from XDG_DATA_HOME or .local/share plus "/k7740". An empty result means no folder was
// found; OpenDatabase then reports it.
std::string AuditTrailPath(const std::string& machineWideFolder) {
  const char* dir = std::getenv("K7740_SETTINGS_DIR");
  std::string folder;
  if (dir != nullptr && *dir != '\0') {
    folder = dir;
  } else {
    struct stat st {};
    if (!machineWideFolder.empty() && ::stat(machineWideFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(machineWideFolder.c_str(), W_OK | X_OK) == 0) {
      folder = machineWideFolder;
    } else {
      const std::string base = UserBaseFolder("XDG_DATA_HOME", ".local/share");
      if (base.empty()) return {};
      folder = base + "/k7740";
    }
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes were stripped first, so "/data//" gives "/data/" followed by the file name.
  return folder + "/" + kAuditFileName;
}

// Installs faults for the object's lifetime and restores whatever was installed before, so scopes
// nest; g_faults is one global, seen by every trail in the process.
ScopedAuditFaults::ScopedAuditFaults(AuditFaults& faults) : previous_(g_faults) { g_faults = &faults; }
ScopedAuditFaults::~ScopedAuditFaults() { g_faults = previous_; }

// The final return covers a value outside the enumerators, which no case handles.
const char* AuditBreakName(AuditBreak how) {
  switch (how) {
    case AuditBreak::Changed:
      return "changed";
    case AuditBreak::Missing:
      return "missing";
    case AuditBreak::Inserted:
      return "inserted";
    case AuditBreak::OutOfOrder:
      return "out of order";
  }
  return "changed";
}

// Empty text fields and unset bounds impose nothing; both bounds are inclusive and compared in
// whole seconds. An entry whose time cannot be parsed gets -1 from Seconds, so it fails any from
// bound of zero or more and passes any such to bound.
bool AuditFilter::Matches(const AuditEntry& e) const {
  if (!action.empty() && e.action != action) return false;
  if (!user.empty() && e.user != user) return false;
  if (from || to) {
    const std::time_t t = e.Seconds();
    if (from && t < *from) return false;
    if (to && t > *to) return false;
  }
  if (!recordSha256.empty()) {
    bool found = false;
    // Any detail whose value equals the hash matches, whatever its key.
    for (const auto& detail : e.details) found = found || detail.second == recordSha256;
    if (!found) return false;
  }
  return true;
}

// An empty path means the default place from AuditTrailPath.
AuditTrail::AuditTrail(std::string path) : path_(path.empty() ? AuditTrailPath() : std::move(path)) {}

AuditTrail::~AuditTrail() { Close(); }

// db_ is cleared, so calling again does nothing; writable_ is reset so the next write opens in
// write mode.
void AuditTrail::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  writable_ = false;
}

bool AuditTrail::OpenDatabase(bool write, std::string& error) {
  // An open handle is reused when it can write or when only reading is asked; a read-only handle
  // is closed and reopened when writing is needed.
  if (db_ != nullptr && (writable_ || !write)) return true;
  Close();
  if (path_.empty()) {
    error = "No folder for the audit trail: neither HOME nor XDG_DATA_HOME is set.";
    return false;
  }
  // Only a write open consults the installed AuditFaults, so reads still work while appends are
  // made to fail.
  if (write && Faulted(AuditStep::Open)) {
    error = "Cannot open the audit trail " + path_ + ": injected fault.";
    return false;
  }
  // Checked before anything is opened or made, so a planted link or FIFO is refused rather than
  // followed or blocked on.
  error = NameRefusal(path_);
  if (!error.empty()) return false;
  struct stat st {};
  const bool exists = ::lstat(path_.c_str(), &st) == 0;
  if (!exists) {
    // db_ stays null and true is returned; readers take a null db_ as a trail with no entries.
    if (!write) return true;  // nothing written yet: no entries
    const std::string folder = ParentFolder(path_);
    if (!MakePrivateFolders(folder, error)) return false;
    // Shared by the users of a group-writable folder (the machine-wide one), else private.
    struct stat fst {};
    // A folder whose mode has the group-write bit gets a 0664 file, any other a 0600 one.
    const mode_t mode = ::stat(folder.c_str(), &fst) == 0 && (fst.st_mode & S_IWGRP) ? 0664 : 0600;
    // Made here, exclusively and without following anything, so no one else's file is taken.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // EEXIST means another process made the file between the lstat and this open; it is then
    // opened like any existing trail.
    if (fd < 0 && errno != EEXIST) {
      error = "Cannot create the audit trail " + path_ + ": " + std::strerror(errno) + ".";
      return false;
    }
    // fchmod sets the exact mode, as the umask may have removed bits from the mode given to open.
    if (fd >= 0) {
      ::fchmod(fd, mode);  // whatever the umask
      ::close(fd);
    }
    // Checked again after creating, for a name swapped between the create and SQLite's own open.
    error = NameRefusal(path_);
    if (!error.empty()) return false;
  }
  // A reader that may write opens read-write too: WAL needs its shared-memory file.
  const bool canWrite = write || ::access(path_.c_str(), W_OK) == 0;
  // SQLITE_OPEN_NOFOLLOW makes SQLite refuse a symbolic link at the path; without
  // SQLITE_OPEN_CREATE, sqlite3_open_v2 never makes the file itself.
  const int flags = (canWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can leave a handle even when it fails, so the message is read from db_ and
    // Close releases it.
    error = "Cannot open the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // An empty file is one just made (here or by another process a moment ago); anything else
  // must be this program's trail.
  int64_t appId = 0, tableCount = 0;
  {
    SqliteStatement id(db_, "PRAGMA application_id");
    SqliteStatement tables(db_, "SELECT count(*) FROM sqlite_master");
    // Either query failing means SQLite could not read the file as a database, which is reported
    // as not being a trail.
    if (!id.ok() || sqlite3_step(id.get()) != SQLITE_ROW || !tables.ok() ||
        sqlite3_step(tables.get()) != SQLITE_ROW) {
      error = "The file " + path_ + " is not an audit trail of this program: refused (" + sqlite3_errmsg(db_) + ").";
      Close();
      return false;
    }
    appId = id.Int(0);
    tableCount = tables.Int(0);
  }
  // A zero application id with no tables is an empty file just made, here or by another process; a
  // zero id with tables is some other database and is refused like any other id.
  if (appId != kApplicationId && !(appId == 0 && tableCount == 0)) {
    error = "The file " + path_ + " is not an audit trail of this program: refused.";
    Close();
    return false;
  }
  if (!write) return true;
  // Only a writer switches to WAL and full sync, so each commit reaches the disk before it
  // returns.
  if (!SqliteUseWal(db_, kBusyTimeoutMs) || !SqliteExec(db_, "PRAGMA synchronous=FULL")) {
    error = "Cannot use the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
    Close();
    return false;
  }
  // Also reached by a second process that found the file empty; its BEGIN IMMEDIATE waits for the
  // first one's commit, after which the IF NOT EXISTS statements do nothing.
  if (appId == 0) {
    // A new trail: made as one transaction, so two processes starting it at once make one.
    const std::string init = std::string("BEGIN IMMEDIATE;") + kSchema +
                             StrFormat("PRAGMA application_id=%d; PRAGMA user_version=%d; COMMIT;",
                                       kApplicationId, kSchemaVersion);
    if (!SqliteExec(db_, init.c_str())) {
      error = "Cannot set up the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
      // The rollback ends the transaction if a statement after BEGIN failed; Close follows so the
      // next open starts over.
      SqliteExec(db_, "ROLLBACK");
      Close();
      return false;
    }
  }
  // writable_ is set only here, after every write-side step has succeeded.
  writable_ = true;
  return true;
}

bool AuditTrail::AppendInTransaction(std::vector<AuditEntry>& entries, std::string& error) {
  // Every failure after this point goes through here, so no transaction is left open.
  auto fail = [&](const std::string& what) {
    error = "Cannot write the audit trail " + path_ + ": " + what + ".";
    SqliteExec(db_, "ROLLBACK");
    return false;
  };
  if (Faulted(AuditStep::Begin)) return fail("injected fault");
  // The write lock first: whoever holds it reads the last entry and appends after it.
  if (!SqliteExec(db_, "BEGIN IMMEDIATE")) return fail(sqlite3_errmsg(db_));
  // These apply when neither a head row nor any entry exists: the first entry then gets sequence 1
  // and kAuditGenesisHash as its previous hash.
  int64_t sequence = 0;
  std::string previous = kAuditGenesisHash;
  {
    // The head, not the last row: after a last entry was removed, the chain goes on from the
    // one written, so the gap stays visible.
    SqliteStatement last(db_,
                         "SELECT sequence, hash FROM head WHERE one = 1 UNION ALL"
                         " SELECT * FROM (SELECT sequence, hash FROM entries ORDER BY id DESC LIMIT 1)");
    if (!last.ok()) return fail(sqlite3_errmsg(db_));
    // Only the first row is read: the head when it exists, else the newest entry by id, for a
    // trail with entries but no head row.
    const int rc = sqlite3_step(last.get());
    if (rc == SQLITE_ROW) {
      sequence = last.Int(0);
      previous = last.Text(1);
    } else if (rc != SQLITE_DONE) {
      return fail(sqlite3_errmsg(db_));
    }
  }
  {
    // id is given as NULL so SQLite assigns the row id; the twelve placeholders follow kColumns
    // from sequence to hash.
    std::string sql = std::string("INSERT INTO entries(") + kColumns + ") VALUES(NULL,?,?,?,?,?,?,?,?,?,?,?,?)";
    SqliteStatement insert(db_, sql);
    if (!insert.ok()) return fail(sqlite3_errmsg(db_));
    for (AuditEntry& e : entries) {
      if (Faulted(AuditStep::Insert)) return fail("injected fault");
      // Sequence and previous hash are set before the canonical text is built because both are
      // hashed, and each hash becomes the next entry's previous. With the head at 5 and hash H5, a
      // batch of two gets 6 (previous H5) and 7 (previous the hash of 6).
      e.sequence = ++sequence;
      e.previousHash = previous;
      const std::string canonical = CanonicalAuditEntry(e);
      e.hash = AuditSha256(canonical.data(), canonical.size());
      previous = e.hash;
      // reset rewinds the statement for the next row; all twelve parameters are bound again each
      // time.
      sqlite3_reset(insert.get());
      insert.BindInt(1, e.sequence);
      insert.BindText(2, e.time);
      insert.BindText(3, e.utcOffset);
      insert.BindText(4, e.user);
      insert.BindInt(5, e.uid);
      insert.BindText(6, e.host);
      insert.BindText(7, e.program);
      insert.BindText(8, e.version);
      insert.BindText(9, e.action);
      insert.BindText(10, EncodeAuditDetails(e.details));
      insert.BindText(11, e.previousHash);
      insert.BindText(12, e.hash);
      if (sqlite3_step(insert.get()) != SQLITE_DONE) return fail(sqlite3_errmsg(db_));
      // row, sequence and the hashes are written into the caller's entries even when a later step
      // fails and rolls back.
      e.row = sqlite3_last_insert_rowid(db_);
    }
  }
  {
    // The head moves to the batch's last entry inside the same transaction, so entries and head
    // commit or roll back together.
    SqliteStatement head(db_, "INSERT OR REPLACE INTO head(one, sequence, hash) VALUES(1, ?, ?)");
    if (!head.ok()) return fail(sqlite3_errmsg(db_));
    head.BindInt(1, sequence);
    head.BindText(2, previous);
    if (sqlite3_step(head.get()) != SQLITE_DONE) return fail(sqlite3_errmsg(db_));
  }
  if (Faulted(AuditStep::Commit)) return fail("injected fault");
  if (!SqliteExec(db_, "COMMIT")) return fail(sqlite3_errmsg(db_));
  return true;
}

AuditAppendResult AuditTrail::Append(AuditEntry entry) {
  AuditAppendResult result;
  std::vector<AuditEntry> batch;
  std::string error;
  std::string taken;  // the pending file, moved aside while its entries are appended
  // Pending entries are taken only when the trail opens for writing; otherwise batch holds the new
  // entry alone and the pending file is left for a later append.
  if (OpenDatabase(true, error)) {
    // Moved aside first, so an entry another process keeps pending meanwhile starts a new
    // file and is not lost when this one is removed.
    taken = pendingPath() + StrFormat(".%d", static_cast<int>(::getpid()));
    struct stat st {};
    if (::lstat(pendingPath().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::rename(pendingPath().c_str(), taken.c_str()) == 0) {
      std::string text;
      // A file that cannot be read whole is moved back under the pending name and nothing from it
      // is used.
      if (ReadPendingFile(taken, text)) {
        batch = DecodePendingEntries(text);
      } else {
        ::rename(taken.c_str(), pendingPath().c_str());
        taken.clear();
      }
    } else {
      taken.clear();
    }
  }
  // Pending entries go first and the new entry last, so all are appended in the order they
  // happened; pendingCount excludes the new one.
  const size_t pendingCount = batch.size();
  batch.push_back(std::move(entry));
  if (db_ != nullptr && writable_ && AppendInTransaction(batch, error)) {
    // The taken entries are now in the trail, so their file goes.
    if (!taken.empty()) ::unlink(taken.c_str());
    result.written = true;
    result.sequence = batch.back().sequence;
    result.hash = batch.back().hash;
    result.pendingAppended = static_cast<int>(pendingCount);
    return result;
  }
  // Opened once more at the next append: the lock or the disk may be back by then.
  Close();
  // On failure the whole batch, pending entries included, is kept again; EncodePendingEntries
  // leaves out the sequence and hashes set by the failed attempt.
  result.problem = error;
  std::string keepError;
  result.keptPending = KeepPending(batch, keepError);
  if (result.keptPending) {
    // The taken entries are now in the pending file again, so the moved-aside copy is removed.
    if (!taken.empty()) ::unlink(taken.c_str());
  } else {
    result.problem += " The entry could not be kept either: " + keepError;
  }
  return result;
}

bool AuditTrail::KeepPending(const std::vector<AuditEntry>& entries, std::string& error) const {
  if (path_.empty()) {
    error = "no folder for it.";
    return false;
  }
  const std::string pending = pendingPath();
  if (!MakePrivateFolders(ParentFolder(pending), error)) return false;
  struct stat st {};
  // Refused by lstat first; the open below also uses O_NOFOLLOW, and fstat after opening confirms
  // a regular file in case the name changed in between.
  if (::lstat(pending.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = pending + " is " + KindOf(st.st_mode) + ": refused.";
    return false;
  }
  // O_NONBLOCK keeps the open from hanging if a FIFO appears at the name; O_APPEND puts every
  // write at the end even while another process appends.
  const int fd = ::open(pending.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + pending + ": " + std::strerror(errno) + ".";
    return false;
  }
  // One write: entries kept by two processes at once do not interleave.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAllTo(fd, EncodePendingEntries(entries)) &&
                  ::fsync(fd) == 0;
  // The fsync is part of ok, so true means the bytes were flushed to the disk.
  if (!ok) error = "cannot write " + pending + ": " + std::strerror(errno) + ".";
  ::close(fd);
  return ok;
}

// A missing or unreadable pending file gives no entries and no error.
std::vector<AuditEntry> AuditTrail::PendingEntries() const {
  std::string text;
  if (!ReadPendingFile(pendingPath(), text)) return {};
  return DecodePendingEntries(text);
}

bool AuditTrail::Read(std::vector<AuditEntry>& out, std::string& error, const AuditFilter& filter) {
  out.clear();
  if (!OpenDatabase(false, error)) return false;
  // A missing trail file leaves db_ null: no entries, not an error.
  if (db_ == nullptr) return true;
  std::string sql = std::string("SELECT ") + kColumns + " FROM entries";
  // The cheap parts of the filter in SQL; the rest on the decoded entries.
  if (!filter.action.empty()) sql += " WHERE action = ?1";
  if (!filter.user.empty()) sql += filter.action.empty() ? " WHERE user = ?2" : " AND user = ?2";
  sql += " ORDER BY id";
  SqliteStatement s(db_, sql);
  if (!s.ok()) {
    error = "Cannot read the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
    return false;
  }
  if (!filter.action.empty()) s.BindText(1, filter.action);
  if (!filter.user.empty()) s.BindText(2, filter.user);
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    AuditEntry e = EntryFromRow(s);
    // Matches checks action and user again, then the time bounds and record hash, which the SQL
    // does not.
    if (filter.Matches(e)) out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) {
    error = "Cannot read the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
    return false;
  }
  return true;
}

// Rows come in storage order after afterRow; passing the last row of one batch gets the next.
bool AuditTrail::ReadBatch(int64_t afterRow, int limit, std::vector<AuditEntry>& out, std::string& error) {
  return ReadWhere("id > ? ORDER BY id", afterRow, limit, out, error);
}

// Ordered by sequence then id, so entries that share a number still come in a fixed order.
bool AuditTrail::ReadAfterSequence(int64_t sequence, int limit, std::vector<AuditEntry>& out, std::string& error) {
  return ReadWhere("sequence > ? ORDER BY sequence, id", sequence, limit, out, error);
}

bool AuditTrail::CountAfterSequence(int64_t sequence, int64_t& count, std::string& error) {
  count = 0;
  if (!OpenDatabase(false, error)) return false;
  if (db_ == nullptr) return true;
  SqliteStatement s(db_, "SELECT count(*) FROM entries WHERE sequence > ?");
  if (s.ok()) s.BindInt(1, sequence);
  if (s.Step() != SQLITE_ROW) {
    error = "Cannot read the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
    return false;
  }
  count = s.Int(0);
  return true;
}

bool AuditTrail::ReadWhere(const char* condition, int64_t after, int limit, std::vector<AuditEntry>& out,
                           std::string& error) {
  out.clear();
  if (!OpenDatabase(false, error)) return false;
  if (db_ == nullptr) return true;
  // The condition is pasted into the SQL and must hold one "?" for after; LIMIT takes the second,
  // and SQLite reads a negative limit as no limit.
  SqliteStatement s(db_, std::string("SELECT ") + kColumns + " FROM entries WHERE " + condition + " LIMIT ?");
  if (!s.ok()) {
    error = "Cannot read the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
    return false;
  }
  s.BindInt(1, after);
  s.BindInt(2, limit);
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(EntryFromRow(s));
  if (rc != SQLITE_DONE) {
    error = "Cannot read the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
    return false;
  }
  return true;
}

AuditVerification AuditTrail::Verify() {
  AuditVerification v;
  // What the walk needs of each entry; its hash checked as it is read.
  struct Link {
    int64_t sequence;
    std::string previousHash, hash;
    bool hashHolds;
  };
  std::vector<Link> rows;
  if (!OpenDatabase(false, v.error)) return v;
  if (db_ != nullptr) {
    // One read transaction: a process appending meanwhile is not half seen.
    SqliteExec(db_, "BEGIN");
    // The BEGIN above is deferred: its snapshot starts at the first read here and also covers the
    // head read below; ROLLBACK ends it either way, as nothing is written.
    SqliteStatement s(db_, std::string("SELECT ") + kColumns + " FROM entries ORDER BY id");
    int rc = SQLITE_ERROR;
    if (s.ok()) {
      // e is reused across rows; its details are never filled, so CanonicalAuditEntry writes no
      // detail lines and the stored ones are added below byte for byte.
      AuditEntry e;
      std::string canonical;
      while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        HashedFieldsFromRow(s, e);
        // The details as stored are their canonical lines without the "detail." before each.
        canonical = CanonicalAuditEntry(e);
        const std::string details = s.Text(10);
        // Each stored line, line feed included, is appended after "detail.", so "k=v\n" becomes
        // "detail.k=v\n", the same bytes CanonicalAuditEntry writes for that detail.
        for (size_t start = 0; start < details.size();) {
          size_t end = details.find('\n', start);
          end = end == std::string::npos ? details.size() : end + 1;
          canonical += "detail.";
          canonical.append(details, start, end - start);
          start = end;
        }
        // A stored text without a final line feed still gets one, as CanonicalAuditEntry ends
        // every line.
        if (!details.empty() && details.back() != '\n') canonical += '\n';
        std::string hash = s.Text(12);
        const bool holds = AuditSha256(canonical.data(), canonical.size()) == hash;
        rows.push_back({e.sequence, std::move(e.previousHash), std::move(hash), holds});
      }
    }
    // rc stays SQLITE_ERROR when the statement could not be prepared, so that case is reported
    // too.
    if (rc != SQLITE_DONE) {
      v.error = "Cannot read the audit trail " + path_ + ": " + sqlite3_errmsg(db_) + ".";
      SqliteExec(db_, "ROLLBACK");
      return v;
    }
  }
  int64_t headSequence = 0;
  std::string headHash;
  if (db_ != nullptr) {
    SqliteStatement head(db_, "SELECT sequence, hash FROM head WHERE one = 1");
    if (head.ok() && sqlite3_step(head.get()) == SQLITE_ROW) {
      headSequence = head.Int(0);
      headHash = head.Text(1);
    }
    SqliteExec(db_, "ROLLBACK");
  }
  // A missing trail file arrives here with no rows and counts as readable and intact with zero
  // entries.
  v.readable = true;
  v.entries = static_cast<int64_t>(rows.size());
  if (!rows.empty()) {
    v.lastSequence = rows.back().sequence;
    v.lastHash = rows.back().hash;
  }
  // Counting every number first lets the walk tell a duplicate from a gap or a misplaced entry.
  std::unordered_map<int64_t, int> count;  // entries per sequence number
  for (const Link& e : rows) ++count[e.sequence];
  // Records the break and returns a copy of v, so each call ends the walk at the first break
  // found.
  auto broken = [&](int64_t sequence, AuditBreak how, const std::string& why) {
    v.intact = false;
    v.brokenSequence = sequence;
    v.how = how;
    v.text = StrFormat("Entry %lld: %s (%s).", static_cast<long long>(sequence), AuditBreakName(how), why.c_str());
    return v;
  };
  // Entries must run 1, 2, 3, ... in id order, each holding the hash of the one before, starting
  // from kAuditGenesisHash.
  int64_t expected = 1;
  std::string previous = kAuditGenesisHash;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Link& e = rows[i];
    // A changed entry is reported before any question of order.
    if (!e.hashHolds) {
      return broken(e.sequence, AuditBreak::Changed, "its fields no longer give its SHA-256");
    }
    if (e.sequence == expected && e.previousHash == previous) {
      ++expected;
      previous = e.hash;
      continue;
    }
    // Two or more rows share this number: reported as inserted.
    if (count[e.sequence] > 1) {
      return broken(e.sequence, AuditBreak::Inserted,
                    StrFormat("%d entries carry this number", count[e.sequence]));
    }
    // A number beyond the one expected: out of order when the expected number exists elsewhere,
    // else missing. With rows 1, 2, 4 the walk expects 3 at the third row, finds no 3 and reports
    // "Entry 3: missing (entry 4 follows entry 2)"; with rows 1, 3, 2 it reports entry 2 out of
    // order.
    if (e.sequence > expected) {
      if (count.count(expected) != 0) {
        return broken(expected, AuditBreak::OutOfOrder,
                      StrFormat("it stands after entry %lld", static_cast<long long>(e.sequence)));
      }
      return broken(expected, AuditBreak::Missing,
                    StrFormat("entry %lld follows entry %lld", static_cast<long long>(e.sequence),
                              static_cast<long long>(expected - 1)));
    }
    // A number already passed and seen once stands after a later entry.
    if (e.sequence < expected) {
      return broken(e.sequence, AuditBreak::OutOfOrder,
                    StrFormat("it stands after entry %lld", static_cast<long long>(expected - 1)));
    }
    // The right number with a hash of its own that holds, but not the hash of the entry before.
    if (expected == 1) return broken(1, AuditBreak::Changed, "it does not start the chain");
    // The number is right and its own hash holds, but its previous hash is not the last accepted
    // one, so the entry before is reported as changed.
    return broken(expected - 1, AuditBreak::Changed,
                  StrFormat("entry %lld does not hold its SHA-256", static_cast<long long>(expected)));
  }
  // The head recorded more entries than the walk accepted, so the last ones were removed: with a
  // head at 7 and intact rows 1 to 5, expected is 6 and entry 6 is reported missing.
  if (headSequence > expected - 1) {
    return broken(expected, AuditBreak::Missing,
                  StrFormat("the trail ended with entry %lld", static_cast<long long>(headSequence)));
  }
  // With the counts equal, the head's hash must equal the last entry's; a head sequence of 0 means
  // no head row was read, and this check is skipped.
  if (headSequence == expected - 1 && headSequence > 0 && headHash != previous) {
    return broken(headSequence, AuditBreak::Changed, "it is not the last entry written");
  }
  v.intact = true;
  v.text = StrFormat("%lld entries, chain intact", static_cast<long long>(v.entries));
  return v;
}

// Builds label and value pairs for a report: one pair when the trail cannot be read or has no
// entries, else the last sequence and its hash, plus the check's text when the chain is broken.
std::vector<std::pair<std::string, std::string>> AuditTrailPin(const std::string& path) {
  AuditTrail trail(path);
  // Checked on the way: a report should not pin a broken chain without saying so.
  const AuditVerification v = trail.Verify();
  if (!v.readable) return {{"Audit trail", "cannot be read: " + v.error}};
  if (v.entries == 0) return {{"Audit trail", "no entry yet"}};
  std::vector<std::pair<std::string, std::string>> lines{
      {"Audit trail entry", StrFormat("%lld", static_cast<long long>(v.lastSequence))},
      // A line of its own: with a word before it the hash would run past the page's margin.
      {"Audit trail SHA-256", v.lastHash}};
  if (!v.intact) lines.emplace_back("Audit trail check", v.text);
  return lines;
}

// One block per entry: its fields and "detail.KEY" lines, then an empty line that ends the block.
// Sequence, hashes and row are left out, as AppendInTransaction assigns them when the entry is
// finally written.
std::string EncodePendingEntries(const std::vector<AuditEntry>& entries) {
  std::string out;
  for (const AuditEntry& e : entries) {
    PendingLine(out, "time", e.time);
    PendingLine(out, "utc_offset", e.utcOffset);
    PendingLine(out, "user", e.user);
    PendingLine(out, "uid", std::to_string(e.uid));
    PendingLine(out, "host", e.host);
    PendingLine(out, "program", e.program);
    PendingLine(out, "version", e.version);
    PendingLine(out, "action", e.action);
    for (const auto& [key, value] : e.details) PendingLine(out, ("detail." + key).c_str(), value);
    out += '\n';
  }
  return out;
}

// Blocks end at an empty line; a line without "=" is skipped, and a line with an unknown name is
// ignored but still counts as content. Repeated empty lines make no empty entries, since any is
// false then.
std::vector<AuditEntry> DecodePendingEntries(const std::string& text) {
  std::vector<AuditEntry> entries;
  AuditEntry e;
  bool any = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) {
      if (any) entries.push_back(std::move(e));
      e = AuditEntry();
      any = false;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const std::string value = UnescapeAuditValue(line.substr(eq + 1));
    any = true;
    // A uid that does not start with digits becomes 0 through strtoll.
    if (name == "time") e.time = value;
    else if (name == "utc_offset") e.utcOffset = value;
    else if (name == "user") e.user = value;
    else if (name == "uid") e.uid = std::strtoll(value.c_str(), nullptr, 10);
    else if (name == "host") e.host = value;
    else if (name == "program") e.program = value;
    else if (name == "version") e.version = value;
    else if (name == "action") e.action = value;
    else if (name.rfind("detail.", 0) == 0) e.details.emplace_back(name.substr(7), value);
  }
  // A last block without its empty line was cut short by a crash: kept all the same.
  if (any) entries.push_back(std::move(e));
  return entries;
}

}  // namespace k7740
