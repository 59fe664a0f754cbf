// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The site library against a real PostgreSQL server that these tests start in a temporary
// folder (tests/support/postgres_server.h): a test process per test, a database per test.
#include "library/library.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "audit/audit_entry.h"
#include "cli/audit_command.h"
#include "cli/library_command.h"
#include "common/file_io.h"
#include "common/text.h"
#include "library/library_audit.h"
#include "library/library_config.h"
#include "library/library_sync.h"
#include "recording/record_file.h"
#include "recording/recording.h"
#include "report/review_report.h"
#include "tests/support/command_test.h"
#include "tests/support/postgres_server.h"

namespace k7740 {
namespace {

using test::PostgresServer;
namespace fs = std::filesystem;

// As a function-local static, one server is made on first use and shared by every test in the
// process.
PostgresServer& Server() {
  static PostgresServer server;
  return server;
}

// A small recording: readings at ten minutes from a day of March 2026, temperature t.
std::vector<uint8_t> RecordBytes(int day, int readings, float t) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  for (int i = 0; i < readings; ++i) {
    // Temperatures cycle through t, t+0.1 up to t+0.4, e.g. 1.0 to 1.4 for t = 1, all below the
    // 2-degree low line set below.
    doc->temperature[static_cast<size_t>(i)] = t + static_cast<float>(i % 5) / 10.0f;
    doc->humidity[static_cast<size_t>(i)] = 50.0f;
  }
  view.readingCount = readings;
  // At 600 s intervals, 300 readings from 08:00 span 299 × 600 = 179400 s, just under 50 hours.
  view.startTime = MakeLocalTime(2026, 3, day, 8, 0, 0);
  view.sampleIntervalSeconds = 600;
  view.tempHighLineC = 25;
  view.tempLowLineC = 2;
  view.rhHighLine = 90;
  view.rhLowLine = 10;
  // The summary is computed before writing, so the record bytes carry it for the library to list.
  ComputeSummary(*doc, view);
  return WriteRecordBytes(*doc, view);
}

// The hex SHA-256 of the bytes is how the library names a recording in get, queries and the cache.
std::string Hash(const std::vector<uint8_t>& b) { return Sha256Hex(b.data(), b.size()); }

// A signature statement as FILE.record.sig keeps it (the signature block's bytes do not matter
// to the library, which only keeps and lists them).
std::string Statement(const std::string& sha, const char* meaning) {
  // The signature block repeats the meaning after "iQE", so two statements over the same file
  // still differ as blocks.
  return std::string(
             "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nK7740 signature statement 1\n"
             "File: week.record\nSHA-256: ") +
         sha + "\nReadings: 3\nMeaning: " + meaning +
         "\nComment: \nSigned: 2026-03-31T09:12:44Z\n-----BEGIN PGP SIGNATURE-----\n\niQE" + meaning +
         "\n-----END PGP SIGNATURE-----\n";
}

// One computer: its own HOME (and so its own archive, k7740.conf and queue).
class Computer {
 public:
  explicit Computer(const std::string& name) {
    char pattern[] = "/tmp/k7740-home-XXXXXX";
    // Any name works for the temporary HOME; the name argument is not used.
    home_ = ::mkdtemp(pattern);
    (void)name;
  }
  ~Computer() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  // Makes this computer's environment the process's.
  void Use(const std::string& conninfo) const {
    ::setenv("HOME", home_.c_str(), 1);
    // The XDG variables are cleared so archive, config, cache and queue paths all follow HOME; an
    // empty conninfo unsets the library variable so only k7740.conf can set the library.
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
    if (conninfo.empty())
      ::unsetenv(kLibraryVariable);
    else
      ::setenv(kLibraryVariable, conninfo.c_str(), 1);
  }
  std::string Archive() const { return home_ + "/.local/share/k7740/downloads"; }
  // Keeps bytes in the download archive as name; returns the path.
  std::string Keep(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // The archive folder is created on demand, so a computer with nothing kept has no archive
    // folder.
    fs::create_directories(Archive());
    const std::string path = Archive() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

class LibraryTest : public test::CommandTest {
 protected:
  void SetUp() override {
    // Each test goes through the shared server, then gets its own fresh database.
    K7740_REQUIRE_POSTGRES(Server());
    std::string problem;
    database_ = Server().NewDatabase(problem);
    ASSERT_EQ(problem, "");
    owner_ = Server().Conninfo(database_);
    a_.Use(owner_);
    // Every LibraryTest starts with computer a active as the owner and the schema and roles
    // already made.
    ASSERT_EQ(Run(RunLibraryCommand, {"library", "init", "--roles"}), 0) << err_.str();
  }

  // Value and Sql run as the server owner directly in this test's database, apart from the program
  // under test.
  std::string Value(const std::string& sql) const { return Server().Value(sql, database_); }
  std::string Sql(const std::string& sql) const { return Server().Sql(sql, database_); }
  // A conninfo for another login role on the same database.
  std::string As(const std::string& user) const { return Server().Conninfo(database_, user); }

  nlohmann::json LibraryJson() {
    EXPECT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library", "--json"}), 0) << err_.str();
    return nlohmann::json::parse(out_.str());
  }

  std::string database_, owner_;
  // Two computers with separate HOMEs model two machines that share one library.
  Computer a_{"a"}, b_{"b"};
};

TEST(PostgresFixture, StartsStopsAndStartsAgainOnItsSocketOnly) {
  K7740_REQUIRE_POSTGRES(Server());
  // An empty listen_addresses means the server accepts no TCP connections, only its socket.
  EXPECT_NE(Server().Value("SELECT version()"), "");
  EXPECT_EQ(Server().Value("SHOW listen_addresses"), "");
  ASSERT_TRUE(Server().Stop());
  // Value returns an empty string while the server is down.
  EXPECT_EQ(Server().Value("SELECT 1"), "");
  ASSERT_TRUE(Server().Start()) << Server().error();
  EXPECT_EQ(Server().Value("SELECT 1"), "1");
}

TEST_F(LibraryTest, InitMakesTheSchemaOnceAndASecondInitChangesNothing) {
  EXPECT_NE(out_.str().find("Made the library"), std::string::npos) << out_.str();
  // The fingerprint joins the schema's relations with their kinds, the count of user triggers, the
  // meta pairs and the count of k7740_ roles; the C++ "\\_" reaches SQL as \_, a literal
  // underscore in LIKE.
  const char* fingerprint =
      "SELECT (SELECT string_agg(relname::text || relkind::text, ',' ORDER BY relname) FROM pg_class"
      " WHERE relnamespace = 'k7740'::regnamespace) || (SELECT count(*) FROM pg_trigger WHERE NOT "
      "tgisinternal)"
      " || (SELECT string_agg(key || value, ',') FROM k7740.meta)"
      " || (SELECT count(*) FROM pg_roles WHERE rolname LIKE 'k7740\\_%')";
  const std::string before = Value(fingerprint);
  ASSERT_NE(before, "") << Sql(fingerprint);
  // key || value makes "schema_version1" for schema version 1.
  EXPECT_NE(before.find("schema_version1"), std::string::npos);
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "init", "--roles"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("nothing to make"), std::string::npos) << out_.str();
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "init"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("CREATE ROLE k7740_technician"), std::string::npos)
      << "the roles' SQL is printed";
  // Neither the second init with --roles nor the one without it changed anything the fingerprint
  // covers.
  EXPECT_EQ(Value(fingerprint), before);
}

TEST_F(LibraryTest, SyncUploadsTheArchiveListsItAndGetsItBackChecked) {
  const std::vector<uint8_t> week = RecordBytes(2, 300, 20), cold = RecordBytes(9, 20, 1);
  const std::string path = a_.Keep("2026-03-02_080000.record", week);
  a_.Keep("2026-03-09_080000.record", cold);
  // Both statements go into one .sig file for the week recording; the cold one has none, so two
  // signatures are added in all.
  std::ofstream(path + ".sig") << Statement(Hash(week), "Reviewed") << Statement(Hash(week), "Approved");

  // The second sync finds both recordings by their SHA-256 and adds nothing.
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("2 uploaded, 0 there already, 2 signatures added"), std::string::npos)
      << out_.str();
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("0 uploaded, 2 there already, 0 signatures added"), std::string::npos)
      << out_.str();

  const nlohmann::json list = LibraryJson();
  ASSERT_EQ(list.size(), 2u);
  // The cold recording starts on 9 March, after the week's 2 March start, so it lists first; its
  // readings of 1.0 to 1.4 form one run below 2.
  EXPECT_EQ(list[0]["file"], "2026-03-09_080000.record");  // newest first
  EXPECT_EQ(list[0]["excursions"], 1);                     // one run below the 2 C limit
  EXPECT_EQ(list[1]["sha256"], Hash(week));
  EXPECT_EQ(list[1]["readings"], 300);
  EXPECT_EQ(list[1]["uploaded_by"], ThisUserName());
  EXPECT_EQ(list[1]["host"], ThisHostName());
  EXPECT_EQ(list[1]["signatures"], nlohmann::json({"Reviewed", "Approved"}));
  for (const char* key : {"start", "end", "interval_s", "temperature_min_c", "temperature_max_c",
                          "humidity_min_rh", "humidity_max_rh"}) {
    EXPECT_TRUE(list[1].contains(key)) << key;
  }
  // With --limit 1 one recording is printed and a note on stderr says more exist.
  ASSERT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library", "--json", "--limit", "1"}), 0);
  EXPECT_EQ(nlohmann::json::parse(out_.str()).size(), 1u);
  EXPECT_NE(err_.str().find("there are more"), std::string::npos) << err_.str();
  // Filters: by time range and by excursions.
  ASSERT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library", "--json", "--from", "2026-03-08 00:00"}),
            0);
  // --from 8 March keeps only the cold recording; --to 2 March 08:00 equals the week's start and
  // still keeps it.
  EXPECT_EQ(nlohmann::json::parse(out_.str()).size(), 1u);
  ASSERT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library", "--json", "--to", "2026-03-02 08:00"}), 0);
  EXPECT_EQ(nlohmann::json::parse(out_.str()).size(), 1u);
  ASSERT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library", "--excursions"}), 0);
  EXPECT_NE(out_.str().find("2026-03-09_080000.record"), std::string::npos);
  EXPECT_EQ(out_.str().find("2026-03-02_080000.record"), std::string::npos) << out_.str();

  // The server stamped its own time and login.
  EXPECT_EQ(
      Value("SELECT count(*) FROM k7740.recordings WHERE stored_by = 'k7740_owner' AND stored_at <= now()"),
      "2");

  const std::string got = a_.home() + "/got.record";
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "get", Hash(week), "-o", got}), 0) << err_.str();
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(got, bytes, error)) << error;
  EXPECT_EQ(bytes, week);

  // A row changed on the server (by its owner, who may) is caught by the SHA-256.
  ASSERT_EQ(Sql("UPDATE k7740.recordings SET bytes = set_byte(bytes, 199, get_byte(bytes, 199) # 1)"
                " WHERE sha256 = '" +
                Hash(week) + "'"),
            "");
  // The update XORs byte 199 with 1 (the # operator), so the stored SHA-256 no longer matches and
  // get must fail without leaving the output file behind.
  const std::string bad = a_.home() + "/bad.record";
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "get", Hash(week), "-o", bad}), 1);
  EXPECT_NE(err_.str().find("SHA-256 differs"), std::string::npos) << err_.str();
  EXPECT_FALSE(fs::exists(bad));
}

TEST_F(LibraryTest, ARecordingToOpenIsFetchedIntoTheCacheOnceAndCheckedEachTime) {
  const std::vector<uint8_t> bytes = RecordBytes(10, 30, 20);
  a_.Keep("2026-03-10_080000.record", bytes);
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 0) << err_.str();
  LibraryConnection c;
  ASSERT_TRUE(c.Connect(owner_, "test")) << c.error();
  std::string path, error;
  ASSERT_TRUE(FetchIntoCache(&c, Hash(bytes), path, error)) << error;
  // The cache file is named by the SHA-256 under HOME's .cache.
  EXPECT_EQ(path, a_.home() + "/.cache/k7740/library/" + Hash(bytes) + ".record");
  std::vector<uint8_t> cached;
  ASSERT_TRUE(ReadWholeFile(path, cached, error));
  EXPECT_EQ(cached, bytes);
  // Kept: no connection needed the second time.
  EXPECT_TRUE(FetchIntoCache(nullptr, Hash(bytes), path, error)) << error;
  // A changed cache file is not taken; it is fetched again over it.
  std::ofstream(path, std::ios::binary | std::ios::app) << "x";
  // Appending "x" changes the file's hash, so without a connection it is refused, and with one it
  // is fetched again over the changed file.
  EXPECT_FALSE(FetchIntoCache(nullptr, Hash(bytes), path, error));
  ASSERT_TRUE(FetchIntoCache(&c, Hash(bytes), path, error)) << error;
  ASSERT_TRUE(ReadWholeFile(path, cached, error));
  EXPECT_EQ(cached, bytes);
}

TEST_F(LibraryTest, TheSameRecordingFromTwoComputersIsKeptOnceAndEachSeesTheOthers) {
  const std::vector<uint8_t> shared = RecordBytes(3, 50, 20), onlyB = RecordBytes(4, 60, 21);
  a_.Keep("2026-03-03_080000.record", shared);
  // b keeps the same bytes under another name, so the library keeps them once under the first
  // upload's file name.
  b_.Keep("copy.record", shared);
  b_.Keep("2026-03-04_080000.record", onlyB);

  a_.Use(owner_);
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("1 uploaded, 0 there already"), std::string::npos) << out_.str();
  // Use switches HOME, so this sync reads b's archive and queue.
  b_.Use(owner_);
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("1 uploaded, 1 there already"), std::string::npos) << out_.str();
  EXPECT_EQ(Value("SELECT count(*) FROM k7740.recordings"), "2");
  EXPECT_EQ(Value("SELECT file_name FROM k7740.recordings WHERE sha256 = '" + Hash(shared) + "'"),
            "2026-03-03_080000.record");

  a_.Use(owner_);
  const nlohmann::json list = LibraryJson();
  ASSERT_EQ(list.size(), 2u);
  // a lists b's recording first, since it starts on 4 March, after the shared one on 3 March.
  EXPECT_EQ(list[0]["sha256"], Hash(onlyB));
}

TEST_F(LibraryTest, AnUploadWhileTheServerIsDownWaitsAndGoesWithTheNextSync) {
  const std::vector<uint8_t> bytes = RecordBytes(5, 40, 20);
  const std::string path = a_.Keep("2026-03-05_080000.record", bytes);
  // The server is down when the upload after download runs, so the recording waits in the queue
  // under HOME.
  ASSERT_TRUE(Server().Stop());
  out_.str("");
  err_.str("");
  UploadAfterDownload(path, out_, err_);
  EXPECT_NE(err_.str().find("cannot be reached as user k7740_owner"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("1 recording waits for the library"), std::string::npos) << err_.str();
  EXPECT_EQ(LibraryQueue(LibraryQueuePath()).Count(), 1);
  // A sync while the server is still down exits 1 and leaves the recording waiting.
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 1);
  EXPECT_NE(err_.str().find("1 recording waits"), std::string::npos) << err_.str();

  ASSERT_TRUE(Server().Start()) << Server().error();
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("1 uploaded"), std::string::npos) << out_.str();
  EXPECT_EQ(LibraryQueue(LibraryQueuePath()).Count(), 0);
  EXPECT_EQ(Value("SELECT sha256 FROM k7740.recordings"), Hash(bytes));
}

TEST_F(LibraryTest, AConnectionCutInTheMiddleOfAnUploadLeavesNothingHalfWritten) {
  const std::vector<uint8_t> bytes = RecordBytes(6, 40, 20);
  const std::string path = a_.Keep("2026-03-06_080000.record", bytes);
  std::ofstream(path + ".sig") << Statement(Hash(bytes), "Reviewed");
  LibraryConnection c;
  ASSERT_TRUE(c.Connect(owner_, "test")) << c.error();
  LibraryQueue queue("");
  // The recording and its signature are inserted; the connection goes before the commit.
  const SyncReport cut = SyncLibrary(c, queue, a_.Archive(), [&] {
    // This callback runs after the inserts, before the commit; terminating the session's backend
    // by its pid rolls the transaction back, so neither table gets a row and the recording counts
    // as waiting.
    EXPECT_EQ(Server().Value(StrFormat("SELECT pg_terminate_backend(%d)", PQbackendPID(c.get()))), "t");
  });
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(c.problem(), LibraryProblem::Unreachable);
  EXPECT_NE(c.error().find("was lost"), std::string::npos) << c.error();
  EXPECT_EQ(cut.waiting, 1);
  EXPECT_EQ(Value("SELECT count(*) FROM k7740.recordings"), "0");
  EXPECT_EQ(Value("SELECT count(*) FROM k7740.signatures"), "0");

  // A fresh connection over the same queue and archive uploads the recording and its signature in
  // full.
  LibraryConnection again;
  ASSERT_TRUE(again.Connect(owner_, "test")) << again.error();
  const SyncReport done = SyncLibrary(again, queue, a_.Archive());
  EXPECT_TRUE(done.ok) << again.error();
  EXPECT_EQ(done.uploaded, 1);
  EXPECT_EQ(done.signaturesAdded, 1);
  EXPECT_EQ(done.waiting, 0);
}

TEST_F(LibraryTest, OnlyTheOwnerChangesOrRemovesARowWhateverTheGrants) {
  // anna gets the technician role and rita the reader role, through grants made as the server
  // owner.
  ASSERT_EQ(Sql("CREATE ROLE anna LOGIN; GRANT k7740_technician TO anna;"
                "CREATE ROLE rita LOGIN; GRANT k7740_reader TO rita;"),
            "");
  const std::vector<uint8_t> bytes = RecordBytes(7, 40, 20);
  const std::string path = a_.Keep("2026-03-07_080000.record", bytes);
  std::ofstream(path + ".sig") << Statement(Hash(bytes), "Reviewed");

  // A technician adds recordings, not signatures.
  a_.Use(As("anna"));
  // As a technician, anna's sync stores the recording under her login, but its signature stays
  // out, and stderr says so.
  ASSERT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("1 uploaded, 0 there already, 0 signatures added"), std::string::npos)
      << out_.str();
  EXPECT_NE(err_.str().find("1 signature was not uploaded"), std::string::npos) << err_.str();
  EXPECT_EQ(Value("SELECT stored_by FROM k7740.recordings"), "anna");

  auto attempt = [&](const std::string& user, const std::string& sql) {
    // Each attempt opens its own connection as the given user and returns the SQLSTATE, or "ok"
    // when there is none; 42501 is PostgreSQL's insufficient_privilege.
    PGconn* c = PQconnectdb(As(user).c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const std::string state =
        PQresultErrorField(r, PG_DIAG_SQLSTATE) ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : "ok";
    PQclear(r);
    PQfinish(c);
    return state;
  };
  const std::string update = "UPDATE k7740.recordings SET file_name = 'other.record'";
  const std::string remove = "DELETE FROM k7740.recordings";
  EXPECT_EQ(attempt("anna", update), "42501");
  EXPECT_EQ(attempt("anna", remove), "42501");
  // Granted by mistake, the trigger still refuses.
  ASSERT_EQ(Sql("GRANT UPDATE, DELETE, TRUNCATE ON ALL TABLES IN SCHEMA k7740 TO anna"), "");
  // After the wide grant, updates, deletes, a TRUNCATE of the audit table and a change to
  // stored_by still give 42501, and the row's file name is unchanged.
  EXPECT_EQ(attempt("anna", update), "42501");
  EXPECT_EQ(attempt("anna", remove), "42501");
  EXPECT_EQ(attempt("anna", "TRUNCATE k7740.audit_entries"), "42501");
  EXPECT_EQ(attempt("anna", "UPDATE k7740.recordings SET stored_by = 'nobody'"), "42501");
  EXPECT_EQ(Value("SELECT file_name FROM k7740.recordings"), "2026-03-07_080000.record");
  // The server owner's update goes through, so the refusals above depend on the user, not the
  // statement.
  EXPECT_EQ(attempt(test::kPostgresOwner, update), "ok");

  // A reader reads and is told, by name, that it may not add.
  b_.Keep("2026-03-08_080000.record", RecordBytes(8, 40, 20));
  // b has a new recording to add, so rita's sync must try to write; her archive listing still
  // exits 0.
  b_.Use(As("rita"));
  EXPECT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library"}), 0) << err_.str();
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 1);
  EXPECT_NE(err_.str().find("User rita may read the library but not add to it (the library server at"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("k7740_technician"), std::string::npos) << err_.str();
}

TEST_F(LibraryTest, ErrorsNameTheServerAndTheRoleAndSayWhatToDo) {
  ASSERT_EQ(
      Sql("CREATE ROLE k7740_password_user LOGIN PASSWORD 'right'; GRANT k7740_reader TO k7740_password_user;"
          "CREATE ROLE nobody_granted LOGIN"),
      "");
  const std::string pgpass = a_.home() + "/pgpass";
  // The pgpass holds a wrong password for the password user; at mode 0600, libpq reads it instead
  // of ignoring it as a group- or world-readable file.
  std::ofstream(pgpass) << "*:*:*:k7740_password_user:wrong\n";
  ::chmod(pgpass.c_str(), 0600);
  const std::string socket = Server().socketFolder();
  // The cases are a wrong password from pgpass, no password at all, a missing database, a missing
  // user, a user with no grant, and a database without the library schema.
  struct Case {
    std::string conninfo;
    const char* says;
  } cases[] = {
      {As("k7740_password_user"), "refused the password of user k7740_password_user"},
      {As("k7740_password_user") + " passfile=/nonexistent", "asks user k7740_password_user for a password"},
      {Server().Conninfo("no_such_db"), "has no such database"},
      {As("ghost"), "has no user ghost"},
      {As("nobody_granted"), "User nobody_granted may not read"},
      {Server().Conninfo("postgres"), "There is no library in"},
  };
  ::setenv("PGPASSFILE", pgpass.c_str(), 1);
  for (const Case& c : cases) {
    a_.Use(c.conninfo);
    EXPECT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library"}), 1) << c.conninfo;
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(socket), std::string::npos) << "names the server: " << err_.str();
    // The password from pgpass must not be echoed in any message.
    EXPECT_EQ(err_.str().find("wrong"), std::string::npos) << err_.str();
  }
  ::unsetenv("PGPASSFILE");

  a_.Use(owner_);
  // A schema_version above the program's makes listing ask for a program upgrade and makes init
  // refuse.
  ASSERT_EQ(Sql("UPDATE k7740.meta SET value = '2' WHERE key = 'schema_version'"), "");
  EXPECT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library"}), 1);
  EXPECT_NE(err_.str().find("upgrade the program"), std::string::npos) << err_.str();
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "init"}), 1);
  EXPECT_NE(err_.str().find("newer program"), std::string::npos) << err_.str();

  ASSERT_TRUE(Server().Stop());
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "status"}), 1);
  // An unreachable server is still named by its socket folder and the user tried.
  EXPECT_NE(err_.str().find("cannot be reached as user k7740_owner"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find(socket), std::string::npos) << err_.str();
  // The shared server is started again before the test ends.
  ASSERT_TRUE(Server().Start());
}

TEST_F(LibraryTest, APasswordInK7740ConfIsRefusedWithoutShowingIt) {
  const std::string conf = a_.home() + "/.config/k7740/k7740.conf";
  // Both the key=value and the URI form carry a password; every library command exits 2, points to
  // .pgpass and never prints the password.
  for (const std::string setting : {"library = host=/tmp user=anna password=s3cret-pw dbname=lab",
                                    "library=postgresql://anna:s3cret-pw@db/lab"}) {
    a_.Use("");
    fs::create_directories(a_.home() + "/.config/k7740");
    std::ofstream(conf, std::ios::trunc) << setting << "\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"library", "sync"}, {"library", "init"}, {"library", "status"}}) {
      EXPECT_EQ(Run(RunLibraryCommand, args), 2) << setting;
      EXPECT_NE(err_.str().find(".pgpass"), std::string::npos) << err_.str();
      EXPECT_EQ(err_.str().find("s3cret"), std::string::npos) << err_.str();
    }
    EXPECT_EQ(Run(RunLibraryArchiveCommand, {"archive", "--library"}), 2);
    out_.str("");
    err_.str("");
    // The upload after a download is refused as well, again without showing the password.
    UploadAfterDownload(a_.Keep("x.record", RecordBytes(1, 5, 20)), out_, err_);
    EXPECT_NE(err_.str().find("not uploaded"), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("s3cret"), std::string::npos) << err_.str();
  }
  // The same setting without the password is taken, blanks around "=" and all.
  std::ofstream(conf, std::ios::trunc) << "library = " << owner_ << "\n";
  // The owner's conninfo, with blanks around "=", is accepted.
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "status"}), 0) << err_.str();
  // Nothing set: the library commands say how to set it; a download uploads nothing.
  std::ofstream(conf, std::ios::trunc) << "";
  // An empty k7740.conf leaves no library set, and sync exits 2 with a hint on setting one.
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "sync"}), 2);
  EXPECT_NE(err_.str().find("No library is set"), std::string::npos) << err_.str();
}

// A computer's audit trail as the library gets it: entries chained as the trail chains them.
std::vector<LibraryAuditEntry> Chain(const std::string& host, int n) {
  // Each entry's previousHash is the hash of the one before, starting from the genesis hash, and
  // its hash is taken over its canonical text, as the local trail chains them.
  std::vector<LibraryAuditEntry> out;
  std::string previous = kAuditGenesisHash;
  for (int i = 1; i <= n; ++i) {
    AuditEntry e;
    e.sequence = i;
    e.time = StrFormat("2026-03-0%dT10:00:00.000Z", i);
    e.utcOffset = "+01:00";
    e.user = "anna";
    e.uid = 1000;
    e.host = host;
    e.program = "k7740-cli";
    e.version = "1.9.2";
    e.action = "download";
    e.details = {{"port", "COM3"}, {"path", "/home/anna/caf\xe9.record"}};  // not UTF-8
    e.previousHash = previous;
    const std::string canonical = CanonicalAuditEntry(e);
    e.hash = AuditSha256(canonical.data(), canonical.size());
    previous = e.hash;
    out.push_back(LibraryAuditEntryOf(e));
  }
  return out;
}

TEST_F(LibraryTest, AuditChainsOfTwoComputersAreKeptAndCheckedOnTheServer) {
  LibraryConnection c;
  ASSERT_TRUE(c.Connect(owner_, "test")) << c.error();
  // room1 goes up first in a two-entry part, then in full: the overlap is compared, only entries 3
  // and 4 are added, and nothing conflicts.
  const std::vector<LibraryAuditEntry> one = Chain("room1", 4), two = Chain("room2", 3);
  // Uploaded in two parts, the second overlapping the first: nothing twice.
  AuditUploadOutcome up = UploadAuditEntries(c, "room1", {one.begin(), one.begin() + 2});
  ASSERT_TRUE(up.ok) << c.error();
  EXPECT_EQ(LibraryAuditHead(c, "room1"), 2);
  up = UploadAuditEntries(c, "room1", one);
  EXPECT_EQ(up.added, 2);
  EXPECT_TRUE(up.conflicts.empty());
  ASSERT_TRUE(UploadAuditEntries(c, "room2", two).ok) << c.error();

  // One check per computer, room1 then room2.
  auto checks = CheckLibraryChains(c);
  ASSERT_TRUE(checks) << c.error();
  ASSERT_EQ(checks->size(), 2u);
  EXPECT_EQ((*checks)[0].computer, "room1");
  EXPECT_EQ((*checks)[0].text, "4 entries, chain intact");
  EXPECT_EQ((*checks)[1].text, "3 entries, chain intact");

  // A sync sends what the library lacks of this computer's trail, from the newest it holds
  // (sent again only to be compared), batch after batch.
  LibraryQueue queue("");
  const std::vector<LibraryAuditEntry> three = Chain("room3", 3);
  std::vector<int64_t> asked;
  // The callback is asked for the entries after a given sequence and returns the rest of room3's
  // chain, e.g. after 0 it returns all three.
  AuditSource source{"room3", [&](int64_t after) {
                       asked.push_back(after);
                       return std::optional<std::vector<LibraryAuditEntry>>(
                           std::vector<LibraryAuditEntry>(three.begin() + after, three.end()));
                     }};
  ASSERT_TRUE(UploadAuditEntries(c, "room3", {three[0]}).ok);
  SyncReport synced = SyncLibrary(c, queue, "", {}, &source);
  EXPECT_TRUE(synced.ok) << c.error();
  // With entry 1 in the library the sync asks after 0, so entry 1 is sent again for comparison and
  // entries 2 and 3 are added, then asks after 3 and gets nothing; the next sync starts after 2,
  // resending entry 3.
  EXPECT_EQ(asked, (std::vector<int64_t>{0, 3}));
  EXPECT_EQ(synced.auditAdded, 2);
  asked.clear();
  synced = SyncLibrary(c, queue, "", {}, &source);
  EXPECT_EQ(asked, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(synced.auditAdded, 0);
  EXPECT_TRUE(synced.auditConflicts.empty());
  // room3's rows are removed so the checks below cover only room1 and room2.
  ASSERT_EQ(Sql("DELETE FROM k7740.audit_entries WHERE computer = 'room3'"), "");

  // A trail rewritten on the computer after it was uploaded shows as a conflict.
  std::vector<LibraryAuditEntry> rewritten = Chain("room9", 4);
  // The room9 entries carry another host, so their hashes differ from room1's at all four
  // sequences, and each one is reported.
  EXPECT_EQ(UploadAuditEntries(c, "room1", rewritten).conflicts, (std::vector<int64_t>{1, 2, 3, 4}));

  // Rows changed or removed on the server (by its owner) are found, by entry, in the words of
  // the local check: the hashed bytes, a column beside them, a row taken out.
  ASSERT_EQ(Sql("UPDATE k7740.audit_entries SET canonical = canonical || 'x'::bytea WHERE computer = 'room1' AND "
                "sequence = 3;"
                "DELETE FROM k7740.audit_entries WHERE computer = 'room2' AND sequence = 2"),
            "");
  // Entry 3's canonical bytes no longer give its hash, and room2's entry 2 is gone, so entry 3
  // follows entry 1; room1 still counts 4 entries.
  checks = CheckLibraryChains(c);
  ASSERT_TRUE(checks);
  EXPECT_EQ((*checks)[0].text, "Entry 3: changed (its fields no longer give its SHA-256).");
  EXPECT_EQ((*checks)[0].entries, 4);
  EXPECT_EQ((*checks)[1].text, "Entry 2: missing (entry 3 follows entry 1).");
  // Changing os_user leaves the canonical bytes and hash intact, but the column no longer matches
  // them, so entry 2 is now room1's first break.
  ASSERT_EQ(Sql("UPDATE k7740.audit_entries SET os_user = 'bob' WHERE computer = 'room1' AND sequence = 2"), "");
  checks = CheckLibraryChains(c);
  ASSERT_TRUE(checks);
  EXPECT_EQ((*checks)[0].firstBroken, 2);
  EXPECT_EQ((*checks)[0].text, "Entry 2: changed (its columns differ from the fields its SHA-256 is over).");
}

TEST(LibraryAudit, ACanonicalTextReadsBackOnlyAsWritten) {
  const LibraryAuditEntry e = Chain("room1", 2)[1];
  // The canonical text parses back to the same sequence, detail bytes and hash.
  const std::optional<AuditEntry> read = ParseCanonicalAuditEntry(e.canonical);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sequence, 2);
  EXPECT_EQ(read->Detail("path"), "/home/anna/caf\xe9.record");
  EXPECT_EQ(read->hash, e.entrySha256);
  // Another order, an unescaped line feed, a line cut short: none is an entry.
  std::string swapped = e.canonical;
  // swapped moves the uid line ahead of the user line, keeping all other text, so only the order
  // differs.
  const size_t user = swapped.find("user="), uid = swapped.find("uid=");
  swapped = swapped.substr(0, user) + swapped.substr(uid, swapped.find('\n', uid) + 1 - uid) +
            swapped.substr(user, uid - user) + swapped.substr(swapped.find('\n', uid) + 1);
  // The four are the swapped order, a detail holding a raw line feed, the first 40 characters, and
  // an extra leading sequence line.
  for (const std::string& bad : {swapped, e.canonical + "detail.x=a\nb\n", e.canonical.substr(0, 40),
                                 "sequence=1\n" + e.canonical}) {
    EXPECT_FALSE(ParseCanonicalAuditEntry(bad)) << bad;
  }
}

// A server that speaks TLS: sslmode=verify-full without the server's certificate to check it
// against is refused with a message that names the server and the user and says what to do;
// with the certificate as sslrootcert the connection is made, and encrypted.
TEST(LibraryTls, VerifyFullWorksWithTheServersCertificateAndSaysWhatToDoWithout) {
  // This server is separate from the shared one and speaks TLS.
  PostgresServer server;
  server.setTls();
  K7740_REQUIRE_POSTGRES(server);
  const Computer computer("tls");
  computer.Use("");  // a HOME without ~/.postgresql/root.crt
  const std::string where = StrFormat("host=localhost hostaddr=127.0.0.1 port=%d dbname=postgres user=%s"
                                      " sslmode=verify-full connect_timeout=5",
                                      server.port(), test::kPostgresOwner);
  LibraryConnection refused;
  // With no sslrootcert and no root.crt under HOME, verify-full cannot check the certificate, so
  // the connection fails with the Tls problem.
  EXPECT_FALSE(refused.Connect(where, kLibraryVariable));
  EXPECT_EQ(refused.problem(), LibraryProblem::Tls);
  for (const std::string& part : {StrFormat("the library server at localhost:%d, database postgres", server.port()),
                                  std::string("for user k7740_owner"), std::string("root.crt"),
                                  std::string("Check sslmode and the server's certificate")}) {
    EXPECT_NE(refused.error().find(part), std::string::npos) << part << " in: " << refused.error();
  }

  LibraryConnection c;
  // With the certificate as sslrootcert, the session's own pg_stat_ssl row shows ssl true.
  ASSERT_TRUE(c.Connect(where + " sslrootcert=" + server.certificate(), kLibraryVariable)) << c.error();
  PGresult* r = PQexec(c.get(), "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "t");
  PQclear(r);
}

// The words of library, archive --library and audit --verify --library are read before any
// connection, as every command reads its words: a refusal is one line ending in the usage.
class LibraryWordsTest : public test::CommandTest {};

TEST_F(LibraryWordsTest, BadWordsAreRefusedBeforeAnyConnection) {
  const Computer nowhere("nowhere");
  nowhere.Use("");  // no library set
  struct Case {
    Command command;
    std::vector<std::string> args;
    const char* said;
  };
  // The last case shows that only well-formed words reach the check for a library setting.
  const Case cases[] = {
      {RunLibraryCommand, {"library", "init", "--role"}, "Unknown option --role. Usage: k7740-cli library init"},
      {RunLibraryCommand, {"library", "sync", "now"}, "Unknown argument now. Usage: k7740-cli library sync"},
      {RunLibraryCommand, {"library", "get", "-o", "x.record"}, "No SHA-256 given. Usage: k7740-cli library get"},
      {RunLibraryCommand, {"library", "get", "ab", "cd", "-o", "x.record"}, "Only one SHA-256 can be given."},
      {RunLibraryCommand, {"library", "get", "ab"}, "-o is needed. Usage: k7740-cli library get"},
      {RunLibraryCommand, {"library", "get", "ab", "-o"}, "-o needs a file name."},
      {RunLibraryCommand, {"library", "frob"}, "Unknown library command frob."},
      {RunLibraryArchiveCommand, {"archive", "--library", "--limit", "ten"}, "--limit needs a number (0 for all)."},
      {RunLibraryArchiveCommand, {"archive", "--library", "--json", "--json", "--to"}, "--to needs a value."},
      {RunAuditCommand, {"audit", "--library"}, "--library goes with --verify. Usage: k7740-cli audit"},
      {RunAuditCommand, {"audit", "--verify", "--library", "--json"}, "--verify takes no other option."},
      {RunAuditCommand, {"audit", "--file"}, "--file needs a file name."},
      {RunAuditCommand, {"audit", "--verify", "--library"}, "No library is set"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command, c.args), 2) << c.said;
    // rfind from position 0 finds c.said only as a prefix of stderr.
    EXPECT_EQ(err_.str().rfind(c.said, 0), 0u) << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
  // --help exits 0, and its text names audit --verify --library.
  EXPECT_EQ(Run(RunLibraryCommand, {"library", "get", "--help"}), 0);
  EXPECT_NE(out_.str().find("audit --verify --library"), std::string::npos);
}

TEST(SignatureFile, SplitsIntoStatementsAndLeavesOutABlockCutShort) {
  const std::string a = Statement(std::string(64, 'a'), "Reviewed"),
                    b = Statement(std::string(64, 'b'), "Approved");
  // After two whole statements, the first 80 characters of another are cut short and left out; an
  // empty file gives no statements.
  const std::vector<LibrarySignature> s = SplitSignatureFile(a + b + a.substr(0, 80));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].statement, a);
  EXPECT_EQ(StatementMeaning(s[1].statement), "Approved");
  EXPECT_TRUE(SplitSignatureFile("").empty());
}

}  // namespace
}  // namespace k7740
