// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The download archive as a library: every record file of a folder with its figures, kept in
// an index so that a listing reads only the files that are new or changed since the last one.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace k7740 {

// One record file and its figures. A file that cannot be read has an error and no figures.
struct ArchiveEntry {
  std::string path;  // absolute
  // What changes whenever the content or the access changes: a copy made with its times kept
  // (cp -p, rsync -a) still has another inode or change time.
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0, ctimeNs = 0;
  std::string error;  // the reader's reason; empty when the figures are there
  // The error lies in the file's bytes ("not a record file", "ends early"), so it holds for every
  // reader until the file changes; a permission or I/O error is never kept.
  bool errorInBytes = false;
  // The start date fields as stored: the start time is worked out from them in the zone of the
  // one who lists, so the index holds nothing that depends on a time zone.
  int32_t startFields[6] = {0, 0, 0, 0, 0, 0};
  uint64_t contentHash = 0;  // of the file's bytes; 0 when unknown
  std::string sameAs;        // the file name of another file in the listing with the same bytes
  std::time_t start = 0;
  std::time_t end = 0;  // time of the last reading (the start when there is none)
  int readings = 0;
  int intervalSeconds = 0;
  // The stored values (the tenths the logger reported); none without readings.
  std::optional<double> temperatureMinC, temperatureMaxC, humidityMinRh, humidityMaxRh;
  int excursions = 0;  // beyond the four alarm limits together, as stats counts them

  bool readable() const { return error.empty(); }
  std::string fileName() const;
};

// Reads one record file and works out its figures and its key (from the file as opened). A file
// that does not begin as a record file is refused after its first bytes.
ArchiveEntry ReadArchiveEntry(const std::string& path);
// The same for bytes already read (path only names them).
ArchiveEntry ArchiveEntryOfBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The start time in this process's time zone from the stored fields; false when no local time
// represents them.
bool StartTimeOf(const ArchiveEntry& e, std::time_t& start);

// True when both name the same file in the same state: path, device, inode, size, and
// modification and change time.
bool SameKey(const ArchiveEntry& a, const ArchiveEntry& b);

// Newest first by start time, unreadable files last; ties by path.
void SortArchiveEntries(std::vector<ArchiveEntry>& entries);

// Where the index lives: $XDG_CACHE_HOME/k7740/archive-index.sqlite, else
// ~/.cache/k7740/archive-index.sqlite. Empty when neither gives an absolute folder.
std::string ArchiveIndexPath();

// The figures of every file seen, keyed by path, device, inode, size and modification and
// change time. Only a cache: a missing, damaged or foreign index file is made anew, and when no
// file can be used at all the index lives in memory for this run. Every row is checked as it is
// loaded; a row that fails is read again from its file.
class ArchiveIndex {
 public:
  // path empty: an index in memory.
  explicit ArchiveIndex(const std::string& path);
  ~ArchiveIndex();
  ArchiveIndex(const ArchiveIndex&) = delete;
  ArchiveIndex& operator=(const ArchiveIndex&) = delete;

  // Why the file could not be used or written (said once per run); empty when all is well.
  const std::string& problem() const { return problem_; }
  bool rebuilt() const { return rebuilt_; }  // the file was damaged or foreign and made anew

  // The entries known for files directly in folder.
  std::vector<ArchiveEntry> EntriesIn(const std::string& folder);
  // Stores changed entries and forgets removed paths, as one transaction. False when the
  // index could not be written (the listing stays right; the next one reads again).
  bool Update(const std::string& folder, const std::vector<ArchiveEntry>& changed,
              const std::vector<std::string>& removed);
  // Forgets the rows of folders that are no longer there.
  void ForgetGoneFolders();
  int badRows() const { return badRows_; }  // rows that failed their check in this run
  // The paths of the rows that failed their check in the last EntriesIn.
  const std::vector<std::string>& badPaths() const { return badPaths_; }

 private:
  bool Open(const std::string& path, bool& damaged);
  void Close();
  // Deletes a damaged index file and starts a new one (or one in memory).
  void MakeAnew();
  // Puts a fresh, empty index in place of the file by a rename; false when it cannot.
  bool ReplaceWithFresh();
  void OpenInMemory();
  void CannotWrite(const std::string& reason);

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string problem_;
  bool rebuilt_ = false;
  bool writable_ = true;     // false once a write failed in this run: no second wait
  bool triedFresh_ = false;  // a fresh file was tried for an unwritable one
  int badRows_ = 0;
  std::vector<std::string> badPaths_;
};

struct ArchiveListing {
  enum class Status { Ok, FolderMissing, FolderUnreadable };
  Status status = Status::Ok;
  std::string error;  // for FolderMissing and FolderUnreadable
  std::string folder;  // absolute
  std::vector<ArchiveEntry> entries;  // sorted
  int filesRead = 0;                  // files read because they were new or changed
  int filesForgotten = 0;             // index entries of files no longer there
  std::string indexProblem;           // why the index could not be used or written; once
};

// Every "*.record" file directly in folder, read only when the index does not know it with
// the same size and time. cancel (optional) stops the reading early: the files read so far are
// kept, the rest listed as in the index.
ArchiveListing ListArchive(const std::string& folder, ArchiveIndex& index,
                           const std::atomic<bool>* cancel = nullptr);

}  // namespace k7740
