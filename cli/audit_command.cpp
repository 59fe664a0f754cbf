// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/audit_command.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <streambuf>

#include "audit/audit_actions.h"
#include "audit/audit_trail.h"
#include "cli/command_args.h"
#include "common/file_io.h"
#include "library/library_audit.h"
#include "library/library_config.h"
#include "range/time_range.h"

namespace k7740 {

namespace {

// The second form is the only one that --library joins; --verify refuses the options of the first.
constexpr const char* kUsage =
    "Usage: k7740-cli audit [--json] [--from \"YYYY-MM-DD HH:MM[:SS]\"] [--to \"...\"] [--file FILE.record]\n"
    "       k7740-cli audit --verify [--library]";
// Printed after kUsage, so together they form the whole --help text.
constexpr const char* kHelp =
    "\n"
    "--verify walks this computer's audit trail: \"N entries, chain intact\" (exit 0), or the first\n"
    "entry that breaks it and how: changed, missing, inserted, out of order (exit 1). With\n"
    "--library every computer's trail in the site library (k7740-cli library --help), a line a\n"
    "computer (its host name and its trail's path), the same way; exit 2 when the trail or the\n"
    "library cannot be read.\n";

// The command takes no record file argument; the record file for filtering comes through the
// --file value.
const CommandSyntax kSyntax{kUsage,
                            {kJsonOption,
                             {"--verify"},
                             {"--library"},
                             kFromOption,
                             kToOption,
                             {"--file", OptionSpec::Kind::Value, "a file name"}},
                            FileArgument::None,
                            true};

// Passes every byte on and keeps a copy (the error text) or its SHA-256 (standard output).
class TeeBuffer : public std::streambuf {
 public:
  // The hash context starts empty here and then takes every byte that passes through.
  TeeBuffer(std::streambuf* to, bool keepText) : to_(to), keepText_(keepText) { sha256_init(&ctx_); }
  const std::string& text() const { return text_; }
  // Finishes a copy of the context, so hashing can go on and this can be called again; the digest
  // becomes 64 lowercase hex characters.
  std::string Sha256() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_ctx copy = ctx_;
    sha256_digest(&copy, SHA256_DIGEST_SIZE, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // High nibble first, then low: the byte 0x3c becomes "3c".
    for (uint8_t b : digest) (out += kHex[b >> 4]) += kHex[b & 15];
    return out;
  }

 protected:
  // No put area is ever set, so the stream hands each single character here; eof is a flush
  // request and is answered as success.
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = static_cast<char>(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  // Text is only kept while fewer than 4096 bytes are held; a chunk that starts below that is kept
  // whole, so the copy can end a little past 4096. Every byte is hashed, and the count the real
  // buffer accepted is returned.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (keepText_ && text_.size() < 4096) text_.append(s, static_cast<size_t>(n));
    sha256_update(&ctx_, static_cast<size_t>(n), reinterpret_cast<const uint8_t*>(s));
    return to_->sputn(s, n);
  }
  // Passes flushes through to the real stream.
  int sync() override { return to_->pubsync(); }

 private:
  std::streambuf* to_;
  bool keepText_;
  std::string text_;
  sha256_ctx ctx_;
};

// Drops trailing newlines and spaces, so the command's "Cannot read x.\n" is recorded as "Cannot
// read x.".
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void PrintEntry(const AuditEntry& e, std::ostream& out) {
  out << e.sequence << "  " << e.time << " (UTC offset " << e.utcOffset << ")  " << e.user << " (uid " << e.uid << ") on "
      << e.host << "  " << e.program << ' ' << e.version << "  " << e.action << '\n';
  // Each detail goes on its own indented line, its value escaped by EscapeAuditValue.
  for (const auto& [key, value] : e.details) out << "    " << key << ": " << EscapeAuditValue(value) << '\n';
  out << "    entry SHA-256: " << e.hash << '\n';
}

std::string EntryJson(const AuditEntry& e) {
  // ordered_json keeps the keys in the order written here, so every line has the same key order.
  nlohmann::ordered_json details = nlohmann::ordered_json::object();
  for (const auto& [key, value] : e.details) details[key] = value;
  // dump with indent -1 writes one line, so the output holds one JSON object per line.
  nlohmann::ordered_json j = {{"sequence", e.sequence}, {"time", e.time},       {"utc_offset", e.utcOffset},
                              {"user", e.user},         {"uid", e.uid},         {"host", e.host},
                              {"program", e.program},   {"version", e.version}, {"action", e.action},
                              {"details", details},     {"previous_sha256", e.previousHash},
                              {"sha256", e.hash}};
  // Paths need not be UTF-8: their bytes are replaced rather than the line refused.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every computer's chain in the site library, checked as --verify checks the one here.
int VerifyLibrary(std::ostream& out, std::ostream& err) {
  const LibrarySetting setting = ReadLibrarySetting();
  // An explicit refusal is printed as it stands; with no refusal but an unusable setting, the text
  // explaining how to set a library is printed.
  if (!setting.refusal.empty() || !setting.usable()) {
    err << (setting.refusal.empty() ? "No library is set: put a line library = <connection string> in k7740.conf,"
                                      " or set K7740_LIBRARY."
                                    : setting.refusal)
        << '\n';
    return kExitBadInput;
  }
  LibraryConnection c;
  std::optional<std::vector<LibraryChainCheck>> checks;
  // The steps run in order and stop at the first failure, whose text c.error() then holds; checks
  // is assigned only when connecting and the schema check succeed.
  if (!c.Connect(setting.conninfo, setting.source) || !c.CheckSchema() || !(checks = CheckLibraryChains(c))) {
    err << c.error() << '\n';
    return kExitBadInput;
  }
  if (checks->empty()) {
    out << "The library in " << c.server() << " holds no audit trail yet.\n";
    return kExitOk;
  }
  bool intact = true;
  for (const LibraryChainCheck& k : *checks) {
    // firstBroken 0 means the chain is intact; every computer is reported, even after a broken
    // one, intact lines on out and broken ones on err.
    const bool ok = k.firstBroken == 0;
    intact = intact && ok;
    (ok ? out : err) << k.computer << ": " << k.text << '\n';
  }
  // One broken chain is enough for status 1.
  return intact ? kExitOk : kExitFailed;
}

int AuditCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kSyntax, err);
  if (!args) return kExitBadInput;
  if (args->helpAsked()) {
    out << kUsage << '\n' << kHelp;
    return kExitOk;
  }
  const bool json = args->has(kJsonOption.name), verify = args->has("--verify");
  const std::optional<std::string> from = args->value(kFromOption.name), to = args->value(kToOption.name),
                                   file = args->value("--file");
  // --library is not in this list, so --verify --library passes here and is handled next.
  if (verify && (json || from || to || file)) return RefuseArguments(kSyntax, "--verify takes no other option.", err);
  if (args->has("--library")) {
    // --library is only meaningful with --verify; on its own it is refused with status 2.
    if (!verify) return RefuseArguments(kSyntax, "--library goes with --verify.", err);
    return VerifyLibrary(out, err);
  }
  AuditTrail trail;
  // Waiting entries are mentioned on err both before verifying and before listing; they do not
  // change the exit status.
  const size_t pending = trail.PendingEntries().size();
  if (pending != 0) {
    err << pending << (pending == 1 ? " entry waits" : " entries wait") << " in " << trail.pendingPath()
        << " for the trail to be written again.\n";
  }
  if (verify) {
    const AuditVerification v = trail.Verify();
    if (!v.readable) {
      err << v.error << '\n';
      return kExitBadInput;
    }
    (v.intact ? out : err) << v.text << '\n';
    return v.intact ? kExitOk : kExitFailed;
  }
  AuditFilter filter;
  TimeRange range;
  // An empty problem means the range was read; either end may stay open when its option is absent.
  const std::string problem = ReadTimeRange(from, to, range);
  if (!problem.empty()) {
    err << problem << '\n';
    return kExitBadInput;
  }
  filter.from = range.from;
  filter.to = range.to;
  // The file is matched by the SHA-256 of its bytes rather than by its name, so an unreadable file
  // ends the command with 2.
  if (file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(*file, bytes, error)) {
      err << error << '\n';
      return kExitBadInput;
    }
    filter.recordSha256 = AuditSha256(bytes.data(), bytes.size());
  }
  std::vector<AuditEntry> entries;
  std::string error;
  if (!trail.Read(entries, error, filter)) {
    err << error << '\n';
    return kExitBadInput;
  }
  // Entries are printed in the order Read returns them, text or one JSON line each.
  for (const AuditEntry& e : entries) {
    if (json) {
      out << EntryJson(e) << '\n';
    } else {
      PrintEntry(e, out);
    }
  }
  out.flush();
  return kExitOk;
}

}  // namespace

int RunAuditCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(AuditCommand, args, out, err);
}

// A trail that cannot be written is only reported; the caller's own result is not changed.
void AuditCliAction(const std::string& action, AuditDetails details, std::ostream& err) {
  const std::string problem = RecordAuditAction(kAuditProgramCli, action, std::move(details));
  if (!problem.empty()) err << problem << '\n';
}

int RunAuditedFileCommand(const char* action, CliCommand command, const CommandSyntax& syntax,
                          const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Read as the command reads them; words it will refuse leave no file and the failure is
  // recorded as the command says it.
  if (std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
      args.end()) {
    return command(args, out, err);
  }
  // Refusals are discarded here because the command parses the same words again and writes its own
  // refusal, which the error tee then keeps.
  std::ostringstream ignored;
  const std::optional<CommandArgs> words = ParseCommandArgs(args, syntax, ignored);
  // If the words cannot be parsed there is no input to hash, and the output counts as standard
  // output.
  const std::string input = words ? words->file() : std::string();
  const std::string output = words ? words->value(kOutputOption.name, "-") : std::string("-");
  // Standard output is hashed for the record, the error text is kept to describe a failure, and
  // both are still passed on unchanged.
  TeeBuffer outTee(out.rdbuf(), false), errTee(err.rdbuf(), true);
  std::ostream teeOut(&outTee), teeErr(&errTee);
  const int code = command(args, teeOut, teeErr);
  // Flushes so that everything written has passed through the tees before the hash is taken.
  teeOut.flush();
  teeErr.flush();

  std::string recordSha;
  if (!input.empty()) {
    std::string readError;
    // The record file is hashed after the command ran; a read error is not reported.
    recordSha = AuditSha256OfFile(input, readError);
  }
  std::vector<AuditOutput> outputs;
  // Outputs are recorded only on success; a failed run names no output.
  if (code == 0) {
    if (output == "-") {
      // For standard output the hash covers exactly the bytes the command wrote through the tee.
      outputs.push_back({"-", outTee.Sha256(), {}});
    } else {
      outputs.push_back(AuditOutputOf(output));
    }
  }
  // A failure with nothing on err is recorded as "failed"; a success records an empty error.
  const std::string error = code == 0 ? "" : Trimmed(errTee.text());
  AuditCliAction(action, AuditFileActionDetails(code == 0 ? "" : (error.empty() ? "failed" : error), AuditAbsolutePath(input),
                                                recordSha, outputs),
                 err);
  // The command's own status is returned whatever happened to the audit entry.
  return code;
}

}  // namespace k7740
