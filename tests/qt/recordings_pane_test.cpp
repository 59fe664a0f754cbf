// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Recordings pane on its own: rows newest first with the excursion mark, the filter, files
// added by others, another folder remembered per user, and the context menu.
#include "archive/qt/recordings_pane.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <memory>

#include "archive/user_config.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;
using test::FakePrompts;
using test::ReadBytes;
using test::WriteBytes;

std::vector<uint8_t> Recording(int day, std::vector<float> temperatures) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  for (size_t i = 0; i < temperatures.size(); ++i) {
    doc->temperature[i] = temperatures[i];
    doc->humidity[i] = 50.0f;
  }
  view.readingCount = static_cast<int>(temperatures.size());
  view.startTime = MakeLocalTime(2007, 10, day, 14, 0, 0);
  view.sampleIntervalSeconds = 3600;
  view.tempAlarmHighText = "40 C";
  view.tempHighLineC = 40;
  view.tempLowLineC = -10;
  view.rhHighLine = 90;
  view.rhLowLine = 10;
  return WriteRecordBytes(*doc, view);
}

class RecordingsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    archive_ = Dir() + "/archive";
    QDir().mkpath(QString::fromStdString(archive_));
  }
  std::string Dir() const { return dir_.path().toStdString(); }

  std::unique_ptr<CRecordingsPane> MakePane() {
    RecordingsPaneOptions o;
    o.archiveFolder = archive_;
    o.indexPath = Dir() + "/cache/index.sqlite";
    o.configPath = Dir() + "/config/k7740.conf";
    o.prompts = &prompts_;
    o.open = [this](const std::string& path) { opened_.push_back(path); };
    o.openUrl = [this](const QUrl& url) {
      urls_.push_back(url);
      return true;
    };
    o.chooseFolder = [this](const QString& start) {
      chooserStart_ = start;
      return chosenFolder_;
    };
    o.chooseExportTarget = [this] { return ExportTarget{exportPath_, QString::fromLatin1(kCsvFilter)}; };
    o.runMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
      QAction* chosen = nullptr;
      for (QAction* a : menu.actions()) {
        menuTexts_.push_back(a->text());
        if (a->text() == menuChoice_ && a->isEnabled()) chosen = a;
      }
      return chosen;
    };
    auto pane = std::make_unique<CRecordingsPane>(nullptr, o);
    pane->resize(220, 500);
    pane->show();
    EXPECT_TRUE(Wait(*pane));
    return pane;
  }

  // Until the listing running now (or starting within the wait) has finished.
  static bool Wait(CRecordingsPane& pane, int after = -1) {
    if (after < 0) after = pane.listing() ? pane.listingsDone() : pane.listingsDone() - 1;
    return test::WaitUntil([&] { return !pane.listing() && pane.listingsDone() > after; });
  }

  static QStringList Shown(CRecordingsPane& pane) {
    QStringList names;
    for (int row = 0; row < pane.list()->model()->rowCount(); ++row) {
      names << QFileInfo(QString::fromStdString(pane.PathAt(row))).fileName();
    }
    return names;
  }

  void RightClick(CRecordingsPane& pane, int row, const QString& choice) {
    menuChoice_ = choice;
    menuTexts_.clear();
    const QRect r = pane.list()->visualRect(pane.list()->model()->index(row, 0));
    const QPoint at = pane.list()->viewport()->mapTo(&pane, r.center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, pane.mapToGlobal(at));
    QApplication::sendEvent(&pane, &event);
  }

  QTemporaryDir dir_;
  std::string archive_;
  FakePrompts prompts_;
  std::vector<std::string> opened_;
  std::vector<QUrl> urls_;
  QString chooserStart_, chosenFolder_, exportPath_, menuChoice_;
  QStringList menuTexts_;
};

TEST_F(RecordingsPaneTest, NewestFirstWithTheExcursionMarkAndAFilterOnNamesAndDates) {
  WriteBytes(archive_ + "/cold-room.record", Recording(5, {4.0f, 5.5f}));
  WriteBytes(archive_ + "/failure.record", Recording(9, {20.0f, 45.0f, 20.0f}));
  WriteBytes(archive_ + "/2007-10-07_140000.record", Recording(7, {21.0f}));
  WriteBytes(archive_ + "/broken.record", {1, 2, 3});
  auto pane = MakePane();
  EXPECT_EQ(Shown(*pane), QStringList({"failure.record", "2007-10-07_140000.record", "cold-room.record",
                                       "broken.record"}));
  QAbstractItemModel* m = pane->list()->model();
  // The readings cover 3 and 2 hours; the first went above 40 C and carries the mark.
  EXPECT_EQ(m->index(0, 0).data().toString(), "09/10/07 14:00 \u26A0\n3 h, 3 readings\n20.0 to 45.0 C");
  EXPECT_EQ(m->index(2, 0).data().toString(), "05/10/07 14:00\n2 h, 2 readings\n4.0 to 5.5 C");
  EXPECT_TRUE(m->index(0, 0).data(RecordingsModel::kExcursionRole).toBool());
  EXPECT_FALSE(m->index(1, 0).data(RecordingsModel::kExcursionRole).toBool());
  EXPECT_EQ(m->index(3, 0).data().toString(), "broken.record\ncannot be read");
  EXPECT_EQ(pane->statusLabel()->text(), "4 recordings");

  const struct {
    const char* filter;
    QStringList shown;
  } cases[] = {
      {"cold", {"cold-room.record"}},
      {"2007-10-09", {"failure.record"}},
      {"07/10/07", {"2007-10-07_140000.record"}},
      {"  FAILURE ", {"failure.record"}},
      {"2007-10-0", {"failure.record", "2007-10-07_140000.record", "cold-room.record"}},
      {"nothing like it", {}},
      {"", {"failure.record", "2007-10-07_140000.record", "cold-room.record", "broken.record"}},
  };
  for (const auto& c : cases) {
    pane->filterEdit()->setText(QString::fromLatin1(c.filter));
    EXPECT_EQ(Shown(*pane), c.shown) << c.filter;
  }
  pane->filterEdit()->setText(QStringLiteral("cold"));
  EXPECT_EQ(pane->statusLabel()->text(), "1 of 4 recordings");
  // The filtered row opens its own file.
  pane->OpenRow(0);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(QFileInfo(QString::fromStdString(opened_[0])).fileName(), "cold-room.record");
}

TEST_F(RecordingsPaneTest, FilesOthersAddOrRemoveShowUpByThemselves) {
  WriteBytes(archive_ + "/a.record", Recording(5, {4.0f}));
  auto pane = MakePane();
  EXPECT_EQ(Shown(*pane), QStringList({"a.record"}));

  WriteBytes(archive_ + "/b.record", Recording(6, {4.0f}));
  EXPECT_TRUE(test::WaitUntil([&] { return Shown(*pane) == QStringList({"b.record", "a.record"}); }))
      << Shown(*pane).join(' ').toStdString();

  QFile::remove(QString::fromStdString(archive_ + "/a.record"));
  EXPECT_TRUE(test::WaitUntil([&] { return Shown(*pane) == QStringList({"b.record"}); }))
      << Shown(*pane).join(' ').toStdString();
}

TEST_F(RecordingsPaneTest, AnotherFolderIsShownAndRememberedPerUser) {
  const std::string shared = Dir() + "/shared";
  QDir().mkpath(QString::fromStdString(shared));
  WriteBytes(shared + "/team.record", Recording(5, {4.0f}));
  WriteBytes(archive_ + "/mine.record", Recording(5, {4.0f}));
  {
    auto pane = MakePane();
    EXPECT_EQ(Shown(*pane), QStringList({"mine.record"}));
    chosenFolder_ = QString();  // cancelled: nothing changes
    pane->OnChooseFolder();
    EXPECT_EQ(chooserStart_.toStdString(), archive_);
    EXPECT_FALSE(pane->listing());
    chosenFolder_ = QString::fromStdString(shared);
    pane->OnChooseFolder();
    ASSERT_TRUE(Wait(*pane));
    EXPECT_EQ(Shown(*pane), QStringList({"team.record"}));
  }
  EXPECT_EQ(ReadUserConfig(Dir() + "/config/k7740.conf", kRecordingsFolderKey), shared);
  {
    auto pane = MakePane();
    EXPECT_EQ(pane->folder(), shared);
    EXPECT_EQ(Shown(*pane), QStringList({"team.record"}));
    // A chosen folder that went away says so.
    QDir(QString::fromStdString(shared)).removeRecursively();
    pane->Refresh();
    ASSERT_TRUE(Wait(*pane));
    EXPECT_NE(pane->statusLabel()->text().indexOf(QString::fromStdString(shared)), -1)
        << pane->statusLabel()->text().toStdString();
    // Back to the download archive: nothing more is remembered.
    pane->SetFolder({});
    ASSERT_TRUE(Wait(*pane));
    EXPECT_EQ(Shown(*pane), QStringList({"mine.record"}));
  }
  EXPECT_EQ(ReadUserConfig(Dir() + "/config/k7740.conf", kRecordingsFolderKey), "");
}

TEST_F(RecordingsPaneTest, TheContextMenuOpensShowsExportsAndCopies) {
  WriteBytes(archive_ + "/a.record", Recording(5, {4.0f, 5.5f}));
  WriteBytes(archive_ + "/broken.record", {1, 2, 3});
  auto pane = MakePane();
  const std::string a = pane->PathAt(0);

  RightClick(*pane, 0, QStringLiteral("&Open"));
  EXPECT_EQ(menuTexts_, QStringList({"&Open", "Show in &Folder", "&Export Readings...", "", "&Copy Path"}));
  EXPECT_EQ(opened_, std::vector<std::string>({a}));

  RightClick(*pane, 0, QStringLiteral("Show in &Folder"));
  ASSERT_EQ(urls_.size(), 1u);
  EXPECT_EQ(urls_[0], QUrl::fromLocalFile(QFileInfo(QString::fromStdString(a)).absolutePath()));

  exportPath_ = QString::fromStdString(Dir() + "/readings");
  RightClick(*pane, 0, QStringLiteral("&Export Readings..."));
  const std::vector<uint8_t> csv = ReadBytes(Dir() + "/readings.csv");
  const std::string text(csv.begin(), csv.end());
  EXPECT_NE(text.find("2007-10-05T14:00:00+00:00,4.0,"), std::string::npos) << text;
  EXPECT_NE(text.find("2007-10-05T15:00:00+00:00,5.5,"), std::string::npos) << text;

  RightClick(*pane, 0, QStringLiteral("&Copy Path"));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), a);

  // A file that cannot be read can be shown and copied, not opened.
  RightClick(*pane, 1, QStringLiteral("&Open"));
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(prompts_.Of(FakePrompts::Kind::Message).empty());
}

}  // namespace
}  // namespace k7740
