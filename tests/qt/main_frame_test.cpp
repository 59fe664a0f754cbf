// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window on the simulated logger and virtual time: layout and command enabling, the
// settings at start and close, the save questions, Save and Open, the document machinery's
// keyboard routes, the instrument tree, the progress window, and a download end to end.
#include "shell/qt/main_frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QKeyEvent>
#include <QTreeView>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <csignal>
#include <memory>

#include "analysis/qt/analysis_menu.h"
#include "common/text.h"
#include "device/qt/device_dialogs.h"
#include "graph/panel_texts.h"
#include "graph/qt/data_list_model.h"
#include "graph/qt/stats_panel.h"
#include "graph/qt/tev_view.h"
#include "link/virtual_clock.h"
#include "recording/record_file.h"
#include "recording/text_report.h"
#include "report/qt/review_report_command.h"
#include "report/review_report.h"
#include "archive/qt/recordings_pane.h"
#include "shell/qt/instrument_view.h"
#include "shell/qt/print_commands.h"
#include "sim/logger_simulator.h"
#include "sim/sim_serial_port.h"
#include "tests/support/faulty_file_system.h"
#include "ui_test_support.h"

namespace k7740 {

// Found by argument-dependent lookup, so beside PromptFlags.
bool operator==(const PromptFlags& a, const PromptFlags& b) {
  // Two flag sets are equal when all three members match; this is what lets each EXPECT_EQ on
  // promptFlags() compare whole sets, so a test that expects {0, 0, 1} fails if any single flag
  // differs.
  return a.downloadUnsaved == b.downloadUnsaved && a.closePromptArmed == b.closePromptArmed &&
         a.downloadPromptArmed == b.downloadPromptArmed;
}

// Prints a flag set in failure messages, for example "{unsaved 1, close 1, download 0}". Each
// member goes through int() so that it prints as a digit even if it is a character-sized type,
// which a stream would otherwise write as a raw character.
std::ostream& operator<<(std::ostream& os, const PromptFlags& f) {
  return os << "{unsaved " << int(f.downloadUnsaved) << ", close " << int(f.closePromptArmed) << ", download "
            << int(f.downloadPromptArmed) << "}";
}

namespace {

using test::App;
using test::FakePrompts;
using test::FileExists;
using test::ReadBytes;
using test::WriteBytes;
using Kind = FakePrompts::Kind;

// A recording as a download leaves it: n readings from 05/10/07 14:00:00, one a minute.
void FillSample(CTevDoc& doc, RecordingView& rec, int n, float base = 20.0f) {
  // Temperature rises 0.5 per reading from base and humidity falls 1 per reading from 50. With n =
  // 3 and base 20 that gives 20, 20.5, 21 C and 50, 49, 48 %RH, the figures the Summary test
  // checks. Callers here pass at most 100 readings, and humidity stays positive for n up to 50.
  for (int i = 0; i < n; ++i) {
    doc.temperature[static_cast<size_t>(i)] = base + 0.5f * static_cast<float>(i);
    doc.humidity[static_cast<size_t>(i)] = 50.0f - static_cast<float>(i);
  }
  // One reading a minute from 14:00:00, so the last of n readings falls at 14:00 + (n - 1)
  // minutes: 14:04:00 for five readings, as the Open test expects in the end-time text.
  rec.readingCount = n;
  rec.startTime = MakeLocalTime(2007, 10, 5, 14, 0, 0);
  rec.sampleIntervalSeconds = 60;
  rec.isFahrenheit = 0;
  rec.tempAlarmHighText = "40 C";
  rec.tempAlarmLowText = "0 C";
  rec.rhAlarmHighText = "90 %RH";
  rec.rhAlarmLowText = "30 %RH";
  // The Fahrenheit lines are the Celsius alarm limits converted: 40 C is 104 F and 0 C is 32 F.
  rec.tempHighLineC = 40;
  rec.tempHighLineF = 104;
  rec.rhHighLine = 90;
  rec.rhLowLine = 30;
  rec.tempLowLineF = 32;
  // The header texts come from the fields set just above, and the summary from the readings in
  // doc, so both must follow the loop and the settings.
  SetHeaderTexts(rec);
  ComputeSummary(doc, rec);
  // Marks the list for refilling so the list model shows these readings instead of whatever it
  // held before.
  rec.listNeedsRefill = 1;
  // Only a recording with no display mode gets Graph; a mode set before (List, say) is left alone.
  if (rec.displayMode == DisplayMode::Nothing) rec.displayMode = DisplayMode::Graph;
}

// The exact bytes a record file of such a recording holds, for writing files that the tests then
// open or compare against. base shifts every temperature so that two samples can be told apart by
// their first reading.
std::vector<uint8_t> SampleRecordBytes(int n, float base) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  FillSample(*doc, rec, n, base);
  return WriteRecordBytes(*doc, rec);
}

// Drops every '&' so that a mnemonic text such as "&Download" compares equal to "Download".
QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

// Clicks the first push button under parent whose text, mnemonics removed, is text. If none
// matches it records a non-fatal failure and returns, so the test goes on and later checks show
// what followed.
void ClickButton(QWidget& parent, const QString& text) {
  for (QPushButton* b : parent.findChildren<QPushButton*>()) {
    if (Plain(b->text()) == text) {
      b->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

// Each test gets a fresh temporary folder, a virtual clock, a simulated serial port and a timer
// host driven by that clock, and fake prompts that script the answers and record every box and
// dialog. MakeFrame builds the window on all of them.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
  }

  // All paths of a test lie under its temporary folder, which is removed with the fixture.
  std::string Dir() const { return dir_.path().toStdString(); }
  std::string PathIn(const std::string& name) const { return Dir() + "/" + name; }
  std::string ArchiveDir() const { return Dir() + "/archive"; }

  // Builds a window on the fixture's port, timers and prompts. Assigning to frame_ destroys the
  // window made before, but only after the new one exists, so for a moment the loops below have
  // two windows on the same port and timers.
  CMainFrame& MakeFrame(const std::string& settingsDir = {}) {
    MainFrameOptions o;
    o.port = &port_;
    o.timers = &timers_;
    o.prompts = &prompts_;
    // An empty settingsDir means the temporary folder itself, which holds no settings file at the
    // start, so the window uses its defaults.
    o.settingsDir = settingsDir.empty() ? Dir() : settingsDir;
    // Dialogs are never shown by the window itself: each modal run records the dialog's class name
    // and then runs the test's script, or returns Rejected at once when no script is set.
    o.runModal = [this](QDialog& d) {
      modalRuns_.push_back(d.metaObject()->className());
      return modalScript_ ? modalScript_(d) : static_cast<int>(QDialog::Rejected);
    };
    // Records the URL and reports success, so Help topics opens nothing outside the test.
    o.openUrl = [this](const QUrl& url) {
      openedUrls_.push_back(url);
      return true;
    };
    // A fixed time for the window's clock. It gives the archive name 2007-10-05_143000.record and
    // the Save dialog's proposed name "07-10-05  14.30.00" that the tests expect.
    o.clock = [] { return MakeLocalTime(2007, 10, 5, 14, 30, 0); };
    o.archiveDir = ArchiveDir();
    o.archiveIndexPath = Dir() + "/cache/archive-index.sqlite";
    o.userConfigPath = Dir() + "/config/k7740.conf";
    frame_ = std::make_unique<CMainFrame>(o);
    return *frame_;
  }

  // A fixed size, then a pass of the event loop so that the layout and the first drawing happen
  // before the test measures widgets or pixels.
  static void Show(CMainFrame& f) {
    f.resize(1280, 800);
    f.show();
    QApplication::processEvents();
  }

  // repaint() draws at once, where update() would only schedule it; the statistics panel and the
  // texts a file does not carry are made at a drawing.
  static void Paint(CMainFrame& f) {
    f.view()->repaint();
    QApplication::processEvents();
  }

  // recordingReplaced tells the window that the document holds a new recording, so it updates its
  // commands and views; filling the document alone would leave them as they were.
  void LoadSample(CMainFrame& f, int n) {
    FillSample(f.doc(), f.view()->recording(), n);
    f.recordingReplaced();
  }

  // The Download window's script: virtual time runs until the window says "Connected", then
  // "Download" is pressed (titleWhenReady, when given, takes the title at that moment); after
  // 30 s without the logger the window is closed.
  void PressDownloadWhenConnected(QString* titleWhenReady = nullptr) {
    // A zero-interval timer fires on each pass of the event loop that d.exec() runs. Each tick
    // advances virtual time by 10, so the 30000 limit is reached after 3000 ticks without a
    // connection.
    modalScript_ = [this, titleWhenReady](QDialog& d) {
      QTimer tick;
      // The lambda takes d and tick by reference; both outlive it, because exec() returns only
      // after the dialog closes and before tick goes out of scope.
      QObject::connect(&tick, &QTimer::timeout, &d, [&] {
        // Ticks that come after the dialog is hidden do nothing, so the clock stops once the
        // window has closed.
        if (!d.isVisible()) return;
        clock_.advance(10);
        auto* dialog = qobject_cast<CDeviceDialog*>(&d);
        // ActionEnabled is the dialog's sign that the logger answered; the title is read at that
        // moment, before the click can change it.
        if (dialog && dialog->ActionEnabled()) {
          if (titleWhenReady) *titleWhenReady = d.windowTitle();
          ClickButton(d, QStringLiteral("Download"));
        } else if (clock_.now() > 30000) {
          d.reject();
        }
      });
      tick.start(0);
      // The dialog's own result goes back to the window, as a real modal run would return it.
      return d.exec();
    };
  }

  // Scans the log of timer starts for the zoom-reset timer with its own period. A test that checks
  // it clears the log first, since the log keeps every start since the fixture was made.
  bool ZoomResetStarted() const {
    for (const auto& s : timers_.starts()) {
      if (s.id == kTimerZoomReset && s.periodMs == kZoomResetMs) return true;
    }
    return false;
  }

  QTemporaryDir dir_;
  VirtualClock clock_;
  SimSerialPort port_{clock_};
  VirtualTimerHost timers_{clock_};
  FakePrompts prompts_;
  std::vector<std::string> modalRuns_;
  std::function<int(QDialog&)> modalScript_;
  std::vector<QUrl> openedUrls_;
  std::unique_ptr<CMainFrame> frame_;  // last: goes before the port and timers it uses
};

// One entry per action, "-" for a separator and the text with its '&' otherwise, so that whole
// menus compare in one EXPECT_EQ.
QStringList MenuListing(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

TEST_F(MainFrameTest, WindowLayoutAndCommandsEnabledAtStart) {
  CMainFrame& f = MakeFrame();
  Show(f);
  EXPECT_EQ(f.windowTitle().toStdString(), kMainWindowTitle);

  const QList<QAction*> menus = f.menuBar()->actions();
  // Exactly five top-level menus, in this order.
  ASSERT_EQ(menus.size(), 5);
  EXPECT_EQ(menus[0]->text(), "&File(f)");
  EXPECT_EQ(MenuListing(menus[0]->menu()),
            QStringList({"&Save...", "-", "&Open...", "-", "Si&gn...", "-", "Compare with...", "Stop Comparing", "-",
                         "&Print Setup...", "-", "&Print Preview", "-", "&Print...", "-", "Audit &Trail...", "-",
                         "&Exit"}));
  EXPECT_EQ(menus[1]->text(), "&Instrument(I)");
  EXPECT_EQ(MenuListing(menus[1]->menu()), QStringList({"&Correct Time...", "-", "Datalogger Setup...", "-",
                                                        "&Download Data...", "-", "&Battery Power"}));
  EXPECT_EQ(menus[2]->text(), "&View(V)");
  EXPECT_EQ(MenuListing(menus[2]->menu()), QStringList({"Compare at the Same Time", "Compare from the Start"}));
  EXPECT_EQ(menus[3]->text(), "&Analysis");
  EXPECT_EQ(MenuListing(menus[3]->menu()),
            QStringList({"Summary...", "Export Readings...", "Export Graph Image...", "Review Report..."}));
  // With no recording, Export Graph Image (the third entry) and Summary (the first) are disabled.
  EXPECT_FALSE(menus[3]->menu()->actions()[2]->isEnabled());
  EXPECT_FALSE(menus[3]->menu()->actions()[0]->isEnabled());
  EXPECT_EQ(menus[4]->text(), "&Help(H)");
  EXPECT_EQ(MenuListing(menus[4]->menu()), QStringList({"&Info...", "-", "&Help topics..."}));

  // Ten buttons, a separator between each two, tooltips and prompts from the command table.
  auto* bar = f.findChild<QToolBar*>(QStringLiteral("mainToolBar"));
  ASSERT_NE(bar, nullptr);
  // The toolbar's icons are 27 by 20 pixels.
  EXPECT_EQ(bar->iconSize(), QSize(27, 20));
  QStringList tips;
  for (QAction* a : bar->actions()) tips << (a->isSeparator() ? QStringLiteral("-") : a->toolTip());
  EXPECT_EQ(tips, QStringList({"Save", "-", "Open", "-", "Correct Time", "-", "Datalogger Setup", "-",
                               "Data Download", "-", "Battery Power Status", "-", "Graph", "-", "List", "-",
                               "Print", "-", "Help"}));
  EXPECT_EQ(f.action(kCmdDownload)->statusTip(), "Download data from your datalogger");
  EXPECT_EQ(f.action(kCmdSave)->statusTip(),
            "Save as  record file for Datalogger software and  xls document for Windows Office Excel ");
  EXPECT_EQ(f.action(kCmdList)->statusTip(), "Show data as a list");
  // Every button, separators aside, has an icon; the tooltip names the one that lacks it.
  for (QAction* a : bar->actions()) {
    if (!a->isSeparator()) {
      EXPECT_FALSE(a->icon().isNull()) << a->toolTip().toStdString();
    }
  }

  // No recording yet: only the commands that need one are greyed.
  for (int id : {kCmdSave, kCmdGraph, kCmdList, kCmdPrintSetup, kCmdPrintPreview, kCmdPrint}) {
    EXPECT_FALSE(f.action(id)->isEnabled()) << id;
  }
  for (int id : {kCmdOpen, kCmdExit, kCmdCorrectTime, kCmdSetup, kCmdDownload, kCmdBattery, kCmdAbout,
                 kCmdHelpTopics}) {
    EXPECT_TRUE(f.action(id)->isEnabled()) << id;
  }

  // Tree left at 130 pixels over the Recordings pane, graph view right; the view is grey
  // without a panel.
  ASSERT_EQ(f.splitter()->count(), 2);
  EXPECT_EQ(f.splitter()->widget(0), f.leftPane());
  ASSERT_EQ(f.leftPane()->count(), 2);
  EXPECT_EQ(f.leftPane()->widget(0), f.instrumentView());
  EXPECT_EQ(f.leftPane()->widget(1), f.recordingsPane());
  EXPECT_EQ(f.splitter()->widget(1), f.view());
  // The instrument tree is 130 pixels wide, and without a recording the view is plain grey,
  // checked at pixel (10, 10).
  EXPECT_EQ(f.instrumentView()->width(), 130);
  EXPECT_EQ(f.view()->grab().toImage().pixelColor(10, 10), QColor(155, 155, 155));
  // The statistics panel does not exist before a drawing with a recording in graph mode.
  EXPECT_EQ(f.view()->statsPanel(), nullptr);

  // The accelerators of the document machinery.
  EXPECT_EQ(f.action(kCmdFileOpen)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
  EXPECT_EQ(f.action(kCmdFileSave)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
  EXPECT_EQ(f.action(kCmdFileNew)->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
}

TEST_F(MainFrameTest, FirstRunUsesDefaultsAndCloseWritesAll34KeysInTableOrder) {
  const std::string settings = PathIn("first-run");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(settings)));
  CMainFrame& f = MakeFrame(settings);
  const MainSettings& m = f.mainSettings();
  // The defaults on first run: COM port 3, sample interval "10", background colour index 13, and a
  // temperature axis from -40 to 158 in Celsius.
  EXPECT_EQ(m.comPort, 3);
  EXPECT_EQ(m.logger.sampleInterval, "10");
  EXPECT_EQ(m.backgroundColorIndex, 13);
  EXPECT_EQ(f.view()->viewSettings().yTempLow, -40);
  EXPECT_EQ(f.view()->viewSettings().yTempHigh, 158);
  EXPECT_EQ(f.view()->recording().isFahrenheit, 0);

  // Values changed during the run reach the file at close, before the close question.
  f.mainSettings().tempColorIndex = 5;
  f.mainSettings().logger.tempAlarmLow = "-5";
  f.view()->viewSettings().yTempLow = -50;
  f.view()->recording().isFahrenheit = 1;
  f.close();

  const std::vector<uint8_t> bytes = ReadBytes(settings + "/TEVARO.ini");
  const std::string file(bytes.begin(), bytes.end());
  // The whole file, byte for byte: one "[section]" line before its keys, each line ending in "\n"
  // with no blank lines, sections in a fixed order. The keys counted one by one make 34.
  EXPECT_EQ(file,
            "[COMInfo]\nCOM num=3\n"
            "[GainInfo]\nGain=10\n"
            "[OffsetInfo]\nOffset=0\n"
            "[GainInfo1]\nGain1=10\n"
            "[OffsetInfo1]\nOffset1=0\n"
            "[SAMPRATEINFO]\nSAMPRATE=10\nSAMPUNIT=0\n"
            "[ALARMInfo]\nALARMUNIT=0\nALARMLEDCHECK=1\nTEMPHI=40\nTEMPLOW=-5\nRHHI=90\nRHLOW=30\n"
            "[VIEWInfo]\nVIEW1=1\nVIEW2=0\nVIEW3=0\nVIEW4=1\nVIEW5=0\nVIEW6=0\nVIEW7=0\nVIEW8=1\nVIEW9=1\n"
            "[LEDInfo]\nLEDDATA=24\n"
            "[ColorInfo]\nBGColor=13\nTColor=5\nRHColor=3\nGRIDColor=2\n"
            "[Y AXISInfo]\nY TEMPLOW=-50\nY TEMPHI=158\nY RHLOW=0\nY RHHI=100\n"
            "[Y UNITInfo]\nUNIT=1\n"
            "[AUTO/MANUAL Info]\nAuto/Manual=0\n"
            "[CYCLE/NOCYCLE Info]\nCycle/No cycle=0\n");
}

TEST_F(MainFrameTest, StartReadsTheFrameAndViewSettingsFromTheFile) {
  const std::string settings = PathIn("configured");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(settings)));
  // Only six keys are given; the others keep their defaults. BGColor=300 does not fit a byte.
  const std::string ini =
      "[COMInfo]\nCOM num=7\n[ColorInfo]\nBGColor=300\n[ALARMInfo]\nTEMPHI=55\n"
      "[VIEWInfo]\nVIEW7=1\n[Y AXISInfo]\nY TEMPLOW=-50\n[Y UNITInfo]\nUNIT=1\n";
  WriteBytes(settings + "/TEVARO.ini", std::vector<uint8_t>(ini.begin(), ini.end()));

  CMainFrame& f = MakeFrame(settings);
  EXPECT_EQ(f.mainSettings().comPort, 7);
  EXPECT_EQ(f.mainSettings().backgroundColorIndex, 44);  // low byte of 300
  EXPECT_EQ(f.mainSettings().logger.tempAlarmHigh, "55");
  // VIEW7=1 becomes showMarkPoints, and UNIT=1 switches the recording to Fahrenheit.
  EXPECT_EQ(f.view()->viewSettings().showMarkPoints, 1);
  EXPECT_EQ(f.view()->viewSettings().yTempLow, -50);
  EXPECT_EQ(f.view()->recording().isFahrenheit, 1);
  // The link takes its port from the same settings as the window.
  EXPECT_EQ(f.link().comPort, 7);
}

TEST_F(MainFrameTest, AFailedSettingsWriteIsReportedAndTheWindowStillCloses) {
  // A missing folder is made; one under a plain file cannot be.
  WriteBytes(PathIn("plain"), {'x'});
  // The settings folder would have to be made under a plain file, which the system refuses.
  CMainFrame& f = MakeFrame(PathIn("plain/folder"));
  Show(f);
  LoadSample(f, 5);
  // Unsaved download and close prompt armed, so the close question is due after the failed write.
  f.promptFlags() = PromptFlags{1, 1, 0};
  // The failed write is also reported on stderr, which is captured to check its text.
  testing::internal::CaptureStderr();
  // close() returns true: a failed settings write does not keep the window open.
  EXPECT_TRUE(f.close());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("settings were not saved"), std::string::npos) << err;
  EXPECT_NE(err.find("plain/folder/TEVARO.ini"), std::string::npos) << err;
  EXPECT_FALSE(f.isVisible());
  // One message box, naming the file and the system's reason ("Not a directory").
  const auto messages = prompts_.Of(Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find(PathIn("plain/folder/TEVARO.ini")), std::string::npos) << messages[0].text;
  EXPECT_NE(messages[0].text.find("Not a directory"), std::string::npos) << messages[0].text;
  // The close question still comes after the failed write.
  EXPECT_EQ(prompts_.Of(Kind::Question).size(), 1u);
}

TEST_F(MainFrameTest, AMissingSettingsFolderIsMadeAtClose) {
  CMainFrame& f = MakeFrame(PathIn("new/settings"));
  Show(f);
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(FileExists(PathIn("new/settings/TEVARO.ini")));
  // Making the missing folders is no failure: no message box.
  EXPECT_TRUE(prompts_.Of(Kind::Message).empty());
}

TEST_F(MainFrameTest, AFailedArchiveWriteIsShownInTheStatusBar) {
  // A file where the archive folder should be, so keeping the download there fails.
  WriteBytes(ArchiveDir(), {'x'});  // a file where the folder should be
  CMainFrame& f = MakeFrame();
  Show(f);
  LoadSample(f, 5);
  testing::internal::CaptureStderr();
  // A completed download is kept in the archive at once. Its failure goes to the status bar, and
  // the same text appears on stderr.
  f.downloadFinished(DownloadOutcome::Completed);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string status = f.statusBar()->currentMessage().toStdString();
  EXPECT_NE(status.find("The download was not kept in the archive"), std::string::npos) << status;
  EXPECT_NE(status.find("Not a directory"), std::string::npos) << status;
  EXPECT_NE(err.find(status), std::string::npos) << err;
}

enum class Command { Open, Download, Close };

// One scripted case: the command, the readings loaded (0 loads none), whether the recording came
// from a file, the flags before, the answer to a question, the question and icon expected, and the
// flags after.
struct PromptCase {
  const char* name;
  Command command;
  int readings;
  uint8_t fromFile;
  PromptFlags before;
  bool answerYes;
  const char* question;  // nullptr: no question
  BoxIcon icon;
  PromptFlags after;
};

TEST_F(MainFrameTest, SaveQuestionsFollowTheFlagsAndClearWhatTheyTested) {
  // Read from the table: Open asks when a download is unsaved, the close prompt is armed, readings
  // exist and the recording is not from a file; it then clears the first two flags. Download asks
  // when the download prompt is armed and clears it and the unsaved flag. Close asks with two or
  // more readings, even for a file, and clears two flags only on Yes.
  const PromptCase cases[] = {
      {"open due, No",
       Command::Open,
       5,
       0,
       {1, 1, 1},
       false,
       kSaveBeforeContinuing,
       BoxIcon::Exclamation,
       {0, 0, 1}},
      {"open due, Yes saves (dialog cancelled)",
       Command::Open,
       5,
       0,
       {1, 1, 1},
       true,
       kSaveBeforeContinuing,
       BoxIcon::Exclamation,
       {0, 0, 1}},
      {"open due with one reading",
       Command::Open,
       1,
       0,
       {1, 1, 0},
       false,
       kSaveBeforeContinuing,
       BoxIcon::Exclamation,
       {0, 0, 0}},
      {"open, recording from a file",
       Command::Open,
       5,
       1,
       {1, 1, 1},
       false,
       nullptr,
       BoxIcon::None,
       {1, 1, 1}},
      {"open, close prompt not armed",
       Command::Open,
       5,
       0,
       {1, 0, 1},
       false,
       nullptr,
       BoxIcon::None,
       {1, 0, 1}},
      {"open, nothing unsaved", Command::Open, 5, 0, {0, 1, 1}, false, nullptr, BoxIcon::None, {0, 1, 1}},
      {"open, no readings", Command::Open, 0, 0, {1, 1, 1}, false, nullptr, BoxIcon::None, {1, 1, 1}},
      {"download due, No",
       Command::Download,
       5,
       0,
       {1, 1, 1},
       false,
       kSaveBeforeContinuing,
       BoxIcon::Question,
       {0, 1, 0}},
      {"download due, Yes saves (dialog cancelled)",
       Command::Download,
       5,
       0,
       {1, 0, 1},
       true,
       kSaveBeforeContinuing,
       BoxIcon::Question,
       {0, 0, 0}},
      {"download, no setup sent since",
       Command::Download,
       5,
       0,
       {1, 1, 0},
       false,
       nullptr,
       BoxIcon::None,
       {1, 1, 0}},
      {"download, recording from a file",
       Command::Download,
       5,
       1,
       {1, 1, 1},
       false,
       nullptr,
       BoxIcon::None,
       {1, 1, 1}},
      {"close due, Yes",
       Command::Close,
       2,
       0,
       {1, 1, 1},
       true,
       kSaveBeforeClosing,
       BoxIcon::Question,
       {0, 0, 1}},
      {"close due, No",
       Command::Close,
       2,
       0,
       {1, 1, 1},
       false,
       kSaveBeforeClosing,
       BoxIcon::Question,
       {1, 1, 1}},
      {"close with one reading", Command::Close, 1, 0, {1, 1, 1}, false, nullptr, BoxIcon::None, {1, 1, 1}},
      {"close, recording from a file still asks",
       Command::Close,
       5,
       1,
       {1, 1, 0},
       false,
       kSaveBeforeClosing,
       BoxIcon::Question,
       {1, 1, 0}},
      {"close, not armed", Command::Close, 5, 0, {1, 0, 1}, false, nullptr, BoxIcon::None, {1, 0, 1}},
  };
  // Each case starts from new prompts, a cleared list of modal runs and a new window, so no
  // question or flag carries over.
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_ = FakePrompts{};
    modalRuns_.clear();
    CMainFrame& f = MakeFrame();
    if (c.readings > 0) LoadSample(f, c.readings);
    // Set after loading, so that the command sees the case's value whatever the loading left
    // there.
    f.view()->recording().recordingFromFile = c.fromFile;
    f.promptFlags() = c.before;
    // One queued answer; a case that expects no question never uses it.
    prompts_.answers = {c.answerYes};

    switch (c.command) {
      case Command::Open:
        f.action(kCmdOpen)->trigger();
        break;
      case Command::Download:
        f.action(kCmdDownload)->trigger();
        break;
      case Command::Close:
        f.close();
        break;
    }

    const auto questions = prompts_.Of(Kind::Question);
    if (c.question) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0].text, c.question);
      EXPECT_EQ(questions[0].icon, c.icon);
    } else {
      EXPECT_TRUE(questions.empty());
    }
    // Yes runs Save, whose dialog comes next.
    EXPECT_EQ(prompts_.Of(Kind::SaveDialog).size(), c.question && c.answerYes ? 1u : 0u);
    // The flags after the command, compared as a whole with the operator== above.
    EXPECT_EQ(f.promptFlags(), c.after);
    // The command itself goes on whatever the answer.
    if (c.command == Command::Open) {
      // Open's dialog comes whatever the answer was: the question does not stop the command.
      EXPECT_EQ(prompts_.Of(Kind::OpenDialog).size(), 1u);
    }
    if (c.command == Command::Download) {
      // The Download window is run, and the default runModal rejects it at once.
      EXPECT_EQ(modalRuns_, std::vector<std::string>{"k7740::CDownloadDlg"});
    }
  }
}

TEST_F(MainFrameTest, SaveWritesRecordAndReportUnderOneBaseName) {
  // A name typed with or without ".xls" ends in the same two files, data.record and data.xls.
  for (const char* typed : {"data", "data.xls"}) {
    SCOPED_TRACE(typed);
    // typed[4] is the terminating zero for "data" and '.' for "data.xls", so the folders are
    // save-plain and save-xls.
    const std::string folder = PathIn(std::string("save-") + (typed[4] ? "xls" : "plain"));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    prompts_ = FakePrompts{};
    CMainFrame& f = MakeFrame();
    LoadSample(f, 3);
    f.promptFlags() = PromptFlags{1, 1, 1};
    // The path the fake Save dialog returns for its next run.
    prompts_.savePaths = {folder + "/" + typed};

    f.action(kCmdSave)->trigger();

    const auto dialogs = prompts_.Of(Kind::SaveDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "07-10-05  14.30.00");  // the clock's time
    EXPECT_TRUE(prompts_.Of(Kind::Message).empty());
    const std::string report = BuildTextReport(f.doc(), f.view()->recording());
    EXPECT_EQ(ReadBytes(folder + "/data.xls"), std::vector<uint8_t>(report.begin(), report.end()));
    EXPECT_EQ(ReadBytes(folder + "/data.record"), WriteRecordBytes(f.doc(), f.view()->recording()));
    // Exactly the two files, hidden ones included: nothing temporary is left.
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // A successful Save clears all three flags and names both files in the status bar.
    EXPECT_EQ(f.promptFlags(), (PromptFlags{0, 0, 0}));
    EXPECT_EQ(f.windowTitle().toStdString(), kMainWindowTitle);
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), "Saved data.record and data.xls");
  }
}

TEST_F(MainFrameTest, SaveAsksBeforeReplacingFilesTheDialogDidNotAskAbout) {
  // The proposed name keeps its seconds in both files; the dialog asked about neither.
  CMainFrame& f = MakeFrame();
  LoadSample(f, 3);
  // The chosen name has no extension; the two files are made by adding .record and .xls to it.
  const std::string chosen = PathIn("07-10-05  14.30.00");
  // Only the record file exists beforehand, with bytes 1, 2, 3 that a write would change.
  WriteBytes(PathIn("07-10-05  14.30.00.record"), {1, 2, 3});
  // No goes back to the save dialog, which is then cancelled: nothing is written.
  prompts_.savePaths = {chosen};
  prompts_.answers = {false};
  // OnSave returns false when no file was written.
  EXPECT_FALSE(f.fileCommands()->OnSave());
  ASSERT_EQ(prompts_.Of(Kind::Question).size(), 1u);
  EXPECT_EQ(prompts_.Of(Kind::Question)[0].text,
            "07-10-05  14.30.00.record already exists.\nDo you want to replace it?");
  // The second Save dialog finds no path left in the queue and counts as cancelled.
  EXPECT_EQ(prompts_.Of(Kind::SaveDialog).size(), 2u);
  EXPECT_EQ(ReadBytes(PathIn("07-10-05  14.30.00.record")), (std::vector<uint8_t>{1, 2, 3}));
  // Neither file is written: the report is not saved without its record file.
  EXPECT_FALSE(FileExists(PathIn("07-10-05  14.30.00.xls")));
  // Yes writes both.
  prompts_ = FakePrompts{};
  prompts_.savePaths = {chosen};
  prompts_.answers = {true};
  EXPECT_TRUE(f.fileCommands()->OnSave());
  EXPECT_EQ(ReadBytes(PathIn("07-10-05  14.30.00.record")), WriteRecordBytes(f.doc(), f.view()->recording()));
  EXPECT_TRUE(FileExists(PathIn("07-10-05  14.30.00.xls")));
}

TEST_F(MainFrameTest, ASentSetupArmsBothPromptsAndStopsTheLinkTimers) {
  // The logger sits on port 3, the default COM port when no settings file exists.
  LoggerSimulator logger{SimConfig{}};
  port_.addPort(3, &logger);
  CMainFrame& f = MakeFrame();
  // All three flags start cleared, so any that are set afterwards were set by the sent setup.
  f.promptFlags() = PromptFlags{0, 0, 0};
  // The setup window: wait for the logger, press "Setup", wait for its acknowledgement.
  modalScript_ = [&](QDialog& d) {
    auto* dialog = qobject_cast<CDeviceDialog*>(&d);
    d.show();  // the link watches the window while it is open
    // Virtual time runs up to 30 s until the logger answers and Setup can be pressed.
    EXPECT_TRUE(clock_.runUntil([&] { return dialog->ActionEnabled(); }, 30000));
    ClickButton(d, QStringLiteral("Setup"));
    // The logger's acknowledgement shows as a message box; time runs until it appears.
    EXPECT_TRUE(clock_.runUntil([&] { return !prompts_.Of(Kind::Message).empty(); }, 10000));
    d.hide();
    return static_cast<int>(QDialog::Accepted);
  };
  f.OnDataloggerSetup();
  ASSERT_EQ(prompts_.Of(Kind::Message).size(), 1u);
  EXPECT_EQ(f.promptFlags().closePromptArmed, 1);
  EXPECT_EQ(f.promptFlags().downloadPromptArmed, 1);
  // After the setup none of the port scan, probe step or link check timers runs.
  for (int id : {kTimerPortScan, kTimerProbeStep, kTimerLinkCheck}) EXPECT_FALSE(timers_.isRunning(id)) << id;
}

TEST_F(MainFrameTest, OpenEnablesTheRecordingCommands) {
  CMainFrame& f = MakeFrame();
  // Ctrl+S too: with nothing loaded it would write a recording of no reading.
  for (int id : {kCmdSave, kCmdFileSave, kCmdGraph, kCmdList, kCmdPrint}) {
    EXPECT_FALSE(f.action(id)->isEnabled()) << id;
  }
  auto doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  FillSample(*doc, rec, 5);
  WriteBytes(PathIn("five.record"), WriteRecordBytes(*doc, rec));
  prompts_.openPaths = {PathIn("five.record")};
  // The sample's readings, 20 to 22 C and 50 to 46 %RH, are all within the logger's range, so no
  // warning comes.
  f.fileCommands()->OnOpen();
  for (int id : {kCmdSave, kCmdFileSave, kCmdGraph, kCmdList, kCmdPrint, kCmdPrintPreview, kCmdPrintSetup}) {
    EXPECT_TRUE(f.action(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(prompts_.Of(Kind::Message).empty());
}

TEST_F(MainFrameTest, AFileNoLoggerCouldRecordIsShownWithAWarning) {
  CMainFrame& f = MakeFrame();
  auto doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  FillSample(*doc, rec, 5);
  // Far below the -40 C the logger can measure, so exactly one reading is implausible.
  doc->temperature[2] = -1.0e35f;
  WriteBytes(PathIn("damaged.record"), WriteRecordBytes(*doc, rec));
  prompts_.openPaths = {PathIn("damaged.record")};
  f.fileCommands()->OnOpen();
  const auto messages = prompts_.Of(Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "The file's data look implausible: 1 reading lies outside what the logger can measure (-40 to 70 C, "
            "0 to 100 %RH). No logger records such data; the file may be damaged.");
  // A warning with the exclamation icon, and the recording is loaded regardless.
  EXPECT_EQ(messages[0].icon, BoxIcon::Exclamation);
  // Shown all the same.
  EXPECT_EQ(f.view()->recording().readingCount, 5);
}

TEST_F(MainFrameTest, AFailedSaveSaysWhatFailedAndLeavesFlagsAndEarlierFiles) {
  // A missing folder.
  {
    CMainFrame& f = MakeFrame();
    LoadSample(f, 3);
    // A failed save keeps the flags, so the questions still come later.
    f.promptFlags() = PromptFlags{1, 1, 1};
    prompts_.savePaths = {PathIn("missing/data")};
    f.action(kCmdSave)->trigger();
    const auto messages = prompts_.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("missing/data"), std::string::npos) << messages[0].text;
    EXPECT_EQ(messages[0].icon, BoxIcon::Exclamation);
    EXPECT_EQ(f.promptFlags(), (PromptFlags{1, 1, 1}));
  }
  // The report's name is taken by a folder: the earlier record file keeps its bytes.
  {
    prompts_ = FakePrompts{};
    const std::string old = "an earlier record";
    WriteBytes(PathIn("kept.record"), std::vector<uint8_t>(old.begin(), old.end()));
    // A folder stands where the report file would go.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(PathIn("kept.xls"))));
    CMainFrame& f = MakeFrame();
    LoadSample(f, 3);
    // The close prompt is not armed here; a failed save leaves that unchanged as well.
    f.promptFlags() = PromptFlags{1, 0, 1};
    prompts_.savePaths = {PathIn("kept")};
    prompts_.answers = {true};  // replace the files that are there
    f.action(kCmdSave)->trigger();
    // One question, about replacing the files that are there, then one message about the failure.
    EXPECT_EQ(prompts_.Of(Kind::Question).size(), 1u);
    EXPECT_EQ(prompts_.Of(Kind::Message).size(), 1u);
    // The earlier record file keeps its bytes: the failed report takes nothing from it.
    EXPECT_EQ(ReadBytes(PathIn("kept.record")), std::vector<uint8_t>(old.begin(), old.end()));
    EXPECT_EQ(f.promptFlags(), (PromptFlags{1, 0, 1}));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.record"}));
  }
  // The report's name is a FIFO: writing it would block the window; it stays a FIFO.
  {
    prompts_ = FakePrompts{};
    // A FIFO at the report's path, readable and writable by the owner only.
    ASSERT_EQ(::mkfifo(PathIn("pipe.xls").c_str(), 0600), 0);
    CMainFrame& f = MakeFrame();
    LoadSample(f, 3);
    prompts_.savePaths = {PathIn("pipe")};
    prompts_.answers = {true};
    f.action(kCmdSave)->trigger();
    const auto messages = prompts_.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(PathIn("pipe.xls") + ": it is a FIFO, not a regular file."),
              std::string::npos)
        << messages[0].text;
    // The record file is not written either, because the report's path was refused.
    EXPECT_FALSE(FileExists(PathIn("pipe.record")));
    struct stat st {};
    // lstat checks the path itself, so the assertion shows that the FIFO was neither replaced nor
    // followed.
    ASSERT_EQ(::lstat(PathIn("pipe.xls").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A Ctrl+S that cannot write is a failed save as much as Save's is; a cancelled one is none.
TEST_F(MainFrameTest, ACtrlSThatCannotWriteIsAFailedSave) {
  CMainFrame& f = MakeFrame();
  LoadSample(f, 3);
  // The document has no path yet, so Ctrl+S asks for a name, and this one lies in a missing
  // folder.
  prompts_.savePaths = {PathIn("missing/data.record")};
  EXPECT_FALSE(f.fileCommands()->OnFileSave());
  // saveFailed tells a write that failed from a cancelled dialog; both make OnFileSave return
  // false.
  EXPECT_TRUE(f.fileCommands()->saveFailed());
  ASSERT_EQ(prompts_.Of(Kind::Message).size(), 1u);
  EXPECT_EQ(prompts_.Of(Kind::Message)[0].text,
            "Cannot write " + PathIn("missing/data.record") +
                ": No such file or directory.\nThe data was not saved. Check that the folder exists and that you "
                "may write to it, then save again.");
  prompts_ = FakePrompts{};  // the name dialog cancelled
  EXPECT_FALSE(f.fileCommands()->OnFileSave());
  EXPECT_EQ(prompts_.Of(Kind::SaveDialog).size(), 1u);
  // After the cancelled dialog the failure is no longer reported: the flag tells of the last
  // attempt.
  EXPECT_FALSE(f.fileCommands()->saveFailed());
}

TEST_F(MainFrameTest, ClosingKeepsTheWindowOpenWhenTheSaveItAskedForFails) {
  CMainFrame& f = MakeFrame();
  LoadSample(f, 3);
  // Unsaved download and close prompt armed, so closing asks.
  f.promptFlags() = PromptFlags{1, 1, 0};
  f.show();
  // Yes, but the folder is missing: the download must not be lost.
  prompts_.answers = {true};
  prompts_.savePaths = {PathIn("missing/data")};
  // close() returns false and the window stays visible, its flags as they were, so the download
  // can still be saved.
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.promptFlags(), (PromptFlags{1, 1, 0}));
  // Yes with a cancelled dialog closes, as before.
  prompts_.answers = {true};
  // No save path is left, so the dialog counts as cancelled and the window closes; two questions
  // in all.
  EXPECT_TRUE(f.close());
  EXPECT_EQ(prompts_.Of(Kind::Question).size(), 2u);
}

TEST_F(MainFrameTest, AFailedSaveAtTheOpenOrDownloadQuestionStopsTheCommand) {
  for (Command command : {Command::Open, Command::Download}) {
    SCOPED_TRACE(command == Command::Open ? "open" : "download");
    prompts_ = FakePrompts{};
    modalRuns_.clear();
    CMainFrame& f = MakeFrame();
    LoadSample(f, 5);
    f.promptFlags() = PromptFlags{1, 1, 1};
    prompts_.answers = {true};
    prompts_.savePaths = {PathIn("missing/data")};
    // Would be read only if Open went on after the failed save; the empty list of open dialogs
    // shows that it did not.
    prompts_.openPaths = {PathIn("never.record")};
    f.action(command == Command::Open ? kCmdOpen : kCmdDownload)->trigger();

    const auto messages = prompts_.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u) << "the user reads why the Save failed";
    EXPECT_NE(messages[0].text.find("missing/data"), std::string::npos) << messages[0].text;
    EXPECT_TRUE(prompts_.Of(Kind::OpenDialog).empty());
    // Neither command's dialog runs, and the recording keeps its five readings.
    EXPECT_TRUE(modalRuns_.empty()) << "no Download window";
    EXPECT_EQ(f.promptFlags(), (PromptFlags{1, 1, 1}));
    EXPECT_EQ(f.view()->recording().readingCount, 5);
  }
}

TEST_F(MainFrameTest, OpenReplacesTheRecordingOnlyWithAValidFile) {
  // Five readings from 10.0 C, unlike the 20.0 C of the sample each case loads first, so the first
  // temperature shows which recording is shown.
  const std::vector<uint8_t> valid = SampleRecordBytes(5, 10.0f);
  std::vector<uint8_t> wrongIdentity = valid;
  wrongIdentity[1] = 't';  // "tevaro"
  // The valid bytes without their last ten.
  const std::vector<uint8_t> truncated(valid.begin(), valid.end() - 10);

  // One file to open: its bytes, whether it is made read-only, and whether it should load.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool readOnly;
    bool loads;
  };
  const Case cases[] = {
      {"valid", valid, false, true},
      {"read-only", valid, true, true},
      {"wrong identity", wrongIdentity, false, false},
      {"truncated", truncated, false, false},
      {"text file renamed", {'D', 'a', 't', 'e', '\t', 'T', 'i', 'm', 'e', '\r', '\n'}, false, false},
      {"empty", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_ = FakePrompts{};
    // Clears the timer log so that ZoomResetStarted sees only this case's starts.
    timers_.clearLog();
    const std::string path = PathIn(std::string(c.name) + ".record");
    WriteBytes(path, c.bytes);
    // Owner read only: reading needs no write permission.
    if (c.readOnly) QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);
    CMainFrame& f = MakeFrame();
    Show(f);
    LoadSample(f, 3);
    prompts_.openPaths = {path};

    f.action(kCmdOpen)->trigger();
    // The drawing rebuilds the texts a file does not carry and fills the panel.
    Paint(f);

    RecordingView& rec = f.view()->recording();
    if (c.loads) {
      EXPECT_TRUE(prompts_.Of(Kind::Message).empty());
      EXPECT_EQ(rec.readingCount, 5);
      EXPECT_EQ(rec.recordingFromFile, 1);
      EXPECT_EQ(f.doc().temperature[0], 10.0f);
      EXPECT_EQ(f.view()->dataListModel()->rowCount(), 5);
      // The texts a file does not carry are rebuilt at the drawing and shown in the panel.
      EXPECT_EQ(rec.readingCountText, "5");
      // Five readings a minute apart from 14:00:00 end at 14:04:00.
      EXPECT_EQ(rec.endTimeText, "05/10/07 14:04:00");
      EXPECT_EQ(f.view()->statsPanel()->field(3)->text(), "5");
    } else {
      const auto messages = prompts_.Of(Kind::Message);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, kInvalidFormat);
      EXPECT_EQ(messages[0].icon, BoxIcon::Exclamation);
      EXPECT_EQ(rec.readingCount, 3);
      EXPECT_EQ(rec.recordingFromFile, 0);
      EXPECT_EQ(f.doc().temperature[0], 20.0f);
      EXPECT_EQ(f.view()->dataListModel()->rowCount(), 3);
    }
    // The zoom reset starts after the Open command whether or not the file loaded.
    EXPECT_TRUE(ZoomResetStarted());
    EXPECT_EQ(f.windowTitle().toStdString(), kMainWindowTitle);
  }

  // A folder given as the record file, and a file cut short between opening and reading it (a
  // device that vanished): the reason is said and the recording stays.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(PathIn("folder.record"))));
  WriteBytes(PathIn("vanishing.record"), valid);
  // Before each read through the file-system layer, the hook cuts vanishing.record to 100 bytes,
  // so the size found at opening no longer holds when the bytes are read.
  test::FaultyFileSystem vanishing;
  vanishing.before = [&](test::Call call) {
    if (call == test::Call::Read) {
      EXPECT_EQ(::truncate(PathIn("vanishing.record").c_str(), 100), 0);
    }
  };
  // A file that cannot be read and the exact message that says why.
  struct Unreadable {
    std::string path;
    std::string message;
  };
  // A file far larger than any recording is refused before it is read, naming both sizes.
  WriteBytes(PathIn("huge.record"), valid);
  // 2LL << 30 is 2147483648 bytes, sparse, well above the 16777216-byte (16 MiB) limit named in
  // the expected message.
  ASSERT_EQ(::truncate(PathIn("huge.record").c_str(), 2LL << 30), 0);
  for (const Unreadable& u :
       {Unreadable{PathIn("folder.record"), "Cannot read " + PathIn("folder.record") + ": Is a directory."},
        Unreadable{PathIn("vanishing.record"), kInvalidFormat},
        Unreadable{PathIn("huge.record"),
                   "Cannot read " + PathIn("huge.record") +
                       ": the file holds 2147483648 bytes, more than the 16777216 bytes "
                       "(16 MiB) this program reads."}}) {
    SCOPED_TRACE(u.path);
    prompts_ = FakePrompts{};
    CMainFrame& f = MakeFrame();
    LoadSample(f, 3);
    prompts_.openPaths = {u.path};
    {
      // The hook is active only around this Open; it runs for every case but changes only
      // vanishing.record.
      ScopedFileSystem scoped(vanishing);
      f.action(kCmdOpen)->trigger();
    }
    const auto messages = prompts_.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, u.message);
    EXPECT_EQ(f.view()->recording().readingCount, 3);
    EXPECT_EQ(f.doc().temperature[0], 20.0f);
  }
  // At least one read went through the hook, so the vanishing case was really cut short during the
  // read.
  EXPECT_GT(vanishing.Count(test::Call::Read), 0);

  // A cancelled dialog does nothing, not even the zoom reset.
  prompts_ = FakePrompts{};
  timers_.clearLog();
  CMainFrame& f = MakeFrame();
  f.action(kCmdOpen)->trigger();
  // Only the Open dialog was recorded: no question, message or other call.
  EXPECT_EQ(prompts_.calls.size(), 1u);
  EXPECT_FALSE(ZoomResetStarted());
}

TEST_F(MainFrameTest, KeyboardRoutesOpenAndSaveTheDocumentFile) {
  const std::string valid = PathIn("valid.record");
  WriteBytes(valid, SampleRecordBytes(4, 12.0f));
  const std::string truncated = PathIn("short.record");
  const std::vector<uint8_t> validBytes = ReadBytes(valid);
  // The first 20 bytes of a valid record file, too short to hold a recording.
  WriteBytes(truncated, std::vector<uint8_t>(validBytes.begin(), validBytes.begin() + 20));

  CMainFrame& f = MakeFrame();
  Show(f);
  LoadSample(f, 3);
  f.promptFlags() = PromptFlags{1, 1, 1};  // the Open question would be due

  // Ctrl+O: no question, no zoom reset; a short file is the framework's "Unexpected file format.".
  prompts_.openPaths = {truncated};
  f.action(kCmdFileOpen)->trigger();
  ASSERT_EQ(prompts_.Of(Kind::Message).size(), 1u);
  EXPECT_EQ(prompts_.Of(Kind::Message)[0].text, kUnexpectedFileFormat);
  EXPECT_EQ(f.view()->recording().readingCount, 3);
  // A failed Ctrl+O leaves the document without a path.
  EXPECT_TRUE(f.fileCommands()->documentPath().empty());

  prompts_ = FakePrompts{};
  prompts_.openPaths = {valid};
  f.action(kCmdFileOpen)->trigger();
  // No question despite the armed flags: Ctrl+O skips the Open command's question.
  EXPECT_TRUE(prompts_.Of(Kind::Question).empty());
  EXPECT_TRUE(prompts_.Of(Kind::Message).empty());
  EXPECT_EQ(f.view()->recording().readingCount, 4);
  EXPECT_EQ(f.fileCommands()->documentPath(), valid);
  EXPECT_FALSE(ZoomResetStarted());
  // The tree still holds its single item, and the flags are unchanged.
  EXPECT_EQ(f.instrumentView()->topLevelItemCount(), 1);
  EXPECT_EQ(f.promptFlags(), (PromptFlags{1, 1, 1}));

  // Ctrl+S writes the record file only, to the document's path, without asking; no flag changes.
  f.doc().temperature[0] = 30.0f;
  prompts_ = FakePrompts{};
  f.action(kCmdFileSave)->trigger();
  // No dialog, question or message of any kind.
  EXPECT_TRUE(prompts_.calls.empty());
  EXPECT_EQ(ReadBytes(valid), WriteRecordBytes(f.doc(), f.view()->recording()));
  EXPECT_FALSE(FileExists(PathIn("valid.xls")));
  EXPECT_EQ(f.promptFlags(), (PromptFlags{1, 1, 1}));

  // Ctrl+N keeps the recording but forgets the file: the next Ctrl+S asks for a name once.
  f.action(kCmdFileNew)->trigger();
  EXPECT_EQ(f.view()->recording().readingCount, 4);
  EXPECT_EQ(f.instrumentView()->topLevelItemCount(), 1);
  EXPECT_TRUE(f.fileCommands()->documentPath().empty());
  prompts_.savePaths = {PathIn("named.record")};
  // The first Ctrl+S asks for a name and the second writes to that name, so the dialog count stays
  // at one.
  f.action(kCmdFileSave)->trigger();
  f.action(kCmdFileSave)->trigger();
  ASSERT_EQ(prompts_.Of(Kind::SaveDialog).size(), 1u);
  // The dialog proposes the untitled name, since the document has no file.
  EXPECT_EQ(prompts_.Of(Kind::SaveDialog)[0].text, kUntitledName);
  EXPECT_EQ(ReadBytes(PathIn("named.record")), WriteRecordBytes(f.doc(), f.view()->recording()));
  EXPECT_FALSE(FileExists(PathIn("named.xls")));

  // The start-up route: a file that cannot be read, or is no record file, is reported and the
  // window goes on with the recording it has.
  WriteBytes(PathIn("empty.record"), {});
  std::vector<uint8_t> badDate = validBytes;
  // year 2147483647. at(): with unchecked indexing g++ 12 at -O3 takes the vector for empty and
  // reports a write into a region of size 0 (a false stringop-overflow).
  for (size_t i = 0; i < 4; ++i) badDate.at(7 + 4 + 4 * 8 + i) = i < 3 ? 0xFF : 0x7F;
  WriteBytes(PathIn("date.record"), badDate);
  // A FIFO named as a record file, refused before it is read.
  ASSERT_EQ(::mkfifo(PathIn("pipe.record").c_str(), 0600), 0);
  struct Refused {
    std::string path;
    std::string message;
  };
  for (const Refused& r :
       {Refused{PathIn("absent.record"),
                "Cannot read " + PathIn("absent.record") + ": No such file or directory."},
        Refused{PathIn("empty.record"), kInvalidFormat}, Refused{PathIn("date.record"), kInvalidFormat},
        Refused{PathIn("pipe.record"),
                "Cannot read " + PathIn("pipe.record") + ": it is a FIFO, not a regular file."}}) {
    SCOPED_TRACE(r.path);
    prompts_ = FakePrompts{};
    // OpenDocumentFile returns false for each, with one exclamation message, and the recording
    // from valid.record stays.
    EXPECT_FALSE(f.fileCommands()->OpenDocumentFile(r.path));
    ASSERT_EQ(prompts_.Of(Kind::Message).size(), 1u);
    EXPECT_EQ(prompts_.Of(Kind::Message)[0].text, r.message);
    EXPECT_EQ(prompts_.Of(Kind::Message)[0].icon, BoxIcon::Exclamation);
    EXPECT_EQ(f.view()->recording().readingCount, 4);
  }
}

// Sends a mouse event to the graph view at (x, y).
void MouseOnView(CTevView* view, QEvent::Type type, int x, int y, Qt::MouseButtons buttons = Qt::NoButton) {
  // Moves carry no button; press and release name the left button. buttons is what is held during
  // the event, and it is none by default, as a release needs.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  // The global position is mapped from the view's own coordinates, as a real event would carry it.
  QMouseEvent ev(type, QPointF(x, y), view->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
  // sendEvent delivers at once, so the test can check the result on the next line.
  QApplication::sendEvent(view, &ev);
}

TEST_F(MainFrameTest, AMouseMoveOrPressMakesTheGraphTheActiveView) {
  CMainFrame& f = MakeFrame();
  Show(f);
  LoadSample(f, 100);
  Paint(f);
  for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress}) {
    // Focus goes to the tree first, so the move to the view comes from the mouse event alone.
    f.instrumentView()->setFocus();
    ASSERT_EQ(f.focusWidget(), f.instrumentView());
    MouseOnView(f.view(), type, 400, 400, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton);
    EXPECT_EQ(f.focusWidget(), f.view()) << (type == QEvent::MouseMove ? "move" : "press");
    // A release ends each press, so the next event does not start a drag.
    MouseOnView(f.view(), QEvent::MouseButtonRelease, 400, 400);
  }
}

TEST_F(MainFrameTest, TheAnalysisMenuFollowsTheZoomedGraph) {
  CMainFrame& f = MakeFrame();
  Show(f);
  LoadSample(f, 100);
  Paint(f);
  CAnalysisMenu* analysis = f.findChild<CAnalysisMenu*>();
  ASSERT_NE(analysis, nullptr);
  QString title;
  // Records the dialog's title and rejects it without showing anything.
  analysis->runModal = [&](QDialog& d) {
    title = d.windowTitle();
    return static_cast<int>(QDialog::Rejected);
  };
  // Emitted as when the menu opens, which updates the enabling before the actions are used.
  emit analysis->menu()->aboutToShow();
  QAction* summary = analysis->summaryAction();
  summary->trigger();
  EXPECT_EQ(title, "Summary");
  // A drag from (300, 300) to (500, 400) zooms in one level.
  MouseOnView(f.view(), QEvent::MouseButtonPress, 300, 300, Qt::LeftButton);
  MouseOnView(f.view(), QEvent::MouseMove, 500, 400, Qt::LeftButton);
  MouseOnView(f.view(), QEvent::MouseButtonRelease, 500, 400);
  ASSERT_EQ(f.view()->graphState().zoomDepth, 1);
  const std::optional<ReadingSpan> shown = f.view()->ZoomedReadings();
  ASSERT_TRUE(shown.has_value());
  summary->trigger();
  // The zoomed Summary names the span it covers, fewer than the whole 100 readings.
  EXPECT_EQ(title.toStdString(), "Summary of " + SpanText(f.view()->recording(), *shown));
  EXPECT_LT(shown->count(), 100);

  // Export Graph Image: the zoomed graph as shown, and above it (where the window has its
  // fields) the recording's header lines.
  Paint(f);
  const QString path = QString::fromStdString(PathIn("graph.png"));
  // Gives the export a fixed path in place of the file dialog.
  analysis->chooseImagePath = [&] { return path; };
  analysis->exportGraphImageAction()->trigger();
  // Converted to RGB32 so that pixels compare in the same format as the screen picture.
  const QImage written = QImage(path).convertToFormat(QImage::Format_RGB32);
  const QImage& shownPicture = f.view()->composedImage();
  ASSERT_EQ(written.size(), shownPicture.size());
  const PlotGeometry geo = ScreenPlotGeometry(written.width(), written.height());
  const QRect plot(geo.L, geo.T, geo.R - geo.L, geo.B - geo.T);
  int differing = 0;
  // Every pixel of the plot area must match the picture on the screen.
  for (int y = plot.top(); y <= plot.bottom(); ++y)
    for (int x = plot.left(); x <= plot.right(); ++x)
      differing += written.pixel(x, y) != shownPicture.pixel(x, y);
  EXPECT_EQ(differing, 0);
  int dark = 0, darkShown = 0;
  // The rows above the plot, 20 pixels short of its top: the exported image holds dark header text
  // there (over 1000 pixels), the screen picture none.
  for (int y = 0; y < geo.T - 20; ++y) {
    for (int x = 0; x < written.width(); ++x) {
      dark += qGray(written.pixel(x, y)) < 128;
      darkShown += qGray(shownPicture.pixel(x, y)) < 128;
    }
  }
  EXPECT_GT(dark, 1000);
  EXPECT_EQ(darkShown, 0);
}

// The text lines of a PDF, blanks folded, without the line that says when it was made.
QStringList ReportLines(const std::string& pdf) {
  // Runs the PDF-to-text tool with -layout, writing to standard output, and waits up to 60 s for
  // it.
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
  p.waitForFinished(60000);
  QStringList lines;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    // simplified() folds runs of blanks into one, so the lines do not depend on column spacing.
    const QString l = line.simplified();
    // Empty lines and the "Report made" line are dropped, so reports made at different times
    // compare equal.
    if (!l.isEmpty() && !l.startsWith(QLatin1String("Report made"))) lines << l;
  }
  return lines;
}

TEST_F(MainFrameTest, TheReviewReportIsTracedToTheArchiveCopyOrTheOpenedFileAndFollowsTheZoom) {
  CMainFrame& f = MakeFrame();
  Show(f);
  CReviewReportCommand* review = f.findChild<CReviewReportCommand*>();
  ASSERT_NE(review, nullptr);
  const std::string pdf = PathIn("review.pdf");
  QStringList proposed;
  // Records each proposed name and always writes to the same pdf path.
  review->choosePath = [&](const QString& name) {
    proposed << name;
    return QString::fromStdString(pdf);
  };
  // A fixed time for the report.
  review->now = [] { return MakeLocalTime(2007, 10, 6, 9, 0, 0); };
  // The report is written once the signatures have been checked in a worker.
  const auto written = [&] { return test::WaitUntil([&] { return !review->checking(); }, 30000); };

  // A download in no file yet: nothing to trace the report to.
  LoadSample(f, 100);
  review->UpdateEnabling();  // as when the menu opens
  ASSERT_TRUE(review->action()->isEnabled());
  review->action()->trigger();
  ASSERT_TRUE(written());
  ASSERT_EQ(prompts_.Of(Kind::Message).size(), 1u);
  // A download not yet kept in a file has nothing to trace to: a message, and no PDF.
  EXPECT_EQ(prompts_.Of(Kind::Message)[0].text, kNoFileToTrace);
  EXPECT_FALSE(FileExists(pdf));

  // Once kept in the archive, the report names that copy and states its hash.
  f.downloadFinished(DownloadOutcome::Completed);
  const std::string archived = ArchiveDir() + "/2007-10-05_143000.record";
  const std::vector<uint8_t> archivedBytes = ReadBytes(archived);
  const size_t messagesAfterDownload = prompts_.Of(Kind::Message).size();  // the sample looks implausible
  review->action()->trigger();
  ASSERT_TRUE(written());
  ASSERT_TRUE(FileExists(pdf));
  // The proposed name is the archive copy's base name followed by "-review.pdf".
  EXPECT_EQ(proposed.last(), "2007-10-05_143000-review.pdf");
  QStringList lines = ReportLines(pdf);
  EXPECT_TRUE(lines.contains(QString::fromStdString("Archive copy " + archived))) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(
      QString::fromStdString("SHA-256 " + Sha256Hex(archivedBytes.data(), archivedBytes.size()))));
  EXPECT_TRUE(lines.contains(QStringLiteral("Readings 100")));

  // An opened file: its own name and the hash of the bytes read; the CLI makes the same report.
  const std::string other = PathIn("other.record");
  // Forty readings from 5.0 C, a file different from the archived download.
  const std::vector<uint8_t> otherBytes = SampleRecordBytes(40, 5.0f);
  WriteBytes(other, otherBytes);
  prompts_.openPaths = {other};
  f.action(kCmdOpen)->trigger();
  review->action()->trigger();
  ASSERT_TRUE(written());
  lines = ReportLines(pdf);
  EXPECT_TRUE(lines.contains(QString::fromStdString("SHA-256 " + Sha256Hex(otherBytes.data(), otherBytes.size()))));
  EXPECT_TRUE(lines.contains(QStringLiteral("File other.record")));
  // A file opened by the user is named as a file, with no archive copy line.
  EXPECT_FALSE(lines.join('\n').contains(QLatin1String("Archive copy")));
  QProcess cli;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The command-line run uses the same settings folder as the window.
  env.insert(QStringLiteral("K7740_SETTINGS_DIR"), QString::fromStdString(Dir()));
  cli.setProcessEnvironment(env);
  cli.start(QStringLiteral(K7740_BINARY_DIR "/k7740-cli"),
            {QStringLiteral("pdf-report"), QString::fromStdString(other), QStringLiteral("-o"),
             QString::fromStdString(PathIn("cli.pdf"))});
  ASSERT_TRUE(cli.waitForFinished(60000));
  // The command must succeed; its stderr is shown if it does not.
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  // The same but for the audit trail's last entry: the window's trail and this one differ.
  const auto withoutTrail = [](QStringList l) {
    l.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Audit trail")); });
    return l;
  };
  EXPECT_EQ(withoutTrail(ReportLines(PathIn("cli.pdf"))), withoutTrail(lines));

  // Zoomed: the readings the graph shows, of the whole file's.
  Paint(f);
  // A drag from (300, 300) to (600, 400) zooms one level into the 40 readings.
  MouseOnView(f.view(), QEvent::MouseButtonPress, 300, 300, Qt::LeftButton);
  MouseOnView(f.view(), QEvent::MouseMove, 600, 400, Qt::LeftButton);
  MouseOnView(f.view(), QEvent::MouseButtonRelease, 600, 400);
  ASSERT_EQ(f.view()->graphState().zoomDepth, 1);
  const std::optional<ReadingSpan> shown = f.view()->ZoomedReadings();
  ASSERT_TRUE(shown.has_value());
  ASSERT_LT(shown->count(), 40);
  review->action()->trigger();
  ASSERT_TRUE(written());
  lines = ReportLines(pdf);
  // The report gives both the readings shown and the 40 readings in the file.
  EXPECT_TRUE(lines.contains(QStringLiteral("Readings %1").arg(shown->count())));
  EXPECT_TRUE(lines.contains(QStringLiteral("Readings in the file 40")));
  EXPECT_EQ(prompts_.Of(Kind::Message).size(), messagesAfterDownload) << "no report failed";
}

TEST_F(MainFrameTest, TreeContextMenuOnTheItemRunsTheMainWindowHandlers) {
  CMainFrame& f = MakeFrame();
  Show(f);
  CInstrumentView* tree = f.instrumentView();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* item = tree->topLevelItem(0);
  EXPECT_EQ(item->text(0).toStdString(), kInstrumentItemText);
  EXPECT_FALSE(item->icon(0).isNull());

  std::vector<QStringList> shown;
  QString choose;
  // Records each menu shown and returns the entry whose text equals choose, or none, which runs
  // nothing.
  tree->setMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    shown.push_back(MenuListing(&menu));
    for (QAction* a : menu.actions()) {
      if (a->text() == choose) return a;
    }
    return nullptr;
  });
  const QRect itemRect = tree->visualItemRect(item);
  auto rightClick = [&](const QPoint& at) {
    // A mouse context-menu event at a point in viewport coordinates, as a right-click sends it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
  };

  tree->setCurrentItem(nullptr);
  tree->clearSelection();
  // Forty pixels below the only item: no menu and no current item.
  rightClick(QPoint(itemRect.center().x(), itemRect.bottom() + 40));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(tree->currentItem(), nullptr);

  // On the item: the menu is shown and the item becomes current; nothing is chosen, so no dialog
  // runs.
  rightClick(itemRect.center());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QStringList({"&Correct Time", "-", "Datalogger Setup", "-", "&Download Data", "-",
                                   "&Battery Power"}));
  EXPECT_EQ(tree->currentItem(), item);
  EXPECT_TRUE(modalRuns_.empty());

  // "&Download Data" is the toolbar's Download, question included.
  LoadSample(f, 5);
  // Flags that make the Download question due, to show the tree's entry takes the same route.
  f.promptFlags() = PromptFlags{1, 1, 1};
  choose = QStringLiteral("&Download Data");
  rightClick(itemRect.center());
  ASSERT_EQ(prompts_.Of(Kind::Question).size(), 1u);
  EXPECT_EQ(prompts_.Of(Kind::Question)[0].text, kSaveBeforeContinuing);
  EXPECT_EQ(prompts_.Of(Kind::Question)[0].icon, BoxIcon::Question);
  EXPECT_EQ(modalRuns_, std::vector<std::string>{"k7740::CDownloadDlg"});

  const std::pair<const char*, const char*> others[] = {
      {"&Correct Time", "k7740::CCorrectTimeDlg"},
      {"Datalogger Setup", "k7740::CSetupDlg"},
      {"&Battery Power", "k7740::CBatteryDlg"},
  };
  // Each other entry runs its own dialog, one per click.
  for (const auto& [entry, dialog] : others) {
    modalRuns_.clear();
    choose = QString::fromLatin1(entry);
    rightClick(itemRect.center());
    EXPECT_EQ(modalRuns_, std::vector<std::string>{dialog}) << entry;
  }
}

TEST_F(MainFrameTest, ProgressWindowSitsOverTheGraphViewAndBlocksDeviceCommands) {
  CMainFrame& f = MakeFrame();
  Show(f);
  // Maximum 3, position 1.
  f.createProgressWindow(3, 1);
  CProgressWindow* progress = f.progressWindow();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->Maximum(), 3);
  EXPECT_EQ(progress->Position(), 1);
  const QPoint viewTop = f.view()->mapToGlobal(QPoint(0, 0));
  const QRect at = progress->frameGeometry();
  // Centred over the view within one pixel, its top three window heights below the view's top.
  EXPECT_NEAR(at.center().x(), viewTop.x() + f.view()->width() / 2, 1);
  EXPECT_EQ(at.top(), viewTop.y() + 3 * at.height());

  f.OnCorrectTime();
  f.OnDataloggerSetup();
  f.OnDownloadData();
  f.OnBatteryPower();
  // While the progress window exists, none of the four device commands opens a dialog.
  EXPECT_TRUE(modalRuns_.empty());

  f.setProgressPosition(2);
  EXPECT_EQ(progress->Position(), 2);
  f.destroyProgressWindow();
  EXPECT_EQ(f.progressWindow(), nullptr);
  // Once it is gone, the Battery Power dialog runs again.
  f.OnBatteryPower();
  EXPECT_EQ(modalRuns_, std::vector<std::string>{"k7740::CBatteryDlg"});
}

TEST_F(MainFrameTest, AboutBoxAndHelpTopics) {
  CMainFrame& f = MakeFrame();
  QString caption, line, licence;
  bool hasIcon = false, hasOk = false, licenceIsPlain = false;
  // Finds the labels by object name and records their texts, the licence's text format, any pixmap
  // and an OK button.
  modalScript_ = [&](QDialog& d) {
    caption = d.windowTitle();
    for (QLabel* label : d.findChildren<QLabel*>()) {
      if (label->objectName() == "aboutLine") line = label->text();
      if (label->objectName() == "aboutLicence") {
        licence = label->text();
        licenceIsPlain = label->textFormat() == Qt::PlainText;
      }
      if (!label->pixmap().isNull()) hasIcon = true;
    }
    for (QPushButton* b : d.findChildren<QPushButton*>()) hasOk = hasOk || Plain(b->text()) == "OK";
    return static_cast<int>(QDialog::Accepted);
  };
  f.action(kCmdAbout)->trigger();
  EXPECT_EQ(modalRuns_.size(), 1u);
  EXPECT_EQ(caption, "K7740 Temperature-Humidity Software");
  EXPECT_EQ(line, "K7740 Temperature-Humidity Software Version 1.9.2");
  EXPECT_TRUE(licence.contains("License GPL-3.0-or-later")) << licence.toStdString();
  EXPECT_TRUE(licence.contains("NO WARRANTY")) << licence.toStdString();
  EXPECT_TRUE(licenceIsPlain);  // "<https://...>" would vanish as an unknown tag
  EXPECT_TRUE(hasIcon);
  EXPECT_TRUE(hasOk);

  // No help.chm in the build tree: the manual the build put beside the program.
  f.action(kCmdHelpTopics)->trigger();
  ASSERT_EQ(openedUrls_.size(), 1u);
  EXPECT_EQ(openedUrls_[0], QUrl::fromLocalFile(QStringLiteral(K7740_BINARY_DIR "/manual/index.html")));
  EXPECT_TRUE(prompts_.calls.empty());
  // The help file's path is the folder joined with help.chm; the root gives "/help.chm", not
  // "//help.chm".
  EXPECT_EQ(HelpFilePath(QStringLiteral("/")), "/help.chm");
  EXPECT_EQ(HelpFilePath(QStringLiteral("/opt/k7740/bin")), "/opt/k7740/bin/help.chm");
}

TEST_F(MainFrameTest, DownloadFromTheSimulatedLoggerThenSaveAndReopenGivesIdenticalFiles) {
  // A thousand readings every 60 seconds from 2007-10-05 14:00:00.
  SimConfig config;
  config.startTime = LoggerTime{2007, 10, 5, 14, 0, 0};
  config.unitCode = kUnitCodeSeconds;
  config.intervalCount = 60;
  config.readingCount = 1000;
  LoggerSimulator logger(config);
  // The logger sits on port 5, not the default 3, beside port 2 with no logger; the Download
  // window still reaches Connected.
  port_.addPort(2, nullptr);
  port_.addPort(5, &logger);

  CMainFrame& f = MakeFrame();
  Show(f);
  for (int id : {kCmdSave, kCmdGraph, kCmdList, kCmdPrint}) EXPECT_FALSE(f.action(id)->isEnabled());

  // The Download window: wait on virtual time for "Connected", then press "Download".
  QString titleWhenReady;
  PressDownloadWhenConnected(&titleWhenReady);
  f.action(kCmdDownload)->trigger();
  ASSERT_EQ(titleWhenReady, "Connected");
  // A download marks itself unsaved.
  EXPECT_EQ(f.promptFlags().downloadUnsaved, 1);

  bool sawProgress = false;
  // Virtual time runs up to 60 s until the link stops downloading, watching on the way whether the
  // progress window appeared.
  ASSERT_TRUE(clock_.runUntil(
      [&] {
        sawProgress = sawProgress || f.progressWindow() != nullptr;
        return !f.link().downloading;
      },
      60000));
  EXPECT_TRUE(sawProgress);
  // The progress window is gone after the download, and no message came.
  EXPECT_EQ(f.progressWindow(), nullptr);
  EXPECT_TRUE(prompts_.Of(Kind::Message).empty());

  const RecordingView& rec = f.view()->recording();
  ASSERT_EQ(rec.readingCount, 1000);
  for (int id : {kCmdSave, kCmdGraph, kCmdList, kCmdPrint}) EXPECT_TRUE(f.action(id)->isEnabled()) << id;

  // The list: one row per reading, in the logger's order.
  DataListModel* model = f.view()->dataListModel();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->rowCount(), 1000);
  auto cell = [&](int row, int column) { return model->index(row, column).data().toString().toStdString(); };
  EXPECT_EQ(cell(0, 0), "1");
  EXPECT_EQ(cell(0, 1), "05/10/07 14:00:00");
  EXPECT_EQ(cell(999, 0), "1000");
  // Reading 1000 comes 999 minutes after 14:00 on 5 October, that is 16 h 39 min later: 06:39 on 6
  // October.
  EXPECT_EQ(cell(999, 1), "06/10/07 06:39:00");
  for (int row : {0, 500, 999}) {
    const SimReading& r = logger.readings()[static_cast<size_t>(row)];
    // The list shows the logger's tenths with one decimal, the temperature with " C".
    EXPECT_EQ(cell(row, 2), StrFormat("%.1f", r.humidityTenths / 10.0));
    EXPECT_EQ(cell(row, 3), StrFormat("%.1f C", r.temperatureTenths / 10.0));
  }

  // The panel, created at the first drawing in graph mode.
  Paint(f);
  CStatsPanel* panel = f.view()->statsPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->field(0)->text(), "05/10/07 14:00:00");
  EXPECT_EQ(panel->field(1)->text(), "06/10/07 06:39:00");
  EXPECT_EQ(panel->field(2)->text(), "60");
  EXPECT_EQ(panel->field(3)->text(), "1000");
  EXPECT_EQ(panel->field(4)->text(), "40 C");
  EXPECT_EQ(panel->field(7)->text(), "30 %RH");
  EXPECT_EQ(panel->field(8)->text().toStdString(), rec.tempMaxTextC);
  // In graph mode the list is hidden.
  EXPECT_FALSE(f.view()->dataList()->isVisible());

  f.action(kCmdList)->trigger();
  Paint(f);
  EXPECT_TRUE(f.view()->dataList()->isVisible());
  // The list sits 130 pixels down, below the panel.
  EXPECT_EQ(f.view()->dataList()->geometry().topLeft(), QPoint(0, 130));
  f.action(kCmdGraph)->trigger();
  Paint(f);
  EXPECT_FALSE(f.view()->dataList()->isVisible());

  // The panel's 14 fields before Save, to compare after the file is opened again.
  std::vector<QString> panelBefore;
  for (int i = 0; i < 14; ++i) panelBefore.push_back(panel->field(i)->text());

  // Save, reopen, save again: the same bytes both times.
  prompts_.savePaths = {PathIn("first")};
  f.action(kCmdSave)->trigger();
  ASSERT_TRUE(FileExists(PathIn("first.record")));
  ASSERT_TRUE(FileExists(PathIn("first.xls")));
  // Save clears the flags, so the Open that follows asks no question.
  EXPECT_EQ(f.promptFlags(), (PromptFlags{0, 0, 0}));

  prompts_.openPaths = {PathIn("first.record")};
  f.action(kCmdOpen)->trigger();
  EXPECT_TRUE(prompts_.Of(Kind::Question).empty());
  EXPECT_EQ(rec.recordingFromFile, 1);
  Paint(f);
  // Opening the saved file gives the same panel as the download.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(panel->field(i)->text(), panelBefore[static_cast<size_t>(i)]) << i;

  prompts_.savePaths = {PathIn("second")};
  f.action(kCmdSave)->trigger();
  EXPECT_TRUE(prompts_.Of(Kind::Message).empty());
  EXPECT_EQ(ReadBytes(PathIn("second.record")), ReadBytes(PathIn("first.record")));
  EXPECT_EQ(ReadBytes(PathIn("second.xls")), ReadBytes(PathIn("first.xls")));

  // The download went to the archive at once, named from the download time, as Save writes it.
  EXPECT_EQ(QDir(QString::fromStdString(ArchiveDir())).entryList(QDir::Files | QDir::Hidden),
            QStringList({"2007-10-05_143000.record"}));
  // The archive copy holds the same bytes as the saved record file.
  EXPECT_EQ(ReadBytes(ArchiveDir() + "/2007-10-05_143000.record"), ReadBytes(PathIn("first.record")));
}

// Line noise decodes like any download: it is kept (shown and archived as it came), and a
// message box says what looks wrong.
TEST_F(MainFrameTest, AnImplausibleDownloadIsKeptAndSaidSo) {
  SimConfig config;
  config.startTime = LoggerTime{2007, 10, 5, 14, 0, 0};
  // Five readings in tenths: 215 and 480 are 21.5 C and 48.0 %RH.
  std::vector<SimReading> readings(5, SimReading{215, 480});
  readings[1] = {-3276, 6553};  // -327.6 C, 655.3 %RH
  readings[3] = {701, 500};     // 70.1 C
  LoggerSimulator logger(config, readings);
  port_.addPort(1, &logger);
  CMainFrame& f = MakeFrame();
  PressDownloadWhenConnected();
  f.action(kCmdDownload)->trigger();
  // Waits on virtual time until all five readings are in the document.
  ASSERT_TRUE(clock_.runUntil([&] { return f.view()->recording().readingCount == 5; }, 60000));

  const std::vector<FakePrompts::Call> messages = prompts_.Of(Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  // Two readings, not three values: reading 1 is out on both measures, reading 3 only on
  // temperature, since 70.1 C is above 70.
  EXPECT_EQ(messages[0].text,
            "The downloaded data look implausible: 2 readings lie outside what the logger can measure (-40 to "
            "70 C, 0 to 100 %RH). They were kept; check the cable and download again.");
  EXPECT_EQ(messages[0].icon, BoxIcon::Exclamation);
  EXPECT_FLOAT_EQ(f.doc().temperature[1], -327.6f);
  const std::vector<uint8_t> archived = ReadBytes(ArchiveDir() + "/2007-10-05_143000.record");
  auto doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  // The archived file reads back with the implausible values as they came.
  ASSERT_EQ(ReadRecordBytes(archived.data(), archived.size(), *doc, rec), RecordReadStatus::Ok);
  ASSERT_EQ(rec.readingCount, 5);
  EXPECT_FLOAT_EQ(doc->temperature[1], -327.6f);
  EXPECT_FLOAT_EQ(doc->humidity[1], 655.3f);
}

// The Summary gives its temperatures in the unit the panel shows now.
TEST_F(MainFrameTest, SummaryFollowsTheUnitSwitch) {
  CMainFrame& f = MakeFrame();
  // Three readings: 20, 20.5 and 21 C.
  LoadSample(f, 3);
  auto* analysis = f.findChild<CAnalysisMenu*>();
  ASSERT_NE(analysis, nullptr);
  emit analysis->menu()->aboutToShow();  // as when the user opens the menu
  std::string shown;
  analysis->runModal = [&](QDialog& d) {
    // The summary's text box, found by its object name.
    shown = d.findChild<QPlainTextEdit*>(QStringLiteral("summaryText"))->toPlainText().toStdString();
    return static_cast<int>(QDialog::Rejected);
  };
  analysis->summaryAction()->trigger();
  EXPECT_NE(shown.find("Temperature max: 21.00 C\n"), std::string::npos) << shown;
  // Switches the panel's unit; the recording becomes Fahrenheit.
  f.view()->OnUnit();
  ASSERT_EQ(f.view()->recording().isFahrenheit, 1);
  analysis->summaryAction()->trigger();
  // 21 C is 21 x 1.8 + 32 = 69.8 F.
  EXPECT_NE(shown.find("Temperature max: 69.80 F\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Temperature stdev: 0.90 F\n"), std::string::npos) << shown;  // 0.5 C x 1.8
}

// Waits for the Recordings pane's listing that runs now (or starts within the wait).
bool WaitForListing(CRecordingsPane& pane) {
  // Counts the listings done before, then waits until the count has grown and none runs, so a
  // listing that ended before the call does not count.
  const int before = pane.listingsDone();
  return test::WaitUntil([&] { return !pane.listing() && pane.listingsDone() > before; });
}

TEST_F(MainFrameTest, ADownloadAppearsInTheRecordingsPaneAtOnceAndOpensWithTheOpenQuestion) {
  CMainFrame& f = MakeFrame();
  Show(f);
  CRecordingsPane& pane = *f.recordingsPane();
  // The first listing of the empty archive has finished.
  ASSERT_TRUE(test::WaitUntil([&] { return pane.listingsDone() > 0 && !pane.listing(); }));
  EXPECT_EQ(pane.model()->rowCount(), 0);

  // A completed download goes to the archive and into the pane, no folder watch needed.
  WriteBytes(PathIn("earlier.record"), SampleRecordBytes(4, 5.0f));
  LoadSample(f, 7);
  // Unsaved download and close prompt armed, so the Open question is due.
  f.promptFlags() = PromptFlags{1, 1, 0};
  f.downloadFinished(DownloadOutcome::Completed);
  ASSERT_TRUE(WaitForListing(pane));
  ASSERT_EQ(pane.model()->rowCount(), 1);
  const std::string archived = ArchiveDir() + "/2007-10-05_143000.record";
  // The pane holds the canonical path of the archived file.
  EXPECT_EQ(pane.PathAt(0), QFileInfo(QString::fromStdString(archived)).canonicalFilePath().toStdString());

  // Enter on it opens it through the Open command: the question about the unsaved download
  // comes first, then the file is read (no open dialog).
  std::vector<uint8_t> other = SampleRecordBytes(3, 30.0f);
  // Replaces the archived file's bytes with three readings from 30.0 C, so the recording opened is
  // told apart from the seven-reading download.
  WriteBytes(archived, other);
  pane.list()->setCurrentIndex(pane.list()->model()->index(0, 0));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return on the selected row opens it through the Open command.
  QApplication::sendEvent(pane.list(), &enter);
  const auto questions = prompts_.Of(Kind::Question);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, kSaveBeforeContinuing);
  EXPECT_TRUE(prompts_.Of(Kind::OpenDialog).empty());
  EXPECT_EQ(f.view()->recording().readingCount, 3);
  EXPECT_EQ(f.view()->recording().recordingFromFile, 1);
  EXPECT_EQ(f.promptFlags(), (PromptFlags{0, 0, 0}));
  // The Open command's zoom reset follows, as with its dialog.
  EXPECT_TRUE(ZoomResetStarted());

  // A second time: no question (the recording is from a file now); a double-click opens too.
  prompts_ = FakePrompts{};
  const QRect item = pane.list()->visualRect(pane.list()->model()->index(0, 0));
  // A new two-reading recording, so the reopening is seen in the count going back to three.
  LoadSample(f, 2);
  const QPoint global = pane.list()->viewport()->mapToGlobal(item.center());
  // Press, release and double-click, as a real double-click sends them.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
    QMouseEvent click(type, item.center(), global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.list()->viewport(), &click);
  }
  EXPECT_TRUE(prompts_.Of(Kind::Question).empty());
  EXPECT_EQ(f.view()->recording().readingCount, 3);
}

// The pane selects the recording the window shows and the status bar names it; a file of the
// download archive opened as the document is never saved over: Ctrl+S asks for a name, and the
// unchanged recording gives the same bytes there.
TEST_F(MainFrameTest, TheShownRecordingIsSelectedAndNamedAndNoSaveReplacesAnArchiveFile) {
  CMainFrame& f = MakeFrame();
  Show(f);
  CRecordingsPane& pane = *f.recordingsPane();
  ASSERT_TRUE(test::WaitUntil([&] { return pane.listingsDone() > 0 && !pane.listing(); }));
  QLabel* field = pane.shownField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "");
  QDir().mkpath(QString::fromStdString(ArchiveDir()));
  WriteBytes(ArchiveDir() + "/earlier.record", SampleRecordBytes(4, 5.0f));
  LoadSample(f, 7);
  // A recording that is in no file yet shows the "not saved" text.
  EXPECT_TRUE(test::WaitUntil([&] { return field->text() == kDownloadNotSaved; })) << field->text().toStdString();
  f.downloadFinished(DownloadOutcome::Completed);
  const std::string archived = ArchiveDir() + "/2007-10-05_143000.record";
  const QString real = QFileInfo(QString::fromStdString(archived)).canonicalFilePath();
  // The path of the pane's current row, or an empty string when no row is current.
  const auto selected = [&] {
    const QModelIndex current = pane.list()->currentIndex();
    return current.isValid() ? current.data(RecordingsModel::kPathRole).toString() : QString();
  };
  EXPECT_TRUE(test::WaitUntil([&] { return selected() == real && field->text() == "2007-10-05_143000.record"; }))
      << selected().toStdString() << " " << field->text().toStdString();

  // Save of the download: a name whose record file is the archive copy is asked again.
  const std::vector<uint8_t> kept = ReadBytes(archived);
  prompts_ = FakePrompts{};
  // The first name is the archive copy, which is refused, so the dialog comes again and the second
  // name is used.
  prompts_.savePaths = {archived, PathIn("download.record")};
  prompts_.answers = {true, true};
  EXPECT_TRUE(f.fileCommands()->OnSave());
  EXPECT_EQ(prompts_.Of(Kind::SaveDialog).size(), 2u);
  // The archive copy keeps its bytes; the download goes to the second name.
  EXPECT_EQ(ReadBytes(archived), kept);
  EXPECT_TRUE(test::FileExists(PathIn("download.record")));

  // The earlier file opened: selected and named in its turn.
  ASSERT_TRUE(f.fileCommands()->OpenDocumentFile(ArchiveDir() + "/earlier.record"));
  EXPECT_TRUE(test::WaitUntil([&] { return field->text() == "earlier.record"; }));
  // Opening another archive file moves the selection and the name to it.
  EXPECT_EQ(QFileInfo(selected()).fileName(), "earlier.record");

  const std::vector<uint8_t> before = ReadBytes(archived);
  ASSERT_TRUE(f.fileCommands()->OpenDocumentFile(archived));
  prompts_ = FakePrompts{};
  // Chosen in the dialog, an archive file is not saved over either: the dialog comes again.
  prompts_.savePaths.push_back(ArchiveDir() + "/earlier.record");
  prompts_.savePaths.push_back(PathIn("copy.record"));
  EXPECT_TRUE(f.fileCommands()->OnFileSave());
  EXPECT_EQ(prompts_.Of(Kind::SaveDialog).size(), 2u);
  // One message, saying archive files are never replaced.
  ASSERT_EQ(prompts_.Of(Kind::Message).size(), 1u);
  EXPECT_NE(prompts_.Of(Kind::Message)[0].text.find("never replaced"), std::string::npos);
  EXPECT_EQ(ReadBytes(ArchiveDir() + "/earlier.record"), SampleRecordBytes(4, 5.0f));
  EXPECT_EQ(ReadBytes(archived), before);
  // The unchanged recording writes the same bytes as the archived file.
  EXPECT_EQ(ReadBytes(PathIn("copy.record")), before);
  // The copy is the document now: a second Ctrl+S writes it without asking.
  EXPECT_TRUE(f.fileCommands()->OnFileSave());
  // Still two dialogs: the copy is written without asking.
  EXPECT_EQ(prompts_.Of(Kind::SaveDialog).size(), 2u);
}

// A download followed by a crash-like exit (no close, no Save, no exit handlers) leaves its
// record file in the archive. The download runs in a child process that then kills itself.
TEST_F(MainFrameTest, ADownloadIsInTheArchiveEvenIfTheProgramDiesRightAfter) {
  SimConfig config;
  // Seven hundred readings, enough for a download that spans many link exchanges.
  config.readingCount = 700;
  LoggerSimulator logger(config);
  port_.addPort(1, &logger);
  // The download runs in a child, which kills itself; the parent only reads the archive
  // afterwards.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child builds its window on its own copy of the fixture. It kills itself with SIGKILL, so
  // no destructor, close handler or exit handler runs, even if the download timed out.
  if (child == 0) {
    CMainFrame& f = MakeFrame();
    PressDownloadWhenConnected();
    f.action(kCmdDownload)->trigger();
    clock_.runUntil([&] { return f.view()->recording().readingCount == 700; }, 60000);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Death by SIGKILL, not a normal exit, so nothing written at close could have saved the file.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  // The archive name comes from the fixed clock of MakeFrame.
  const std::vector<uint8_t> archived = ReadBytes(ArchiveDir() + "/2007-10-05_143000.record");
  auto doc = std::make_unique<CTevDoc>();
  RecordingView rec;
  ASSERT_EQ(ReadRecordBytes(archived.data(), archived.size(), *doc, rec), RecordReadStatus::Ok);
  ASSERT_EQ(rec.readingCount, 700);
  // The first and the last reading match the logger's tenths.
  for (size_t i : {size_t{0}, size_t{699}}) {
    EXPECT_FLOAT_EQ(doc->temperature[i], logger.readings()[i].temperatureTenths / 10.0f) << i;
    EXPECT_FLOAT_EQ(doc->humidity[i], logger.readings()[i].humidityTenths / 10.0f) << i;
  }
  // Writing the reading back gives the archived bytes exactly.
  EXPECT_EQ(WriteRecordBytes(*doc, rec), archived) << "reads back to the same bytes";
}

}  // namespace
}  // namespace k7740
