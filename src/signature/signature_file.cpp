// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/signature_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/text.h"

namespace k7740 {

namespace {

constexpr std::string_view kBeginMessage = "-----BEGIN PGP SIGNED MESSAGE-----";
constexpr std::string_view kBeginSignature = "-----BEGIN PGP SIGNATURE-----";
constexpr std::string_view kEndSignature = "-----END PGP SIGNATURE-----";

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

bool IsBlank(std::string_view line) { return WithoutLineEnd(line).empty(); }

// How long a signer waits for another one appending to the same signature file.
constexpr auto kLockWait = std::chrono::seconds(10);

// Holds the lock of a signature file while its old content is read and the new one renamed into
// place: two signers at once would otherwise each write the old content plus their own
// statement, and the later rename would drop the other's. The lock is a file of its own beside
// the signature file, not the signature file itself, which the rename replaces (a lock on it
// would guard a file no longer at the name); it is never removed, as a signer waiting on a removed
// lock file would hold a lock nobody else sees.
class SignatureFileLock {
 public:
  explicit SignatureFileLock(const std::string& sigPath) : path_(sigPath + kSignatureLockSuffix) {}
  ~SignatureFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing ends the lock
  }
  SignatureFileLock(const SignatureFileLock&) = delete;
  SignatureFileLock& operator=(const SignatureFileLock&) = delete;

  bool Acquire(std::string& error) {
    if (!Open(error)) return false;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error = "Cannot lock " + path_ + ": " + std::strerror(errno) + ".";
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        error = "Another signing of this recording holds " + path_ + " for too long; try again.";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  bool Open(std::string& error) {
    bool notRegular = false;
    for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
      if (fd_ >= 0 || errno != EEXIST) break;
      // There already: used only when it is a regular file, looked at before it is opened so
      // that no device is. Read-write where this user may (a lock over NFS needs it), else
      // read-only, enough for a local lock on another signer's lock file in a shared folder.
      struct stat st {};
      if (::lstat(path_.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;  // removed meanwhile: made again
        break;
      }
      notRegular = !S_ISREG(st.st_mode);
      if (notRegular) break;
      fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0 && errno == EACCES) fd_ = OpenRegularFileNoFollow(path_, notRegular);
      if (fd_ < 0) {
        notRegular = notRegular || errno == ELOOP;
        if (notRegular || errno != ENOENT) break;
        continue;
      }
      notRegular = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
      if (notRegular) {
        ::close(fd_);
        fd_ = -1;
        break;
      }
    }
    if (notRegular) {
      error = path_ + " is not a regular file (a link, FIFO, device or folder is not used as a lock).";
      return false;
    }
    if (fd_ < 0) {
      error = "Cannot open " + path_ + ": " + std::strerror(errno) + ".";
      return false;
    }
    return true;
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace

SignatureFileContent SplitSignatureFile(std::string_view content) {
  SignatureFileContent out;
  enum { Outside, InText, InSignature } where = Outside;
  SignatureBlock block;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t nl = content.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? content.size() : nl + 1;
    const std::string_view raw = content.substr(pos, end - pos);
    const std::string_view line =
        WithoutLineEnd(raw.substr(0, raw.size() - (nl == std::string_view::npos ? 0 : 1)));
    pos = end;
    ++lineNo;
    if (line.find('\0') != std::string_view::npos) {
      out.damageLine = where == Outside ? lineNo : block.firstLine;
      out.damage = "a NUL byte in the text";
      return out;
    }
    switch (where) {
      case Outside:
        if (IsBlank(line)) break;
        if (line != kBeginMessage) {
          out.damageLine = lineNo;
          out.damage = "text outside a signed statement";
          return out;
        }
        block = SignatureBlock{std::string(raw), lineNo};
        where = InText;
        break;
      case InText:
      case InSignature:
        if (line == kBeginMessage) {
          out.damageLine = block.firstLine;
          out.damage = StrFormat("the statement has no end before line %d", lineNo);
          return out;
        }
        block.text += raw;
        if (where == InText && line == kBeginSignature) where = InSignature;
        if (where == InSignature && line == kEndSignature) {
          if (block.text.back() != '\n') block.text += '\n';
          out.blocks.push_back(std::move(block));
          block = {};
          where = Outside;
        }
        break;
    }
  }
  if (where != Outside) {
    out.damageLine = block.firstLine;
    out.damage = "the statement starting there has no end";
  }
  return out;
}

std::string DamageText(const SignatureFileContent& content) {
  if (content.damageLine == 0) return {};
  return StrFormat(
      "The signature file stops being readable at line %d: %s. %zu statement%s before it %s read.",
      content.damageLine, content.damage.c_str(), content.blocks.size(),
      content.blocks.size() == 1 ? "" : "s", content.blocks.size() == 1 ? "was" : "were");
}

SignatureFileRead ReadSignatureFile(const std::string& sigPath, std::string& content, std::string& error) {
  content.clear();
  bool notRegular = false;
  const int fd = OpenRegularFileNoFollow(sigPath, notRegular);
  if (fd < 0) {
    if (errno == ENOENT && !notRegular) return SignatureFileRead::Missing;
    error =
        notRegular
            ? sigPath + " is not a regular file (a link, FIFO, device or folder is not read as signatures)."
            : "Cannot read " + sigPath + ": " + std::strerror(errno) + ".";
    return SignatureFileRead::Refused;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > kMaxReadFileBytes) {
    ::close(fd);
    error = sigPath + " is too large for a signature file.";
    return SignatureFileRead::Refused;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "Cannot read " + sigPath + ": " + std::strerror(errno) + ".";
      ::close(fd);
      return SignatureFileRead::Refused;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > kMaxReadFileBytes) {
      ::close(fd);
      error = sigPath + " is too large for a signature file.";
      return SignatureFileRead::Refused;
    }
  }
  ::close(fd);
  return SignatureFileRead::Ok;
}

bool AppendSignature(const std::string& sigPath, const std::string& clearSigned, std::string& error) {
  SignatureFileLock lock(sigPath);
  if (!lock.Acquire(error)) return false;
  std::string content;
  mode_t mode = 0644;
  switch (ReadSignatureFile(sigPath, content, error)) {
    case SignatureFileRead::Refused:
      return false;
    case SignatureFileRead::Missing:
      break;
    case SignatureFileRead::Ok: {
      struct stat st {};
      if (::lstat(sigPath.c_str(), &st) == 0) mode = st.st_mode & 0777;
      const SignatureFileContent old = SplitSignatureFile(content);
      if (old.damageLine != 0) {
        error = DamageText(old) + " A new statement would be added after the damage; move " + sigPath +
                " aside or repair it first.";
        return false;
      }
      break;
    }
  }
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += clearSigned;
  if (!clearSigned.empty() && clearSigned.back() != '\n') content += '\n';
  // At the name: a link put there after the check above is replaced, never followed.
  return ReplaceFileAtName(sigPath, content.data(), content.size(), mode, error);
}

}  // namespace k7740
