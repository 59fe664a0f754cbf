// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a child forked by a test does before exec.
#pragma once

#include <unistd.h>

#include <algorithm>

namespace k7740::test {

// Closes every descriptor above standard error. A test's worker threads hold pipes without
// close-on-exec (GPGME's to gpg, for one); a long-lived child that inherits a write end keeps
// the reader of that pipe waiting for an end of file that never comes.
inline void CloseInheritedDescriptors() {
  if (::close_range(3, ~0U, 0) == 0) return;
  const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 3; fd < limit; ++fd) ::close(fd);
}

}  // namespace k7740::test
