// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli graph as a user runs it: without a display, from a record file and a settings
// folder, drawing the same picture as the desktop program's view; and its refusals.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "common/text.h"
#include "compare/compare.h"
#include "graph/qt/graph_painter.h"
#include "graph/qt/tev_view.h"
#include "recording/record_file.h"
#include "settings/settings_store.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;

// Outcome of one run of the command-line program: exitCode stays -1 when the process did not exit
// normally, err is the error stream decoded as local 8-bit text, and out keeps standard output as
// raw bytes so a PNG written there can be decoded.
struct CliResult {
  int exitCode = -1;
  QString err;
  QByteArray out;
};

// Starts k7740-cli from the build folder with "graph" put before the given arguments. It waits up
// to 60 seconds and records a test failure if the program has not finished by then.
CliResult RunCli(const QStringList& args, const QString& settingsDir) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // As from cron or ssh: no display and no platform chosen.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  // With the display variables gone the program cannot open a window, so any success must come
  // from drawing off screen.
  env.remove("XDG_RUNTIME_DIR");
  // Points the program at this test's folder, so it reads the settings written in SetUp and not
  // the user's own.
  env.insert("K7740_SETTINGS_DIR", settingsDir);
  // Fixes the child process's local time zone so the times it prints do not depend on the machine
  // running the test.
  env.insert("TZ", "UTC");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(K7740_BINARY_DIR "/k7740-cli"), QStringList{"graph"} + args);
  EXPECT_TRUE(p.waitForFinished(60000));
  // A crash maps to -1, which never equals the 0 or 2 the tests expect.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError()),
          p.readAllStandardOutput()};
}

// Each test gets a fresh temporary folder that holds both the record file and the settings, so the
// command line and the in-process view read identical inputs.
class GraphCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test support's App() is called before any Qt object is created here.
    App();
    // 500 varying readings, saved as a record file.
    auto doc = std::make_unique<CTevDoc>();
    RecordingView rec;
    rec.readingCount = 500;
    rec.startTime = MakeLocalTime(2026, 3, 1, 8, 0, 0);
    rec.sampleIntervalSeconds = 300;
    rec.tempAlarmHighText = "30 C";
    for (int i = 0; i < 500; ++i) {
      // Temperatures repeat every 97 readings, from 15.0 up to 24.6 at i = 96. Humidity repeats
      // every 61 readings, from 40.0 up to 52.0 at i = 60. The curve therefore never flattens.
      doc->temperature[static_cast<size_t>(i)] = 15.0f + static_cast<float>(i % 97) / 10.0f;
      doc->humidity[static_cast<size_t>(i)] = 40.0f + static_cast<float>(i % 61) / 5.0f;
    }
    // The summary is computed before writing, so the saved record carries it as the program would.
    ComputeSummary(*doc, rec);
    record_ = dir_.filePath("run.record").toStdString();
    test::WriteBytes(record_, WriteRecordBytes(*doc, rec));
    // Settings: white background, dark-blue grid, temperature 10 .. 30, marks on.
    main_.backgroundColorIndex = 12;
    main_.gridColorIndex = 8;
    view_.yTempLow = 10;
    view_.yTempHigh = 30;
    view_.showMarkPoints = 1;
    SettingsStore store(dir_.path().toStdString());
    // If the settings cannot be written, the test stops here rather than comparing against
    // defaults.
    ASSERT_TRUE(WriteAllSettings(store, main_, view_, 0));
  }

  QTemporaryDir dir_;
  std::string record_;
  MainSettings main_;
  ViewSettings view_;
};

TEST_F(GraphCliTest, DrawsTheViewsPictureWithoutADisplay) {
  const QString out = dir_.filePath("run.png");
  const CliResult r = RunCli({QString::fromStdString(record_), "-o", out, "--size", "900x600"}, dir_.path());
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.err, "") << "nothing on the error stream of a picture drawn as from cron";
  // Both pictures are brought to RGB32 so pixel values compare like for like.
  const QImage png = QImage(out).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(png.size(), QSize(900, 600));

  // The desktop program's view after opening the same file with the same settings.
  auto doc = std::make_unique<CTevDoc>();
  MainSettings colours = main_;
  // The view gets its own copy of the settings and the same settings folder the command line was
  // given.
  CTevView view(nullptr, *doc, dir_.path().toStdString(), colours);
  view.resize(900, 600);
  view.show();
  const std::vector<uint8_t> bytes = test::ReadBytes(record_);
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *doc, view.recording()), RecordReadStatus::Ok);
  view.recording().displayMode = DisplayMode::Graph;
  view.Redraw();
  // grab() forces a paint, so composedImage() below holds the drawn plot.
  view.grab();
  // Above the plot the picture names the recording where the window has its fields.
  const auto darkInBand = [](const QImage& image) {
    int dark = 0;
    // Above the top value label, which reaches into the band.
    for (int y = 0; y < ScreenPlotGeometry(900, 600).T - 20; ++y)
      for (int x = 0; x < 900; ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
  };
  QImage screen = view.composedImage();
  ASSERT_EQ(screen.size(), png.size());
  // The window leaves this band empty. Painting the header below must put clearly more than 1000
  // dark pixels there, and after that the two pictures must match pixel for pixel.
  EXPECT_EQ(darkInBand(screen), 0);
  PaintPictureHeader(screen, view.recording(), GraphColorsFor(main_, view.palette().button().color()));
  EXPECT_GT(darkInBand(screen), 1000);
  int differing = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 900; ++x) differing += screen.pixel(x, y) != png.pixel(x, y);
  EXPECT_EQ(differing, 0);
  // At 900x600 this point is drawn in the background colour, so it must show the white chosen in
  // the settings.
  EXPECT_EQ(png.pixel(85, 180), qRgb(255, 255, 255));  // the settings' white background
}

TEST_F(GraphCliTest, DrawsComparedRecordingsAsTheViewDoes) {
  // Every 2 minutes from two hours before the shown one; shown from the start, it lies over it.
  auto doc = std::make_unique<CTevDoc>();
  RecordingView other;
  // 900 readings at 120 s each span 30 hours, starting at 06:00 against the shown recording's
  // 08:00.
  other.readingCount = 900;
  other.startTime = MakeLocalTime(2026, 3, 1, 6, 0, 0);
  other.sampleIntervalSeconds = 120;
  for (int i = 0; i < 900; ++i) {
    // Temperatures run from 12.0 to 22.4 in a 53-reading cycle, and humidity falls from 70.0 to
    // 50.0 in a 41-reading cycle.
    doc->temperature[static_cast<size_t>(i)] = 12.0f + static_cast<float>(i % 53) / 5.0f;
    doc->humidity[static_cast<size_t>(i)] = 70.0f - static_cast<float>(i % 41) / 2.0f;
  }
  ComputeSummary(*doc, other);
  const std::string otherPath = dir_.filePath("other.record").toStdString();
  test::WriteBytes(otherPath, WriteRecordBytes(*doc, other));

  // Each alignment writes its own PNG so the two runs cannot overwrite each other.
  for (const char* align : {"time", "start"}) {
    const QString out = dir_.filePath(QStringLiteral("compared-%1.png").arg(QLatin1String(align)));
    const CliResult r = RunCli({QString::fromStdString(record_), "-o", out, "--size", "900x600", "--with",
                                QString::fromStdString(otherPath), "--align", QLatin1String(align)},
                               dir_.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage png = QImage(out).convertToFormat(QImage::Format_RGB32);

    auto shown = std::make_unique<CTevDoc>();
    MainSettings colours = main_;
    CTevView view(nullptr, *shown, dir_.path().toStdString(), colours);
    view.resize(900, 600);
    view.show();
    const std::vector<uint8_t> bytes = test::ReadBytes(record_);
    ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *shown, view.recording()), RecordReadStatus::Ok);
    view.recording().displayMode = DisplayMode::Graph;
    ComparedRecording compared;
    std::string error;
    ASSERT_TRUE(LoadComparedRecording(otherPath, compared, error)) << error;
    view.compared().Add(std::move(compared));
    // "time" maps to SameTime and anything else to FromStart, matching the --align value passed
    // above.
    view.compared().alignment = std::string(align) == "start" ? CompareAlignment::FromStart : CompareAlignment::SameTime;
    view.Redraw();
    view.grab();
    QImage screen = view.composedImage();
    ASSERT_EQ(screen.size(), png.size());
    PaintPictureHeader(screen, view.recording(), GraphColorsFor(main_, view.palette().button().color()));
    int differing = 0, comparedPixels = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 900; ++x) {
        differing += screen.pixel(x, y) != png.pixel(x, y);
        // The alpha byte is masked off so only RGB is compared with the first compare colour. This
        // counts pixels the first compared curve left in the command line's picture.
        comparedPixels += (png.pixel(x, y) & 0xFFFFFFu) == kComparePalette[0];
      }
    }
    EXPECT_EQ(differing, 0) << align;
    // More than 500 such pixels shows the compared curve was really drawn, so matching pixels are
    // not just two pictures lacking it.
    EXPECT_GT(comparedPixels, 500) << align;
  }
}

TEST_F(GraphCliTest, RefusesBadInputWithExitTwo) {
  // A file with the record extension that holds plain text.
  test::WriteBytes(dir_.filePath("notes.record").toStdString(), {'h', 'e', 'l', 'l', 'o', '\n'});
  const QString rec = QString::fromStdString(record_);
  const QString png = dir_.filePath("x.png");
  struct Case {
    const char* name;
    QStringList args;
    const char* says;
  };
  const Case cases[] = {
      {"missing file", {dir_.filePath("none.record"), "-o", png}, "none.record"},
      {"a text file", {dir_.filePath("notes.record"), "-o", png}, "notes.record"},
      {"a folder", {dir_.path(), "-o", png}, ""},
      {"no output", {rec}, "Usage"},
      {"zero width", {rec, "-o", png, "--size", "0x10"}, "Bad size"},
      {"no height", {rec, "-o", png, "--size", "10"}, "Bad size"},
      {"too large", {rec, "-o", png, "--size", "99999x10"}, "Bad size"},
      {"unknown option", {rec, "-o", png, "--zoom"}, "Unknown option"},
      {"unwritable output", {rec, "-o", dir_.filePath("missing/x.png")}, "missing"},
      {"the input as output", {rec, "-o", rec}, "it is the file being read"},
      {"nine compared",
       {rec, "-o", png, "--with", rec, "--with", rec, "--with", rec, "--with", rec, "--with", rec, "--with", rec,
        "--with", rec, "--with", rec, "--with", rec},
       "At most 8 recordings can be compared with one; 9 were given."},
      {"a compared text file", {rec, "-o", png, "--with", dir_.filePath("notes.record")}, "notes.record"},
      {"a compared file as output",
       {rec, "-o", dir_.filePath("notes.record"), "--with", dir_.filePath("notes.record")},
       "it is the file being read"},
      {"a bad alignment", {rec, "-o", png, "--with", rec, "--align", "end"}, "--align takes time or start"},
      {"alignment alone", {rec, "-o", png, "--align", "start"}, "--align needs --with."},
  };
  // The record's bytes are kept so the check after the loop catches any case that wrote over it,
  // including the ones that name it as output.
  const std::vector<uint8_t> before = test::ReadBytes(record_);
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args, dir_.path());
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.name << ": " << r.err.toStdString();
  }
  // No refused run may leave a partial picture behind.
  EXPECT_FALSE(QFile::exists(png));
  EXPECT_EQ(test::ReadBytes(record_), before);
}

TEST_F(GraphCliTest, DashWritesThePictureToStandardOutput) {
  const CliResult r = RunCli({QString::fromStdString(record_), "-o", "-", "--size", "320x200"}, dir_.path());
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QImage image;
  // Decoding succeeds only if standard output holds a whole PNG, so any text mixed into that
  // stream fails the test.
  ASSERT_TRUE(image.loadFromData(r.out, "PNG")) << "standard output holds the picture and nothing else";
  EXPECT_EQ(image.size(), QSize(320, 200));
}

}  // namespace
}  // namespace k7740
