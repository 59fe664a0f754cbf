// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The file-system calls behind one seam, whole-file reading, and the words every file message
// shares. Writing is in atomic_write.h, where an output may go in output_target.h, the user's
// own folders in user_folders.h.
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

// Writes all of data to fd through fs, again after an interrupted call. False with errno set.
bool WriteAllTo(FileSystem& fs, int fd, const void* data, size_t size);

// "Cannot <verb> <path>: <the system's reason>." The one wording of a failed file call.
std::string CannotText(const char* verb, const std::string& path, int err);

// What a file of this type is called in a message: "a FIFO", "a character device", ...
const char* FileTypeName(mode_t mode);

// The folder a path names a file in: "." for a bare name, "/" for one at the root.
std::string ParentFolder(const std::string& path);
// The last part of a path: its file's name.
std::string FileNameOf(const std::string& path);

// The largest file ReadWholeFile takes: a full recording is about 130 KB; the rest is room
// for long stored texts.
inline constexpr uint64_t kMaxReadFileBytes = 16u * 1024 * 1024;

// Reads the whole of a regular file of at most kMaxReadFileBytes. A FIFO, a device or a larger
// file is refused before anything is read, so no reader waits or fills memory without end.
// Returns false and sets error (a sentence for the user) on failure.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// Opens path for reading only when it is a regular file: a symbolic link at its last part is
// not followed and a FIFO or device is not opened. Returns the descriptor, or -1 with errno set;
// notRegular then tells that something other than a regular file is at path.
int OpenRegularFileNoFollow(const std::string& path, bool& notRegular);

}  // namespace k7740
