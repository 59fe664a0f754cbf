// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Signing in the window: a download from the simulated logger signed from File > Sign... and
// from the command line by two keys (a private GNUPGHOME with keys made here), the Signatures
// pane, the review report, and a changed byte that turns both signatures red.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/text.h"
#include "device/qt/device_dialogs.h"
#include "graph/qt/tev_view.h"
#include "link/virtual_clock.h"
#include "report/qt/review_report_command.h"
#include "shell/qt/main_frame.h"
#include "signature/qt/sign_commands.h"
#include "signature/qt/sign_dialog.h"
#include "signature/qt/signatures_pane.h"
#include "signature/signature_file.h"
#include "sim/logger_simulator.h"
#include "sim/sim_serial_port.h"
#include "tests/support/gnupg_home.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;
using test::FakePrompts;
using test::GnupgHome;
using test::ReadBytes;
using test::WaitUntil;
using test::WriteBytes;

// Red text pixels in the lower part of a PDF's last page, where the signatures stand below the
// graph (whose own red ends above it), rendered with pdftoppm.
int RedPixelsUnderTheGraph(const std::string& pdf, const std::string& pngBase) {
  // Renders only page 2 of the PDF at 60 dpi; with -singlefile pdftoppm adds no page number to the
  // name, so the picture lands at pngBase plus ".png", which is the name loaded below.
  QProcess render;
  render.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("2"),
                QString::fromStdString(pdf), QString::fromStdString(pngBase)});
  // A timeout, a failing pdftoppm or an unreadable picture gives -1 rather than 0, so a check that
  // expects no red pixels fails instead of passing on a missing page.
  if (!render.waitForFinished(60000) || render.exitCode() != 0) return -1;
  const QImage page(QString::fromStdString(pngBase) + ".png");
  if (page.isNull()) return -1;
  int red = 0;
  // Only the lower 40% of the rows is scanned; on a page 600 pixels high that starts at row 360.
  for (int y = page.height() * 6 / 10; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      // A pixel counts when red is strong and green and blue are both low; the comparison yields a
      // bool that adds 0 or 1.
      red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
  return red;
}

// The exact foreground colour the pane must use for a signature that no longer holds; AllRed and
// the header check compare with it by equality, so a slightly different red fails.
const QColor kRed(0xC0, 0, 0);

// Pictures of the dialog and the pane for a person to look at, when a folder is named.
void Grab(QWidget& w, const char* name) {
  // Pictures are written only when the variable names a folder; otherwise the call does nothing.
  const QString folder = qEnvironmentVariable("K7740_SIGNATURE_PICTURES");
  if (!folder.isEmpty()) w.grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

class SignatureWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before any widget, and it also sets the offscreen platform
    // and UTC.
    App();
    ASSERT_TRUE(dir_.isValid());
    // The keyring lives inside this test's temporary folder, so the keys made here vanish with it.
    home_ = std::make_unique<GnupgHome>(Dir());
    // The audit trail and the last key used, of the window and of k7740-cli alike, stay here.
    setenv("K7740_SETTINGS_DIR", (Dir() + "/settings").c_str(), 1);
    // These override the shared folder App() set, so each test gets its own config and data.
    setenv("XDG_CONFIG_HOME", (Dir() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Dir() + "/data").c_str(), 1);
  }
  void TearDown() override {
    // The window goes first, before the keyring it may still use; the variables are unset so the
    // next test starts from App()'s folders.
    frame_.reset();
    home_.reset();
    for (const char* name : {"K7740_SETTINGS_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) unsetenv(name);
  }

  std::string Dir() const { return dir_.path().toStdString(); }

  // Wires the simulated port, the virtual timers and the scripted prompts into one main window and
  // shows it.
  CMainFrame& MakeFrame() {
    MainFrameOptions o;
    o.port = &port_;
    o.timers = &timers_;
    o.prompts = &prompts_;
    o.settingsDir = Dir();
    // The Download window: virtual time runs until it is connected, then Download is pressed.
    o.runModal = [this](QDialog& d) {
      QTimer tick;
      QObject::connect(&tick, &QTimer::timeout, &d, [&] {
        // Ticks that arrive after the dialog has closed change nothing.
        if (!d.isVisible()) return;
        clock_.advance(10);
        auto* dialog = qobject_cast<CDeviceDialog*>(&d);
        if (dialog && dialog->ActionEnabled()) {
          for (QPushButton* b : d.findChildren<QPushButton*>()) {
            // The button text is compared with its '&' mnemonic marks removed.
            if (b->text().remove(QLatin1Char('&')) == QLatin1String("Download")) b->click();
          }
        } else if (clock_.now() > 30000) {
          d.reject();
        }
      });
      tick.start(0);
      return d.exec();
    };
    // This fixed local time names the archived recording that the second test expects to find.
    o.clock = [] { return MakeLocalTime(2007, 10, 5, 14, 30, 0); };
    o.archiveDir = Dir() + "/archive";
    o.archiveIndexPath = Dir() + "/cache/archive-index.sqlite";
    o.userConfigPath = Dir() + "/config/k7740.conf";
    frame_ = std::make_unique<CMainFrame>(o);
    frame_->resize(1280, 800);
    frame_->show();
    return *frame_;
  }

  // True only if every column has the red foreground; an item with no columns also counts as red.
  static bool AllRed(const QTreeWidgetItem* item) {
    for (int c = 0; c < item->columnCount(); ++c) {
      if (item->foreground(c).color() != kRed) return false;
    }
    return true;
  }

  QTemporaryDir dir_;
  std::unique_ptr<GnupgHome> home_;
  // The clock is declared before the port and the timer host so that it is built before they take
  // it.
  VirtualClock clock_;
  SimSerialPort port_{clock_};
  VirtualTimerHost timers_{clock_};
  FakePrompts prompts_;
  std::unique_ptr<CMainFrame> frame_;
};

// A keyring without a secret key: the listing beside the window finds none, and the window says
// so instead of opening the dialog.
TEST_F(SignatureWindowTest, WithoutASecretKeyTheWindowSaysSoAndOpensNoDialog) {
  // Twenty readings, which the download wait below counts.
  LoggerSimulator logger(SimConfig{}, std::vector<SimReading>(20, SimReading{45, 480}));
  port_.addPort(1, &logger);
  CMainFrame& f = MakeFrame();
  auto* sign = f.findChild<CSignCommands*>();
  ASSERT_NE(sign, nullptr);
  f.action(kCmdDownload)->trigger();
  // runUntil advances virtual time, so the download completes without real waiting.
  ASSERT_TRUE(clock_.runUntil([&] { return f.view()->recording().readingCount == 20; }, 60000));
  bool dialog = false;
  // The hook records whether the dialog would have opened instead of showing it.
  sign->runDialog = [&](CSignDialog&) {
    dialog = true;
    return static_cast<int>(QDialog::Rejected);
  };
  // The message count is taken first so that only the message produced by this command is checked.
  const size_t before = prompts_.Of(FakePrompts::Kind::Message).size();
  sign->action()->trigger();
  // Keys are listed asynchronously; the outcome is known only once the listing ends.
  ASSERT_TRUE(WaitUntil([&] { return !sign->listingKeys(); }, 30000));
  EXPECT_FALSE(dialog);
  ASSERT_EQ(prompts_.Of(FakePrompts::Kind::Message).size(), before + 1);
  EXPECT_EQ(prompts_.Of(FakePrompts::Kind::Message).back().text, kNoSecretKeyText);
  // The command must be usable again after the refusal.
  EXPECT_TRUE(sign->action()->isEnabled());
}

TEST_F(SignatureWindowTest, ReviewedInTheWindowApprovedByTheCliThenAByteChanges) {
  // MakeKey returns the key's fingerprint, which is checked to be 40 characters.
  const std::string ann = home_->MakeKey("Ann Smith <ann@lab.example>");
  const std::string bob = home_->MakeKey("Bob Jones <bob@lab.example>");
  ASSERT_EQ(ann.size(), 40u);
  SimConfig config;
  config.startTime = LoggerTime{2007, 10, 5, 14, 0, 0};
  LoggerSimulator logger(config, std::vector<SimReading>(144, SimReading{45, 480}));
  port_.addPort(1, &logger);
  CMainFrame& f = MakeFrame();
  auto* sign = f.findChild<CSignCommands*>();
  ASSERT_NE(sign, nullptr);
  sign->configPath = Dir() + "/config/k7740.conf";

  // Before a download there is no file to sign.
  sign->action()->trigger();
  // With no recording loaded the command answers with exactly one message and the pane stays
  // hidden.
  ASSERT_EQ(prompts_.Of(FakePrompts::Kind::Message).size(), 1u);
  EXPECT_EQ(prompts_.Of(FakePrompts::Kind::Message)[0].text, kNoFileToSign);
  EXPECT_TRUE(sign->dock()->isHidden());

  f.action(kCmdDownload)->trigger();
  ASSERT_TRUE(clock_.runUntil([&] { return f.view()->recording().readingCount == 144; }, 60000));
  // The archive name follows the fixed clock set in MakeFrame.
  const std::string archived = Dir() + "/archive/2007-10-05_143000.record";
  ASSERT_TRUE(test::FileExists(archived));

  // Reviewed by Ann from the dialog; the statement shown is the one signed.
  QString shown;
  sign->runDialog = [&](CSignDialog& d) {
    // A fixed time makes the statement's Signed line predictable, so it can be compared below and
    // in the report.
    d.now = [] { return std::time_t{1774948364}; };
    d.meaningBox()->setCurrentIndex(0);
    d.commentEdit()->setText(QStringLiteral("Freezer 2, batch 7"));
    EXPECT_EQ(d.keyBox()->count(), 2);
    for (int i = 0; i < d.keyBox()->count(); ++i) {
      // Ann's key is chosen by finding her fingerprint in the item text; if no item matches, the
      // current choice stays.
      if (d.keyBox()->itemText(i).contains(QString::fromStdString(ann))) d.keyBox()->setCurrentIndex(i);
    }
    shown = d.StatementShown();
    d.resize(d.sizeHint());
    d.show();
    Grab(d, "sign-dialog.png");
    // Signing runs in the background; the key box is disabled at once and the dialog hides itself
    // when done.
    d.Sign();
    EXPECT_FALSE(d.keyBox()->isEnabled()) << "nothing changes while GnuPG works";
    EXPECT_TRUE(WaitUntil([&] { return !d.busy() && d.isHidden(); }, 30000))
        << d.statusLabel()->text().toStdString();
    EXPECT_EQ(d.result().status, SignStatus::Signed) << d.result().message;
    // The dialog's result is mapped to the code the command expects from a modal run.
    return d.result().status == SignStatus::Signed ? static_cast<int>(QDialog::Accepted)
                                                   : static_cast<int>(QDialog::Rejected);
  };
  // The keys are listed beside the window; the dialog opens when they are there.
  sign->action()->trigger();
  // Right after the trigger the keys are still being listed, the action is disabled and the dialog
  // has not run, so nothing has been shown yet.
  EXPECT_TRUE(sign->listingKeys());
  EXPECT_FALSE(sign->action()->isEnabled());
  EXPECT_TRUE(shown.isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return !sign->listingKeys(); }, 30000));
  EXPECT_TRUE(sign->action()->isEnabled());
  // Only the earlier "no file" message exists, so signing produced no message.
  ASSERT_EQ(prompts_.Of(FakePrompts::Kind::Message).size(), 1u) << "no message past the first";
  EXPECT_TRUE(
      shown.startsWith(QStringLiteral("K7740 signature statement 1\nFile: 2007-10-05_143000.record\n")))
      << shown.toStdString();
  EXPECT_TRUE(
      shown.contains(QStringLiteral("\nMeaning: Reviewed\nComment: Freezer 2, batch 7\n"
                                    "Signed: 2026-03-31T09:12:44Z\n")))
      << shown.toStdString();
  std::string plain;
  const std::string sigText = [&] {
    std::ifstream in(archived + ".sig");
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
  }();
  const std::string one = Dir() + "/first.asc";
  // The first signature block is written to its own file; gpg --decrypt prints the signed text,
  // which must equal the statement the dialog showed.
  std::ofstream(one) << SplitSignatureFile(sigText).blocks.at(0).text;
  ASSERT_EQ(home_->Gpg({"--decrypt", one}, &plain), 0) << "stock gpg checks what the window signed";
  EXPECT_EQ(QString::fromStdString(plain), shown);

  // Approved by Bob with k7740-cli; the pane follows the signature file.
  const std::string cli = K7740_BINARY_DIR "/k7740-cli";
  // The command-line program signs with Bob's key into the same signature file; the pane is
  // expected to notice the change without any action in the window.
  ASSERT_EQ(test::RunProgram({cli, "sign", archived, "--meaning", "approved", "--key", "bob@lab.example"}),
            0);
  CSignaturesPane* pane = sign->pane();
  // Two rows alone are not enough: both entries must also be good, since the pane may show the
  // file before checking it.
  auto bothGood = [&] { return pane->list()->topLevelItemCount() == 2 && pane->shown().allGood(); };
  ASSERT_TRUE(WaitUntil(bothGood, 30000)) << pane->header()->text().toStdString();
  EXPECT_FALSE(sign->dock()->isHidden());
  EXPECT_EQ(pane->list()->topLevelItem(0)->text(0), "Good");
  EXPECT_EQ(pane->list()->topLevelItem(0)->text(1), "Reviewed");
  EXPECT_EQ(pane->list()->topLevelItem(0)->text(2), "Ann Smith <ann@lab.example>");
  EXPECT_EQ(pane->list()->topLevelItem(0)->text(4), QString::fromStdString(ann));
  EXPECT_EQ(pane->list()->topLevelItem(1)->text(1), "Approved");
  EXPECT_EQ(pane->list()->topLevelItem(1)->text(4), QString::fromStdString(bob));
  EXPECT_FALSE(AllRed(pane->list()->topLevelItem(0)));
  EXPECT_TRUE(pane->header()->text().endsWith(QStringLiteral("Reviewed, Approved")))
      << pane->header()->text().toStdString();
  std::string verified;
  EXPECT_EQ(test::RunProgram({cli, "verify", archived}, &verified), 0);
  // rfind with position 0 only matches at the start, so this checks that the output begins with
  // Ann's line.
  EXPECT_EQ(verified.rfind(
                "Good: Reviewed by Ann Smith <ann@lab.example> at 2026-03-31 09:12:44 +00:00, key " + ann, 0),
            0u)
      << verified;
  EXPECT_NE(verified.find("\nGood: Approved by Bob Jones <bob@lab.example> at "), std::string::npos)
      << verified;
  // Stock gpg agrees on both statements.
  const SignatureFileContent both = SplitSignatureFile([&] {
    std::ifstream in(archived + ".sig");
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
  }());
  ASSERT_EQ(both.blocks.size(), 2u);
  for (const SignatureBlock& block : both.blocks) {
    std::ofstream(one) << block.text;
    EXPECT_EQ(home_->Gpg({"--verify", one}), 0);
  }
  Grab(*sign->dock(), "signatures-good.png");
  Grab(f, "window.png");

  // The review report lists both with their state.
  auto* review = f.findChild<CReviewReportCommand*>();
  ASSERT_NE(review, nullptr);
  const std::string pdf = Dir() + "/review.pdf";
  review->choosePath = [&](const QString&) { return QString::fromStdString(pdf); };
  // Calls what the menu would call, so the action's enabled state is current before it is
  // triggered.
  review->UpdateEnabling();  // as when the menu opens
  // GnuPG checks them in a worker: the event loop goes on meanwhile (a 1 ms timer keeps firing),
  // and the report is written once they are checked.
  int ticksWhileChecking = 0;
  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  QTimer tick;
  // Ticks are counted only while the check runs; the longest gap shows how long the event loop was
  // held up.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!review->checking()) return;
    ++ticksWhileChecking;
    longestGap = std::max(longestGap, sinceTick.restart());
  });
  tick.start(1);
  QElapsedTimer checkTime;
  checkTime.start();
  sinceTick.start();
  review->action()->trigger();
  // Right after the trigger the check is still running and no PDF has been written yet.
  EXPECT_TRUE(review->checking());
  EXPECT_FALSE(review->action()->isEnabled()) << "one report at a time";
  EXPECT_FALSE(test::FileExists(pdf));
  ASSERT_TRUE(WaitUntil([&] { return !review->checking(); }, 30000));
  tick.stop();
  // At least one tick during the check proves the event loop kept running.
  EXPECT_GT(ticksWhileChecking, 0) << "the event loop waited for the whole check (" << checkTime.elapsed()
                                   << " ms); longest gap between ticks " << longestGap << " ms";
  EXPECT_TRUE(review->action()->isEnabled());
  const auto reportText = [&] {
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
    EXPECT_TRUE(text.waitForFinished(60000));
    // simplified() collapses runs of spaces and newlines, so the layout columns read as
    // single-spaced phrases like "State Good".
    return QString::fromUtf8(text.readAllStandardOutput()).simplified();
  };
  const QString report = reportText();
  if (!qEnvironmentVariableIsEmpty("K7740_SIGNATURE_PICTURES")) {
    QFile::copy(QString::fromStdString(pdf),
                qEnvironmentVariable("K7740_SIGNATURE_PICTURES") + "/review.pdf");
  }
  for (const std::string& part :
       {std::string("Electronic signatures"), std::string("Reviewed by Ann Smith"),
        std::string("E-mail ann@lab.example"), std::string("Approved by Bob Jones"), "Key " + ann,
        "Key " + bob, std::string("State Good"), std::string("Signed 2026-03-31 09:12:44 +00:00")}) {
    EXPECT_TRUE(report.contains(QString::fromStdString(part))) << part << "\n" << report.toStdString();
  }
  // Zero is required; the -1 from a failed render also fails this check.
  EXPECT_EQ(RedPixelsUnderTheGraph(pdf, dir_.filePath(QStringLiteral("good")).toStdString()), 0)
      << "good signatures are not marked";
  // The last occurrence is used, so the paper signing lines must follow the electronic signatures
  // section.
  const qsizetype paper = report.lastIndexOf(QLatin1String("Reviewed by Date Signature"));
  EXPECT_GT(paper, report.indexOf(QLatin1String("Electronic signatures")))
      << "the lines to sign on paper stay, after the electronic signatures";

  // One byte of the recording changed: both signatures red, the command line says 1.
  std::vector<uint8_t> bytes = ReadBytes(archived);
  // Flips the lowest bit of the third byte from the end, leaving the file the same size.
  bytes[bytes.size() - 3] ^= 1;
  WriteBytes(archived, bytes);
  // The pane follows the file on disk, so both entries must turn to Changed without any action in
  // the window.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return pane->list()->topLevelItemCount() == 2 &&
               pane->shown().entries[0].state == SignatureState::Changed &&
               pane->shown().entries[1].state == SignatureState::Changed;
      },
      30000));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pane->list()->topLevelItem(i)->text(0), "The recording changed since it was signed");
    EXPECT_TRUE(AllRed(pane->list()->topLevelItem(i)));
  }
  EXPECT_EQ(pane->header()->palette().color(QPalette::WindowText), kRed);
  // The command-line check exits with 1 and names the changed recording first.
  EXPECT_EQ(test::RunProgram({cli, "verify", archived}, &verified), 1);
  EXPECT_EQ(verified.rfind("The recording changed since it was signed: Reviewed by Ann Smith", 0), 0u)
      << verified;
  for (const SignatureBlock& block : both.blocks) {
    std::ofstream(one) << block.text;
    // The stored signature blocks still verify on their own, since only the recording changed.
    EXPECT_EQ(home_->Gpg({"--verify", one}), 0) << "the signatures themselves still hold; the file changed";
  }
  Grab(*sign->dock(), "signatures-changed.png");

  // The review report made now says so for both.
  ASSERT_EQ(::unlink(pdf.c_str()), 0);
  review->action()->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !review->checking(); }, 30000));
  const QString changed = reportText();
  // Exactly two entries must carry the changed state, one for each signature.
  EXPECT_EQ(changed.count(QLatin1String("State The recording changed since it was signed")), 2)
      << changed.toStdString();
  EXPECT_FALSE(changed.contains(QLatin1String("State Good"))) << changed.toStdString();
  EXPECT_GT(RedPixelsUnderTheGraph(pdf, dir_.filePath(QStringLiteral("changed")).toStdString()), 0)
      << "the states that no longer hold stand out in red";
  if (!qEnvironmentVariableIsEmpty("K7740_SIGNATURE_PICTURES")) {
    QFile::copy(QString::fromStdString(pdf), qEnvironmentVariable("K7740_SIGNATURE_PICTURES") + "/review-changed.pdf");
  }
}

}  // namespace
}  // namespace k7740
