// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Files of the download archive are kept as they came: nothing there is ever replaced.
#pragma once

#include <string>

namespace k7740 {

// True when path names a file directly in archiveFolder (through links and other spellings).
bool IsInDownloadArchive(const std::string& path, const std::string& archiveFolder);

// Where a Save of the document may write without asking: documentPath, or empty (ask for a
// name) when it is a file of the download archive.
std::string SavePathOutsideArchive(const std::string& documentPath, const std::string& archiveFolder);

}  // namespace k7740
