// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/library_command.h"

#include <optional>

#include "archive/user_config.h"
#include "audit/audit_trail.h"
#include "cli/command_args.h"
#include "cli/file_commands.h"
#include "common/text.h"
#include "library/library.h"
#include "library/library_audit.h"
#include "library/library_config.h"
#include "library/library_format.h"
#include "library/library_sync.h"
#include "range/time_range.h"
#include "recording/save_files.h"

namespace k7740 {

namespace {

constexpr const char* kHelp =
    "Usage: k7740-cli library init [--roles]\n"
    "       k7740-cli library sync\n"
    "       k7740-cli library get SHA256 -o FILE.record\n"
    "       k7740-cli library status\n"
    "       k7740-cli archive --library [--json] [--from T] [--to T] [--excursions] [--limit N]\n"
    "       k7740-cli audit --verify --library\n"
    "\n"
    "The site library: every computer's recordings, signatures and audit trail in one\n"
    "PostgreSQL database.\n"
    "Where it is: K7740_LIBRARY, else the line library = ... in k7740.conf; a libpq connection\n"
    "string or URI (service=NAME from pg_service.conf, sslmode=verify-full, ...). Passwords go\n"
    "in ~/.pgpass, never in k7740.conf (a setting there with a password is refused).\n"
    "\n"
    "  init      make the tables in the database (its owner, once; again changes nothing) and\n"
    "            print the SQL of the roles k7740_technician, k7740_reviewer and k7740_reader;\n"
    "            --roles runs it too\n"
    "  sync      upload every recording of this computer's download archive that the library\n"
    "            lacks, with its signatures (FILE.record.sig), whatever waits in the queue, and\n"
    "            the entries of this computer's audit trail the library lacks\n"
    "  get       fetch a recording by the SHA-256 of its bytes, checked, into FILE.record\n"
    "  status    where the library is, its server version, and how many uploads wait\n"
    "  archive --library\n"
    "            the library as 'archive' lists the download archive, newest first, plus who\n"
    "            uploaded each from which computer and its signatures; --from/--to (local\n"
    "            \"YYYY-MM-DD HH:MM[:SS]\") keep recordings with readings in that range,\n"
    "            --excursions those with excursions; the newest 1000 (--limit N, 0 for all)\n"
    "  audit --verify --library\n"
    "            checks every computer's audit trail in the library (k7740-cli audit --help)\n"
    "\n"
    "A download (k7740-cli download, the window) and a signing (k7740-cli sign, File > Sign...)\n"
    "upload at once; what cannot go waits in the queue for the next download or sync.\n"
    "\n"
    "Exit status: 0 done, 1 the library could not be reached or refused, 2 bad arguments or\n"
    "library setting.\n";

// One syntax per verb. Each is given to the parser without the word "library", so its first word
// is the verb.
const CommandSyntax kInitSyntax{
    "Usage: k7740-cli library init [--roles]", {{"--roles"}}, FileArgument::None, true};
const CommandSyntax kSyncSyntax{"Usage: k7740-cli library sync", {}, FileArgument::None, true};
const CommandSyntax kStatusSyntax{"Usage: k7740-cli library status", {}, FileArgument::None, true};
// The SHA-256 stands where other commands have their record file.
const CommandSyntax kGetSyntax{
    "Usage: k7740-cli library get SHA256 -o FILE.record", {kRequiredOutputOption}, FileArgument::One, true};
// The --limit value is checked further in LibraryArchiveCommand, not by the parser.
const CommandSyntax kArchiveSyntax{
    "Usage: k7740-cli archive --library [--json] [--from T] [--to T] [--excursions] [--limit N]",
    {{"--library"},
     kJsonOption,
     kFromOption,
     kToOption,
     {"--excursions"},
     {"--limit", OptionSpec::Kind::Value, "a number (0 for all)"}},
    FileArgument::None,
    true};

// What Open fills: the setting read from the configuration and a connection made with it; each
// verb uses one Session.
struct Session {
  LibrarySetting setting;
  LibraryConnection connection;
};

// The setting and a connection to a library of this program's version; 0 or the exit status.
int Open(Session& s, std::ostream& err, bool checkSchema = true) {
  // A refused setting (the help names a password in k7740.conf) ends the command with exit 2
  // before any connection is tried.
  s.setting = ReadLibrarySetting();
  if (!s.setting.refusal.empty()) {
    err << s.setting.refusal << '\n';
    return kExitBadInput;
  }
  // With no usable setting the hint names the configuration file's path, or just "k7740.conf" when
  // that path is empty.
  if (!s.setting.usable()) {
    err << "No library is set: put a line library = <connection string> in "
        << (UserConfigPath().empty() ? std::string("k7740.conf") : UserConfigPath())
        << ", or set K7740_LIBRARY.\n";
    return kExitBadInput;
  }
  // A failed connection, or a schema that does not match when checked, is exit 1 with the
  // connection's own error line.
  if (!s.connection.Connect(s.setting.conninfo, s.setting.source) ||
      (checkSchema && !s.connection.CheckSchema())) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

int Init(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  const bool roles = args.has("--roles");
  Session s;
  // The schema check is skipped here because init is the step that makes the tables.
  if (const int rc = Open(s, err, false)) return rc;
  std::string report;
  if (!InitLibrary(s.connection, roles, report)) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  out << report;
  // Without --roles the role SQL is only printed, so a user allowed to create roles can run it
  // separately.
  if (!roles) {
    out << "\nThe roles a site grants its users (run as a user who may create roles, or init --roles):\n\n"
        << LibraryRolesSql();
  }
  return kExitOk;
}

int Sync(std::ostream& out, std::ostream& err) {
  Session s;
  // The queue is opened before connecting, so the number of uploads waiting can still be reported
  // when the library cannot be reached. A queue problem is only a warning.
  LibraryQueue queue(LibraryQueuePath());
  if (!queue.problem().empty()) err << "Warning: " << queue.problem() << '\n';
  if (const int rc = Open(s, err)) {
    if (queue.Count() > 0) err << LibraryWaitingText(queue.Count()) << ".\n";
    return rc;
  }
  const AuditSource audit = TrailAuditSource(AuditTrailPath());
  const SyncReport r = SyncLibrary(s.connection, queue, DownloadArchiveDirectory(), {}, &audit);
  // The sync report is printed even when the sync failed, and the connection's error line follows
  // it.
  PrintLibrarySync(r, out, err);
  if (!r.ok) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  // A permission refusal after a sync that succeeded is only warned about; the exit status stays
  // 0.
  if (s.connection.problem() == LibraryProblem::NotPermitted)
    err << "Warning: " << s.connection.error() << '\n';
  return kExitOk;
}

int Get(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  // The SHA-256 is read from the place the parser keeps for the record file; -o is required, so
  // the value is always present.
  const std::string& sha = args.file();
  const std::string output = *args.value("-o");
  Session s;
  if (const int rc = Open(s, err)) return rc;
  std::vector<uint8_t> bytes;
  std::string fileName;
  if (!FetchLibraryRecording(s.connection, sha, bytes, fileName)) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  const int rc = WriteCommandOutput(output, bytes.data(), bytes.size(), out, err);
  // The confirmation is only written to a file's out stream, so fetched bytes sent to standard
  // output stay unmixed.
  if (rc == kExitOk && output != "-")
    out << "Fetched " << fileName << " (SHA-256 checked) into " << output << '\n';
  return rc;
}

int Status(std::ostream& out, std::ostream& err) {
  LibraryQueue queue(LibraryQueuePath());
  // The queue is counted before connecting, so waiting recordings are listed even when Open fails.
  // The return value is Open's status.
  const int waiting = queue.Count();
  Session s;
  const int rc = Open(s, err);
  // The audit entries the library lacks are known only from what it holds.
  std::optional<int64_t> auditWaiting;
  if (rc == kExitOk) {
    // PostgreSQL's numeric server version, for example 160004, becomes "16.4".
    const int v = s.connection.serverVersion();
    out << "Library: " << s.connection.server() << ", user " << s.connection.role()
        << StrFormat(", PostgreSQL %d.%d", v / 10000, v % 10000) << ".\n";
    std::string problem;
    auditWaiting = AuditEntriesWaiting(s.connection, AuditTrailPath(), problem);
    if (!auditWaiting) err << "Warning: the audit entries waiting could not be counted: " << problem << '\n';
  }
  if (waiting > 0) out << LibraryWaitingText(waiting) << ".\n";
  if (auditWaiting.value_or(0) > 0) out << LibraryAuditWaitingText(*auditWaiting) << ".\n";
  // When the audit count is unknown, because of a failed connection or count, only recordings can
  // be declared absent. Audit entries waiting with no recordings waiting print neither line.
  if (waiting == 0 && auditWaiting == 0) out << "Nothing waits for the library.\n";
  if (waiting == 0 && !auditWaiting) out << "No recording waits for the library.\n";
  return rc;
}

int LibraryCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // words[0] is the command word, so the verb is the next word, or empty.
  const std::string verb = words.size() > 1 ? words[1] : "";
  if (verb == "--help" || verb == "-h") {
    out << kHelp;
    return kExitOk;
  }
  const CommandSyntax* syntax = verb == "init"     ? &kInitSyntax
                                : verb == "sync"   ? &kSyncSyntax
                                : verb == "get"    ? &kGetSyntax
                                : verb == "status" ? &kStatusSyntax
                                                   : nullptr;
  if (syntax == nullptr) {
    err << (verb.empty() ? std::string("library needs init, sync, get or status.")
                         : "Unknown library command " + verb + ".")
        << " Run 'k7740-cli library --help'.\n";
    return kExitBadInput;
  }
  // Counts the SHA-256 words itself. It skips the value after -o, stops at --help, and counts "-"
  // and any word not starting with '-'. For example, "get -o x.record" gives 0, "No SHA-256
  // given.", and "get a b -o x" gives 2. With --help nothing is refused here.
  if (verb == "get") {
    // The parser's words for a record file would misname the SHA-256 that stands in its place.
    int given = 0;
    bool empty = false, help = false;
    for (size_t i = 2; i < words.size() && !help; ++i) {
      if (words[i] == "-o") {
        ++i;
      } else if (words[i] == "--help" || words[i] == "-h") {
        help = true;
      } else if (words[i].empty()) {
        empty = true;
      } else if (words[i].size() == 1 || words[i][0] != '-') {
        ++given;
      }
    }
    const char* refusal = empty        ? "The SHA-256 is empty."
                          : given == 0 ? "No SHA-256 given."
                          : given > 1  ? "Only one SHA-256 can be given."
                                       : nullptr;
    if (!help && refusal != nullptr) return RefuseArguments(kGetSyntax, refusal, err);
  }
  // The verb stands where a command's own word does.
  const std::optional<CommandArgs> args =
      ParseCommandArgs(std::vector<std::string>(words.begin() + 1, words.end()), *syntax, err);
  if (!args) return kExitBadInput;
  // --help after any verb prints the whole library help, not that verb's usage line.
  if (args->helpAsked()) {
    out << kHelp;
    return kExitOk;
  }
  if (verb == "init") return Init(*args, out, err);
  if (verb == "sync") return Sync(out, err);
  if (verb == "get") return Get(*args, out, err);
  // Only status is left, since unknown verbs were refused above.
  return Status(out, err);
}

int LibraryArchiveCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kArchiveSyntax, err);
  if (!args) return kExitBadInput;
  if (args->helpAsked()) {
    out << kHelp;
    return kExitOk;
  }
  LibraryFilter filter;
  filter.excursionsOnly = args->has("--excursions");
  if (const std::optional<std::string> limit = args->value("--limit")) {
    // Only digits, at most nine of them, so the value fits an int. For example, "500" gives 500
    // and "1000000000" is refused. 0 means all.
    if (limit->find_first_not_of("0123456789") != std::string::npos || limit->size() >= 10)
      return RefuseArguments(kArchiveSyntax, "--limit needs a number (0 for all).", err);
    filter.limit = LeadingInt(*limit);
  }
  const bool json = args->has(kJsonOption.name);
  TimeRange range;
  // Bad times fail with exit 2 before any connection is made.
  const std::string rangeError =
      ReadTimeRange(args->value(kFromOption.name), args->value(kToOption.name), range);
  if (!rangeError.empty()) {
    err << rangeError << '\n';
    return kExitBadInput;
  }
  filter.from = range.from;
  filter.to = range.to;
  Session s;
  if (const int rc = Open(s, err)) return rc;
  const LibraryListing listing = ListLibrary(s.connection, filter);
  if (!listing.ok) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  out << (json ? FormatLibraryJson(listing.entries) : FormatLibraryText(listing.entries));
  // The listing is flushed before the note on err, so the two come out in order on one terminal.
  out.flush();
  if (listing.more) {
    err << StrFormat("The newest %zu recordings; there are more: --limit N shows N (0: all).\n",
                     listing.entries.size());
  }
  return kExitOk;
}

// The download whose upload waits for the command to end (DeferredLibraryUpload).
DeferredLibraryUpload* g_deferred = nullptr;

}  // namespace

int RunLibraryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(LibraryCommand, args, out, err);
}

int RunLibraryArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(LibraryArchiveCommand, args, out, err);
}

// The constructor makes this object the current deferral and keeps the one before it; the
// destructor restores that one, so deferrals nest like a stack.
DeferredLibraryUpload::DeferredLibraryUpload() : previous_(g_deferred) { g_deferred = this; }

DeferredLibraryUpload::~DeferredLibraryUpload() { g_deferred = previous_; }

void DeferredLibraryUpload::Send(std::ostream& out, std::ostream& err) {
  // The previous deferral is restored before uploading, so uploads requested from here on go to it
  // or straight out. Clearing paths_ makes a second Send do nothing.
  g_deferred = previous_;
  for (const std::string& path : paths_) UploadToLibrary(path, out, err);
  paths_.clear();
}

// While a deferral is active the path is only recorded for its Send; otherwise it uploads now.
void UploadAfterDownload(const std::string& path, std::ostream& out, std::ostream& err) {
  if (g_deferred != nullptr) {
    // Queued at once all the same: a command that never reaches its end loses nothing.
    if (ReadLibrarySetting().usable()) LibraryQueue(LibraryQueuePath()).Add(path);
    g_deferred->paths_.push_back(path);
    return;
  }
  UploadToLibrary(path, out, err);
}

}  // namespace k7740
