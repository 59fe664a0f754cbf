// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Loading a record file from disk: the one way the windows and the commands read a recording,
// and the one rule for what each of them says when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/record_file.h"
#include "recording/recording.h"

namespace k7740 {

inline constexpr const char* kInvalidFormat = "Invalid Format!";
inline constexpr const char* kUnexpectedFileFormat = "Unexpected file format.";

struct RecordFileLoad {
  bool read = false;  // the file's bytes were read; when false, reason says why not
  RecordReadStatus status = RecordReadStatus::InvalidFormat;  // of decoding the bytes, once read
  std::vector<uint8_t> bytes;  // exactly the bytes decoded: what the file's hash is taken of
  std::string reason;          // a sentence naming the file; empty when loaded
  bool ok() const { return read && status == RecordReadStatus::Ok; }
};

// Reads the whole file at path (a regular file of bounded size, ReadWholeFile's rules) and
// decodes it into doc and view, which change only when the result is ok().
RecordFileLoad LoadRecordFile(const std::string& path, CTevDoc& doc, RecordingView& view);

// Who shows the message of a load that failed.
enum class LoadRoute {
  // The File menu's Open: "Invalid Format!" is its only word for a file that is read but not
  // taken, a truncated one included.
  OpenCommand,
  // Ctrl+O and a file named at start-up, the document machinery's route: as the menu, except
  // that a truncated file is "Unexpected file format.", the machinery's own text.
  DocumentOpen,
  // Everything else (the command line, the Recordings pane): the reason, naming the file.
  Explained,
};

// The message for a load that was not ok(). A file that could not be read is its reason on
// every route.
std::string LoadFailureMessage(const RecordFileLoad& load, LoadRoute route);

}  // namespace k7740
