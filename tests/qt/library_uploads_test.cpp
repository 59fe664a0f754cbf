// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's side of the site library against a real PostgreSQL server the test starts: the
// sync when the window starts, the upload after each download and the window's audit entries
// run in a worker, the pane's status line says how many recordings wait, and a download made
// while the server is down goes at the next start.
#include "library/qt/library_uploads.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "archive/qt/recordings_pane.h"
#include "archive/user_config.h"
#include "audit/qt/audit_recorder.h"
#include "common/text.h"
#include "graph/qt/tev_view.h"
#include "library/library.h"
#include "library/library_sync.h"
#include "link/virtual_clock.h"
#include "recording/record_file.h"
#include "report/review_report.h"
#include "shell/qt/main_frame.h"
#include "sim/sim_serial_port.h"
#include "tests/support/postgres_server.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;
using test::PostgresServer;

PostgresServer& Server() {
  static PostgresServer server;
  return server;
}

std::vector<uint8_t> Recording(int day) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  for (size_t i = 0; i < 3; ++i) {
    doc->temperature[i] = 4.0f + static_cast<float>(day);
    doc->humidity[i] = 50.0f;
  }
  view.readingCount = 3;
  view.startTime = MakeLocalTime(2026, 3, day, 8, 0, 0);
  view.sampleIntervalSeconds = 600;
  return WriteRecordBytes(*doc, view);
}

// Saves and restores the variables a test changes.
class Environment {
 public:
  explicit Environment(const std::vector<const char*>& names) {
    for (const char* n : names)
      saved_.emplace_back(n, std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class LibraryUploadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    ::setenv("HOME", Dir().c_str(), 1);
    // The audit trail of this test alone, so that the library gets exactly its entries.
    ::setenv("K7740_SETTINGS_DIR", Dir().c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", kLibraryVariable})
      ::unsetenv(v);
    archive_ = Dir() + "/archive";
    QDir().mkpath(QString::fromStdString(archive_));
  }
  std::string Dir() const { return dir_.path().toStdString(); }

  // A library made by its owner, named by K7740_LIBRARY as a site would set it.
  void UseLibrary() {
    K7740_REQUIRE_POSTGRES(Server());
    std::string problem;
    db_ = Server().NewDatabase(problem);
    ASSERT_EQ(problem, "");
    conninfo_ = Server().Conninfo(db_);
    LibraryConnection c;
    ASSERT_TRUE(c.Connect(conninfo_, kLibraryVariable)) << c.error();
    std::string report;
    ASSERT_TRUE(InitLibrary(c, false, report)) << c.error();
    ::setenv(kLibraryVariable, conninfo_.c_str(), 1);
  }

  std::unique_ptr<CRecordingsPane> MakePane() {
    RecordingsPaneOptions o;
    o.archiveFolder = archive_;
    o.indexPath = Dir() + "/index.sqlite";
    o.configPath = Dir() + "/k7740.conf";
    o.open = [this](const std::string& path) { opened_.push_back(path); };
    auto pane = std::make_unique<CRecordingsPane>(nullptr, o);
    EXPECT_TRUE(test::WaitUntil([&] { return !pane->listing(); }));
    return pane;
  }

  std::string Keep(const std::string& name, int day) {
    const std::string path = archive_ + "/" + name;
    test::WriteBytes(path, Recording(day));
    return path;
  }

  // The file names the library holds, newest first.
  std::vector<std::string> Held() {
    LibraryConnection c;
    if (!c.Connect(conninfo_, kLibraryVariable)) return {"not reached: " + c.error()};
    std::vector<std::string> names;
    for (const LibraryEntry& e : ListLibrary(c, {}).entries) names.push_back(e.figures.path);
    return names;
  }

  static bool WaitFor(CLibraryUploads& uploads, int jobs) {
    return test::WaitUntil([&] { return uploads.jobsDone() >= jobs && !uploads.busy(); }, 60000);
  }

  // The signature statements of a recording, the meanings of those the library holds.
  std::vector<std::string> MeaningsHeld(const std::string& sha256) {
    LibraryConnection c;
    if (!c.Connect(conninfo_, kLibraryVariable)) return {"not reached: " + c.error()};
    for (const LibraryEntry& e : ListLibrary(c, {}).entries)
      if (e.sha256 == sha256) return e.signatures;
    return {"no such recording"};
  }

  Environment environment_{
      {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "K7740_SETTINGS_DIR", kLibraryVariable}};
  QTemporaryDir dir_;
  std::string archive_, conninfo_, db_;
  std::vector<std::string> opened_;
};

TEST_F(LibraryUploadsTest, SyncsAtTheStartUploadsEachDownloadAndKeepsWhatTheServerMisses) {
  ASSERT_NO_FATAL_FAILURE(UseLibrary());
  if (IsSkipped()) return;
  Keep("before.record", 2);  // in the archive from before the library existed
  auto pane = MakePane();
  auto* uploads = new CLibraryUploads(pane.get());
  // The constructor returned with the sync still running: the window is never held up by it.
  EXPECT_TRUE(uploads->busy());
  EXPECT_NE(pane->statusLabel()->text().indexOf("Uploading to the library..."), -1);
  ASSERT_TRUE(WaitFor(*uploads, 1));
  EXPECT_EQ(Held(), std::vector<std::string>({"before.record"}));
  EXPECT_EQ(uploads->waiting(), 0);
  EXPECT_EQ(pane->statusLabel()->text(), "1 recording\nNothing waits for the library");

  // A download kept in the archive goes to the library.
  pane->DownloadKept(Keep("first.record", 3));
  ASSERT_TRUE(WaitFor(*uploads, 2));
  EXPECT_EQ(Held(), std::vector<std::string>({"first.record", "before.record"}));

  // The server is down: the download waits in the queue, and the pane says so.
  ASSERT_TRUE(Server().Stop());
  pane->DownloadKept(Keep("offline.record", 4));
  ASSERT_TRUE(WaitFor(*uploads, 3));
  EXPECT_EQ(uploads->waiting(), 1);
  EXPECT_EQ(LibraryQueue(LibraryQueuePath()).Count(), 1);
  EXPECT_TRUE(test::WaitUntil([&] { return !pane->listing(); }));
  EXPECT_NE(
      pane->statusLabel()->text().indexOf("1 recording waits for the library; the library cannot be reached"),
      -1)
      << pane->statusLabel()->text().toStdString();
  EXPECT_NE(pane->statusLabel()->toolTip().indexOf("cannot be reached"), -1)
      << pane->statusLabel()->toolTip().toStdString();

  // The next start of the window, with the server back, sends it.
  ASSERT_TRUE(Server().Start()) << Server().error();
  delete uploads;
  uploads = new CLibraryUploads(pane.get());
  ASSERT_TRUE(WaitFor(*uploads, 1));
  EXPECT_EQ(uploads->problem().toStdString(), "");
  EXPECT_EQ(uploads->waiting(), 0);
  EXPECT_EQ(Held(), std::vector<std::string>({"offline.record", "first.record", "before.record"}));
  EXPECT_NE(pane->statusLabel()->text().indexOf("Nothing waits for the library"), -1);
}

// The main window: the sync at its start, and a completed download uploaded after it is kept.
TEST_F(LibraryUploadsTest, TheWindowSyncsAtItsStartAndUploadsADownload) {
  ASSERT_NO_FATAL_FAILURE(UseLibrary());
  if (IsSkipped()) return;
  Keep("before.record", 2);
  VirtualClock clock;
  SimSerialPort port(clock);
  VirtualTimerHost timers(clock);
  test::FakePrompts prompts;
  MainFrameOptions o;
  o.port = &port;
  o.timers = &timers;
  o.prompts = &prompts;
  o.settingsDir = Dir();
  o.clock = [] { return MakeLocalTime(2026, 3, 9, 10, 0, 0); };
  o.archiveDir = archive_;
  o.archiveIndexPath = Dir() + "/index.sqlite";
  o.userConfigPath = Dir() + "/k7740.conf";
  CMainFrame frame(o);
  auto* uploads = frame.recordingsPane()->findChild<CLibraryUploads*>();
  ASSERT_NE(uploads, nullptr);
  ASSERT_TRUE(WaitFor(*uploads, 1));
  EXPECT_EQ(Held(), std::vector<std::string>({"before.record"}));

  // A download as the link hands it over: kept in the archive, then uploaded.
  std::vector<uint8_t> bytes = Recording(8);
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), frame.doc(), frame.view()->recording()),
            RecordReadStatus::Ok);
  frame.recordingReplaced();
  frame.downloadFinished(DownloadOutcome::Completed);
  ASSERT_TRUE(WaitFor(*uploads, 2));
  EXPECT_EQ(Held(), std::vector<std::string>({"2026-03-09_100000.record", "before.record"}));
  EXPECT_EQ(uploads->waiting(), 0);
  // The download's audit entry, written after the pane heard of the download, went with it.
  EXPECT_EQ(Server().Value("SELECT string_agg(action, ',' ORDER BY sequence) FROM k7740.audit_entries", db_),
            "download");
}

// The window's audit entries go to the library a moment after they are written, all together,
// without a download or a signing to carry them and without the status line saying so.
TEST_F(LibraryUploadsTest, TheWindowsAuditEntriesFollowAMomentAfterTheyAreWritten) {
  ASSERT_NO_FATAL_FAILURE(UseLibrary());
  if (IsSkipped()) return;
  auto pane = MakePane();
  auto* uploads = new CLibraryUploads(pane.get());
  uploads->auditDelayMs = 300;
  ASSERT_TRUE(WaitFor(*uploads, 1));
  const QString status = pane->statusLabel()->text();
  AuditWindowAction("export", {{"result", "ok"}});
  AuditWindowAction("print-to-file", {{"result", "ok"}});
  EXPECT_FALSE(uploads->busy());
  bool saidUploading = false;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        saidUploading = saidUploading || pane->statusLabel()->text().contains(QStringLiteral("Uploading"));
        return uploads->jobsDone() >= 2 && !uploads->busy();
      },
      60000));
  EXPECT_EQ(uploads->jobsDone(), 2);
  EXPECT_EQ(Server().Value("SELECT string_agg(action, ',' ORDER BY sequence) FROM k7740.audit_entries", db_),
            "export,print-to-file");
  EXPECT_FALSE(saidUploading);
  EXPECT_EQ(pane->statusLabel()->text(), status);
}

std::string Statement(const std::string& sha256, const char* meaning) {
  return "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nK7740 signature statement 1\nFile: x.record\n"
         "SHA-256: " +
         sha256 + "\nReadings: 3\nMeaning: " + meaning +
         "\nComment: \nSigned: 2026-03-31T09:12:44Z\n-----BEGIN PGP SIGNATURE-----\n\niQE" + meaning +
         "\n-----END PGP SIGNATURE-----\n";
}

// A signing in the window hands the recording to the uploads' worker: it goes to the library with
// its new statement, or waits in the queue while the server is down and goes at the next start.
TEST_F(LibraryUploadsTest, ASignatureMadeInTheWindowGoesInTheWorkerOrWaits) {
  ASSERT_NO_FATAL_FAILURE(UseLibrary());
  if (IsSkipped()) return;
  // A saved file outside the archive (whose listing would check the signatures with GnuPG).
  const std::string path = Dir() + "/signed.record";
  const std::vector<uint8_t> bytes = Recording(6);
  test::WriteBytes(path, bytes);
  const std::string sha = Sha256Hex(bytes.data(), bytes.size());
  auto pane = MakePane();
  auto* uploads = new CLibraryUploads(pane.get());
  ASSERT_TRUE(WaitFor(*uploads, 1));
  EXPECT_EQ(MeaningsHeld(sha), std::vector<std::string>({"no such recording"}));

  const std::string one = Statement(sha, "Approved");
  test::WriteBytes(path + ".sig", std::vector<uint8_t>(one.begin(), one.end()));
  CLibraryUploads::AfterSigning(pane.get(), path);
  EXPECT_TRUE(uploads->busy());
  ASSERT_TRUE(WaitFor(*uploads, 2));
  EXPECT_EQ(MeaningsHeld(sha), std::vector<std::string>({"Approved"}));

  ASSERT_TRUE(Server().Stop());
  const std::string both = one + Statement(sha, "Released");
  test::WriteBytes(path + ".sig", std::vector<uint8_t>(both.begin(), both.end()));
  CLibraryUploads::AfterSigning(pane.get(), path);
  ASSERT_TRUE(WaitFor(*uploads, 3));
  EXPECT_EQ(uploads->waiting(), 1);
  ASSERT_TRUE(Server().Start()) << Server().error();
  delete uploads;
  uploads = new CLibraryUploads(pane.get());
  ASSERT_TRUE(WaitFor(*uploads, 1));
  EXPECT_EQ(uploads->waiting(), 0);
  EXPECT_EQ(MeaningsHeld(sha), std::vector<std::string>({"Approved", "Released"}));
}

// "Site library" lists every computer's recordings in the pane's columns, with the meanings of
// their signatures; opening one fetches it into the cache, checked, and opens it from there
// through the window's Open, also when the server has gone since.
TEST_F(LibraryUploadsTest, TheSiteLibraryIsListedAndItsRecordingsOpenFromTheCache) {
  ASSERT_NO_FATAL_FAILURE(UseLibrary());
  if (IsSkipped()) return;
  Keep("mine.record", 2);
  // Another computer's recording, approved there.
  const std::vector<uint8_t> theirs = Recording(5);
  LibraryRecording r;
  std::string error;
  ASSERT_TRUE(MakeLibraryRecording(Dir() + "/theirs.record", theirs, r, error)) << error;
  r.uploadedBy = "bob";
  r.host = "cold-room-pc";
  const std::string statement =
      "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nK7740 signature statement 1\nFile: theirs.record\n"
      "SHA-256: " +
      r.sha256 +
      "\nReadings: 3\nMeaning: Approved\nComment: \nSigned: 2026-03-31T09:12:44Z\n"
      "-----BEGIN PGP SIGNATURE-----\n\niQE\n-----END PGP SIGNATURE-----\n";
  {
    LibraryConnection c;
    ASSERT_TRUE(c.Connect(conninfo_, kLibraryVariable)) << c.error();
    ASSERT_TRUE(UploadRecording(c, r, {LibrarySignature{statement}}).ok) << c.error();
  }
  auto pane = MakePane();
  auto* uploads = new CLibraryUploads(pane.get());
  ASSERT_TRUE(WaitFor(*uploads, 1));
  QComboBox* source = pane->sourceSwitch();
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->count(), 2);
  EXPECT_EQ(source->itemText(0), "This computer");
  EXPECT_EQ(source->itemText(1), "Site library");

  pane->ShowOtherSource(true);
  ASSERT_TRUE(test::WaitUntil([&] { return !pane->listing() && pane->model()->rowCount() == 2; }, 30000));
  QAbstractItemModel* m = pane->list()->model();
  const auto cell = [&](int row, int column) { return m->index(row, column).data().toString(); };
  EXPECT_EQ(cell(0, RecordingRow::File), "theirs.record");
  EXPECT_EQ(cell(0, RecordingRow::Signatures), "Approved");
  EXPECT_EQ(cell(0, RecordingRow::Readings), "3");
  EXPECT_NE(m->index(0, 0).data(Qt::ToolTipRole).toString().indexOf("Uploaded by bob from cold-room-pc"), -1);
  EXPECT_EQ(cell(1, RecordingRow::File), "mine.record");
  pane->filterEdit()->setText(QStringLiteral("cold-room"));
  EXPECT_EQ(m->rowCount(), 1);
  pane->filterEdit()->clear();

  pane->OpenRow(0);
  ASSERT_TRUE(test::WaitUntil([&] { return !opened_.empty(); }, 30000)) << uploads->problem().toStdString();
  EXPECT_EQ(opened_.back(), LibraryCacheFile(r.sha256));
  EXPECT_EQ(test::ReadBytes(opened_.back()), theirs);
  // From the cache while its bytes hold, without the server.
  ASSERT_TRUE(Server().Stop());
  pane->OpenRow(0);
  ASSERT_TRUE(test::WaitUntil([&] { return opened_.size() == 2; }, 30000))
      << uploads->problem().toStdString();
  EXPECT_EQ(opened_.back(), LibraryCacheFile(r.sha256));
  ASSERT_TRUE(Server().Start()) << Server().error();

  pane->ShowOtherSource(false);
  ASSERT_TRUE(test::WaitUntil([&] { return !pane->listing() && pane->model()->rowCount() == 1; }));
  EXPECT_EQ(cell(0, RecordingRow::File), "mine.record");
}

// Without a library setting nothing is tried and the pane shows nothing of it; a setting that
// holds a password is refused there as on the command line, the password never shown.
TEST_F(LibraryUploadsTest, NoSettingDoesNothingAndARefusedOneSaysWhy) {
  Keep("a.record", 2);
  auto pane = MakePane();
  auto* none = new CLibraryUploads(pane.get());
  EXPECT_FALSE(none->active());
  EXPECT_EQ(pane->sourceSwitch(), nullptr);
  EXPECT_FALSE(none->busy());
  pane->DownloadKept(archive_ + "/a.record");
  EXPECT_FALSE(none->busy());
  EXPECT_TRUE(test::WaitUntil([&] { return !pane->listing(); }));
  EXPECT_EQ(pane->statusLabel()->text(), "1 recording");
  delete none;

  std::string error;
  ASSERT_TRUE(
      WriteUserConfig(UserConfigPath(), kLibraryKey, "host=/nowhere user=anna password=Sesame7", error))
      << error;
  auto* refused = new CLibraryUploads(pane.get());
  EXPECT_FALSE(refused->busy());
  const QString text = pane->statusLabel()->text();
  EXPECT_NE(text.indexOf("holds a password"), -1) << text.toStdString();
  EXPECT_EQ(text.indexOf("Sesame7"), -1) << text.toStdString();
}

}  // namespace
}  // namespace k7740
