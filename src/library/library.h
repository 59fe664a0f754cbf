// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The site library: every computer's recordings, signature statements and audit entries in one
// PostgreSQL database, so that replication, backups and access control are the server's.
// Plain libpq: a handful of parameterised statements, each result freed where it is read.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_index.h"

struct pg_conn;

namespace k7740 {

// Raised with every change of the tables; a library made by a newer program is refused.
inline constexpr int kLibrarySchemaVersion = 1;

// The roles a site grants its users.
inline constexpr const char* kTechnicianRole = "k7740_technician";  // adds recordings, audit entries
inline constexpr const char* kReviewerRole = "k7740_reviewer";      // also adds signatures
inline constexpr const char* kReaderRole = "k7740_reader";          // reads

// What went wrong, for callers that act on it (queue the upload, exit status).
enum class LibraryProblem {
  None,
  Unreachable,     // server down, network, time-out: worth trying again later
  Authentication,  // no or wrong password, user unknown
  NoDatabase,
  Tls,
  NotInitialised,  // no schema: the owner runs library init
  SchemaNewer,     // made by a newer program
  NotPermitted,    // the role lacks the grant
  Damaged,         // bytes whose SHA-256 is not their key
  Other,
};

// One connection to the library. Every message names the server and the role, never a password.
class LibraryConnection {
 public:
  LibraryConnection() = default;
  ~LibraryConnection();
  LibraryConnection(const LibraryConnection&) = delete;
  LibraryConnection& operator=(const LibraryConnection&) = delete;

  // Connects (a 10 s time-out unless the connection string or PGCONNECT_TIMEOUT sets one).
  // source names where the setting came from, for the messages.
  bool Connect(const std::string& conninfo, const std::string& source);
  // The schema is there and not newer than this program.
  bool CheckSchema();

  bool connected() const;
  LibraryProblem problem() const { return problem_; }
  const std::string& error() const { return error_; }
  // "the library server at HOST:PORT, database DB" and the user name.
  std::string server() const;
  std::string role() const;
  int serverVersion() const;  // e.g. 150020
  pg_conn* get() const { return conn_; }

  // Sets problem and error from a failed statement's SQLSTATE and text (what = what was done).
  void Fail(const char* sqlState, const std::string& serverText, const std::string& what);
  void Fail(LibraryProblem problem, const std::string& message);
  void ClearError();

 private:
  pg_conn* conn_ = nullptr;
  std::string source_;
  LibraryProblem problem_ = LibraryProblem::None;
  std::string error_;
};

// The SQL that makes the roles and their grants (printed by library init, run with --roles).
std::string LibraryRolesSql();

// Makes the schema in one transaction (nothing when it is there at this version); with
// applyRoles also the roles and grants. report says what was done.
bool InitLibrary(LibraryConnection& c, bool applyRoles, std::string& report);

// One signature statement as FILE.record.sig keeps it (the clear-signed block, verbatim).
struct LibrarySignature {
  std::string statement;
};

// Splits the text of a .sig file into its statements; text outside the blocks is left out.
std::vector<LibrarySignature> SplitSignatureFile(const std::string& text);
// The "Meaning:" of a statement; empty when it has none.
std::string StatementMeaning(const std::string& statement);

struct LibraryRecording {
  std::string sha256;  // of bytes, lowercase hex
  std::vector<uint8_t> bytes;
  std::string fileName;
  ArchiveEntry figures;    // path, size and time are not stored
  std::string uploadedBy;  // the operating-system user
  std::string host;
  std::time_t clientTime = 0;  // when this computer uploaded it
};

// Fills a LibraryRecording from a record file's bytes; false with error when they do not read
// as a recording.
bool MakeLibraryRecording(const std::string& path, std::vector<uint8_t> bytes, LibraryRecording& out,
                          std::string& error);

struct UploadOutcome {
  bool ok = false;
  bool recordingAdded = false;  // false: the library had it already
  int signaturesAdded = 0;
  int signaturesRefused = 0;  // not sent: this role may not add signatures
};

// The recording and its signatures in one transaction: all of it or nothing. A recording the
// library holds already is not sent again (only the signatures it lacks are added).
// beforeCommit (tests) runs inside the transaction, after the inserts.
UploadOutcome UploadRecording(LibraryConnection& c, const LibraryRecording& r,
                              const std::vector<LibrarySignature>& signatures,
                              const std::function<void()>& beforeCommit = {});

// Signatures made after the recording was uploaded (the recording must be in the library).
// Returns how many were new, or -1 on failure.
int UploadSignatures(LibraryConnection& c, const std::string& recordingSha256,
                     const std::vector<LibrarySignature>& signatures, const std::string& uploadedBy,
                     const std::string& host);

// Which of hashes the library holds. nullopt on failure.
std::optional<std::vector<std::string>> LibraryHolds(LibraryConnection& c,
                                                     const std::vector<std::string>& hashes);

// One entry of a computer's audit trail, as the trail made it: the fields it hashed over
// (canonical), and the chain's hashes.
struct LibraryAuditEntry {
  int64_t sequence = 0;
  std::string time;  // as the entry says it (UTC with the offset)
  std::string user;
  int64_t uid = -1;
  std::string host;
  std::string program;
  std::string version;
  std::string action;
  std::string details;  // JSON text
  std::string previousSha256;
  std::string entrySha256;
  std::string canonical;  // the exact bytes entrySha256 is the SHA-256 of
  std::string computer;   // the chain it belongs to (when read from the library)
};

// The newest sequence number the library holds for computer (0 when none); -1 on failure.
int64_t LibraryAuditHead(LibraryConnection& c, const std::string& computer);

struct AuditUploadOutcome {
  bool ok = false;
  int added = 0;
  // Sequence numbers the library holds with another hash than this computer's trail (a trail
  // rewritten here after it was uploaded).
  std::vector<int64_t> conflicts;
};

// Adds the entries the library lacks, in one transaction; entries it holds are compared.
AuditUploadOutcome UploadAuditEntries(LibraryConnection& c, const std::string& computer,
                                      const std::vector<LibraryAuditEntry>& entries);

// Up to limit entries of the library's chains that come after (afterComputer, afterSequence)
// in the order of computer and number ("" and 0: from the first), computer filled in; nullopt
// on failure. The chains are checked from these (library_audit.h).
std::optional<std::vector<LibraryAuditEntry>> ReadLibraryAuditEntries(LibraryConnection& c,
                                                                      const std::string& afterComputer,
                                                                      int64_t afterSequence, int limit);

struct LibraryFilter {
  std::optional<std::time_t> from, to;  // readings overlapping [from, to]
  bool excursionsOnly = false;
  int limit = 1000;  // newest first; 0 for all
};

struct LibraryEntry {
  ArchiveEntry figures;  // path holds the uploaded file name
  std::string sha256;
  std::string uploadedBy;
  std::string host;
  std::time_t storedAt = 0;             // the server's time
  std::vector<std::string> signatures;  // meanings, oldest first
};

struct LibraryListing {
  bool ok = false;
  std::vector<LibraryEntry> entries;  // newest first by start
  bool more = false;                  // the limit left out older recordings
};

LibraryListing ListLibrary(LibraryConnection& c, const LibraryFilter& filter);

// The bytes and file name of a recording; false with the connection's error set when it is
// missing, or its bytes are not the SHA-256 (Damaged).
bool FetchLibraryRecording(LibraryConnection& c, const std::string& sha256, std::vector<uint8_t>& bytes,
                           std::string& fileName);

// This computer's host name, and the user running the program.
std::string ThisHostName();
std::string ThisUserName();

}  // namespace k7740
