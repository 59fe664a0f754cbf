// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/archive_files.h"

#include <cstdlib>

#include "common/file_io.h"

namespace k7740 {

namespace {

std::string RealFolder(const std::string& folder) {
  // realpath resolves links, "." and ".."; an empty folder means the current directory. Failure,
  // such as a missing folder, yields an empty string.
  char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  // realpath with a null buffer allocates the result with malloc, so it is released with free.
  std::free(real);
  return out;
}

}  // namespace

bool IsInDownloadArchive(const std::string& path, const std::string& archiveFolder) {
  if (path.empty() || archiveFolder.empty()) return false;
  const std::string archive = RealFolder(archiveFolder);
  // Only the parent folder is compared, so a file in a subfolder of the archive is not counted. An
  // archive that cannot be resolved matches nothing.
  return !archive.empty() && RealFolder(ParentFolder(path)) == archive;
}

std::string SavePathOutsideArchive(const std::string& documentPath, const std::string& archiveFolder) {
  return IsInDownloadArchive(documentPath, archiveFolder) ? std::string() : documentPath;
}

}  // namespace k7740
