// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli library init|sync|get, archive --library, and the upload after a download.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace k7740 {

// library init [--roles] | sync | get SHA256 -o FILE.record | status. args from "library" on.
// 0 done; 1 the library could not be reached or refused; 2 bad arguments, no library set, or
// a setting that is refused (a password in k7740.conf).
int RunLibraryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// archive --library [--json] [--from T] [--to T] [--excursions] [--limit N]: args from
// "archive" on. Exit status as RunLibraryCommand.
int RunLibraryArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// After a download: the recording kept at path goes to the library (with whatever waits in the
// queue and the new audit entries); when it cannot, it waits and a warning says so. Nothing
// without a library setting. While a DeferredLibraryUpload lives, it goes at its Send.
void UploadAfterDownload(const std::string& path, std::ostream& out, std::ostream& err);

// Holds the uploads after a download until the command has ended, so that the download's own
// audit entry, written as the command ends, goes with them.
class DeferredLibraryUpload {
 public:
  DeferredLibraryUpload();
  ~DeferredLibraryUpload();  // what was not sent stays queued
  DeferredLibraryUpload(const DeferredLibraryUpload&) = delete;
  DeferredLibraryUpload& operator=(const DeferredLibraryUpload&) = delete;
  void Send(std::ostream& out, std::ostream& err);

 private:
  friend void UploadAfterDownload(const std::string&, std::ostream&, std::ostream&);
  DeferredLibraryUpload* previous_;
  std::vector<std::string> paths_;
};

}  // namespace k7740
