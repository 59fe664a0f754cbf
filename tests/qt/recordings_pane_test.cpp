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
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <memory>

#include "archive/user_config.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "signature/signature_file.h"
#include "signature/verification.h"
#include "tests/support/gnupg_home.h"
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
      return !failOpenUrl_;
    };
    o.chooseFolder = [this](const QString& start) {
      chooserStart_ = start;
      return chosenFolder_;
    };
    o.chooseExportTarget = [this] { return ExportTarget{exportPath_, QString::fromLatin1(kCsvFilter)}; };
    o.recheckMs = 100;
    o.statusBar = statusBar_;
    if (statusBar_) o.shownRecording = [this] { return shown_; };
    o.runMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
      QAction* chosen = nullptr;
      for (QAction* a : menu.actions()) {
        menuTexts_.push_back(a->text());
        if (a->text() == menuChoice_ && a->isEnabled()) chosen = a;
      }
      return chosen;
    };
    auto pane = std::make_unique<CRecordingsPane>(parent_, o);
    pane->resize(400, 500);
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

  static QString Cell(CRecordingsPane& pane, int row, int column) {
    return pane.list()->model()->index(row, column).data().toString();
  }

  QTemporaryDir dir_;
  std::string archive_;
  QWidget* parent_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  std::optional<std::string> shown_;
  bool failOpenUrl_ = false;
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
  const QStringList first = {"09/10/07 14:00 \u26A0", "3 h", "3", "20.0 to 45.0", "50.0 to 50.0", "1", "",
                             "failure.record"};
  for (int c = 0; c < RecordingRow::ColumnCount; ++c) EXPECT_EQ(Cell(*pane, 0, c), first[c]) << c;
  EXPECT_EQ(Cell(*pane, 2, RecordingRow::Start), "05/10/07 14:00");
  EXPECT_EQ(Cell(*pane, 2, RecordingRow::Temperature), "4.0 to 5.5");
  EXPECT_TRUE(m->index(0, 0).data(RecordingsModel::kExcursionRole).toBool());
  EXPECT_FALSE(m->index(1, 0).data(RecordingsModel::kExcursionRole).toBool());
  EXPECT_EQ(Cell(*pane, 3, RecordingRow::Start), "cannot be read");
  EXPECT_EQ(Cell(*pane, 3, RecordingRow::File), "broken.record");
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

// Signatures by meaning, checked by GnuPG in the listing's worker with keys made here: a good
// pair, a recording changed after it was signed (a warning in red with the reason), an unsigned
// one, and a signature added while the pane is open.
TEST_F(RecordingsPaneTest, SignaturesShowByMeaningAndABrokenOneAsAWarning) {
  test::GnupgHome home(Dir());
  const std::string ann = home.MakeKey("Ann Smith <ann@lab.example>");
  const std::string bob = home.MakeKey("Bob Jones <bob@lab.example>");
  ASSERT_EQ(ann.size(), 40u);
  ASSERT_EQ(bob.size(), 40u);
  const auto sign = [&](const std::string& name, SignatureMeaning meaning, const std::string& key) {
    SignRequest request;
    request.recordPath = archive_ + "/" + name;
    request.meaning = meaning;
    request.keyPattern = key;
    request.now = std::time(nullptr);
    const SignOutput out = SignRecording(request);
    ASSERT_EQ(out.status, SignStatus::Signed) << out.message;
  };
  WriteBytes(archive_ + "/signed.record", Recording(5, {4.0f}));
  WriteBytes(archive_ + "/changed.record", Recording(6, {4.0f, 5.0f}));
  WriteBytes(archive_ + "/later.record", Recording(7, {4.0f}));
  sign("signed.record", SignatureMeaning::Reviewed, ann);
  sign("signed.record", SignatureMeaning::Approved, bob);
  sign("changed.record", SignatureMeaning::Reviewed, ann);
  WriteBytes(archive_ + "/changed.record", Recording(6, {4.0f, 5.5f}));  // same length, one reading other

  auto pane = MakePane();
  ASSERT_EQ(Shown(*pane), QStringList({"later.record", "changed.record", "signed.record"}));
  QAbstractItemModel* m = pane->list()->model();
  const auto index = [&](int row) { return m->index(row, RecordingRow::Signatures); };
  EXPECT_EQ(Cell(*pane, 2, RecordingRow::Signatures), "Reviewed, Approved");
  EXPECT_FALSE(index(2).data(RecordingsModel::kSignaturesBrokenRole).toBool());
  EXPECT_FALSE(index(2).data(Qt::DecorationRole).isValid());
  EXPECT_NE(m->index(2, 0).data(Qt::ToolTipRole).toString().indexOf("Signatures: Reviewed, Approved"), -1);

  EXPECT_EQ(Cell(*pane, 1, RecordingRow::Signatures),
            "1 signature not good: the recording changed since it was signed");
  EXPECT_TRUE(index(1).data(RecordingsModel::kSignaturesBrokenRole).toBool());
  EXPECT_EQ(index(1).data(Qt::ForegroundRole).value<QColor>(), QColor(176, 0, 0));
  EXPECT_FALSE(index(1).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(index(1).data(Qt::ToolTipRole).toString(),
            "Warning: 1 signature not good: the recording changed since it was signed");
  // The other columns of a badly signed recording keep the recording's own colours.
  EXPECT_FALSE(m->index(1, RecordingRow::File).data(Qt::ForegroundRole).isValid());
  EXPECT_EQ(Cell(*pane, 0, RecordingRow::Signatures), "");

  // Meanings are found by the filter; the column sorts by its text.
  pane->filterEdit()->setText(QStringLiteral("approved"));
  EXPECT_EQ(Shown(*pane), QStringList({"signed.record"}));
  pane->filterEdit()->clear();
  pane->list()->sortByColumn(RecordingRow::Signatures, Qt::AscendingOrder);
  EXPECT_EQ(Shown(*pane), QStringList({"later.record", "changed.record", "signed.record"}));
  pane->list()->sortByColumn(RecordingRow::Start, Qt::DescendingOrder);

  // A signature made while the pane is open shows by itself.
  sign("later.record", SignatureMeaning::Released, bob);
  EXPECT_TRUE(test::WaitUntil([&] { return Cell(*pane, 0, RecordingRow::Signatures) == "Released"; }))
      << Cell(*pane, 0, RecordingRow::Signatures).toStdString();
}

// GnuPG runs again only for a recording or signature file that changed: a keyring without the
// signer's key changes nothing until the signature file is touched, then says the key is unknown.
TEST_F(RecordingsPaneTest, SignaturesAreCheckedAgainOnlyWhenTheirFilesChange) {
  test::GnupgHome home(Dir());
  const std::string ann = home.MakeKey("Ann Smith <ann@lab.example>");
  ASSERT_EQ(ann.size(), 40u);
  const std::string path = archive_ + "/a.record";
  WriteBytes(path, Recording(5, {4.0f}));
  SignRequest request;
  request.recordPath = path;
  request.keyPattern = ann;
  request.now = std::time(nullptr);
  ASSERT_EQ(SignRecording(request).status, SignStatus::Signed);

  const auto rows = [&] {
    ArchiveEntry e = ReadArchiveEntry(path);
    e.path = path;
    return MakeRecordingRows({e});
  };
  SignatureSummaryCache cache;
  std::vector<RecordingRow> first = rows();
  AddSignatureSummaries(first, cache);
  EXPECT_EQ(first[0].cells[RecordingRow::Signatures], "Reviewed");

  test::GnupgHome empty(Dir(), "empty");  // GNUPGHOME without Ann's key from here on
  std::vector<RecordingRow> again = rows();
  AddSignatureSummaries(again, cache);
  EXPECT_EQ(again[0].cells[RecordingRow::Signatures], "Reviewed");

  const std::string sig = SignatureFilePath(path);
  const std::vector<uint8_t> text = ReadBytes(sig);
  ASSERT_TRUE(QFile::remove(QString::fromStdString(sig)));
  WriteBytes(sig, text);
  std::vector<RecordingRow> changed = rows();
  AddSignatureSummaries(changed, cache);
  EXPECT_TRUE(changed[0].signatures.broken);
  EXPECT_NE(changed[0].signatures.text.find("not good"), std::string::npos) << changed[0].signatures.text;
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

  // Cut short since it was listed: Export says why, naming the file, as the command line does.
  std::vector<uint8_t> cut = ReadBytes(a);
  cut.resize(20);
  WriteBytes(a, cut);
  RightClick(*pane, 0, QStringLiteral("&Export Readings..."));
  const auto said = prompts_.Of(FakePrompts::Kind::Message);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].text, "Cannot read " + a + ": the file ends early; the record file is incomplete.");
  prompts_ = FakePrompts{};

  // A file that cannot be read can be shown and copied, not opened.
  RightClick(*pane, 1, QStringLiteral("&Open"));
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(prompts_.Of(FakePrompts::Kind::Message).empty());
}

// The folder watch sees names come and go; a file written over in place shows its new figures
// within a few seconds all the same.
TEST_F(RecordingsPaneTest, AFileRewrittenInPlaceShowsItsNewFigures) {
  WriteBytes(archive_ + "/a.record", Recording(5, std::vector<float>(48, 20.0f)));
  auto pane = MakePane();
  ASSERT_EQ(Cell(*pane, 0, RecordingRow::Readings), "48");
  {
    // In place: the same inode, no name added or removed.
    const std::vector<uint8_t> bytes = Recording(5, std::vector<float>(500, 21.0f));
    QFile file(QString::fromStdString(archive_ + "/a.record"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  EXPECT_TRUE(test::WaitUntil([&] { return Cell(*pane, 0, RecordingRow::Readings) == "500"; }))
      << Cell(*pane, 0, RecordingRow::Readings).toStdString();
  EXPECT_NE(pane->list()->model()->index(0, 0).data(Qt::ToolTipRole).toString().indexOf("Readings: 500 readings"),
            -1);
}

// The recording the window shows is selected (once the listing has it) and named in the status
// bar; a recording without a file is "Download, not saved".
TEST_F(RecordingsPaneTest, TheShownRecordingIsSelectedAndNamed) {
  QStatusBar bar;
  statusBar_ = &bar;
  WriteBytes(archive_ + "/a.record", Recording(5, {4.0f}));
  WriteBytes(archive_ + "/b.record", Recording(6, {4.0f}));
  auto pane = MakePane();
  ASSERT_NE(pane->shownField(), nullptr);
  EXPECT_EQ(pane->shownField()->text(), "");
  shown_ = std::string();
  EXPECT_TRUE(test::WaitUntil([&] { return pane->shownField()->text() == kDownloadNotSaved; }));
  const auto selected = [&] {
    const QModelIndex current = pane->list()->currentIndex();
    return current.isValid() ? QFileInfo(current.data(RecordingsModel::kPathRole).toString()).fileName()
                             : QString();
  };
  shown_ = archive_ + "/./a.record";  // spelled another way than the listing spells it
  EXPECT_TRUE(test::WaitUntil([&] { return selected() == "a.record"; })) << selected().toStdString();
  EXPECT_EQ(pane->shownField()->text(), "a.record");
  // A file not listed yet is selected when the listing has it.
  WriteBytes(archive_ + "/c.record", Recording(7, {4.0f}));
  shown_ = archive_ + "/c.record";
  EXPECT_TRUE(test::WaitUntil([&] { return selected() == "c.record"; })) << selected().toStdString();
  EXPECT_EQ(pane->shownField()->text(), "c.record");
  shown_.reset();
  EXPECT_TRUE(test::WaitUntil([&] { return pane->shownField()->text().isEmpty(); }));
}

// Columns that sort, copies marked, every figure in every row, and an unreadable file that says
// why instead of opening.
TEST_F(RecordingsPaneTest, ColumnsSortCopiesAreMarkedAndUnreadableFilesSayWhy) {
  WriteBytes(archive_ + "/a.record", Recording(5, {4.0f, 5.0f, 6.0f}));
  WriteBytes(archive_ + "/b.record", Recording(6, {4.0f}));
  WriteBytes(archive_ + "/b-again.record", Recording(6, {4.0f}));
  WriteBytes(archive_ + "/one.record", Recording(7, {-3.0f}));
  WriteBytes(archive_ + "/broken.record", {1, 2, 3});
  auto pane = MakePane();
  QHeaderView* header = pane->list()->header();
  QStringList titles;
  for (int c = 0; c < RecordingRow::ColumnCount; ++c)
    titles << pane->list()->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, QStringList({"Start", "Duration", "Readings", "Temperature (C)", "Humidity (%RH)",
                                 "Excursions", "Signatures", "File"}));
  EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_EQ(Shown(*pane), QStringList({"one.record", "b-again.record", "b.record", "a.record", "broken.record"}));
  // Every figure shows in its column, also with an unreadable file in the folder.
  EXPECT_EQ(Cell(*pane, 0, RecordingRow::Temperature), "-3.0 to -3.0");
  EXPECT_EQ(Cell(*pane, 0, RecordingRow::Humidity), "50.0 to 50.0");
  EXPECT_NE(pane->list()->model()->index(0, 0).data(Qt::ToolTipRole).toString().indexOf("Readings: 1 reading,"), -1);
  EXPECT_EQ(Cell(*pane, 1, RecordingRow::File), "b-again.record  (same readings as b.record)");
  EXPECT_EQ(Cell(*pane, 2, RecordingRow::File), "b.record  (same readings as b-again.record)");
  EXPECT_EQ(Cell(*pane, 3, RecordingRow::File), "a.record");

  pane->list()->sortByColumn(RecordingRow::Readings, Qt::DescendingOrder);
  EXPECT_EQ(Shown(*pane).mid(0, 1), QStringList({"a.record"}));
  EXPECT_EQ(Shown(*pane).last(), "broken.record");
  pane->list()->sortByColumn(RecordingRow::File, Qt::AscendingOrder);
  EXPECT_EQ(Shown(*pane), QStringList({"a.record", "b-again.record", "b.record", "broken.record", "one.record"}));

  const int broken = static_cast<int>(Shown(*pane).indexOf("broken.record"));
  pane->OpenRow(broken);
  EXPECT_TRUE(opened_.empty());
  const auto messages = prompts_.Of(FakePrompts::Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("not a record file"), std::string::npos) << messages[0].text;
}

TEST_F(RecordingsPaneTest, ShowInFolderWithoutAFileManagerSaysSo) {
  WriteBytes(archive_ + "/a.record", Recording(5, {4.0f}));
  auto pane = MakePane();
  failOpenUrl_ = true;
  pane->ShowInFolder(0);
  const auto messages = prompts_.Of(FakePrompts::Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("No file manager could be started"), std::string::npos) << messages[0].text;
  EXPECT_NE(messages[0].text.find(archive_), std::string::npos) << messages[0].text;
}

// Another folder: its name on a line of its own, and what is true for it when it is empty or
// cannot be read. The column's width is the one the user gave it last time.
TEST_F(RecordingsPaneTest, AnotherFolderSaysWhatIsTrueForItAndTheWidthIsRemembered) {
  QSplitter window(Qt::Horizontal);
  auto* column = new QSplitter(Qt::Vertical, &window);
  window.addWidget(new QWidget);
  window.resize(1000, 600);
  parent_ = column;
  int given = 0;
  {
    auto pane = MakePane();
    column->addWidget(pane.get());
    window.show();
    EXPECT_EQ(pane->statusLabel()->text(), "No recordings yet. Every download is kept here.");
    EXPECT_TRUE(pane->folderLabel()->isHidden());

    const std::string shared = Dir() + "/shared";
    QDir().mkpath(QString::fromStdString(shared));
    chosenFolder_ = QString::fromStdString(shared);
    pane->OnChooseFolder();
    ASSERT_TRUE(Wait(*pane));
    EXPECT_EQ(pane->titleLabel()->text(), "Recordings");
    EXPECT_FALSE(pane->folderLabel()->isHidden());
    EXPECT_EQ(pane->folderLabel()->text(), "Folder: shared");
    EXPECT_EQ(pane->statusLabel()->text(),
              "No recordings in this folder. Downloads are still kept in the download archive.");
    WriteBytes(Dir() + "/plain", {'x'});
    pane->SetFolder(Dir() + "/plain");
    ASSERT_TRUE(Wait(*pane));
    EXPECT_NE(pane->statusLabel()->text().indexOf("Not a directory"), -1) << pane->statusLabel()->text().toStdString();

    window.setSizes({420, 580});  // nothing remembered yet: the window's own sizes hold
    given = window.sizes().front();  // less the splitter's handle
    EXPECT_NEAR(given, 420, 10);
    emit window.splitterMoved(given, 1);  // as a drag of the edge ends
    EXPECT_TRUE(test::WaitUntil([&] {
      return ReadUserConfig(Dir() + "/config/k7740.conf", kRecordingsWidthKey) == std::to_string(given);
    }));
    pane.release();  // the splitter owns it
  }
  QSplitter again(Qt::Horizontal);
  auto* column2 = new QSplitter(Qt::Vertical, &again);
  again.addWidget(new QWidget);
  again.resize(1000, 600);
  parent_ = column2;
  auto pane = MakePane();
  column2->addWidget(pane.get());
  again.show();
  EXPECT_TRUE(test::WaitUntil([&] { return again.sizes().front() == given; })) << again.sizes().front();
  pane.release();  // the splitter owns it
}

}  // namespace
}  // namespace k7740
