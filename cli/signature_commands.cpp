// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/signature_commands.h"

#include <ctime>
#include <optional>

#include "archive/user_config.h"
#include "cli/audit_command.h"
#include "cli/command_args.h"
#include "library/library_sync.h"
#include "signature/sign_audit.h"
#include "signature/verification.h"

namespace k7740 {

namespace {

constexpr const char* kSignUsage =
    "Usage: k7740-cli sign FILE.record --meaning reviewed|approved|released|rejected [--comment TEXT] "
    "[--key FINGERPRINT|E-MAIL]";
constexpr const char* kVerifyUsage = "Usage: k7740-cli verify FILE.record [--json]";

constexpr const char* kSignHelp =
    "Usage: k7740-cli sign FILE.record --meaning reviewed|approved|released|rejected\n"
    "                      [--comment TEXT] [--key FINGERPRINT|E-MAIL]\n"
    "\n"
    "Signs a statement about the record file with your OpenPGP key and adds it to FILE.record.sig:\n"
    "the file's name, the SHA-256 of its bytes, its readings, the meaning, the comment (one line)\n"
    "and the time. gpg-agent asks for the key's passphrase; this program never does. Without\n"
    "--key the key used last, else the first usable secret key of your GnuPG keyring. Exit\n"
    "status 0 signed, 1 signing failed or was cancelled, 2 bad arguments, a bad file or no usable\n"
    "secret key (make one with: gpg --quick-generate-key \"Name <e-mail>\").\n";

constexpr const char* kVerifyHelp =
    "Usage: k7740-cli verify FILE.record [--json]\n"
    "\n"
    "Checks every statement of FILE.record.sig: the OpenPGP signature (GnuPG's keyring) and the\n"
    "SHA-256 it names against the record file's bytes now. One line a statement: Good, Bad\n"
    "signature, The recording changed since it was signed, Signed for another file, Unknown key,\n"
    "Key expired or Key revoked, then meaning, signer, time and key. With --json an array of\n"
    "objects: meaning, comment, signed (ISO 8601, UTC), signer, fingerprint, state (good, bad,\n"
    "changed, other-file, unknown-key, expired, revoked), sha256, file, validity (GnuPG's for the\n"
    "key), line (where the statement starts in the .sig). A damaged .sig: the statements before\n"
    "the damage, and where it is on standard error. Exit status 0 when there is at least one\n"
    "statement and every one is good, 1 otherwise, 2 for bad arguments or an unreadable file.\n"
    "Without this program: gpg --verify on a statement, sha256sum on the file.\n";

// --meaning carries true as its last field and is read below without a presence check; --comment
// and --key are optional values.
const CommandSyntax kSignSyntax{kSignUsage,
                                {{"--meaning", OptionSpec::Kind::Value, "a value", true},
                                 {"--comment", OptionSpec::Kind::Value},
                                 {"--key", OptionSpec::Kind::Value, "a fingerprint or an e-mail"}},
                                FileArgument::One,
                                true};
// One record file, with --json as the only option.
const CommandSyntax kVerifySyntax{kVerifyUsage, {kJsonOption}, FileArgument::One, true};

// Steps: parse, help, meaning, request, signing, audit entry, then the exit status by result. The
// audit entry is written before any message is printed.
int SignCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> p = ParseCommandArgs(args, kSignSyntax, err);
  if (!p) return kExitBadInput;
  if (p->helpAsked()) {
    out << kSignHelp;
    return kExitOk;
  }
  // Dereferenced unchecked, relying on the syntax to have refused a command line without
  // --meaning.
  const std::string meaningWord = *p->value("--meaning");
  // Only reviewed, approved, released and rejected are taken; any other word is exit 2 before
  // GnuPG is touched.
  const std::optional<SignatureMeaning> meaning = ParseMeaning(meaningWord);
  if (!meaning) {
    err << "Unknown meaning \"" << meaningWord << "\": give reviewed, approved, released or rejected.\n";
    return kExitBadInput;
  }
  SignRequest request;
  request.recordPath = p->file();
  request.meaning = *meaning;
  // An empty key pattern means no --key: the key used last, else the first usable secret key, as
  // kSignHelp says.
  request.comment = p->value("--comment", "");
  request.keyPattern = p->value("--key", "");
  // The user configuration path goes with the request, where the key used last is looked up.
  request.configPath = UserConfigPath();
  // One time for the whole signing, taken just before SignRecording.
  request.now = std::time(nullptr);
  const SignOutput result = SignRecording(request);
  // A signing that never reached GnuPG (bad input, no key) is not an action on the record.
  if (result.status != SignStatus::BadInput && result.status != SignStatus::NoKey)
    AuditCliAction("sign", SignAuditDetails(result, request.meaning), err);
  // Signed gives 0, Cancelled and Failed give 1 with GnuPG's message, and BadInput and NoKey leave
  // the switch to end as exit 2 with their message.
  switch (result.status) {
    case SignStatus::Signed:
      out << "Signed: " << MeaningText(request.meaning) << " by " << result.key.userId << ", key "
          << result.key.fingerprint << "; added to " << request.recordPath << ".sig\n";
      // The new .sig is offered to the site library after the success line; whatever the upload
      // does, the exit status stays 0.
      UploadToLibrary(request.recordPath, out, err);
      return kExitOk;
    case SignStatus::Cancelled:
    case SignStatus::Failed:
      err << result.message << '\n';
      return kExitFailed;
    case SignStatus::BadInput:
    case SignStatus::NoKey:
      break;
  }
  err << result.message << '\n';
  return kExitBadInput;
}

// Steps: parse, help, verify, then the entries to standard output and notes to standard error,
// with the exit status from allGood.
int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> p = ParseCommandArgs(args, kVerifySyntax, err);
  if (!p) return kExitBadInput;
  if (p->helpAsked()) {
    out << kVerifyHelp;
    return kExitOk;
  }
  const RecordingSignatures s = VerifyRecordingSignatures(p->file());
  // An error text means the record file could not be read at all: exit 2, and nothing on standard
  // output.
  if (!s.error.empty()) {
    err << s.error << '\n';
    return kExitBadInput;
  }
  if (p->has(kJsonOption.name)) {
    // With --json the whole array goes on one line; otherwise one EntryLine per statement.
    out << EntriesJson(s.entries) << '\n';
  } else {
    for (const SignatureEntry& e : s.entries) out << EntryLine(e) << '\n';
  }
  // Standard output is flushed before the notes on standard error, so a terminal shows the entries
  // first.
  out.flush();
  if (s.sigFileMissing) err << p->file() << " has no signatures (no " << s.sigPath << ").\n";
  // The entries before the damage were printed above; only where the damage lies goes here.
  if (!s.damage.empty()) err << s.sigPath << ": " << s.damage << '\n';
  return s.allGood() ? kExitOk : kExitFailed;
}

}  // namespace

// RunCommand receives SignCommand as the body with the caller's arguments and streams.
int RunSignCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(SignCommand, args, out, err);
}

// RunCommand receives VerifyCommand as the body with the caller's arguments and streams.
int RunVerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(VerifyCommand, args, out, err);
}

}  // namespace k7740
