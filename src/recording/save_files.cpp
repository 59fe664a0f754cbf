// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/save_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/atomic_write.h"
#include "common/text.h"
#include "common/user_folders.h"
#include "recording/record_file.h"
#include "recording/text_report.h"

namespace k7740 {

namespace {

constexpr int kMaxArchiveNames = 10000;

}  // namespace

bool SaveRecordingFiles(const SavePaths& paths, CTevDoc& doc, const RecordingView& view, std::string& error,
                        bool* targetsChanged) {
  const std::string report = BuildTextReport(doc, view);
  const std::vector<FileImage> files{
      {paths.reportPath, std::vector<uint8_t>(report.begin(), report.end())},
      {paths.recordPath, WriteRecordBytes(doc, view)},
  };
  return WriteFilesAtomically(files, error, targetsChanged);
}

std::string DownloadArchiveDirectory() {
  const std::string base = UserBaseFolder("XDG_DATA_HOME", ".local/share");
  return base.empty() ? std::string() : base + "/k7740/downloads";
}

std::string ArchiveFileName(std::time_t downloadTime) {
  return FormatLocalTime(downloadTime, "%Y-%m-%d_%H%M%S") + ".record";
}

bool ArchiveDownload(const std::string& folder, std::time_t downloadTime, CTevDoc& doc,
                     const RecordingView& view, std::string& path, std::string& error) {
  if (folder.empty()) {
    error = "No folder for the download archive: neither XDG_DATA_HOME nor HOME is set.";
    return false;
  }
  if (!MakePrivateFolders(folder, error)) return false;
  const std::vector<uint8_t> bytes = WriteRecordBytes(doc, view);
  const std::string name = ArchiveFileName(downloadTime);
  const std::string stem = name.substr(0, name.size() - std::strlen(".record"));
  // Two downloads in one second, or several computers saving into one folder: the next free
  // name. The write never replaces a file, so a name taken meanwhile moves on to the next.
  for (int n = 1; n <= kMaxArchiveNames; ++n) {
    path = folder + "/" + (n == 1 ? name : StrFormat("%s_%d.record", stem.c_str(), n));
    // Anything at the name, a dangling link included, means taken: nothing is followed, so the
    // file lands where the path says.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    if (ClaimNewFileAtName(path, bytes.data(), bytes.size(), error)) return true;
    if (::lstat(path.c_str(), &st) != 0) return false;
  }
  error = "Cannot write into " + folder + ": every archive name for this second is taken.";
  return false;
}

}  // namespace k7740
