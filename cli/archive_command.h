// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli archive: every recording of the download archive (or another folder).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace k7740 {

// archive [--json] [--dir DIR]: newest first, unreadable files last. args are the command line
// words from "archive" on. Returns 0 (also with unreadable files, and with an empty list when
// the download archive does not exist yet), or 2 for bad arguments or a --dir that cannot be
// read.
int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace k7740
