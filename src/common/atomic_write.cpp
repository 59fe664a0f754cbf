// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/atomic_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "common/file_io.h"
#include "common/output_target.h"

namespace k7740 {

namespace {

// The permissions a replacing file gets: those of the regular file it replaces, without the
// setuid, setgid and sticky bits; else 0666 less the umask.
mode_t TargetMode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes a complete, synced temporary file beside path, with the given permissions.
// Returns 0, or the error; on failure nothing is left behind.
int WriteTemporary(FileSystem& fs, const std::string& path, const uint8_t* data, size_t size, mode_t mode,
                   std::string& tempPath) {
  std::string pattern = ParentFolder(path) + "/." + FileNameOf(path) + ".XXXXXX";
  const int fd = fs.CreateTemporary(pattern.data());
  if (fd < 0) return errno;
  ::fchmod(fd, mode);
  int err = 0;
  if (!WriteAllTo(fs, fd, data, size)) {
    err = errno;
  } else if (fs.Sync(fd) != 0) {
    err = errno;
  }
  if (fs.Close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    fs.Unlink(pattern.c_str());
    return err;
  }
  tempPath = std::move(pattern);
  return 0;
}

// A second name for the earlier target, so that it can be put back. Returns 0 or the error.
int LinkBackup(FileSystem& fs, const std::string& target, std::string& backup) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".old%ld-%d", static_cast<long>(::getpid()), attempt);
    const std::string name = ParentFolder(target) + "/." + FileNameOf(target) + suffix;
    if (fs.Link(target.c_str(), name.c_str()) == 0) {
      backup = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

struct Source {
  std::string path;
  const uint8_t* data;
  size_t size;
};

struct WriteRules {
  bool keepExisting = false;  // never replace a file
  bool atName = false;        // follow nothing; whatever is at the name, but a folder, is replaced
  mode_t mode = 0;            // with atName: the new file's permissions, exactly
};

// One file of a write, as far as it has come.
struct Pending {
  std::string target;  // the name renamed over
  mode_t mode = 0;     // of the new file
  std::string temp;    // the complete new file
  bool hadEarlier = false;
  std::string backup;                 // hard link to the earlier file
  std::vector<uint8_t> earlierBytes;  // its bytes, where no link could be made
  bool replaced = false;
  bool keepBackup = false;  // the earlier file could not be put back: its second name stays
};

// Why a step failed; undoRenames: the renames done so far are undone, and what could not be
// is said after the message.
struct WriteFailure {
  std::string message;
  bool undoRenames = false;
};
using StepResult = std::optional<WriteFailure>;

StepResult Failed(const std::string& path, int err, bool undoRenames = false) {
  return WriteFailure{CannotText("write", path, err), undoRenames};
}

// Step 1, for each file: where it goes under the rules, and its complete temporary beside it.
StepResult StageFile(FileSystem& fs, const Source& source, const WriteRules& rules, Pending& p) {
  if (rules.atName) {
    p.target = source.path;
    p.mode = rules.mode;
  } else {
    OutputTarget target;
    const std::string refusal = ResolveOutputTarget(source.path, target);
    if (!refusal.empty()) return WriteFailure{refusal};
    p.target = target.path;
    if (rules.keepExisting && target.exists) return Failed(p.target, EEXIST);
    // A rename over a device or a FIFO would put a file in its place (/dev/null, as root).
    if (target.exists && !target.regular) {
      return WriteFailure{"Cannot write " + p.target + ": it is " + FileTypeName(target.mode) +
                          ", not a regular file."};
    }
    p.mode = TargetMode(p.target);
  }
  const int err = WriteTemporary(fs, p.target, source.data, source.size, p.mode, p.temp);
  if (err != 0) return Failed(p.target, err);
  return std::nullopt;
}

// Step 2, for each file: the earlier file at the target under a second name, so that it can be
// put back.
StepResult KeepEarlierVersion(FileSystem& fs, Pending& p) {
  p.hadEarlier = IsRegularFile(p.target);
  if (!p.hadEarlier || LinkBackup(fs, p.target, p.backup) == 0) return std::nullopt;
  // No hard links here (a FAT stick, say): keep the earlier bytes in memory instead.
  std::string reason;
  if (!ReadWholeFile(p.target, p.earlierBytes, reason))
    return WriteFailure{"Cannot write " + p.target + ": its earlier version cannot be kept. " + reason};
  return std::nullopt;
}

// Step 3, for each file: the temporary under the target's name. A new file only ever gets it as
// a second name (link), which fails where anything is at the name; without hard links it is
// renamed like any other (see WriteNewFileAtomically).
StepResult PutInPlace(FileSystem& fs, Pending& p, bool keepExisting) {
  if (keepExisting && fs.Link(p.temp.c_str(), p.target.c_str()) == 0) {
    // A second name never replaces anything; the temporary name goes.
    fs.Unlink(p.temp.c_str());
  } else if (keepExisting && errno == EEXIST) {
    return Failed(p.target, EEXIST, true);
  } else if (fs.Rename(p.temp.c_str(), p.target.c_str()) != 0) {
    return Failed(p.target, errno, true);
  }
  p.replaced = true;
  return std::nullopt;
}

// Step 4: the renames are done only once they are on disk; a folder that cannot say so undoes
// them.
StepResult SyncFolders(FileSystem& fs, const std::vector<Pending>& pending) {
  std::set<std::string> folders;
  for (const Pending& p : pending) {
    const std::string folder = ParentFolder(p.target);
    if (!folders.insert(folder).second) continue;
    if (fs.SyncFolder(folder.c_str()) != 0) return Failed(p.target, errno, true);
  }
  return std::nullopt;
}

// Puts the earlier file back in place of a replaced target. Returns 0 or the error.
int PutBack(FileSystem& fs, Pending& p) {
  if (!p.hadEarlier) return fs.Unlink(p.target.c_str()) == 0 ? 0 : errno;
  if (!p.backup.empty()) {
    if (fs.Rename(p.backup.c_str(), p.target.c_str()) != 0) return errno;
    p.backup.clear();
    return 0;
  }
  std::string temp;
  const int err = WriteTemporary(fs, p.target, p.earlierBytes.data(), p.earlierBytes.size(), p.mode, temp);
  if (err != 0) return err;
  if (fs.Rename(temp.c_str(), p.target.c_str()) != 0) {
    const int renameErr = errno;
    fs.Unlink(temp.c_str());
    return renameErr;
  }
  return 0;
}

// Undoes every rename done so far; says which targets could not be put back.
std::string RollBack(FileSystem& fs, std::vector<Pending>& pending, bool& changed) {
  std::string notes;
  for (Pending& p : pending) {
    if (!p.replaced) continue;
    const int err = PutBack(fs, p);
    if (err == 0) continue;
    changed = true;
    notes += " " + p.target + " already holds the new data; its earlier version could not be put back (" +
             std::strerror(err) + ")";
    p.keepBackup = !p.backup.empty();
    notes += p.keepBackup ? " and is kept as " + p.backup + "." : ".";
  }
  return notes;
}

void RemoveLeftovers(FileSystem& fs, std::vector<Pending>& pending) {
  for (Pending& p : pending) {
    if (!p.replaced && !p.temp.empty()) fs.Unlink(p.temp.c_str());
    if (!p.backup.empty() && !p.keepBackup) fs.Unlink(p.backup.c_str());
  }
}

bool WriteAtomically(const std::vector<Source>& sources, const WriteRules& rules, std::string& error,
                     bool* targetsChanged) {
  FileSystem& fs = CurrentFileSystem();
  std::vector<Pending> pending(sources.size());
  StepResult failure;
  for (size_t i = 0; i < sources.size() && !failure; ++i)
    failure = StageFile(fs, sources[i], rules, pending[i]);
  for (size_t i = 0; i < pending.size() && !failure; ++i) failure = KeepEarlierVersion(fs, pending[i]);
  for (size_t i = 0; i < pending.size() && !failure; ++i)
    failure = PutInPlace(fs, pending[i], rules.keepExisting);
  if (!failure) failure = SyncFolders(fs, pending);
  // The one way out of a failure: renames undone where the step asks, nothing left behind.
  bool changed = false;
  if (failure) {
    if (failure->undoRenames) failure->message += RollBack(fs, pending, changed);
    RemoveLeftovers(fs, pending);
    error = failure->message;
  } else {
    for (const Pending& p : pending) {
      if (!p.backup.empty()) fs.Unlink(p.backup.c_str());
    }
  }
  if (targetsChanged) *targetsChanged = changed;
  return !failure;
}

bool WriteOne(const std::string& path, const void* data, size_t size, const WriteRules& rules,
              std::string& error) {
  return WriteAtomically({{path, static_cast<const uint8_t*>(data), size}}, rules, error, nullptr);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error) {
  return WriteOne(path, data, size, WriteRules{}, error);
}

bool WriteNewFileAtomically(const std::string& path, const void* data, size_t size, std::string& error) {
  WriteRules rules;
  rules.keepExisting = true;
  return WriteOne(path, data, size, rules, error);
}

bool ClaimNewFileAtName(const std::string& path, const void* data, size_t size, std::string& error) {
  WriteRules rules;
  rules.keepExisting = true;
  rules.atName = true;
  rules.mode = TargetMode(path);
  return WriteOne(path, data, size, rules, error);
}

bool WriteFilesAtomically(const std::vector<FileImage>& files, std::string& error, bool* targetsChanged) {
  std::vector<Source> sources;
  sources.reserve(files.size());
  for (const FileImage& f : files) sources.push_back({f.path, f.bytes.data(), f.bytes.size()});
  return WriteAtomically(sources, WriteRules{}, error, targetsChanged);
}

bool ReplaceFileAtName(const std::string& path, const void* data, size_t size, mode_t mode,
                       std::string& error) {
  WriteRules rules;
  rules.atName = true;
  rules.mode = mode & 0777;
  return WriteOne(path, data, size, rules, error);
}

}  // namespace k7740
