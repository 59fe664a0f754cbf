// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Never-half-written file replacement: a file, or several as one unit, written under a
// temporary name, flushed to disk and renamed into place only when complete. Where an output
// may go is decided by the rules of output_target.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace k7740 {

// Writes data under a temporary name in the target's folder, flushes it to disk and renames
// it over path only when complete. On failure the target is as it was, no temporary file is
// left, and error says what failed.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);

// As WriteFileAtomically, but never replaces an existing file: fails with "File exists".
// The new file gets its name as a hard link, which nothing at the name can be replaced by. A
// file system without hard links (FAT, some network shares) refuses the link, and the file is
// renamed into place instead: "never" then holds only as far as the look before (the target's
// resolution here, the caller's own for ClaimNewFileAtName); a file that appears at the name in
// between is replaced.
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

// For files the program keeps for itself (the settings): nothing at path is followed; a link, a
// FIFO or a device there is replaced by a new regular file with exactly these permissions.
// Otherwise as WriteFileAtomically.
bool ReplaceFileAtName(const std::string& path, const void* data, size_t size, mode_t mode,
                       std::string& error);

}  // namespace k7740
