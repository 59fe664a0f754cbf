// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "library/library.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "report/review_report.h"

namespace k7740 {

namespace {

// Every object lives in its own schema, so a site may keep the library in a database it
// also uses for other things.
constexpr const char* kSchemaSql = R"SQL(
CREATE SCHEMA k7740;
COMMENT ON SCHEMA k7740 IS 'K7740 site library: recordings, signature statements, audit trails';
CREATE TABLE k7740.meta(key text PRIMARY KEY, value text NOT NULL);

-- The server's own time and login on every row, whatever the client sends.
CREATE FUNCTION k7740.stamp() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.stored_at := now();
  NEW.stored_by := session_user;
  RETURN NEW;
END $$;

-- Rows are only ever added: nobody but the tables' owner changes or removes one, whatever
-- grants someone is given later.
CREATE FUNCTION k7740.refuse_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF session_user <> (SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = TG_RELID) THEN
    RAISE EXCEPTION 'the rows of % are never changed or removed (only its owner may)', TG_TABLE_NAME
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;
  IF TG_OP = 'TRUNCATE' THEN RETURN NULL; END IF;
  RETURN NEW;
END $$;

CREATE TABLE k7740.recordings(
  sha256 text PRIMARY KEY CHECK (sha256 ~ '^[0-9a-f]{64}$'),
  bytes bytea NOT NULL,
  file_name text NOT NULL,
  start_time timestamptz NOT NULL,
  end_time timestamptz NOT NULL,
  readings integer NOT NULL,
  interval_s integer NOT NULL,
  temperature_min_c double precision,
  temperature_max_c double precision,
  humidity_min_rh double precision,
  humidity_max_rh double precision,
  excursions integer NOT NULL,
  uploaded_by text NOT NULL,
  host text NOT NULL,
  uploaded_at timestamptz NOT NULL,
  stored_at timestamptz NOT NULL DEFAULT now(),
  stored_by text NOT NULL DEFAULT session_user);
CREATE INDEX recordings_start ON k7740.recordings(start_time DESC, sha256);
CREATE INDEX recordings_span ON k7740.recordings USING gist (tstzrange(start_time, end_time, '[]'));
CREATE INDEX recordings_excursions ON k7740.recordings USING gist (tstzrange(start_time, end_time, '[]'))
  WHERE excursions > 0;

CREATE TABLE k7740.signatures(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  recording_sha256 text NOT NULL REFERENCES k7740.recordings(sha256),
  statement text NOT NULL,
  statement_sha256 text NOT NULL UNIQUE CHECK (statement_sha256 ~ '^[0-9a-f]{64}$'),
  meaning text NOT NULL,
  uploaded_by text NOT NULL,
  host text NOT NULL,
  uploaded_at timestamptz NOT NULL,
  stored_at timestamptz NOT NULL DEFAULT now(),
  stored_by text NOT NULL DEFAULT session_user);
CREATE INDEX signatures_recording ON k7740.signatures(recording_sha256, id);

-- One chain per computer, as that computer's trail made it.
CREATE TABLE k7740.audit_entries(
  computer text NOT NULL,
  sequence bigint NOT NULL CHECK (sequence > 0),
  entry_time text NOT NULL,
  os_user text NOT NULL,
  uid bigint,
  host text NOT NULL,
  program text NOT NULL,
  version text NOT NULL,
  action text NOT NULL,
  details text NOT NULL,
  previous_sha256 text NOT NULL,
  entry_sha256 text NOT NULL,
  -- The bytes entry_sha256 is the SHA-256 of, as the computer hashed them (a path in them need
  -- not be UTF-8); the columns above are what they say, for queries.
  canonical bytea NOT NULL,
  stored_at timestamptz NOT NULL DEFAULT now(),
  stored_by text NOT NULL DEFAULT session_user,
  PRIMARY KEY (computer, sequence));
)SQL";

// The three tables that hold the library's data; each of them gets the same three triggers from
// TriggersSql. The meta table is not in the list, so it gets neither the server stamp nor the
// refusal of changes.
constexpr const char* kTables[] = {"recordings", "signatures", "audit_entries"};

// Builds one script of nine CREATE TRIGGER statements (three per table) and the meta row. It runs
// after kSchemaSql in the same transaction, because the tables and the two trigger functions must
// already exist.
std::string TriggersSql() {
  std::string sql;
  for (const char* t : kTables) {
    sql += StrFormat(
        "CREATE TRIGGER stamp BEFORE INSERT ON k7740.%s FOR EACH ROW EXECUTE FUNCTION k7740.stamp();\n"
        "CREATE TRIGGER refuse_change BEFORE UPDATE OR DELETE ON k7740.%s FOR EACH ROW"
        " EXECUTE FUNCTION k7740.refuse_change();\n"
        "CREATE TRIGGER refuse_truncate BEFORE TRUNCATE ON k7740.%s FOR EACH STATEMENT"
        " EXECUTE FUNCTION k7740.refuse_change();\n",
        t, t, t);
  }
  // A library whose meta row is missing reads as version 0 in CheckSchema, so this row is what
  // marks the schema as made.
  sql += StrFormat("INSERT INTO k7740.meta(key, value) VALUES ('schema_version', '%d');\n",
                   kLibrarySchemaVersion);
  return sql;
}

// Owns one libpq result and clears it when it goes out of scope. It cannot be copied, so the
// result is never cleared twice. Each accessor reads row and column by index and does no bounds
// check.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  // Commands report PGRES_COMMAND_OK and queries report PGRES_TUPLES_OK; any other status counts
  // as failure. A null result, as libpq returns when it is out of memory, reads as a fatal error.
  bool ok() const {
    const ExecStatusType s = PQresultStatus(r_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  // The five-character SQLSTATE that Fail(sqlState, ...) sorts by, or null when there is no
  // result.
  const char* state() const { return r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr; }
  std::string message() const {
    const char* m = r_ ? PQresultErrorField(r_, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return m ? m : "";
  }
  int rows() const { return PQntuples(r_); }
  // PQcmdTuples gives an empty string for commands without a count, and atoi turns that into 0. An
  // INSERT ... ON CONFLICT DO NOTHING that hit a duplicate also gives 0, and the uploads below
  // read that as "already there".
  int affected() const { return std::atoi(PQcmdTuples(r_)); }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  // Takes the length from PQgetlength instead of stopping at the first zero byte, so the bytea
  // values fetched in binary format arrive whole.
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  // Parses the value as decimal text, so it only works for results fetched in text format
  // (resultFormat 0). The binary reads below decode integers themselves.
  int64_t integer(int row, int col) const { return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10); }
  // Returns nullopt for a NULL cell, so min and max columns that the recording left empty stay
  // empty.
  std::optional<double> real(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return std::strtod(PQgetvalue(r_, row, col), nullptr);
  }

 private:
  PGresult* r_;
};

// A parameter: text, binary bytes, or NULL.
struct Param {
  std::string value;
  bool isNull = false;
  bool binary = false;
};
// Text parameters travel as strings that end in a zero byte; Int sends its number as decimal text
// and lets the server convert it to the column's type.
Param Text(const std::string& s) { return Param{s}; }
Param Int(int64_t v) { return Param{std::to_string(v)}; }
// "%.17g" writes enough digits to give back the same double on the server. A missing value becomes
// SQL NULL instead of a number.
Param Real(const std::optional<double>& v) { return v ? Param{StrFormat("%.17g", *v)} : Param{{}, true}; }
// Binary format (1) hands bytea bytes over raw, with their length, so zero bytes and the rest of
// the file need no escaping.
Param Bytes(const std::vector<uint8_t>& b) { return Param{std::string(b.begin(), b.end()), false, true}; }

// Sends one parameterised statement through PQexecParams with no parameter types, so the server
// infers them from the SQL. A NULL parameter is a null value pointer. Lengths are only read for
// binary parameters. resultFormat 1 asks for every column in binary. Only one statement per call
// is allowed here.
std::unique_ptr<Result> Run(pg_conn* conn, const char* sql, const std::vector<Param>& params = {},
                            int resultFormat = 0) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const Param& p : params) {
    values.push_back(p.isNull ? nullptr : p.value.data());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  return std::make_unique<Result>(PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr,
                                               values.data(), lengths.data(), formats.data(), resultFormat));
}

// Uses plain PQexec, which, unlike Run, accepts a string of several statements. InitLibrary
// depends on that for the schema and trigger scripts. On failure the error is recorded on the
// connection under the label `what`.
bool Simple(LibraryConnection& c, const char* sql, const std::string& what) {
  Result r(PQexec(c.get(), sql));
  if (!r.ok()) c.Fail(r.state(), r.message(), what);
  return r.ok();
}

// The temporary Result clears the ROLLBACK's result at once. It is skipped when the connection is
// gone, since then there is no transaction left to end.
void Rollback(LibraryConnection& c) {
  if (PQstatus(c.get()) == CONNECTION_OK) Result(PQexec(c.get(), "ROLLBACK"));
}

// Keeps the text up to the first newline and drops trailing spaces and carriage returns. For
// example, "timeout expired \r\nmore" becomes "timeout expired".
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// A text array literal for = ANY($1): hashes are hex digits, nothing to quote.
std::string HashArray(const std::vector<std::string>& hashes, size_t first, size_t count) {
  // Takes the hashes at first, first + 1, and so on, stopping at count or at the end of the
  // vector. For example, first 4000 with count 2000 over 4500 hashes gives a literal of the last
  // 500. An empty range gives "{}".
  std::string a = "{";
  for (size_t i = first; i < first + count && i < hashes.size(); ++i) {
    if (a.size() > 1) a += ',';
    a += hashes[i];
  }
  return a + "}";
}

// Accepts only 64 lowercase hex digits, the same pattern as the CHECK on recordings.sha256.
bool IsHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char ch : s) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// ---- The connection ----

LibraryConnection::~LibraryConnection() {
  // PQfinish closes the connection and frees libpq's handle, even when the connection attempt
  // failed.
  if (conn_) PQfinish(conn_);
}

bool LibraryConnection::connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

// Builds the "where" part of every error message. An empty host is shown as localhost. The port
// and the database are left out when libpq reports none.
std::string LibraryConnection::server() const {
  if (conn_ == nullptr) return "the library server";
  const char* host = PQhost(conn_);
  const char* port = PQport(conn_);
  const char* db = PQdb(conn_);
  std::string where = host && *host ? host : "localhost";
  if (port && *port) where += std::string(":") + port;
  return "the library server at " + where + (db && *db ? std::string(", database ") + db : std::string());
}

// The login that libpq resolved, or this computer's user name when there is no connection.
std::string LibraryConnection::role() const {
  const char* user = conn_ ? PQuser(conn_) : nullptr;
  return user && *user ? user : ThisUserName();
}

int LibraryConnection::serverVersion() const { return conn_ ? PQserverVersion(conn_) : 0; }

void LibraryConnection::ClearError() {
  problem_ = LibraryProblem::None;
  error_.clear();
}

void LibraryConnection::Fail(LibraryProblem problem, const std::string& message) {
  problem_ = problem;
  error_ = message;
}

// Sorts a server error into a LibraryProblem by its SQLSTATE. Class 08 (connection exceptions),
// 57P01 to 57P03 (server shutting down or starting up) and a dead connection all count as
// unreachable. 42501 is a missing privilege. 3F000 (no schema) and 42P01 (no table) mean the
// library was never made. Every other code counts as Other.
void LibraryConnection::Fail(const char* sqlState, const std::string& serverText, const std::string& what) {
  const std::string state = sqlState ? sqlState : "";
  const std::string user = role();
  // When the result carries no message text, as after a lost connection, the connection's own
  // error message stands in for it.
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state == "57P01" ||
      state == "57P02" || state == "57P03") {
    Fail(LibraryProblem::Unreachable,
         "The connection to " + server() + " was lost while " + what + " (user " + user +
             "): " + FirstLine(serverText.empty() && conn_ ? PQerrorMessage(conn_) : serverText) +
             ". Nothing of it was kept half-written; it is tried again at the next download or with"
             " 'k7740-cli library sync'.");
  } else if (state == "42501") {
    // Reading was checked on connecting: what is refused here is adding.
    Fail(LibraryProblem::NotPermitted,
         "User " + user + " may read the library but not add to it (" + server() + "; " + what + ": " +
             serverText + "). Ask the library's administrator to grant k7740_technician to " + user +
             " (recordings and audit entries), or k7740_reviewer (signatures too).");
  } else if (state == "3F000" || state == "42P01") {
    Fail(LibraryProblem::NotInitialised, "There is no library in " + server() +
                                             " yet: the database's owner makes it once with"
                                             " 'k7740-cli library init'.");
  } else {
    Fail(LibraryProblem::Other,
         "The library failed while " + what + " (" + server() + ", user " + user + "): " + serverText);
  }
}

// Replaces any earlier connection and clears the last error. On success the session runs in UTC.
// On failure it turns libpq's message into a problem and advice, testing in order: TLS, missing
// password, refused password, unknown database, unknown role, and everything else as unreachable.
bool LibraryConnection::Connect(const std::string& conninfo, const std::string& source) {
  source_ = source;
  ClearError();
  if (conn_) PQfinish(conn_);
  // Keywords before the expanded dbname are defaults the connection string may override.
  std::vector<const char*> keys = {"application_name"};
  std::vector<const char*> values = {"k7740"};
  // A keyword passed here would override the PGCONNECT_TIMEOUT environment variable, so the
  // 10-second default is only added when that variable is unset.
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
    keys.push_back("connect_timeout");
    values.push_back("10");
  }
  keys.push_back("dbname");
  values.push_back(conninfo.c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname = 1 makes libpq read the dbname value as a full connection string or URI. Its
  // keywords then take precedence over the defaults listed before it.
  conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
  if (conn_ == nullptr) {
    Fail(LibraryProblem::Other, "Out of memory while connecting to the library.");
    return false;
  }
  if (PQstatus(conn_) == CONNECTION_OK) {
    // Times go as epoch seconds and come back as such: the session's zone only shows in psql.
    Result r(PQexec(conn_, "SET TIME ZONE 'UTC'"));
    return true;
  }
  const std::string text = PQerrorMessage(conn_);
  const std::string where = server();
  const std::string user = role();
  const std::string fromWhere = " (the library setting in " + source_ + ")";
  // TLS and GSS problems are tested first, because their messages can also contain words the later
  // tests look for.
  if (Contains(text, "SSL") || Contains(text, "certificate") || Contains(text, "GSS")) {
    Fail(LibraryProblem::Tls, "The secure connection (TLS) to " + where + " failed for user " + user + ": " +
                                  FirstLine(text) +
                                  ". Check sslmode and the server's certificate (~/.postgresql/root.crt)" +
                                  fromWhere + ", or ask the library's administrator.");
  } else if (PQconnectionNeedsPassword(conn_) || Contains(text, "no password supplied")) {
    Fail(LibraryProblem::Authentication,
         where + " asks user " + user +
             " for a password and none was found: put it in ~/.pgpass (a line"
             " host:port:database:user:password, mode 0600); k7740.conf never holds it.");
  } else if (Contains(text, "password authentication failed") || Contains(text, "authentication failed")) {
    Fail(LibraryProblem::Authentication,
         where + " refused the password of user " + user +
             ": correct it in ~/.pgpass, or ask the library's administrator.");
  } else if (Contains(text, "database \"") && Contains(text, "does not exist")) {
    Fail(LibraryProblem::NoDatabase, where + " has no such database (user " + user +
                                         "): check the library setting in " + source_ +
                                         ", or ask the administrator to create it and run"
                                         " 'k7740-cli library init' in it.");
  } else if (Contains(text, "role \"") && Contains(text, "does not exist")) {
    Fail(LibraryProblem::Authentication, where + " has no user " + user +
                                             ": ask the library's administrator to create it (CREATE ROLE " +
                                             user + " LOGIN; GRANT k7740_technician TO " + user +
                                             ";), or set user= in the library setting" + fromWhere + ".");
  } else {
    Fail(LibraryProblem::Unreachable,
         where + " cannot be reached as user " + user + ": " + FirstLine(text) +
             ". Check that the server runs and the library setting" + fromWhere +
             "; the local archive keeps working and uploads wait until the server is back.");
  }
  return false;
}

// Reads the version from the meta row. It succeeds only for versions 1 up to
// kLibrarySchemaVersion. A missing row gives 0 and counts as never made. A higher number, for
// example 3 against a known 2, reports SchemaNewer.
bool LibraryConnection::CheckSchema() {
  std::unique_ptr<Result> r = Run(conn_, "SELECT value FROM k7740.meta WHERE key = 'schema_version'");
  if (!r->ok()) {
    Fail(r->state(), r->message(), "reading the library's version");
    // Fail reads 42501 as "may read but not add". This query is a read, though, so the message is
    // replaced with one asking for a read grant.
    if (problem_ == LibraryProblem::NotPermitted) {
      error_ = "User " + role() + " may not read " + server() +
               ": ask the library's administrator to grant it k7740_reader (or k7740_technician,"
               " k7740_reviewer).";
    }
    return false;
  }
  // LeadingInt parses the number at the start of the stored text.
  const int version = r->rows() > 0 ? LeadingInt(r->text(0, 0)) : 0;
  if (version > kLibrarySchemaVersion) {
    Fail(
        LibraryProblem::SchemaNewer,
        StrFormat("The library in %s was made by a newer program (schema version %d; this program knows up to"
                  " %d): upgrade the program on this computer. The local archive keeps working.",
                  server().c_str(), version, kLibrarySchemaVersion));
    return false;
  }
  if (version < 1) {
    Fail(LibraryProblem::NotInitialised, "There is no library in " + server() +
                                             " yet: the database's owner makes it once with"
                                             " 'k7740-cli library init'.");
    return false;
  }
  return true;
}

// ---- Making the library ----

std::string LibraryRolesSql() {
  // The DO block creates each NOLOGIN group role only if it is missing, so the script can run
  // again. The grants build up in layers: reader may SELECT; technician may also INSERT recordings
  // and audit entries; reviewer may also INSERT signatures. "ALL TABLES" covers only the tables
  // that exist when the script runs.
  return "-- The roles a site grants its users (CREATE ROLE anna LOGIN; GRANT k7740_technician TO anna;).\n"
         "DO $$ BEGIN\n"
         "  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'k7740_reader') THEN\n"
         "    CREATE ROLE k7740_reader NOLOGIN; END IF;\n"
         "  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'k7740_technician') THEN\n"
         "    CREATE ROLE k7740_technician NOLOGIN; END IF;\n"
         "  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'k7740_reviewer') THEN\n"
         "    CREATE ROLE k7740_reviewer NOLOGIN; END IF;\n"
         "END $$;\n"
         "GRANT USAGE ON SCHEMA k7740 TO k7740_reader, k7740_technician, k7740_reviewer;\n"
         "GRANT SELECT ON ALL TABLES IN SCHEMA k7740 TO k7740_reader, k7740_technician, k7740_reviewer;\n"
         "GRANT INSERT ON k7740.recordings, k7740.audit_entries TO k7740_technician, k7740_reviewer;\n"
         "GRANT INSERT ON k7740.signatures TO k7740_reviewer;\n";
}

// Runs everything in one transaction, so a failure part-way leaves no half-made schema. An
// existing library is only version-checked. The role grants are applied to a new or an existing
// library when applyRoles is set. `report` collects one line per step that was done.
bool InitLibrary(LibraryConnection& c, bool applyRoles, std::string& report) {
  c.ClearError();
  if (!Simple(c, "BEGIN", "starting the library")) return false;
  // Two owners running init at once: one makes it, the other finds it made.
  bool ok = Simple(c, "SELECT pg_advisory_xact_lock(7740)", "starting the library");
  // to_regclass returns NULL instead of failing when the table is absent. The text result is "t"
  // or "f".
  bool exists = false;
  if (ok) {
    std::unique_ptr<Result> r = Run(c.get(), "SELECT to_regclass('k7740.meta') IS NOT NULL");
    ok = r->ok();
    if (!ok) c.Fail(r->state(), r->message(), "starting the library");
    exists = ok && r->text(0, 0) == "t";
  }
  if (ok && exists) {
    ok = c.CheckSchema();
    if (ok)
      report = StrFormat("The library in %s is there at schema version %d: nothing to make.\n",
                         c.server().c_str(), kLibrarySchemaVersion);
  } else if (ok) {
    // The schema and then its triggers; TriggersSql needs the tables and functions that kSchemaSql
    // creates.
    ok = Simple(c, kSchemaSql, "making the library's tables") &&
         Simple(c, TriggersSql().c_str(), "making the library's tables");
    if (ok)
      report = StrFormat("Made the library in %s (schema version %d).\n", c.server().c_str(),
                         kLibrarySchemaVersion);
  }
  if (ok && applyRoles) {
    ok = Simple(c, LibraryRolesSql().c_str(), "making the roles");
    if (ok) report += "The roles k7740_technician, k7740_reviewer and k7740_reader have their grants.\n";
  }
  // Any failed step rolls everything back, which also releases the advisory lock that was taken
  // with the transaction.
  if (!ok) {
    Rollback(c);
    return false;
  }
  return Simple(c, "COMMIT", "making the library");
}

// ---- Signatures ----

std::vector<LibrarySignature> SplitSignatureFile(const std::string& text) {
  // Collects each complete clearsigned block, from its BEGIN line through its END line plus one
  // trailing newline. Text between blocks is dropped. For example, two blocks separated by a blank
  // line give two statements, and the blank line belongs to neither.
  static const std::string kBegin = "-----BEGIN PGP SIGNED MESSAGE-----";
  static const std::string kEnd = "-----END PGP SIGNATURE-----";
  std::vector<LibrarySignature> out;
  size_t at = 0;
  while ((at = text.find(kBegin, at)) != std::string::npos) {
    const size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;  // a block cut short is no statement
    size_t stop = end + kEnd.size();
    // Searching for the next block resumes past this one, so blocks never overlap.
    if (stop < text.size() && text[stop] == '\n') ++stop;
    out.push_back(LibrarySignature{text.substr(at, stop - at)});
    at = stop;
  }
  return out;
}

// Looks for a "Meaning: " line that is not the first line of the statement (the search includes
// the preceding newline). It returns the rest of that line, or an empty string when there is no
// such line.
std::string StatementMeaning(const std::string& statement) {
  const size_t at = statement.find("\nMeaning: ");
  if (at == std::string::npos) return {};
  // 10 is the length of "\nMeaning: ".
  return FirstLine(statement.substr(at + 10));
}

// ---- Recordings ----

bool MakeLibraryRecording(const std::string& path, std::vector<uint8_t> bytes, LibraryRecording& out,
                          std::string& error) {
  // The figures come from the bytes before those bytes are moved into out. A file that cannot be
  // read fills error and leaves the remaining fields of out unset.
  out.figures = ArchiveEntryOfBytes(path, bytes);
  if (!out.figures.readable()) {
    error = out.figures.error;
    return false;
  }
  out.sha256 = Sha256Hex(bytes.data(), bytes.size());
  out.fileName = FileNameOf(path);
  out.bytes = std::move(bytes);
  // Uploader, host and client time are filled in only when the caller left them empty or zero, so
  // values the caller set beforehand are kept.
  if (out.uploadedBy.empty()) out.uploadedBy = ThisUserName();
  if (out.host.empty()) out.host = ThisHostName();
  if (out.clientTime == 0) out.clientTime = std::time(nullptr);
  return true;
}

namespace {

// Whether this role may add signatures (a technician's sync uploads recordings without them).
bool MayAddSignatures(LibraryConnection& c) {
  // With two arguments, has_table_privilege checks the current role. A failed query counts as "may
  // not".
  std::unique_ptr<Result> r = Run(c.get(), "SELECT has_table_privilege('k7740.signatures', 'INSERT')");
  return r->ok() && r->rows() > 0 && r->text(0, 0) == "t";
}

int InsertSignatures(LibraryConnection& c, const std::string& sha256,
                     const std::vector<LibrarySignature>& sigs, const std::string& uploadedBy,
                     const std::string& host, std::time_t clientTime) {
  // Adds each signature in the caller's open transaction and returns how many rows were really
  // added. Statements already stored (matched by the SHA-256 of their text) count 0. It returns -1
  // at the first failure; the transaction is then aborted and the caller must roll back.
  int added = 0;
  for (const LibrarySignature& s : sigs) {
    const auto* data = reinterpret_cast<const uint8_t*>(s.statement.data());
    std::unique_ptr<Result> r = Run(
        c.get(),
        "INSERT INTO k7740.signatures(recording_sha256, statement, statement_sha256, meaning, uploaded_by,"
        " host, uploaded_at) VALUES ($1, $2, $3, $4, $5, $6, to_timestamp($7))"
        " ON CONFLICT (statement_sha256) DO NOTHING",
        {Text(sha256), Text(s.statement), Text(Sha256Hex(data, s.statement.size())),
         Text(StatementMeaning(s.statement)), Text(uploadedBy), Text(host), Int(clientTime)});
    if (!r->ok()) {
      c.Fail(r->state(), r->message(), "adding a signature");
      return -1;
    }
    added += r->affected();
  }
  return added;
}

}  // namespace

UploadOutcome UploadRecording(LibraryConnection& c, const LibraryRecording& rec,
                              const std::vector<LibrarySignature>& signatures,
                              const std::function<void()>& beforeCommit) {
  // One transaction for the recording and its signatures. A recording that is already stored is no
  // error: recordingAdded is false but the upload still succeeds, and its signatures can still be
  // added, since the foreign key finds the existing row. On any failure both counts are reset to
  // zero.
  UploadOutcome out;
  c.ClearError();
  const std::string what = "uploading " + rec.fileName;
  // The privilege check runs only when there are signatures to add. Without permission every
  // signature is counted as refused, and the recording goes up alone.
  const bool withSignatures = !signatures.empty() && MayAddSignatures(c);
  // A technician's upload of a signed recording: the recording goes, its signatures wait for
  // someone who may add them.
  out.signaturesRefused = withSignatures ? 0 : static_cast<int>(signatures.size());
  if (!Simple(c, "BEGIN", what)) return out;
  const ArchiveEntry& f = rec.figures;
  bool ok = false;
  {
    std::unique_ptr<Result> r = Run(
        c.get(),
        "INSERT INTO k7740.recordings(sha256, bytes, file_name, start_time, end_time, readings, interval_s,"
        " temperature_min_c, temperature_max_c, humidity_min_rh, humidity_max_rh, excursions, uploaded_by, "
        "host,"
        " uploaded_at) VALUES ($1, $2, $3, to_timestamp($4), to_timestamp($5), $6, $7, $8, $9, $10, $11, $12,"
        " $13, $14, to_timestamp($15)) ON CONFLICT (sha256) DO NOTHING",
        {Text(rec.sha256), Bytes(rec.bytes), Text(rec.fileName), Int(f.start), Int(f.end), Int(f.readings),
         Int(f.intervalSeconds), Real(f.temperatureMinC), Real(f.temperatureMaxC), Real(f.humidityMinRh),
         Real(f.humidityMaxRh), Int(f.excursions), Text(rec.uploadedBy), Text(rec.host),
         Int(rec.clientTime)});
    ok = r->ok();
    if (!ok) c.Fail(r->state(), r->message(), what);
    out.recordingAdded = ok && r->affected() == 1;
  }
  if (ok && withSignatures) {
    out.signaturesAdded =
        InsertSignatures(c, rec.sha256, signatures, rec.uploadedBy, rec.host, rec.clientTime);
    ok = out.signaturesAdded >= 0;
  }
  // beforeCommit runs only after every insert has succeeded, inside the still-open transaction,
  // and right before COMMIT.
  if (ok && beforeCommit) beforeCommit();
  if (!ok) {
    Rollback(c);
    out.recordingAdded = false;
    out.signaturesAdded = 0;
    return out;
  }
  // When COMMIT fails, nothing was stored, so the counts are reset and ok stays unset.
  if (!Simple(c, "COMMIT", what)) {
    out.recordingAdded = false;
    out.signaturesAdded = 0;
    return out;
  }
  out.ok = true;
  return out;
}

int UploadSignatures(LibraryConnection& c, const std::string& recordingSha256,
                     const std::vector<LibrarySignature>& signatures, const std::string& uploadedBy,
                     const std::string& host) {
  c.ClearError();
  // An empty list needs no transaction and touches the server not at all. The client time recorded
  // for these signatures is the moment of this call.
  if (signatures.empty()) return 0;
  if (!Simple(c, "BEGIN", "adding signatures")) return -1;
  const int added = InsertSignatures(c, recordingSha256, signatures, uploadedBy, host, std::time(nullptr));
  if (added < 0) {
    Rollback(c);
    return -1;
  }
  return Simple(c, "COMMIT", "adding signatures") ? added : -1;
}

std::optional<std::vector<std::string>> LibraryHolds(LibraryConnection& c,
                                                     const std::vector<std::string>& hashes) {
  c.ClearError();
  std::vector<std::string> held;
  // Asks in batches of 2000 hashes, one array parameter each. For example, 4500 hashes give three
  // queries with 2000, 2000 and 500 hashes. The answer lists only the hashes the library holds, in
  // no set order. A failed batch discards everything gathered so far.
  constexpr size_t kBatch = 2000;
  for (size_t first = 0; first < hashes.size(); first += kBatch) {
    std::unique_ptr<Result> r =
        Run(c.get(), "SELECT sha256 FROM k7740.recordings WHERE sha256 = ANY($1::text[])",
            {Text(HashArray(hashes, first, kBatch))});
    if (!r->ok()) {
      c.Fail(r->state(), r->message(), "asking which recordings the library holds");
      return std::nullopt;
    }
    for (int i = 0; i < r->rows(); ++i) held.push_back(r->text(i, 0));
  }
  return held;
}

// ---- Audit trails ----

int64_t LibraryAuditHead(LibraryConnection& c, const std::string& computer) {
  c.ClearError();
  // A computer with no entries gives 0 (coalesce). Since sequences start above 0, the next entry
  // to send is head + 1. The method returns -1 when the query fails.
  std::unique_ptr<Result> r =
      Run(c.get(), "SELECT coalesce(max(sequence), 0) FROM k7740.audit_entries WHERE computer = $1",
          {Text(computer)});
  if (!r->ok()) {
    c.Fail(r->state(), r->message(), "reading the audit trail");
    return -1;
  }
  return r->integer(0, 0);
}

AuditUploadOutcome UploadAuditEntries(LibraryConnection& c, const std::string& computer,
                                      const std::vector<LibraryAuditEntry>& entries) {
  AuditUploadOutcome out;
  c.ClearError();
  const std::string what = "uploading the audit trail";
  if (!Simple(c, "BEGIN", what)) return out;
  bool ok = true;
  // Inserts in one transaction and stops at the first failure. A sequence that is already stored
  // is compared by entry hash: the same hash is skipped without being counted, and a different
  // hash is recorded in conflicts. For example, resending entries 1 to 5 when 1 to 3 are stored
  // identically adds 2.
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const LibraryAuditEntry& e = entries[i];
    std::unique_ptr<Result> r = Run(
        c.get(),
        "INSERT INTO k7740.audit_entries(computer, sequence, entry_time, os_user, uid, host, program, "
        "version,"
        " action, details, previous_sha256, entry_sha256, canonical) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
        "$9,"
        " $10, $11, $12, $13) ON CONFLICT (computer, sequence) DO NOTHING",
        {Text(computer), Int(e.sequence), Text(e.time), Text(e.user),
         e.uid < 0 ? Param{{}, true} : Int(e.uid), Text(e.host), Text(e.program), Text(e.version),
         Text(e.action), Text(e.details), Text(e.previousSha256), Text(e.entrySha256),
         Param{e.canonical, false, true}});
    ok = r->ok();
    if (!ok) {
      c.Fail(r->state(), r->message(), what);
    } else if (r->affected() == 1) {
      ++out.added;
    } else {
      // The insert did nothing, so a row with this computer and sequence exists; its stored hash
      // decides whether this is a resend or a conflict.
      std::unique_ptr<Result> held =
          Run(c.get(), "SELECT entry_sha256 FROM k7740.audit_entries WHERE computer = $1 AND sequence = $2",
              {Text(computer), Int(e.sequence)});
      ok = held->ok();
      if (!ok) c.Fail(held->state(), held->message(), what);
      if (ok && held->rows() > 0 && held->text(0, 0) != e.entrySha256) out.conflicts.push_back(e.sequence);
    }
  }
  // On failure everything inserted so far is rolled back, so added is reset to match.
  if (!ok) {
    Rollback(c);
    out.added = 0;
    return out;
  }
  out.ok = Simple(c, "COMMIT", what);
  if (!out.ok) out.added = 0;
  return out;
}

std::optional<std::vector<LibraryAuditEntry>> ReadLibraryAuditEntries(LibraryConnection& c,
                                                                      const std::string& afterComputer,
                                                                      int64_t afterSequence, int limit) {
  // Reads in key order: (computer, sequence) > ($1, $2) compares the pair as a whole. Passing the
  // last entry's computer and sequence continues with the next batch. The last argument to Run
  // asks for every column in binary format.
  c.ClearError();
  // Along the primary key, a batch at a time: a library of many entries never sits in memory whole.
  std::unique_ptr<Result> r = Run(
      c.get(),
      "SELECT computer, sequence, entry_time, os_user, uid, host, program, version, action, details,"
      " previous_sha256, entry_sha256, canonical FROM k7740.audit_entries WHERE (computer, sequence) > ($1, $2)"
      " ORDER BY computer, sequence LIMIT $3",
      {Text(afterComputer), Int(afterSequence), Int(limit)}, 1);
  if (!r->ok()) {
    c.Fail(r->state(), r->message(), "reading the audit trails");
    return std::nullopt;
  }
  // Binary results: integers in network order, the canonical bytes as they are.
  const auto integer = [&](int row, int col) {
    // A binary bigint arrives as 8 bytes in network order, most significant byte first. For
    // example, the bytes 00 00 00 00 00 00 01 2C fold to 256 + 44 = 300.
    const std::string b = r->text(row, col);
    uint64_t v = 0;
    for (unsigned char ch : b) v = (v << 8) | ch;
    return static_cast<int64_t>(v);
  };
  std::vector<LibraryAuditEntry> out;
  out.reserve(static_cast<size_t>(r->rows()));
  for (int i = 0; i < r->rows(); ++i) {
    LibraryAuditEntry e;
    e.computer = r->text(i, 0);
    e.sequence = integer(i, 1);
    e.time = r->text(i, 2);
    e.user = r->text(i, 3);
    // NULL comes back as -1, the same value UploadAuditEntries sends as NULL.
    e.uid = r->null(i, 4) ? -1 : integer(i, 4);
    e.host = r->text(i, 5);
    e.program = r->text(i, 6);
    e.version = r->text(i, 7);
    e.action = r->text(i, 8);
    e.details = r->text(i, 9);
    e.previousSha256 = r->text(i, 10);
    e.entrySha256 = r->text(i, 11);
    e.canonical = r->text(i, 12);
    out.push_back(std::move(e));
  }
  return out;
}

// ---- Finding ----

LibraryListing ListLibrary(LibraryConnection& c, const LibraryFilter& filter) {
  LibraryListing out;
  c.ClearError();
  // Only the conditions asked for, so that the newest are read along the start index.
  std::string where = " FROM k7740.recordings r WHERE true";
  std::vector<Param> params;
  // Two inclusive ranges overlap when they share at least one instant. A recording is listed when
  // any part of it falls in the window. With only `from` given, the window runs to infinity.
  if (filter.from || filter.to) {
    // A bound not given is the end of the time line (to_timestamp takes the infinities).
    params.push_back(Text(filter.from ? std::to_string(*filter.from) : "-infinity"));
    params.push_back(Text(filter.to ? std::to_string(*filter.to) : "infinity"));
    where +=
        " AND tstzrange(r.start_time, r.end_time, '[]') &&"
        " tstzrange(to_timestamp($1::double precision), to_timestamp($2::double precision), '[]')";
  }
  // The same condition as the partial index recordings_excursions, so that index can serve this
  // query.
  if (filter.excursionsOnly) where += " AND r.excursions > 0";
  // One row past the limit tells whether there are more, without counting them all.
  const std::string list =
      std::string(
          "SELECT r.sha256, r.file_name, extract(epoch FROM r.start_time)::bigint,"
          " extract(epoch FROM r.end_time)::bigint, r.readings, r.interval_s, r.temperature_min_c,"
          " r.temperature_max_c, r.humidity_min_rh, r.humidity_max_rh, r.excursions, r.uploaded_by, r.host,"
          " extract(epoch FROM r.stored_at)::bigint,"
          " (SELECT string_agg(s.meaning, E'\\n' ORDER BY s.id) FROM k7740.signatures s"
          " WHERE s.recording_sha256 = r.sha256)") +
      where + " ORDER BY r.start_time DESC, r.sha256" +
      (filter.limit > 0 ? StrFormat(" LIMIT %d", filter.limit + 1) : "");
  // The time columns come back as whole epoch seconds (bigint), and the signatures' meanings come
  // back joined by newlines in id order. The method returns with ok unset when the query fails.
  std::unique_ptr<Result> r = Run(c.get(), list.c_str(), params);
  if (!r->ok()) {
    c.Fail(r->state(), r->message(), "listing the library");
    return out;
  }
  out.entries.reserve(static_cast<size_t>(r->rows()));
  for (int i = 0; i < r->rows(); ++i) {
    LibraryEntry e;
    e.sha256 = r->text(i, 0);
    e.figures.path = r->text(i, 1);
    e.figures.start = static_cast<std::time_t>(r->integer(i, 2));
    e.figures.end = static_cast<std::time_t>(r->integer(i, 3));
    e.figures.readings = static_cast<int>(r->integer(i, 4));
    e.figures.intervalSeconds = static_cast<int>(r->integer(i, 5));
    e.figures.temperatureMinC = r->real(i, 6);
    e.figures.temperatureMaxC = r->real(i, 7);
    e.figures.humidityMinRh = r->real(i, 8);
    e.figures.humidityMaxRh = r->real(i, 9);
    e.figures.excursions = static_cast<int>(r->integer(i, 10));
    e.uploadedBy = r->text(i, 11);
    e.host = r->text(i, 12);
    e.storedAt = static_cast<std::time_t>(r->integer(i, 13));
    // NULL means the recording has no signatures. Otherwise the joined meanings are split at each
    // newline: "a\nb" gives "a" and "b", and a single empty meaning gives one empty string.
    if (!r->null(i, 14)) {
      const std::string meanings = r->text(i, 14);
      size_t at = 0;
      while (at <= meanings.size()) {
        const size_t nl = meanings.find('\n', at);
        e.signatures.push_back(meanings.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
    }
    out.entries.push_back(std::move(e));
  }
  // The query fetched one row beyond the limit. If that row arrived, it is dropped and `more` is
  // set, so no full count is ever needed.
  if (filter.limit > 0 && out.entries.size() > static_cast<size_t>(filter.limit)) {
    out.entries.pop_back();
    out.more = true;
  }
  out.ok = true;
  return out;
}

bool FetchLibraryRecording(LibraryConnection& c, const std::string& sha256, std::vector<uint8_t>& bytes,
                           std::string& fileName) {
  c.ClearError();
  // The format is checked before any query runs, so a malformed argument fails with a plain
  // message instead of a server error.
  if (!IsHex64(sha256)) {
    c.Fail(LibraryProblem::Other, "'" + sha256 + "' is not a SHA-256 (64 hexadecimal digits, lowercase).");
    return false;
  }
  // Binary results: the bytes as they are, no hex text twice their size.
  std::unique_ptr<Result> r =
      Run(c.get(), "SELECT bytes, file_name FROM k7740.recordings WHERE sha256 = $1", {Text(sha256)}, 1);
  if (!r->ok()) {
    c.Fail(r->state(), r->message(), "fetching a recording");
    return false;
  }
  if (r->rows() == 0) {
    c.Fail(LibraryProblem::Other, "The library in " + c.server() + " holds no recording " + sha256 + ".");
    return false;
  }
  // The binary result gives the bytea contents raw, at their real length.
  const std::string b = r->text(0, 0);
  bytes.assign(b.begin(), b.end());
  fileName = r->text(0, 1);
  // The stored bytes are hashed again. A row whose bytes no longer match its key is reported as
  // damaged, and the bytes are cleared instead of being handed on.
  if (Sha256Hex(bytes.data(), bytes.size()) != sha256) {
    c.Fail(LibraryProblem::Damaged, "The bytes the library in " + c.server() + " holds for " + sha256 +
                                        " are not that recording (their SHA-256 differs): the row was"
                                        " changed on the server; tell the library's administrator.");
    bytes.clear();
    return false;
  }
  return true;
}

std::string ThisHostName() {
  char name[256] = {};
  // One byte is held back, and the buffer starts zeroed, so the name stays terminated even if
  // gethostname cuts it short. It returns "unknown" on failure or an empty name.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

std::string ThisUserName() {
  // Looks up the effective user in the password database. When there is no entry, or the lookup
  // fails, the number of the uid is used instead.
  const uid_t uid = ::geteuid();
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

}  // namespace k7740
