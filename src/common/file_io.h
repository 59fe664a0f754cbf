// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whole-file reading and never-half-written file replacement.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace k7740 {

// The file-system calls of the reader and the safe writer. Each behaves like the system call
// of the same name (a result below 0 leaves errno set). Tests put their own in place to make
// any one call fail.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int CreateTemporary(char* pattern);  // mkstemp
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Sync(int fd);  // fsync
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
  virtual int Link(const char* from, const char* to);
  virtual int Unlink(const char* path);
  // Makes the folder's entries (a rename) durable. A folder that cannot be opened for reading,
  // or a file system that cannot sync folders, counts as done.
  virtual int SyncFolder(const char* path);
  // Never waits for a writer (a FIFO) or a carrier (a terminal): O_NONBLOCK.
  virtual int OpenForReading(const char* path);
  virtual int Stat(int fd, struct stat* st);  // fstat
  virtual ssize_t Read(int fd, void* buffer, size_t size);
  // open(O_WRONLY | O_NONBLOCK | O_NOFOLLOW): an existing device or FIFO, never created.
  virtual int OpenForWriting(const char* path);
};

// The calls in use; the system's unless a test has put its own in place.
FileSystem& CurrentFileSystem();

// Puts fs in place for its lifetime (tests).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// The largest file ReadWholeFile takes: a full recording is about 130 KB; the rest is room
// for long stored texts.
inline constexpr uint64_t kMaxReadFileBytes = 16u * 1024 * 1024;

// Reads the whole of a regular file of at most kMaxReadFileBytes. A FIFO, a device or a larger
// file is refused before anything is read, so no reader waits or fills memory without end.
// Returns false and sets error (a sentence for the user) on failure.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// Writes data under a temporary name in the target's folder, flushes it to disk and renames
// it over path only when complete. On failure the target is as it was, no temporary file is
// left, and error says what failed.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);

// As WriteFileAtomically, but never replaces an existing file: fails with "File exists".
bool WriteNewFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);

// As WriteNewFileAtomically, but follows nothing at path: anything there, a dangling link
// included, means the name is taken ("File exists"). The new file appears complete or not at all.
bool ClaimNewFileAtName(const std::string& path, const void* data, size_t size, std::string& error);

// Writes several files as one unit: every file is written to a temporary first, then all are
// renamed into place. The earlier targets are kept until every rename succeeded and put back
// otherwise, so either all targets change or none does. targetsChanged (optional) tells,
// after a failure, whether an earlier target could not be put back; error then says which.
struct FileImage {
  std::string path;
  std::vector<uint8_t> bytes;
};
bool WriteFilesAtomically(const std::vector<FileImage>& files, std::string& error,
                          bool* targetsChanged = nullptr);

// Where an output may go. Every writer above follows these rules: a symbolic link as the last
// part of the path is followed only when the running user or root owns it (in a shared sticky
// folder another user's link could point anywhere); a device, FIFO or folder at the target is
// never renamed over; a replaced file's permissions are kept without setuid, setgid and sticky.
struct OutputTarget {
  std::string path;  // the name written: the path with the links at its last part followed
  bool exists = false;
  bool regular = false;
  mode_t mode = 0;  // type and permissions, when it exists
};
// Returns an empty text, or the sentence that says why the output is refused.
std::string ResolveOutputTarget(const std::string& path, OutputTarget& target);

// The sentence that refuses writing output because it is the file input (the same device and
// inode, through a link or another path); empty otherwise.
std::string SameFileRefusal(const std::string& input, const std::string& output);

// The command line's writer: an existing character device or FIFO is written directly (a FIFO
// without a reader fails at once), anything else as by WriteFileAtomically.
bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error);

// For files the program keeps for itself (the settings): nothing at path is followed; a link, a
// FIFO or a device there is replaced by a new regular file with exactly these permissions.
// Otherwise as WriteFileAtomically.
bool ReplaceFileAtName(const std::string& path, const void* data, size_t size, mode_t mode,
                       std::string& error);

// Opens path for reading only when it is a regular file: a symbolic link at its last part is
// not followed and a FIFO or device is not opened. Returns the descriptor, or -1 with errno set;
// notRegular then tells that something other than a regular file is at path.
int OpenRegularFileNoFollow(const std::string& path, bool& notRegular);

// The sentence that refuses base as the base name of files written as base + extension: a name
// ending in a slash or naming an existing folder (the files would be hidden ones inside it);
// empty otherwise.
std::string BaseNameRefusal(const std::string& base);

// Creates folder and each missing folder above it, every new one 0700.
bool MakePrivateFolders(const std::string& folder, std::string& error);

// A per-user base folder: $variable when it names an absolute folder (XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME), else $HOME/underHome; without a trailing slash. Empty when
// neither is set.
std::string UserBaseFolder(const char* variable, const char* underHome);

}  // namespace k7740
