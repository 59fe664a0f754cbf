// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/library_command.h"

#include <exception>
#include <optional>

#include "archive/user_config.h"
#include "cli/file_commands.h"
#include "common/text.h"
#include "library/library.h"
#include "library/library_config.h"
#include "library/library_format.h"
#include "library/library_sync.h"
#include "range/time_range.h"
#include "recording/save_files.h"

namespace k7740 {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

constexpr const char* kHelp =
    "Usage: k7740-cli library init [--roles]\n"
    "       k7740-cli library sync\n"
    "       k7740-cli library get SHA256 -o FILE.record\n"
    "       k7740-cli library status\n"
    "       k7740-cli archive --library [--json] [--from T] [--to T] [--excursions] [--limit N]\n"
    "\n"
    "The site library: every computer's recordings and signatures in one PostgreSQL database.\n"
    "Where it is: K7740_LIBRARY, else the line library = ... in k7740.conf; a libpq connection\n"
    "string or URI (service=NAME from pg_service.conf, sslmode=verify-full, ...). Passwords go\n"
    "in ~/.pgpass, never in k7740.conf (a setting there with a password is refused).\n"
    "\n"
    "  init      make the tables in the database (its owner, once; again changes nothing) and\n"
    "            print the SQL of the roles k7740_technician, k7740_reviewer and k7740_reader;\n"
    "            --roles runs it too\n"
    "  sync      upload every recording of this computer's download archive that the library\n"
    "            lacks, with its signatures (FILE.record.sig), and whatever waits in the queue\n"
    "  get       fetch a recording by the SHA-256 of its bytes, checked, into FILE.record\n"
    "  status    where the library is, its server version, and how many uploads wait\n"
    "  archive --library\n"
    "            the library as 'archive' lists the download archive, newest first, plus who\n"
    "            uploaded each from which computer and its signatures; --from/--to (local\n"
    "            \"YYYY-MM-DD HH:MM[:SS]\") keep recordings with readings in that range,\n"
    "            --excursions those with excursions; the newest 1000 (--limit N, 0 for all)\n"
    "\n"
    "Exit status: 0 done, 1 the library could not be reached or refused, 2 bad arguments or\n"
    "library setting.\n";

struct Session {
  LibrarySetting setting;
  LibraryConnection connection;
};

// The setting and a connection to a library of this program's version; 0 or the exit status.
int Open(Session& s, std::ostream& err, bool checkSchema = true) {
  s.setting = ReadLibrarySetting();
  if (!s.setting.refusal.empty()) {
    err << s.setting.refusal << '\n';
    return kExitBadInput;
  }
  if (!s.setting.usable()) {
    err << "No library is set: put a line library = <connection string> in "
        << (UserConfigPath().empty() ? std::string("k7740.conf") : UserConfigPath())
        << ", or set K7740_LIBRARY.\n";
    return kExitBadInput;
  }
  if (!s.connection.Connect(s.setting.conninfo, s.setting.source) ||
      (checkSchema && !s.connection.CheckSchema())) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

std::string WaitingText(int waiting) {
  return waiting == 1 ? "1 recording waits for the library"
                      : StrFormat("%d recordings wait for the library", waiting);
}

void PrintSync(const SyncReport& r, std::ostream& out, std::ostream& err) {
  for (const std::string& s : r.skipped) err << "Skipped: " << s << '\n';
  out << StrFormat("Library: %d uploaded, %d there already, %d signatures added", r.uploaded, r.alreadyThere,
                   r.signaturesAdded)
      << (r.waiting > 0 ? "; " + WaitingText(r.waiting) : std::string()) << ".\n";
  if (r.auditAdded > 0) out << StrFormat("Library: %d audit entries added.\n", r.auditAdded);
  if (!r.auditConflicts.empty()) {
    err << StrFormat(
        "Warning: the library holds %zu entries of this computer's audit trail otherwise than"
        " the trail here (the first: entry %lld): the trail here was changed after they were"
        " uploaded.\n",
        r.auditConflicts.size(), static_cast<long long>(r.auditConflicts.front()));
  }
  if (r.signaturesRefused > 0) {
    err << (r.signaturesRefused == 1 ? std::string("1 signature was")
                                     : StrFormat("%d signatures were", r.signaturesRefused))
        << " not uploaded: this user may not add signatures (the role k7740_reviewer may); a reviewer's"
           " sync sends them.\n";
  }
}

int Init(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool roles = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] != "--roles") {
      err << "Unknown argument " << args[i] << " for library init.\n";
      return kExitBadInput;
    }
    roles = true;
  }
  Session s;
  if (const int rc = Open(s, err, false)) return rc;
  std::string report;
  if (!InitLibrary(s.connection, roles, report)) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  out << report;
  if (!roles) {
    out << "\nThe roles a site grants its users (run as a user who may create roles, or init --roles):\n\n"
        << LibraryRolesSql();
  }
  return kExitOk;
}

int Sync(std::ostream& out, std::ostream& err) {
  Session s;
  LibraryQueue queue(LibraryQueuePath());
  if (!queue.problem().empty()) err << "Warning: " << queue.problem() << '\n';
  if (const int rc = Open(s, err)) {
    if (queue.Count() > 0) err << WaitingText(queue.Count()) << ".\n";
    return rc;
  }
  const SyncReport r = SyncLibrary(s.connection, queue, DownloadArchiveDirectory());
  PrintSync(r, out, err);
  if (!r.ok) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  if (s.connection.problem() == LibraryProblem::NotPermitted)
    err << "Warning: " << s.connection.error() << '\n';
  return kExitOk;
}

int Get(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string sha, output;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size() && output.empty()) {
      output = args[++i];
    } else if (sha.empty() && !args[i].empty() && args[i][0] != '-') {
      sha = args[i];
    } else {
      err << "Usage: k7740-cli library get SHA256 -o FILE.record\n";
      return kExitBadInput;
    }
  }
  if (sha.empty() || output.empty()) {
    err << "Usage: k7740-cli library get SHA256 -o FILE.record\n";
    return kExitBadInput;
  }
  Session s;
  if (const int rc = Open(s, err)) return rc;
  std::vector<uint8_t> bytes;
  std::string fileName;
  if (!FetchLibraryRecording(s.connection, sha, bytes, fileName)) {
    err << s.connection.error() << '\n';
    return kExitFailed;
  }
  const int rc = WriteCommandOutput(output, bytes.data(), bytes.size(), out, err);
  if (rc == kExitOk && output != "-")
    out << "Fetched " << fileName << " (SHA-256 checked) into " << output << '\n';
  return rc;
}

int Status(std::ostream& out, std::ostream& err) {
  LibraryQueue queue(LibraryQueuePath());
  const int waiting = queue.Count();
  Session s;
  const int rc = Open(s, err);
  if (rc == kExitOk) {
    const int v = s.connection.serverVersion();
    out << "Library: " << s.connection.server() << ", user " << s.connection.role()
        << StrFormat(", PostgreSQL %d.%d", v / 10000, v % 10000) << ".\n";
  }
  out << (waiting > 0 ? WaitingText(waiting) : "Nothing waits for the library") << ".\n";
  return rc;
}

int Library(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string verb = args.size() > 1 ? args[1] : "";
  if (verb == "--help" || verb == "-h") {
    out << kHelp;
    return kExitOk;
  }
  if (verb == "init") return Init(args, out, err);
  if (args.size() > 2 && verb != "get") {
    err << "Unknown argument " << args[2] << " for library " << verb << ".\n";
    return kExitBadInput;
  }
  if (verb == "sync") return Sync(out, err);
  if (verb == "get") return Get(args, out, err);
  if (verb == "status") return Status(out, err);
  err << (verb.empty() ? std::string("library needs init, sync, get or status.")
                       : "Unknown library command " + verb + ".")
      << " Run 'k7740-cli library --help'.\n";
  return kExitBadInput;
}

int LibraryArchive(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::optional<std::string> from, to;
  LibraryFilter filter;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      out << kHelp;
      return kExitOk;
    }
    if (a == "--library") {
    } else if (a == "--json") {
      json = true;
    } else if (a == "--excursions") {
      filter.excursionsOnly = true;
    } else if ((a == "--from" || a == "--to") && hasValue) {
      (a == "--from" ? from : to) = args[++i];
    } else if (a == "--limit" && hasValue && !args[i + 1].empty() &&
               args[i + 1].find_first_not_of("0123456789") == std::string::npos && args[i + 1].size() < 10) {
      filter.limit = LeadingInt(args[++i]);
    } else {
      err << "Unknown or incomplete argument " << a
          << ". Usage: k7740-cli archive --library [--json] [--from T] [--to T] [--excursions] [--limit N]\n";
      return kExitBadInput;
    }
  }
  TimeRange range;
  const std::string rangeError = ReadTimeRange(from, to, range);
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
  out.flush();
  if (listing.more) {
    err << StrFormat("The newest %zu recordings; there are more: --limit N shows N (0: all).\n",
                     listing.entries.size());
  }
  return kExitOk;
}

template <typename F>
int Guarded(const char* name, std::ostream& err, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    err << name << " failed: " << e.what() << '\n';
    return kExitBadInput;
  }
}

}  // namespace

int RunLibraryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return Guarded("library", err, [&] { return Library(args, out, err); });
}

int RunLibraryArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return Guarded("archive --library", err, [&] { return LibraryArchive(args, out, err); });
}

void UploadAfterDownload(const std::string& path, std::ostream& out, std::ostream& err) {
  const LibrarySetting setting = ReadLibrarySetting();
  if (!setting.configured()) return;
  if (!setting.refusal.empty()) {
    err << "Warning: not uploaded to the library: " << setting.refusal << '\n';
    return;
  }
  LibraryQueue queue(LibraryQueuePath());
  if (!queue.problem().empty()) err << "Warning: " << queue.problem() << '\n';
  queue.Add(path);
  LibraryConnection c;
  if (!c.Connect(setting.conninfo, setting.source) || !c.CheckSchema()) {
    err << "Warning: " << c.error() << '\n'
        << WaitingText(queue.Count()) << "; 'k7740-cli library sync' sends it.\n";
    return;
  }
  // The queue only: a whole sync of the archive is library sync's.
  const SyncReport r = SyncLibrary(c, queue, "");
  PrintSync(r, out, err);
  if (!r.ok) err << "Warning: " << c.error() << '\n';
}

}  // namespace k7740
