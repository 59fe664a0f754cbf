// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/record_file_load.h"

#include "common/file_io.h"

namespace k7740 {

// When the file cannot be read, status keeps its InvalidFormat default and reason is
// ReadWholeFile's; otherwise reason is the decode status's sentence, which is empty for Ok.
RecordFileLoad LoadRecordFile(const std::string& path, CTevDoc& doc, RecordingView& view) {
  RecordFileLoad load;
  load.read = ReadWholeFile(path, load.bytes, load.reason);
  if (!load.read) return load;
  load.status = ReadRecordBytes(load.bytes.data(), load.bytes.size(), doc, view);
  load.reason = RecordReadStatusText(load.status, path);
  return load;
}

// Every other case gets "Invalid Format!", including BadStartTime on both window routes and a
// truncated file through the menu's Open.
std::string LoadFailureMessage(const RecordFileLoad& load, LoadRoute route) {
  if (!load.read || route == LoadRoute::Explained) return load.reason;
  if (route == LoadRoute::DocumentOpen && load.status == RecordReadStatus::Truncated) return kUnexpectedFileFormat;
  return kInvalidFormat;
}

}  // namespace k7740
