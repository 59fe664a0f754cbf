// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's side of the audit trail: a tour of download, setup, clock, save, open, export,
// print to file and review report writes one entry each with its details; File > Audit
// Trail... shows them, filters them, gives a recording's history and a broken chain in red; a
// trail that cannot be written is said in a message box and the entry caught up later.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "analysis/qt/analysis_menu.h"
#include "audit/audit_trail.h"
#include "audit/qt/audit_recorder.h"
#include "audit/qt/audit_trail_window.h"
#include "common/text.h"
#include "device/qt/device_dialogs.h"
#include "graph/qt/tev_view.h"
#include "link/virtual_clock.h"
#include "report/qt/review_report_command.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/print_commands.h"
#include "sim/logger_simulator.h"
#include "sim/sim_serial_port.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;
using test::FakePrompts;
using test::WaitUntil;

// Hashes a file through AuditSha256OfFile and ignores the error text; expected values in the
// entries are compared with it.
std::string Sha256Of(const std::string& path) {
  std::string error;
  return AuditSha256OfFile(path, error);
}

// Clicks the first child button whose label, with mnemonic ampersands removed, equals text;
// "&Download" matches "Download". If no button matches, it records a failure without stopping the
// test.
void ClickButton(QWidget& parent, const QString& text) {
  for (QPushButton* b : parent.findChildren<QPushButton*>()) {
    if (b->text().remove(QLatin1Char('&')) == text) {
      b->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

class AuditWindowTest : public ::testing::Test {
 protected:
  // App() runs before any widget is made. The audit sink set here collects every problem the audit
  // code reports into problems_, so the tests can count them; TearDown resets the sink to empty.
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    // The trail lives with the settings, as K7740_SETTINGS_DIR places both.
    setenv("K7740_SETTINGS_DIR", Dir().c_str(), 1);
    SetAuditProblemSink([this](const std::string& text) { problems_.push_back(text); });
  }
  void TearDown() override {
    SetAuditProblemSink({});
    unsetenv("K7740_SETTINGS_DIR");
  }

  std::string Dir() const { return dir_.path().toStdString(); }
  std::string PathIn(const std::string& name) const { return Dir() + "/" + name; }
  // The trail file sits directly in the settings directory the frame and K7740_SETTINGS_DIR are
  // given.
  std::string TrailPath() const { return PathIn("audit.sqlite"); }

  // Reads the trail through a fresh AuditTrail, independent of any window. A failed read fails the
  // test and returns whatever was read.
  std::vector<AuditEntry> Entries() {
    std::vector<AuditEntry> entries;
    std::string error;
    EXPECT_TRUE(AuditTrail(TrailPath()).Read(entries, error)) << error;
    return entries;
  }

  // The frame gets the simulated port, virtual timers and fake prompts. Every dialog goes to
  // modalScript_; when that is empty the dialog is rejected. The clock is fixed at 2007-10-05
  // 14:30:00, which gives the archive file its name below.
  CMainFrame& MakeFrame() {
    MainFrameOptions o;
    o.port = &port_;
    o.timers = &timers_;
    o.prompts = &prompts_;
    o.settingsDir = Dir();
    o.runModal = [this](QDialog& d) { return modalScript_ ? modalScript_(d) : static_cast<int>(QDialog::Rejected); };
    o.openUrl = [](const QUrl&) { return true; };
    o.clock = [] { return MakeLocalTime(2007, 10, 5, 14, 30, 0); };
    o.archiveDir = PathIn("archive");
    o.archiveIndexPath = PathIn("cache/archive-index.sqlite");
    o.userConfigPath = PathIn("config/k7740.conf");
    frame_ = std::make_unique<CMainFrame>(o);
    return *frame_;
  }

  // A device window: wait on virtual time until its button is enabled, press it, let the
  // logger answer.
  void PressWhenConnected(const QString& button) {
    // The script shows the device dialog and runs virtual time, up to 30 s, until its action is
    // enabled. It then presses the button and runs 2 s more; the predicate never holds, so the
    // full 2 s pass and the logger can reply.
    modalScript_ = [this, button](QDialog& d) {
      auto* dialog = qobject_cast<CDeviceDialog*>(&d);
      d.show();
      EXPECT_TRUE(clock_.runUntil([&] { return dialog->ActionEnabled(); }, 30000));
      ClickButton(d, button);
      clock_.runUntil([] { return false; }, 2000);
      d.hide();
      return d.result() == QDialog::Accepted ? static_cast<int>(QDialog::Accepted) : d.result();
    };
  }

  QTemporaryDir dir_;
  // port_ and timers_ run on clock_, so every wait is virtual time and finishes at once. clock_
  // must be declared before them.
  VirtualClock clock_;
  SimSerialPort port_{clock_};
  VirtualTimerHost timers_{clock_};
  FakePrompts prompts_;
  std::function<int(QDialog&)> modalScript_;
  std::vector<std::string> problems_;
  // frame_ is declared last, so it is destroyed first, before the port, timers and prompts it
  // points to.
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(AuditWindowTest, ATourOfTheWindowWritesOneEntryPerActionWithItsDetails) {
  // The simulated logger holds 200 readings, 60 s apart, from 14:00. The high alarm is left unset,
  // and the download reports it as 40 C.
  SimConfig config;
  config.startTime = LoggerTime{2007, 10, 5, 14, 0, 0};
  config.unitCode = kUnitCodeSeconds;
  config.intervalCount = 60;
  config.readingCount = 200;
  LoggerSimulator logger(config);
  // The logger answers on port 5, the port the download entry names.
  port_.addPort(5, &logger);
  CMainFrame& f = MakeFrame();

  PressWhenConnected(QStringLiteral("Download"));
  f.OnDownloadData();
  // Waits up to 60 s of virtual time until the download has ended and the view shows all 200
  // readings.
  ASSERT_TRUE(clock_.runUntil([&] { return !f.link().downloading && f.view()->recording().readingCount == 200; },
                              60000));
  PressWhenConnected(QStringLiteral("Setup"));
  f.OnDataloggerSetup();
  PressWhenConnected(QStringLiteral("OK"));
  f.OnCorrectTime();
  // From here on, dialogs are rejected again unless a script is set.
  modalScript_ = {};

  // Saving to "tour" writes tour.record and tour.xls; the save entry names both, and the open then
  // reads tour.record back.
  prompts_.savePaths = {PathIn("tour")};
  ASSERT_TRUE(f.fileCommands()->OnSave());
  prompts_.openPaths = {PathIn("tour.record")};
  f.fileCommands()->OnOpen();
  CAnalysisMenu* analysis = f.findChild<CAnalysisMenu*>();
  ASSERT_NE(analysis, nullptr);
  // Both choosers are replaced, so export and the review report write into the test directory
  // without a file dialog.
  analysis->chooseExportTarget = [this] { return ExportTarget{QString::fromStdString(PathIn("tour.csv")), {}}; };
  analysis->OnExportReadings();
  CReviewReportCommand* review = f.findChild<CReviewReportCommand*>();
  ASSERT_NE(review, nullptr);
  review->choosePath = [this](const QString&) { return QString::fromStdString(PathIn("review.pdf")); };
  review->OnReviewReport();
  ASSERT_TRUE(test::WaitUntil([&] { return !review->checking(); }, 30000));  // its signatures checked
  // With an output file name set and the print dialog accepted, printing writes a PDF and is
  // logged as print-to-file.
  f.printCommands()->printer().setOutputFileName(QString::fromStdString(PathIn("printed.pdf")));
  modalScript_ = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
  f.printCommands()->OnPrint();
  modalScript_ = {};

  EXPECT_TRUE(problems_.empty()) << problems_.front();
  const std::vector<AuditEntry> e = Entries();
  std::vector<std::string> actions;
  for (const AuditEntry& entry : e) actions.push_back(entry.action);
  ASSERT_EQ(actions, (std::vector<std::string>{"download", "setup", "set-time", "save", "open", "export",
                                               "review-report", "print-to-file"}));
  for (const AuditEntry& entry : e) {
    EXPECT_EQ(entry.program, "k7740");
    EXPECT_EQ(entry.Detail("result"), "ok") << entry.action;
    EXPECT_EQ(entry.uid, static_cast<int64_t>(::getuid()));
  }
  // The archive copy is named after the frame's clock, 14:30:00, not after the logger's start
  // time.
  const std::string archived = PathIn("archive/2007-10-05_143000.record");
  EXPECT_EQ(e[0].Detail("port"), "5");
  EXPECT_EQ(e[0].Detail("readings"), "200");
  EXPECT_EQ(e[0].Detail("start"), "2007-10-05 14:00:00 +00:00");
  EXPECT_EQ(e[0].Detail("interval_s"), "60");
  EXPECT_EQ(e[0].Detail("temp_alarm_high"), "40 C");
  EXPECT_EQ(e[0].Detail("archive_path"), archived);
  EXPECT_EQ(e[0].Detail("archive_sha256"), Sha256Of(archived));
  // The setup: what was sent, and what the logger's last download header said before.
  EXPECT_EQ(e[1].Detail("sent_interval"), f.mainSettings().logger.sampleInterval);
  // The before_ values come from the earlier download's header: 60 s and 40 C.
  EXPECT_EQ(e[1].Detail("before_interval_s"), "60");
  EXPECT_EQ(e[1].Detail("before_temp_alarm_high"), "40 C");
  EXPECT_FALSE(e[2].Detail("time_sent").empty());
  const std::string recordSha = Sha256Of(PathIn("tour.record"));
  EXPECT_EQ(e[3].Detail("output_1"), PathIn("tour.record"));
  EXPECT_EQ(e[3].Detail("output_1_sha256"), recordSha);
  EXPECT_EQ(e[3].Detail("output_2_sha256"), Sha256Of(PathIn("tour.xls")));
  EXPECT_EQ(e[4].Detail("path"), PathIn("tour.record"));
  EXPECT_EQ(e[4].Detail("sha256"), recordSha);
  // After the open loaded tour.record, the export, the review report and the print all name that
  // file's hash.
  for (size_t i : {5u, 6u, 7u}) EXPECT_EQ(e[i].Detail("record_sha256"), recordSha) << e[i].action;
  EXPECT_EQ(e[5].Detail("output_1_sha256"), Sha256Of(PathIn("tour.csv")));
  EXPECT_EQ(e[6].Detail("output_1_sha256"), Sha256Of(PathIn("review.pdf")));
  EXPECT_EQ(e[7].Detail("output_1_sha256"), Sha256Of(PathIn("printed.pdf")));
  EXPECT_TRUE(AuditTrail(TrailPath()).Verify().intact);

  // A failed open is kept too, with the reason.
  prompts_.openPaths = {PathIn("none.record")};
  f.fileCommands()->OnOpen();
  // The failed open is the ninth entry, and the window below counts it among its rows.
  EXPECT_EQ(Entries().back().Detail("result"), "failed");
  EXPECT_NE(Entries().back().Detail("error").find("none.record"), std::string::npos);

  // File > Audit Trail... sits above Exit; its history is that of the recording shown.
  QMenu* file = f.menuBar()->actions().front()->menu();
  ASSERT_NE(file, nullptr);
  const QList<QAction*> items = file->actions();
  ASSERT_GE(items.size(), 3);
  // The command is third from the end, with a separator after it.
  EXPECT_EQ(items[items.size() - 3]->text(), QString::fromLatin1(kAuditTrailMenuText));
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  items[items.size() - 3]->trigger();
  CAuditTrailWindow* window = f.findChild<CAuditTrailWindow*>();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !window->loading() && !window->checking(); }));
  // Nine rows: the eight entries of the tour and the failed open.
  EXPECT_EQ(window->model()->rowCount(), 9);
  EXPECT_TRUE(window->historyButton()->isEnabled());
  // History fills recordEdit with the shown recording's SHA-256 and filters to the entries naming
  // it.
  window->historyButton()->click();
  EXPECT_EQ(window->recordEdit()->text().toStdString(), recordSha);
  // The archive's copy holds the bytes Save wrote: the download belongs to the history, with
  // the save, the open and the three outputs.
  EXPECT_EQ(Sha256Of(archived), recordSha);
  // Six rows: download, save, open, export, review-report and print-to-file; the failed open names
  // no hash.
  EXPECT_EQ(window->proxy()->rowCount(), 6);
  window->close();
}

// Entries written straight into a trail file, for the window.
void Fill(const std::string& path, int n, const std::vector<std::string>& users) {
  // i % 3 == 0 makes entries 0, 3, 6 and 9 downloads (4 of 12). Odd i have record_sha256 "aa" and
  // user "bob" (6 each). Times start at 1,800,000,000,000 ms, that is 2027-01-15 08:00 UTC, and
  // step 86,400,000 ms, one day.
  AuditTrail trail(path);
  for (int i = 0; i < n; ++i) {
    AuditEntry e = MakeAuditEntry("k7740-cli", i % 3 == 0 ? "download" : "export",
                                  {{"result", "ok"}, {"record_sha256", i % 2 ? "aa" : "bb"}},
                                  1'800'000'000'000 + int64_t{i} * 86'400'000);
    e.user = users[static_cast<size_t>(i) % users.size()];
    // Every append must report that it was written, or the fill stops the test.
    ASSERT_TRUE(trail.Append(std::move(e)).written);
  }
}

TEST_F(AuditWindowTest, TheViewFiltersByActionUserDateAndRecordingAndShowsABrokenChainInRed) {
  Fill(TrailPath(), 12, {"alice", "bob"});
  // The recording-hash callback returns "aa", so History filters to the six odd-numbered entries.
  CAuditTrailWindow window(nullptr, TrailPath(), [] { return std::string("aa"); });
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return !window.loading() && !window.checking(); }));
  EXPECT_EQ(window.model()->rowCount(), 12);
  // Only the first 24 characters are compared, leaving the label free to say more after the count.
  EXPECT_EQ(window.chainLabel()->text().left(24), "12 entries, chain intact");
  EXPECT_TRUE(window.chainLabel()->styleSheet().isEmpty());

  window.actionBox()->setCurrentText("download");
  EXPECT_EQ(window.proxy()->rowCount(), 4);
  window.userBox()->setCurrentText("bob");
  // Downloads by bob are the odd i among 0, 3, 6 and 9.
  EXPECT_EQ(window.proxy()->rowCount(), 2);  // entries 4 and 10 (i = 3, 9)
  // Index 0 of each box lifts that filter again; the date check that follows sees all 12 entries.
  window.actionBox()->setCurrentIndex(0);
  window.userBox()->setCurrentIndex(0);
  // Entries one day apart from 2027-01-15 08:00 UTC: the 17th to the 19th hold three.
  window.fromEdit()->setDate(QDate(2027, 1, 17));
  window.toEdit()->setDate(QDate(2027, 1, 19));
  window.datesBox()->setChecked(true);
  // January 17, 18 and 19 hold i = 2, 3 and 4, so both ends of the range count.
  EXPECT_EQ(window.proxy()->rowCount(), 3);
  window.datesBox()->setChecked(false);
  window.historyButton()->click();
  EXPECT_EQ(window.proxy()->rowCount(), 6);
  window.table()->selectRow(0);
  // The first filtered row is an "aa" entry, and its details are shown when it is selected.
  EXPECT_NE(window.detailsView()->toPlainText().indexOf("record_sha256: aa"), -1);

  // Someone changes entry 5 with a database tool.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(TrailPath().c_str(), &db), SQLITE_OK);
  // Sequence 5 is i = 4. Changing its user breaks that entry's SHA-256.
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP TRIGGER entries_no_update;"
                         " UPDATE entries SET user = 'mallory' WHERE sequence = 5;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Reload reads and checks the trail again; the wait covers both before the label is read.
  window.Reload();
  ASSERT_TRUE(WaitUntil([&] { return !window.loading() && !window.checking(); }));
  EXPECT_EQ(window.chainLabel()->text(),
            "The chain is broken. Entry 5: changed (its fields no longer give its SHA-256).");
  EXPECT_NE(window.chainLabel()->styleSheet().indexOf("#c00000"), -1);
  // Clearing recordEdit lifts the history filter. Row 4 of the model is sequence 5 and is drawn in
  // #c00000; row 3 carries no colour.
  window.recordEdit()->clear();
  EXPECT_EQ(window.model()->index(4, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0xc0, 0, 0));
  EXPECT_FALSE(window.model()->index(3, 0).data(Qt::ForegroundRole).isValid());
  const QImage picture = window.grab().toImage();
  const QPoint labelAt = window.chainLabel()->mapTo(&window, QPoint(0, 0));
  bool red = false;
  // Scans the label's area of the grabbed picture for any strongly red pixel. The loose thresholds
  // allow for antialiased #c00000 text.
  for (int x = labelAt.x(); x < labelAt.x() + window.chainLabel()->width() && !red; ++x) {
    for (int y = labelAt.y(); y < labelAt.y() + window.chainLabel()->height() && !red; ++y) {
      const QColor c = picture.pixelColor(x, y);
      red = c.red() > 150 && c.green() < 80 && c.blue() < 80;
    }
  }
  EXPECT_TRUE(red) << "the broken chain is said in red";
  // When K7740_AUDIT_PICTURE is set, the grabbed window is saved there.
  if (const char* out = std::getenv("K7740_AUDIT_PICTURE")) picture.save(QString::fromLocal8Bit(out));
}

TEST_F(AuditWindowTest, ATrailThatCannotBeWrittenIsSaidAndTheEntryWrittenLater) {
  ASSERT_EQ(::mkfifo(TrailPath().c_str(), 0600), 0);
  // Called directly, with no frame. The FIFO is refused once, and the one problem names both the
  // FIFO and the pending file.
  AuditWindowSave("", {PathIn("nothing.record")});
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("is a FIFO"), std::string::npos) << problems_[0];
  EXPECT_NE(problems_[0].find("kept in " + TrailPath() + ".pending"), std::string::npos) << problems_[0];
  ::unlink(TrailPath().c_str());
  // With the FIFO unlinked, the open writes the pending save first and then itself, and reports no
  // new problem.
  AuditWindowOpen(PathIn("x.record"), {1, 2, 3}, "");
  EXPECT_EQ(problems_.size(), 1u);
  const auto e = Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].action, "save");
  EXPECT_EQ(e[1].action, "open");
}

}  // namespace
}  // namespace k7740
