// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/verification.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

#include "archive/user_config.h"
#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "report/review_report.h"
#include "signature/signature_file.h"

namespace k7740 {

namespace {

// The text between the armour lines of a clear-signed message, dash-escapes undone: what a bad
// signature claims, shown so the user sees which statement failed.
std::string WrittenText(const std::string& block) {
  std::string out;
  size_t pos = 0;
  bool inHeader = true, started = false;
  // The first line is the BEGIN armour and is skipped. Header lines are skipped up to the first
  // empty line. The text then runs until the signature armour.
  while (pos < block.size()) {
    const size_t nl = block.find('\n', pos);
    std::string line = block.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? block.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!started) {
      started = true;  // the BEGIN line
      continue;
    }
    if (inHeader) {
      if (line.empty()) inHeader = false;
      continue;
    }
    if (line == "-----BEGIN PGP SIGNATURE-----") break;
    // Undoes the "- " dash-escaping of lines that begin with a dash.
    if (line.rfind("- ", 0) == 0) line.erase(0, 2);
    // Every line gets a '\n', the last one too, and ParseStatement tolerates that trailing break.
    out += line + '\n';
  }
  return out;
}

// Maps the signature check to a displayed state. Bad, and any value not listed, become Bad.
// Changed and OtherFile never come from here; the hash comparison in VerifyRecordingSignatures
// sets them.
SignatureState StateOf(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::Good:
      return SignatureState::Good;
    case SignatureCheck::UnknownKey:
      return SignatureState::UnknownKey;
    case SignatureCheck::KeyExpired:
      return SignatureState::Expired;
    case SignatureCheck::KeyRevoked:
      return SignatureState::Revoked;
    case SignatureCheck::Bad:
      break;
  }
  return SignatureState::Bad;
}

struct Recording {
  CTevDoc doc;
  RecordingView view;
};

// Verifying, preparing and signing all read the record file through this one wrapper.
bool ReadRecord(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  return ReadWholeFile(path, bytes, error);
}

}  // namespace

std::string StateText(SignatureState state, const std::string& fingerprint) {
  switch (state) {
    case SignatureState::Good:
      return "Good";
    case SignatureState::Bad:
      return "Bad signature";
    case SignatureState::Changed:
      return "The recording changed since it was signed";
    case SignatureState::OtherFile:
      return "Signed for another file";
    case SignatureState::UnknownKey:
      // The only state whose text carries the fingerprint, which is why SummariseSignatures leaves
      // it out of a shared reason.
      return "Unknown key " + fingerprint;
    case SignatureState::Expired:
      return "Key expired";
    case SignatureState::Revoked:
      return "Key revoked";
  }
  // Reached only for a value outside the enum's members.
  return "Bad signature";
}

// Short lowercase words, used as the "state" value in EntriesJson.
const char* StateWord(SignatureState state) {
  switch (state) {
    case SignatureState::Good:
      return "good";
    case SignatureState::Bad:
      return "bad";
    case SignatureState::Changed:
      return "changed";
    case SignatureState::OtherFile:
      return "other-file";
    case SignatureState::UnknownKey:
      return "unknown-key";
    case SignatureState::Expired:
      return "expired";
    case SignatureState::Revoked:
      return "revoked";
  }
  return "bad";
}

bool RecordingSignatures::allGood() const {
  // No entries gives false, so a recording without signatures is never "all good". Damage or an
  // error also gives false, even when every entry is good.
  if (entries.empty() || !damage.empty() || !error.empty()) return false;
  for (const SignatureEntry& e : entries) {
    if (e.state != SignatureState::Good) return false;
  }
  return true;
}

RecordingSignatures VerifyRecordingSignatures(const std::string& recordPath) {
  RecordingSignatures out;
  out.recordPath = recordPath;
  out.sigPath = SignatureFilePath(recordPath);
  std::vector<uint8_t> bytes;
  // An unreadable record leaves out.error set with no hash and no entries, and the signature file
  // is not looked at.
  if (!ReadRecord(recordPath, bytes, out.error)) return out;
  // The hash of the bytes as they are on disk now. Each good statement's hash is compared with it
  // below.
  out.fileSha256 = Sha256Hex(bytes.data(), bytes.size());
  std::string content;
  switch (ReadSignatureFile(out.sigPath, content, out.error)) {
    case SignatureFileRead::Missing:
      // A missing file leaves the error empty. SummariseSignatures and AddSignaturesToReview treat
      // this as having no signatures rather than as a problem.
      out.sigFileMissing = true;
      return out;
    case SignatureFileRead::Refused:
      return out;
    case SignatureFileRead::Ok:
      break;
  }
  // The damage text is kept, but the statements before the damage are still checked. With no
  // statements, only the damage is returned.
  const SignatureFileContent split = SplitSignatureFile(content);
  out.damage = DamageText(split);
  if (split.blocks.empty()) return out;
  MessageChecker checker;
  // The record's base name, used below to tell a changed recording from a statement made for
  // another file.
  const std::string fileName = FileNameOf(recordPath);
  for (const SignatureBlock& block : split.blocks) {
    SignatureEntry e;
    e.line = block.firstLine;
    const CheckedMessage checked = checker.Check(block.text);
    e.state = StateOf(checked.check);
    e.signer = checked.signer;
    e.fingerprint = checked.fingerprint;
    e.validity = checked.validity;
    e.detail = checked.detail;
    std::string why;
    if (checked.check == SignatureCheck::Bad) {
      // Only shown: what the statement claims, though nobody vouches for it.
      e.statement = ParseStatement(WrittenText(block.text));
    } else {
      e.statement = ParseStatement(checked.plain, &why);
      // A signature that checked, but whose signed text is not a statement, becomes Bad with the
      // reason in detail.
      if (!e.statement) {
        e.state = SignatureState::Bad;
        e.detail = "the signed text is not a signature statement: " + why;
      }
    }
    // Only good signatures are compared with the hash. An expired or revoked key keeps its state
    // even for another file.
    if (e.statement && (e.state == SignatureState::Good)) {
      if (e.statement->sha256 != out.fileSha256) {
        // A different hash under the same base name means the file changed after signing. Under
        // another name it means the statement was made for another file: "a.record"'s statement
        // beside "b.record" gives OtherFile.
        e.state = e.statement->fileName == fileName ? SignatureState::Changed : SignatureState::OtherFile;
      }
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

// For example "Good: Approved by <signer> at <local time> <offset>, key <fingerprint>; comment:
// <text>".
std::string EntryLine(const SignatureEntry& e) {
  std::string line = StateText(e.state, e.fingerprint) + ": ";
  if (e.statement) {
    line += MeaningText(e.statement->meaning);
    line += " by " + (e.signer.empty() ? std::string("an unknown signer") : e.signer);
    line += " at " + LocalTimeWithOffset(e.statement->signedAt);
  } else {
    line += "a statement that cannot be read";
    if (!e.signer.empty()) line += " by " + e.signer;
  }
  if (!e.fingerprint.empty()) line += ", key " + e.fingerprint;
  if (e.statement && !e.statement->comment.empty()) line += "; comment: " + e.statement->comment;
  // The signed-for file name is added only for OtherFile, and detail only for Bad.
  if (e.state == SignatureState::OtherFile && e.statement) line += "; signed for " + e.statement->fileName;
  if (e.state == SignatureState::Bad && !e.detail.empty()) line += " (" + e.detail + ")";
  return line;
}

std::string EntriesJson(const std::vector<SignatureEntry>& entries) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const SignatureEntry& e : entries) {
    nlohmann::ordered_json o;
    // Fields of an unreadable statement are null rather than left out. Every object therefore has
    // the same keys, in this order, because ordered_json keeps insertion order.
    o["meaning"] = e.statement ? MeaningText(e.statement->meaning) : nullptr;
    o["comment"] = e.statement ? nlohmann::ordered_json(e.statement->comment) : nullptr;
    // The UTC form, unlike the local time in EntryLine.
    o["signed"] = e.statement ? nlohmann::ordered_json(UtcTimeText(e.statement->signedAt)) : nullptr;
    o["signer"] = e.signer;
    o["fingerprint"] = e.fingerprint;
    o["state"] = StateWord(e.state);
    o["sha256"] = e.statement ? nlohmann::ordered_json(e.statement->sha256) : nullptr;
    o["file"] = e.statement ? nlohmann::ordered_json(e.statement->fileName) : nullptr;
    o["validity"] = e.validity;
    o["line"] = e.line;
    array.push_back(std::move(o));
  }
  // Texts that are not UTF-8 (a damaged comment) are replaced, never a failed dump.
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

SignatureSummary SummariseSignatures(const RecordingSignatures& s) {
  SignatureSummary out;
  std::string meanings;
  int bad = 0;
  for (const SignatureEntry& e : s.entries) {
    // Any state other than Good counts as bad. Only good entries add their meaning, and those
    // entries always have a parsed statement, since Good is kept only after ParseStatement
    // succeeds.
    if (e.state != SignatureState::Good) {
      ++bad;
      continue;
    }
    if (!meanings.empty()) meanings += ", ";
    meanings += MeaningText(e.statement->meaning);
  }
  // A missing signature file is not broken. No signatures and no problems give broken false and
  // empty text.
  out.broken = bad > 0 || !s.damage.empty() || (!s.error.empty() && !s.sigFileMissing);
  if (!out.broken) {
    // For example "Reviewed, Approved".
    out.text = meanings;
    return out;
  }
  out.text = "Warning: ";
  // An error with no entries: the record or the signature file could not be read.
  if (!s.error.empty() && s.entries.empty()) {
    out.text += "signatures not readable";
  } else if (bad > 0) {
    out.text += StrFormat("%d signature%s not good", bad, bad == 1 ? "" : "s");
    // One reason for all of them: say it.
    const SignatureEntry* first = nullptr;
    // oneReason stays true only when every entry that is not good shares one state.
    bool oneReason = true;
    for (const SignatureEntry& e : s.entries) {
      if (e.state == SignatureState::Good) continue;
      if (first && first->state != e.state) oneReason = false;
      if (!first) first = &e;
    }
    // The UnknownKey text names one key's fingerprint, which need not be the others', so that
    // reason is never shown.
    if (oneReason && first->state != SignatureState::UnknownKey) {
      std::string why = StateText(first->state, first->fingerprint);
      // Lowercases the first letter, giving "Warning: 2 signatures not good: key expired".
      why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
      out.text += ": " + why;
    }
    if (!s.damage.empty()) out.text += ", signature file damaged";
  } else {
    // Reached with no bad entry and no error, that is, because the file is damaged.
    out.text += "signature file damaged";
  }
  // The good meanings are kept even under a warning, as in "Warning: 1 signature not good: key
  // revoked (Reviewed)".
  if (!meanings.empty()) out.text += " (" + meanings + ")";
  return out;
}

SignatureSummary RecordingSignatureSummary(const std::string& recordPath) {
  return SummariseSignatures(VerifyRecordingSignatures(recordPath));
}

std::optional<std::string> PrepareStatement(const SignRequest& request, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadRecord(request.recordPath, bytes, error)) return std::nullopt;
  auto rec = std::make_unique<Recording>();
  // The record must decode before a statement is made. The statement's hash comes from the same
  // bytes that were decoded.
  const RecordReadStatus status = ReadRecordBytes(bytes.data(), bytes.size(), rec->doc, rec->view);
  if (status != RecordReadStatus::Ok) {
    error = RecordReadStatusText(status, request.recordPath);
    return std::nullopt;
  }
  const SignatureStatement st = MakeStatement(request.recordPath, Sha256Hex(bytes.data(), bytes.size()),
                                              rec->view, request.meaning, request.comment, request.now);
  return StatementText(st);
}

SigningKeys SigningKeysLastUsedFirst(const std::string& configPath) {
  SigningKeys keys = ListSigningKeys();
  const std::string last =
      configPath.empty() ? std::string() : ReadUserConfig(configPath, kSigningKeyConfigKey);
  for (size_t i = 0; i < keys.keys.size() && !last.empty(); ++i) {
    if (keys.keys[i].fingerprint == last) {
      // Rotating [begin, i+1) brings key i to the front and keeps the others in order: A, B, C
      // with C last used gives C, A, B. A key that is not found, or no stored key, leaves the
      // order as listed.
      std::rotate(keys.keys.begin(), keys.keys.begin() + static_cast<long>(i),
                  keys.keys.begin() + static_cast<long>(i) + 1);
      break;
    }
  }
  return keys;
}

SignOutput SignStatement(const std::string& recordPath, const std::string& statement, const SigningKey& key,
                         const std::string& configPath) {
  SignOutput out;
  out.statement = statement;
  out.key = key;
  // The statement names the bytes it was made for: a file changed since then is not signed.
  std::vector<uint8_t> bytes;
  std::string error;
  const std::optional<SignatureStatement> parsed = ParseStatement(statement);
  // The record is read and hashed again when signing, so a file changed between preparing and
  // signing is not signed. A read error's text wins over the "changed" message.
  if (!parsed || !ReadRecord(recordPath, bytes, error) ||
      Sha256Hex(bytes.data(), bytes.size()) != parsed->sha256) {
    out.status = SignStatus::BadInput;
    out.message =
        !error.empty() ? error : recordPath + " changed after the statement was made; nothing was signed.";
    return out;
  }
  const ClearSignResult signedResult = ClearSign(statement, key.fingerprint);
  if (signedResult.outcome != SignOutcome::Signed) {
    // Cancelled is kept apart from Failed, so callers can report a cancellation as such.
    out.status = signedResult.outcome == SignOutcome::Cancelled ? SignStatus::Cancelled : SignStatus::Failed;
    out.message = signedResult.error;
    return out;
  }
  if (!AppendSignature(SignatureFilePath(recordPath), signedResult.clearSigned, error)) {
    out.status = SignStatus::Failed;
    out.message = error;
    return out;
  }
  out.status = SignStatus::Signed;
  // Only a convenience: a failure to remember the key does not undo the signature.
  if (!configPath.empty()) WriteUserConfig(configPath, kSigningKeyConfigKey, key.fingerprint, error);
  return out;
}

SignOutput SignRecording(const SignRequest& request) {
  SignOutput out;
  std::string error;
  const std::optional<std::string> statement = PrepareStatement(request, error);
  if (!statement) {
    out.status = SignStatus::BadInput;
    out.message = error;
    return out;
  }
  // Without a pattern, every usable key is listed, the last one used first. With a pattern, only
  // matching keys are listed.
  SigningKeys keys = request.keyPattern.empty() ? SigningKeysLastUsedFirst(request.configPath)
                                                : ListSigningKeys(request.keyPattern);
  if (!keys.error.empty()) {
    out.status = SignStatus::NoKey;
    out.message = keys.error;
    return out;
  }
  if (keys.keys.empty()) {
    out.status = SignStatus::NoKey;
    out.message = request.keyPattern.empty()
                      ? std::string(kNoSecretKeyText)
                      : "No usable secret key matches \"" + request.keyPattern + "\". " + kNoSecretKeyText;
    return out;
  }
  // A pattern matching several keys is refused rather than picking one. Without a pattern, the
  // first key, the last one used, is taken.
  if (!request.keyPattern.empty() && keys.keys.size() > 1) {
    out.status = SignStatus::NoKey;
    out.message = "\"" + request.keyPattern + "\" matches " + std::to_string(keys.keys.size()) +
                  " secret keys; give the fingerprint of one.";
    return out;
  }
  return SignStatement(request.recordPath, *statement, keys.keys.front(), request.configPath);
}

}  // namespace k7740
