// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace k7740 {

// mkostemp replaces the trailing XXXXXX of pattern in place, so the caller reads the temporary's
// name back from the same buffer. O_CLOEXEC keeps the descriptor out of any child process.
int FileSystem::CreateTemporary(char* pattern) { return ::mkostemp(pattern, O_CLOEXEC); }
ssize_t FileSystem::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileSystem::Sync(int fd) { return ::fsync(fd); }
int FileSystem::Close(int fd) { return ::close(fd); }
int FileSystem::Rename(const char* from, const char* to) { return ::rename(from, to); }
int FileSystem::Link(const char* from, const char* to) { return ::link(from, to); }
int FileSystem::Unlink(const char* path) { return ::unlink(path); }
int FileSystem::OpenForReading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
int FileSystem::Stat(int fd, struct stat* st) { return ::fstat(fd, st); }
ssize_t FileSystem::Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
int FileSystem::OpenForWriting(const char* path) {
  // There is no O_CREAT, so nothing new appears at path. O_NOFOLLOW fails on a link at the last
  // part, and O_NOCTTY keeps a terminal from becoming the controlling one.
  return ::open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

int FileSystem::SyncFolder(const char* path) {
  // A folder we may write into but not read (mode 0333) cannot be opened; the rename stands.
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened counts as synced, so a write into a write-only folder still
  // succeeds.
  if (dir < 0) return 0;
  int result = ::fsync(dir);
  // These errors come from file systems that cannot sync a folder; they count as done, not as a
  // failed write.
  if (result != 0 && (errno == EINVAL || errno == ENOTSUP || errno == EROFS)) result = 0;
  // errno is saved before close and restored after it, because close may overwrite it and callers
  // read errno after a failing result.
  const int err = errno;
  ::close(dir);
  errno = err;
  return result;
}

namespace {

FileSystem& SystemFileSystem() {
  // The system's calls are built on first use and live to the end of the program.
  static FileSystem fs;
  return fs;
}

// Null until a ScopedFileSystem puts a test's calls in place. Scopes nest, and each one restores
// the one before it, so they must end in reverse order.
FileSystem* current = nullptr;

std::string TooLarge(const std::string& path, unsigned long long size) {
  return "Cannot read " + path + ": the file holds " + std::to_string(size) + " bytes, more than the " +
         std::to_string(kMaxReadFileBytes) + " bytes (16 MiB) this program reads.";
}

}  // namespace

FileSystem& CurrentFileSystem() { return current ? *current : SystemFileSystem(); }

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(current) { current = &fs; }
ScopedFileSystem::~ScopedFileSystem() { current = previous_; }

bool WriteAllTo(FileSystem& fs, int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // A short write is normal; the loop moves past the n bytes written and asks again for the
    // rest.
    const ssize_t n = fs.Write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// CannotText("write", "out/a", EEXIST) gives "Cannot write out/a: File exists." under the usual C
// locale.
std::string CannotText(const char* verb, const std::string& path, int err) {
  return std::string("Cannot ") + verb + " " + path + ": " + std::strerror(err) + ".";
}

const char* FileTypeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "something other than a regular file";
}

// Examples: "a.txt" gives ".", "/a" gives "/", and "x/y/a" gives "x/y".
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "x/y/a" gives "a"; a path ending in '/' gives "".
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  FileSystem& fs = CurrentFileSystem();
  out.clear();
  const int fd = fs.OpenForReading(path.c_str());
  if (fd < 0) {
    error = CannotText("read", path, errno);
    return false;
  }
  // Every failure after the open goes through here. The descriptor is closed and the buffer's
  // memory is freed, so a refused read never keeps up to 16 MiB.
  const auto fail = [&](std::string message) {
    fs.Close(fd);
    out.clear();
    out.shrink_to_fit();
    error = std::move(message);
    return false;
  };
  struct stat st {};
  if (fs.Stat(fd, &st) != 0) return fail(CannotText("read", path, errno));
  if (S_ISDIR(st.st_mode)) return fail(CannotText("read", path, EISDIR));
  if (!S_ISREG(st.st_mode))
    return fail("Cannot read " + path + ": it is " + FileTypeName(st.st_mode) + ", not a regular file.");
  // The size is checked before any byte is read. A negative size is refused as well.
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxReadFileBytes)
    return fail(TooLarge(path, static_cast<unsigned long long>(st.st_size)));
  // One allocation of the stated size, so a file that keeps its size is read without regrowth.
  out.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = fs.Read(fd, buf, sizeof buf);
    // A read of 0 bytes is the end of the file.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CannotText("read", path, errno));
    }
    out.insert(out.end(), buf, buf + n);
    // A file that grows while it is read stops at the bound as well.
    if (out.size() > kMaxReadFileBytes) return fail(TooLarge(path, out.size()));
  }
  // Nothing was written, so a failing close loses nothing.
  fs.Close(fd);
  return true;
}

int OpenRegularFileNoFollow(const std::string& path, bool& notRegular) {
  notRegular = false;
  struct stat st {};
  // Looked at first, so that no device is ever opened.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  // lstat does not follow links, so a symbolic link at path lands here too and is reported as not
  // regular.
  if (!S_ISREG(st.st_mode)) {
    notRegular = true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // O_NOFOLLOW covers the time since the lstat: a link put at the name now fails with ELOOP
  // instead of being followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Only ELOOP means something other than a regular file; ENOENT or EACCES leave notRegular
    // false.
    notRegular = errno == ELOOP;
    return -1;
  }
  // The descriptor's own type is checked, because the name may have been swapped for another file
  // after the lstat. O_NONBLOCK kept that open from waiting on a FIFO.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    notRegular = true;
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace k7740
