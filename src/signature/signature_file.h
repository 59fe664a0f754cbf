// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// FILE.record.sig: the clear-signed statements of a recording, one after another. The file is
// only ever added to, never edited: the old content plus the new statement replace it whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace k7740 {

inline constexpr const char* kSignatureFileSuffix = ".sig";
// Beside FILE.record.sig: the lock two signers of one recording take in turn.
inline constexpr const char* kSignatureLockSuffix = ".lock";

inline std::string SignatureFilePath(const std::string& recordPath) {
  return recordPath + kSignatureFileSuffix;
}

// One clear-signed statement as it stands in the file, armour lines included.
struct SignatureBlock {
  std::string text;
  int firstLine = 0;  // 1-based
};

struct SignatureFileContent {
  std::vector<SignatureBlock> blocks;  // every statement before the damage, if any
  int damageLine = 0;                  // 0: read to the end
  std::string damage;                  // why reading stopped there
};

// Splits the file's text into statements. Blank lines may stand between them; anything else
// outside a statement, or a statement without its end, stops the reading there.
SignatureFileContent SplitSignatureFile(std::string_view content);

// "The signature file stops being readable at line 12: ..." for a damaged file; empty otherwise.
std::string DamageText(const SignatureFileContent& content);

enum class SignatureFileRead { Ok, Missing, Refused };

// Reads the signature file without following a link at its name: a link, FIFO, device or folder
// there is refused (error says what), as is a file above the reader's bound. Missing: no file.
SignatureFileRead ReadSignatureFile(const std::string& sigPath, std::string& content, std::string& error);

// Adds one clear-signed statement: a new file with the old content and the statement is renamed
// into place (nothing at the name followed; the old file's permissions kept). Refused when the
// name holds something other than a regular file, or when the old content is damaged (the new
// statement would stand where no reader reaches it). Signers of the same recording append one
// after another: each holds FILE.record.sig.lock (made if missing, a regular file only) from
// reading the old content to the rename.
bool AppendSignature(const std::string& sigPath, const std::string& clearSigned, std::string& error);

}  // namespace k7740
