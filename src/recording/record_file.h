// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The record file (".record"): a little-endian sequential archive of one recording.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recording/recording.h"

namespace k7740 {

inline constexpr const char* kRecordIdentity = "Tevaro";

// The whole file as bytes. Sets doc.fileIdentity to "Tevaro" (the writer's documented side effect).
std::vector<uint8_t> WriteRecordBytes(CTevDoc& doc, const RecordingView& view);

enum class RecordReadStatus {
  Ok,
  InvalidFormat,  // not a record file (wrong or missing identity, an empty file), or a count
                  // outside 0..kMaxReadings: "Invalid Format!"
  Truncated,      // a record file (its identity bytes are there) that ends before all 30 items
  BadStartTime,   // a stored start date that no local time can represent: "Invalid Format!"
};

// Reads a whole file image into doc and view. The recording is changed only when the status
// is Ok: the bytes are decoded into a fresh recording first and copied over on success.
// On success: readIdentity, readingCount, the readings, the six loaded fields, the interval,
// isFahrenheit, the 13 texts (control characters made blanks, CleanStoredText; storedTextsAsRead
// keeps them as they were, for WriteRecordBytes to write an unchanged text back) and 6 floats
// are replaced; rebuildTextsOnDraw, recordingFromFile and listNeedsRefill are set; startTime
// is rebuilt from the loaded fields; displayMode becomes Graph when it was Nothing.
// RebuildHeaderTexts is left to the caller's next drawing.
RecordReadStatus ReadRecordBytes(const uint8_t* data, size_t size, CTevDoc& doc, RecordingView& view);

// Why the record file at path was not read, for the command line and the archive listing (empty
// for Ok).
std::string RecordReadStatusText(RecordReadStatus status, const std::string& path);

// Length-prefixed string codec of the archive (exposed for tests and the fuzz target).
void AppendArchiveString(std::vector<uint8_t>& out, std::string_view text);

}  // namespace k7740
