// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Signing a record file and checking every statement of its signature file: the OpenPGP
// signature as GnuPG judges it, then the statement's SHA-256 against the file's bytes now.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "signature/gnupg.h"
#include "signature/statement.h"

namespace k7740 {

enum class SignatureState { Good, Bad, Changed, OtherFile, UnknownKey, Expired, Revoked };

// The user's words: "Good", "Bad signature", "The recording changed since it was signed",
// "Signed for another file", "Unknown key <fingerprint>", "Key expired", "Key revoked".
std::string StateText(SignatureState state, const std::string& fingerprint);
// The JSON word: good, bad, changed, other-file, unknown-key, expired, revoked.
const char* StateWord(SignatureState state);

struct SignatureEntry {
  std::optional<SignatureStatement> statement;  // as signed (or as written, when the signature is bad)
  SignatureState state = SignatureState::Bad;
  std::string signer, fingerprint, validity;
  std::string detail;  // why a bad one is bad
  int line = 0;        // where it starts in the signature file
};

struct RecordingSignatures {
  std::string recordPath, sigPath;
  std::string fileSha256;               // of the record file's bytes now
  std::vector<SignatureEntry> entries;  // in the file's order
  std::string damage;                   // DamageText of the signature file, empty when whole
  std::string error;                    // the record or the signature file could not be read
  bool sigFileMissing = false;

  // At least one statement, every one good, nothing damaged or unreadable.
  bool allGood() const;
};

// Reads the record file and its signature file and checks every statement.
RecordingSignatures VerifyRecordingSignatures(const std::string& recordPath);

// "Good: Reviewed by Ann Smith <ann@lab.example> at 2026-03-31 10:12:44 +01:00, key 0123...CDEF"
std::string EntryLine(const SignatureEntry& entry);
// The array k7740-cli verify --json prints.
std::string EntriesJson(const std::vector<SignatureEntry>& entries);

// A recording's signatures in one phrase for a list: the meanings of the good ones in order
// ("Reviewed, Approved"), empty when there are none; broken tells that any statement is not
// good or the file is damaged, and text then begins with a warning.
struct SignatureSummary {
  std::string text;
  bool broken = false;
};
SignatureSummary SummariseSignatures(const RecordingSignatures& signatures);
// The same for a record file, its signatures checked here (GnuPG runs: not on an event loop).
SignatureSummary RecordingSignatureSummary(const std::string& recordPath);

// Signing a record file.
enum class SignStatus { Signed, Failed, Cancelled, BadInput, NoKey };

struct SignRequest {
  std::string recordPath;
  SignatureMeaning meaning = SignatureMeaning::Reviewed;
  std::string comment;
  std::string keyPattern;  // fingerprint or e-mail; empty: the last key used, else the first
  std::string configPath;  // k7740.conf, where the last key used is kept; empty: not kept
  std::time_t now = 0;
};

struct SignOutput {
  SignStatus status = SignStatus::Failed;
  std::string message;    // why not signed
  std::string statement;  // the text signed
  SigningKey key;
};

// The statement SignRequest describes, for the record file as it is now (read and hashed here);
// nullopt with error when the file is not a readable record file.
std::optional<std::string> PrepareStatement(const SignRequest& request, std::string& error);

// The usable secret keys with the last one used first.
SigningKeys SigningKeysLastUsedFirst(const std::string& configPath);
inline constexpr const char* kSigningKeyConfigKey = "signing_key";
inline constexpr const char* kNoSecretKeyText =
    "No secret key to sign with. Make one with: gpg --quick-generate-key \"Name <e-mail>\"";

// Signs statement (as PrepareStatement made it) with the key and appends it to the record's
// signature file; the last key used is remembered.
SignOutput SignStatement(const std::string& recordPath, const std::string& statement, const SigningKey& key,
                         const std::string& configPath);

// PrepareStatement, the key chosen by the request, SignStatement.
SignOutput SignRecording(const SignRequest& request);

}  // namespace k7740
