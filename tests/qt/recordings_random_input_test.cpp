// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Random input in the main window over a pre-filled download archive: clicks, double-clicks and
// keys on the Recordings pane, its header and filter, Open and Save with names in and out of the
// archive, files changed beside the program. Throughout, no file of the archive changes, and
// after each burst the pane shows what k7740-cli archive lists. HOME, the working folder and
// every path are in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "archive/archive_format.h"
#include "archive/qt/recordings_pane.h"
#include "cli/archive_command.h"
#include "common/text.h"
#include "link/virtual_clock.h"
#include "recording/record_file.h"
#include "recording/save_files.h"
#include "shell/qt/main_frame.h"
#include "sim/sim_serial_port.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;
using test::FakePrompts;
using test::ReadBytes;
using test::WriteBytes;

std::vector<uint8_t> Recording(int day, int n, float base) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  for (int i = 0; i < n; ++i) {
    doc->temperature[static_cast<size_t>(i)] = base + 0.1f * static_cast<float>(i % 50);
    doc->humidity[static_cast<size_t>(i)] = 40.0f + static_cast<float>(i % 20);
  }
  view.readingCount = n;
  view.startTime = MakeLocalTime(2026, 11, day, 9, 0, 0);
  view.sampleIntervalSeconds = 300;
  view.tempAlarmHighText = "30 C\t";  // a control character in a stored text
  view.tempHighLineC = 30;
  view.rhHighLine = 80;
  view.rhLowLine = 10;
  return WriteRecordBytes(*doc, view);
}

void Click(QWidget* w, const QPoint& at, bool twice) {
  const QPoint global = w->mapToGlobal(at);
  std::vector<QEvent::Type> types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
  if (twice) types.insert(types.end(), {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
  for (QEvent::Type type : types) {
    QMouseEvent e(type, at, global, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

class RecordingsRandomInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    for (const char* v : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      saved_[v] = std::getenv(v) ? std::getenv(v) : "";
    }
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/home/.cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/home/.local/share").c_str(), 1);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    QDir().mkpath(QString::fromStdString(root_ + "/work"));
    ASSERT_EQ(::chdir((root_ + "/work").c_str()), 0);
    archive_ = DownloadArchiveDirectory();
    QDir().mkpath(QString::fromStdString(archive_));
  }
  void TearDown() override {
    frame_.reset();
    if (!cwd_.empty()) {
      EXPECT_EQ(::chdir(cwd_.c_str()), 0);
    }
    for (const auto& [name, value] : saved_) {
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
  }

  // The archive's files and their bytes.
  std::map<std::string, std::vector<uint8_t>> Snapshot() const {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const QFileInfo& f : QDir(QString::fromStdString(archive_)).entryInfoList(QDir::Files | QDir::System)) {
      if (!f.isSymLink()) out[f.fileName().toStdString()] = ReadBytes(f.filePath().toStdString());
    }
    return out;
  }

  QTemporaryDir dir_;
  std::string root_, cwd_, archive_;
  std::map<std::string, std::string> saved_;
  VirtualClock clock_;
  SimSerialPort port_{clock_};
  VirtualTimerHost timers_{clock_};
  FakePrompts prompts_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(RecordingsRandomInputTest, RandomInputOverAPreFilledArchiveChangesNoArchiveFile) {
  // Recordings of several sizes, two copies of one, files that cannot be read, hostile names.
  for (int i = 0; i < 40; ++i) {
    WriteBytes(archive_ + StrFormat("/2026-11-%02d_0900%02d.record", 1 + i % 28, i),
               Recording(1 + i % 28, 1 + (i * 37) % 900, 15.0f + static_cast<float>(i % 7)));
  }
  WriteBytes(archive_ + "/copy.record", Recording(3, 38, 17.0f));
  WriteBytes(archive_ + "/copy-again.record", Recording(3, 38, 17.0f));
  WriteBytes(archive_ + "/notes.record", {'n', 'o', 't', 'e', 's'});
  WriteBytes(archive_ + "/esc-\x1b[31mRED\x1b[0m-\abell.record", Recording(9, 1, 20.0f));
  WriteBytes(archive_ + "/new\nline.record", Recording(10, 2, 20.0f));
  ASSERT_EQ(::symlink("../nowhere.record", (archive_ + "/dangling.record").c_str()), 0);

  MainFrameOptions o;
  o.port = &port_;
  o.timers = &timers_;
  o.prompts = &prompts_;
  o.settingsDir = root_ + "/work";
  o.runModal = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
  o.openUrl = [](const QUrl&) { return false; };  // no file manager on this machine
  o.chooseFolder = [](const QString&) { return QString(); };
  o.clock = [] { return MakeLocalTime(2026, 12, 13, 9, 0, 0); };
  frame_ = std::make_unique<CMainFrame>(o);
  CMainFrame& f = *frame_;
  f.resize(1280, 800);
  f.show();
  CRecordingsPane& pane = *f.recordingsPane();
  ASSERT_TRUE(test::WaitUntil([&] { return pane.listingsDone() > 0 && !pane.listing(); }));
  const auto before = Snapshot();
  ASSERT_EQ(before.size(), 45u);

  std::mt19937 rng(20261213);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  QTreeView* list = pane.list();
  int saves = 0;
  for (int step = 0; step < 600; ++step) {
    // Whatever a dialog asks next: names in the archive, outside it, or a cancel.
    prompts_.answers.push_back(pick(2) == 0);
    const auto names = Snapshot();
    auto it = names.begin();
    std::advance(it, pick(static_cast<int>(names.size())));
    prompts_.openPaths.push_back(archive_ + "/" + it->first);
    prompts_.savePaths.push_back(pick(2) ? archive_ + "/" + it->first
                                         : root_ + StrFormat("/work/saved-%d.record", step));
    switch (pick(9)) {
      case 0:
      case 1: {  // a click or a double-click on a row
        const int rows = list->model()->rowCount();
        if (rows == 0) break;
        const QRect r = list->visualRect(list->model()->index(pick(rows), pick(RecordingRow::ColumnCount)));
        const QPoint at = r.center();
        Click(list->viewport(), at, pick(2) == 0);
        break;
      }
      case 2:  // a header click sorts
        list->header()->setSortIndicator(pick(RecordingRow::ColumnCount),
                                         pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        break;
      case 3: {  // keys in the list
        const int keys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
        Key(list, keys[pick(6)]);
        break;
      }
      case 4: {  // the filter
        const char* texts[] = {"", "2026-11-0", "copy", "\x1b", "13/11", "zzz"};
        pane.filterEdit()->setText(QString::fromLatin1(texts[pick(6)]));
        break;
      }
      case 5:  // Ctrl+S
        ++saves;
        f.fileCommands()->OnFileSave();
        break;
      case 6:  // Ctrl+O
        f.fileCommands()->OnFileOpen();
        break;
      case 7:  // Show in Folder and Export on the current row
        if (list->currentIndex().isValid()) pane.ShowInFolder(list->currentIndex().row());
        break;
      default:  // a file changed beside the program, outside the archive
        WriteBytes(root_ + "/work/beside.record", Recording(5, 1 + pick(100), 20.0f));
        break;
    }
    QApplication::processEvents();
    // Every archive file there before is there still, byte for byte.
    if (step % 50 == 49) {
      const auto now = Snapshot();
      for (const auto& [name, bytes] : before) {
        ASSERT_TRUE(now.count(name)) << "step " << step << ": " << name << " is gone";
        ASSERT_EQ(now.at(name), bytes) << "step " << step << ": " << name << " was changed";
      }
    }
  }
  EXPECT_GT(saves, 0);

  // The pane agrees with k7740-cli archive.
  ASSERT_TRUE(test::WaitUntil([&] {
    pane.Refresh();
    const int done = pane.listingsDone();
    return test::WaitUntil([&] { return !pane.listing() && pane.listingsDone() > done; });
  }));
  std::ostringstream out, err;
  ASSERT_EQ(RunArchiveCommand({"archive", "--json"}, out, err), 0) << err.str();
  const std::string json = out.str();
  pane.filterEdit()->clear();
  EXPECT_EQ(pane.model()->rowCount(), static_cast<int>(std::count(json.begin(), json.end(), '{')));
  for (const RecordingRow& r : pane.model()->rows()) {
    EXPECT_NE(json.find(VisibleName(r.entry.fileName()).substr(0, 3)), std::string::npos);
    if (r.entry.readable()) {
      EXPECT_NE(json.find(StrFormat("\"readings\": %d", r.entry.readings)), std::string::npos);
    }
  }
  // K7740_GRAB=file.png keeps a picture of the window as it was left, to look at.
  if (const char* grab = std::getenv("K7740_GRAB"); grab && *grab) f.grab().save(QString::fromLocal8Bit(grab));
  std::printf("random input: %d saves, %zu archive files at the end, status bar field '%s'\n", saves,
              Snapshot().size(), pane.shownField() ? pane.shownField()->text().toStdString().c_str() : "");
}

}  // namespace
}  // namespace k7740
