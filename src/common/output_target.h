// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where an output may go, the sentences that refuse one, and the command line's writer.
#pragma once

#include <sys/types.h>

#include <string>

namespace k7740 {

// Every writer of atomic_write.h but those "at name" follows these rules: a symbolic link as the
// last part of the path is followed only when the running user or root owns it (in a shared
// sticky folder another user's link could point anywhere); a device, FIFO or folder at the
// target is never renamed over; a replaced file's permissions are kept without setuid, setgid
// and sticky.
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

// The sentence that refuses base as the base name of files written as base + extension: a name
// ending in a slash or naming an existing folder (the files would be hidden ones inside it);
// empty otherwise.
std::string BaseNameRefusal(const std::string& base);

// The command line's writer: an existing character device or FIFO is written directly (a FIFO
// without a reader fails at once), anything else as by WriteFileAtomically.
bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace k7740
