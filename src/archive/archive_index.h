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
  int64_t size = 0;
  int64_t mtimeNs = 0;
  std::string error;  // the reader's reason; empty when the figures are there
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

// Reads one record file and works out its figures (size and time are left to the caller).
ArchiveEntry ReadArchiveEntry(const std::string& path);
// The same for bytes already read (path only names them).
ArchiveEntry ArchiveEntryOfBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Newest first by start time, unreadable files last; ties by path.
void SortArchiveEntries(std::vector<ArchiveEntry>& entries);

// Where the index lives: $XDG_CACHE_HOME/k7740/archive-index.sqlite, else
// ~/.cache/k7740/archive-index.sqlite. Empty when neither gives an absolute folder.
std::string ArchiveIndexPath();

// The figures of every file seen, keyed by path, size and modification time. Only a cache:
// a missing, damaged or foreign index file is made anew, and when no file can be used at all
// the index lives in memory for this run.
class ArchiveIndex {
 public:
  // path empty: an index in memory.
  explicit ArchiveIndex(const std::string& path);
  ~ArchiveIndex();
  ArchiveIndex(const ArchiveIndex&) = delete;
  ArchiveIndex& operator=(const ArchiveIndex&) = delete;

  // Why the file could not be used (the index then lives in memory); empty when it is used.
  const std::string& problem() const { return problem_; }
  bool rebuilt() const { return rebuilt_; }  // the file was damaged or foreign and made anew

  // The entries known for files directly in folder.
  std::vector<ArchiveEntry> EntriesIn(const std::string& folder);
  // Stores changed entries and forgets removed paths, as one transaction. False when the
  // index could not be written (the listing stays right; the next one reads again).
  bool Update(const std::string& folder, const std::vector<ArchiveEntry>& changed,
              const std::vector<std::string>& removed);

 private:
  bool Open(const std::string& path, bool& damaged);
  void Close();
  // Deletes a damaged index file and starts a new one (or one in memory).
  void MakeAnew();

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string problem_;
  bool rebuilt_ = false;
};

struct ArchiveListing {
  enum class Status { Ok, FolderMissing, FolderUnreadable };
  Status status = Status::Ok;
  std::string error;  // for FolderMissing and FolderUnreadable
  std::string folder;  // absolute
  std::vector<ArchiveEntry> entries;  // sorted
  int filesRead = 0;                  // files read because they were new or changed
  int filesForgotten = 0;             // index entries of files no longer there
};

// Every "*.record" file directly in folder, read only when the index does not know it with
// the same size and time. cancel (optional) stops the reading early: the files read so far are
// kept, the rest listed as in the index.
ArchiveListing ListArchive(const std::string& folder, ArchiveIndex& index,
                           const std::atomic<bool>* cancel = nullptr);

}  // namespace k7740
