// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_write.h"
#include "common/file_io.h"

namespace k7740 {

// Links are followed by hand, one hop at a time, so that each link's owner can be checked. On
// success the result is empty and target names the final path. Otherwise the result is the
// sentence for the user.
std::string ResolveOutputTarget(const std::string& path, OutputTarget& target) {
  std::string current = path;
  // As many hops as the kernel allows.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    // If lstat fails, the target counts as not existing, and the write itself later reports any
    // real error.
    if (::lstat(current.c_str(), &st) != 0) {
      // Nothing there yet, or a folder that cannot be searched: the write says why.
      target = OutputTarget{current, false, false, 0};
      return {};
    }
    if (!S_ISLNK(st.st_mode)) {
      target = OutputTarget{current, true, S_ISREG(st.st_mode), st.st_mode};
      return {};
    }
    // Only links owned by the effective user or by root are followed. For a link two hops in, the
    // message names that link, not "it".
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      return "Cannot write " + path + ": " + (current == path ? "it" : current) +
             " is a symbolic link of another user (uid " + std::to_string(st.st_uid) +
             "), and only links of your own or of root are followed.";
    }
    // The buffer holds the link's stated length plus one byte; 256 bytes are used when st_size is
    // 0.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return CannotText("write", path, errno);
    // A result that fills the whole buffer may be cut short (the link changed since the lstat), so
    // it is refused.
    if (static_cast<size_t>(n) >= link.size()) return CannotText("write", path, ENAMETOOLONG);
    link.resize(static_cast<size_t>(n));
    // A relative link resolves against its own folder: "/h/out" holding "data/f" gives
    // "/h/data/f".
    current = link.front() == '/' ? link : ParentFolder(current) + "/" + link;
  }
  // After 41 hops the chain counts as a loop.
  return CannotText("write", path, ELOOP);
}

std::string SameFileRefusal(const std::string& input, const std::string& output) {
  struct stat in {
  }, out{};
  // stat follows links, so a link to the input also counts as the same file. If either file is
  // missing, there is no refusal.
  if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return {};
  if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) return {};
  return "Cannot write " + output + ": it is the file being read, " + input + "; choose another output.";
}

std::string BaseNameRefusal(const std::string& base) {
  struct stat st {};
  // An empty base, one ending in '/', or an existing folder is refused. The base "out" gives the
  // example "out/week", and "out/" gives "out/week".
  if (base.empty() || base.back() == '/' || (::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    return base + " is a folder; a base name for the files is needed, e.g. " +
           (base.empty() || base.back() == '/' ? base : base + "/") + "week.";
  }
  return {};
}

bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error) {
  OutputTarget target;
  error = ResolveOutputTarget(path, target);
  if (!error.empty()) return false;
  // Anything but an existing character device or FIFO goes to WriteFileAtomically, which refuses
  // other non-regular files itself.
  if (!target.exists || !(S_ISCHR(target.mode) || S_ISFIFO(target.mode))) {
    return WriteFileAtomically(path, data, size, error);
  }
  FileSystem& fs = CurrentFileSystem();
  // Non-blocking so that a FIFO nobody reads fails now instead of waiting; then blocking writes.
  const int fd = fs.OpenForWriting(target.path.c_str());
  if (fd < 0) {
    const int err = errno;
    // A non-blocking open of a FIFO for writing fails with ENXIO when no reader has it open.
    error = err == ENXIO && S_ISFIFO(target.mode)
                ? "Cannot write " + target.path + ": no program is reading from this FIFO."
                : CannotText("write", target.path, err);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    fs.Close(fd);
    error = "Cannot write " + target.path + ": it changed while it was opened.";
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Blocking again, so that a full pipe makes WriteAllTo wait instead of failing with EAGAIN.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int err = 0;
  if (!WriteAllTo(fs, fd, data, size)) err = errno;
  // A failing close is reported only when the write itself succeeded, so the first error is kept.
  if (fs.Close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    error = CannotText("write", target.path, err);
    return false;
  }
  return true;
}

}  // namespace k7740
