// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The signature statement: the short text a person signs for a record file. It names the file by
// its SHA-256, so a statement cannot be moved onto another recording unnoticed.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "recording/recording.h"

namespace k7740 {

inline constexpr const char* kStatementFirstLine = "K7740 signature statement 1";

// The four steps of a review process; a free text goes into the comment.
enum class SignatureMeaning { Reviewed, Approved, Released, Rejected };
inline constexpr SignatureMeaning kAllMeanings[] = {SignatureMeaning::Reviewed, SignatureMeaning::Approved,
                                                    SignatureMeaning::Released, SignatureMeaning::Rejected};

const char* MeaningText(SignatureMeaning meaning);  // "Reviewed"
// "reviewed", "Reviewed", "REVIEWED": any case.
std::optional<SignatureMeaning> ParseMeaning(std::string_view text);

struct SignatureStatement {
  std::string fileName;  // the record file's base name
  std::string sha256;    // 64 lowercase hex digits of the record file's bytes
  std::string readings;  // ReadingsLine
  SignatureMeaning meaning = SignatureMeaning::Reviewed;
  std::string comment;
  std::time_t signedAt = 0;
};

// "1008, 2026-03-23 08:00:00 to 2026-03-30 07:50:00 (+01:00)" in local time; each time with its
// own offset when they differ; "0" for a recording without readings.
std::string ReadingsLine(const RecordingView& view);

// One line: control characters (also C1 and the Unicode line breaks) become blanks, blanks at
// the ends go.
std::string CleanStatementField(std::string_view text);

// The statement's text, one field a line, each line ending in '\n'. fileName and comment are
// cleaned here.
std::string StatementText(const SignatureStatement& statement);

// Reads a statement's text back (a trailing line break or CRs before them allowed); nullopt when
// the text is not exactly a statement, with why in error.
std::optional<SignatureStatement> ParseStatement(std::string_view text, std::string* error = nullptr);

// The statement for the record file whose bytes are given (already read and decoded into view).
SignatureStatement MakeStatement(const std::string& recordPath, const std::string& sha256,
                                 const RecordingView& view, SignatureMeaning meaning,
                                 const std::string& comment, std::time_t now);

// "2026-03-31T09:12:44Z" and back (-1 when the text is not exactly that form).
std::string UtcTimeText(std::time_t t);
std::time_t ParseUtcTimeText(std::string_view text);
// "2026-03-31 10:12:44 +01:00": local, with its UTC offset.
std::string LocalTimeWithOffset(std::time_t t);

}  // namespace k7740
