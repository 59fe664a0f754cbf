// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli pdf-report read back with pdftotext and pdfinfo: the hash against sha256sum, the
// figures and excursions of a recording worked out by hand, a range, a table over many pages,
// standard output and the refusals.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "recording/record_file.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

// Readings every 10 minutes from 2026-03-12 08:00:00 (UTC); limits 8 / 2 C, 70 / 30 %RH.
std::vector<uint8_t> RecordFile(const std::vector<float>& t, const std::vector<float>& h) {
  // Each index i of t and h fills one temperature and one humidity slot, so h must be at least as
  // long as t, because both are read with the same i.
  auto doc = std::make_unique<CTevDoc>();
  RecordingView v;
  for (size_t i = 0; i < t.size(); ++i) {
    doc->temperature[i] = t[i];
    doc->humidity[i] = h[i];
  }
  // The reading count comes from t, so extra values in h are never written to the file.
  v.readingCount = static_cast<int32_t>(t.size());
  v.startTime = 1773302400;
  // At 600 seconds, reading i lies 10·i minutes after 08:00, so the eight-reading week file runs
  // from 08:00 to 09:10.
  v.sampleIntervalSeconds = 600;
  // The stored texts and the numeric lines give the same limits, and the Fahrenheit lines are C ×
  // 1.8 + 32: 8 C gives 46.4 F and 2 C gives 35.6 F.
  v.tempAlarmHighText = "8 C";
  v.tempAlarmLowText = "2 C";
  v.tempHighLineC = 8;
  v.tempHighLineF = 46.4f;
  v.tempLowLineC = 2;
  v.tempLowLineF = 35.6f;
  v.rhAlarmHighText = "70 %RH";
  v.rhAlarmLowText = "30 %RH";
  v.rhHighLine = 70;
  v.rhLowLine = 30;
  return WriteRecordBytes(*doc, v);
}

class PdfReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Against limits of 8 and 2 C, these readings go above at 08:10–08:20 and at 09:00 and below
    // at 08:40. Humidity of 75 and 72 goes above 70 at 08:20–08:30, and 25 goes below 30 at 08:50.
    // These are the excursions the tests expect.
    record_ = Path("week.record");
    test::WriteBytes(record_, RecordFile({5, 8.5f, 9.5f, 5, 1.5f, 5, 8.5f, 5}, {50, 50, 75, 72, 50, 25, 50, 50}));
  }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  // Settings and HOME point into the temporary folder, so the program's settings files land there.
  // TZ=UTC makes the printed times match the UTC start, and removing DISPLAY gives the child
  // process no X display.
  QProcessEnvironment Env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("K7740_SETTINGS_DIR"), dir_.path());
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
  }
  // The subcommand is put before the caller's arguments. A run that has not finished within 60 s
  // returns -1 without filling err or out; otherwise the exit code is returned.
  int Run(QStringList args, QString* err = nullptr, QByteArray* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(Env());
    p.setWorkingDirectory(dir_.path());
    args.prepend(QStringLiteral("pdf-report"));
    p.start(QStringLiteral(K7740_BINARY_DIR "/k7740-cli"), args);
    if (!p.waitForFinished(60000)) return -1;
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    if (out) *out = p.readAllStandardOutput();
    return p.exitCode();
  }
  // The tool's exit status is not checked, so a missing or failing tool yields empty or partial
  // text, and the callers' checks then fail on content.
  static QString Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  // The text of one page (0: all), each line's blanks folded to one.
  static QStringList PageLines(const std::string& pdf, int page = 0) {
    // -layout keeps a table row's columns on one text line, -f and -l limit the output to one
    // page, and "-" sends the text to standard output. simplified() trims each line and folds
    // inner runs of blanks to one, which is how the expected strings are written.
    QStringList args = {QStringLiteral("-layout")};
    if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << QString::fromStdString(pdf) << QStringLiteral("-");
    QStringList lines;
    for (const QString& line : Tool(QStringLiteral("pdftotext"), args).split(QLatin1Char('\n')))
      if (!line.simplified().isEmpty()) lines << line.simplified();
    return lines;
  }
  // The count is read from pdfinfo's "Pages: N" line, and it is 0 when no such line is printed.
  static int Pages(const std::string& pdf) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Tool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  }

  QTemporaryDir dir_;
  std::string record_;
};

TEST_F(PdfReportTest, HashFiguresAndExcursionsReadBack) {
  const std::string pdf = Path("r.pdf");
  QString err;
  ASSERT_EQ(Run({QString::fromStdString(record_), "-o", QString::fromStdString(pdf)}, &err), 0) << err.toStdString();
  // sha256sum prints the hash, then blanks, then the path, so the part before the first space is
  // the 64-character hex digest.
  const QString sum = Tool(QStringLiteral("sha256sum"), {QString::fromStdString(record_)}).section(QLatin1Char(' '), 0, 0);
  ASSERT_EQ(sum.size(), 64);
  const QStringList lines = PageLines(pdf);
  // Worked values: the mean temperature is 48 / 8 = 6.00. The squared deviations sum to 49, and
  // √(49 / 7) = 2.65, so the deviation uses n − 1. Humidity is 422 / 8 = 52.75. Each reading
  // beyond a limit counts one 10-minute interval, so the runs above 8 C last 20 and 10 minutes, 30
  // in total.
  for (const QString& expected : {
           QStringLiteral("SHA-256 ") + sum,
           QStringLiteral("File week.record"),
           QStringLiteral("Times local, UTC +00:00"),
           QStringLiteral("First reading 2026-03-12 08:00:00"),
           QStringLiteral("Last reading 2026-03-12 09:10:00"),
           QStringLiteral("Readings 8"),
           QStringLiteral("Temperature minimum 1.5 C at 2026-03-12 08:40:00"),
           QStringLiteral("Temperature maximum 9.5 C at 2026-03-12 08:20:00"),
           QStringLiteral("Temperature mean 6.00 C"),
           QStringLiteral("Temperature standard deviation 2.65 C"),
           QStringLiteral("Humidity mean 52.75 %RH"),
           QStringLiteral("Mean kinetic temperature 6.36 C (43.45 F)"),
           QStringLiteral("Activation energy 83.144 kJ/mol"),
           QStringLiteral("Temperature above 8.0 C 2 excursions, 0:30:00 beyond, longest 0:20:00"),
           QStringLiteral("Humidity below 30.0 %RH 1 excursion, 0:10:00 beyond, longest 0:10:00"),
           QStringLiteral("Limit Start End Duration Extreme reading"),
           QStringLiteral("Temperature above 8.0 C 2026-03-12 08:10:00 2026-03-12 08:20:00 0:20:00 9.5 C"),
           QStringLiteral("Temperature above 8.0 C 2026-03-12 09:00:00 2026-03-12 09:00:00 0:10:00 8.5 C"),
           QStringLiteral("Temperature below 2.0 C 2026-03-12 08:40:00 2026-03-12 08:40:00 0:10:00 1.5 C"),
           QStringLiteral("Humidity above 70.0 %RH 2026-03-12 08:20:00 2026-03-12 08:30:00 0:20:00 75.0 %RH"),
           QStringLiteral("Humidity below 30.0 %RH 2026-03-12 08:50:00 2026-03-12 08:50:00 0:10:00 25.0 %RH"),
       }) {
    EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
  }
  // Each label of the signature block is expected on a line of its own.
  for (const char* label : {"Reviewed by", "Date", "Signature"})
    EXPECT_TRUE(lines.contains(QString::fromLatin1(label))) << label;
  // The same file gives the same figures and hash.
  const std::string again = Path("again.pdf");
  ASSERT_EQ(Run({QString::fromStdString(record_), "-o", QString::fromStdString(again)}), 0);
  // a holds the second run's lines and b the first run's.
  QStringList a = PageLines(again), b = lines;
  // The time and the audit trail's last entry differ from run to run.
  const auto made = [](const QString& l) {
    return l.startsWith(QLatin1String("Report made")) || l.startsWith(QLatin1String("Audit trail"));
  };
  a.removeIf(made);
  b.removeIf(made);
  EXPECT_EQ(a, b);
}

TEST_F(PdfReportTest, ARangeHoldsOnlyItsReadingsAndExcursions) {
  const std::string pdf = Path("range.pdf");
  QString err;
  // 08:30 to 09:00 takes the readings at 08:30, 08:40, 08:50 and 09:00, so 4 of the 8. The
  // humidity run that starts at 08:20 is cut to its part inside the range: 10 minutes, with 72 as
  // its extreme rather than 75. Letter paper is 612 × 792 points.
  ASSERT_EQ(Run({QString::fromStdString(record_), "-o", QString::fromStdString(pdf), "--from", "2026-03-12 08:30",
                 "--to", "2026-03-12 09:00", "--paper", "letter"},
                &err),
            0)
      << err.toStdString();
  EXPECT_TRUE(Tool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)}).contains(QLatin1String("612 x 792")));
  const QStringList lines = PageLines(pdf);
  EXPECT_TRUE(lines.contains(QStringLiteral("Readings 4")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Readings in the file 8")));
  EXPECT_TRUE(lines.contains(QStringLiteral("First reading 2026-03-12 08:30:00")));
  EXPECT_TRUE(
      lines.contains(QStringLiteral("Humidity above 70.0 %RH 2026-03-12 08:30:00 2026-03-12 08:30:00 0:10:00 72.0 %RH")));
  int rows = 0;
  for (const QString& l : lines) {
    EXPECT_FALSE(l.contains(QLatin1String("08:10:00"))) << "outside the range: " << l.toStdString();
    // A table row starts with a limit and holds a date, while the summary lines have no "2026-".
    // The four rows are humidity above at 08:30, temperature below at 08:40, humidity below at
    // 08:50 and temperature above at 09:00.
    rows += l.contains(QRegularExpression(QStringLiteral("^(Temperature|Humidity) (above|below) .* 2026-")));
  }
  EXPECT_EQ(rows, 4);
}

TEST_F(PdfReportTest, FiveHundredExcursionsRunOverPagesEachWithItsFooter) {
  std::vector<float> t, h;
  // Every odd reading is 9 C, above 8, and each stands between readings of 5 C, so each is its own
  // excursion. That gives 500 excursions of 10 minutes, 5000 minutes in all, printed as 83:20:00.
  for (int i = 0; i < 1000; ++i) {
    t.push_back(i % 2 ? 9.0f : 5.0f);
    h.push_back(50);
  }
  const std::string many = Path("many.record");
  test::WriteBytes(many, RecordFile(t, h));
  const std::string pdf = Path("many.pdf");
  ASSERT_EQ(Run({QString::fromStdString(many), "-o", QString::fromStdString(pdf)}), 0);
  const int pages = Pages(pdf);
  ASSERT_GE(pages, 5);
  int rows = 0;
  for (int page = 1; page <= pages; ++page) {
    const QStringList lines = PageLines(pdf, page);
    ASSERT_FALSE(lines.isEmpty()) << page;
    // The footer must be the last non-blank line of every page, with the file name and both page
    // numbers.
    EXPECT_EQ(lines.last(), QStringLiteral("many.record Page %1 of %2").arg(page).arg(pages));
    for (const QString& l : lines) rows += l.startsWith(QLatin1String("Temperature above 8.0 C 2026-"));
  }
  EXPECT_EQ(rows, 500);
  EXPECT_TRUE(PageLines(pdf, 1).contains(QStringLiteral("Temperature above 8.0 C 500 excursions, 83:20:00 beyond, longest 0:10:00")));
}

TEST_F(PdfReportTest, EveryMarkStaysTwelveMillimetresInsideThePaper) {
  // Rendered at 150 dpi: 12 mm are 70.9 pixels, so the first 71 and the last 71 rows and columns
  // of every page stay white, graph labels and the "%RH" badge included.
  constexpr int kMargin = 71;
  // A second file in F whose readings lie beyond its limits on both sides, so that the value
  // labels are as wide as they get.
  auto doc = std::make_unique<CTevDoc>();
  RecordingView v;
  // Temperatures alternate between -39.9 and 69.9, and humidity is 100 on every third reading and
  // 0 otherwise. Only Fahrenheit lines are set for temperature.
  for (int i = 0; i < 500; ++i) {
    doc->temperature[static_cast<size_t>(i)] = i % 2 ? -39.9f : 69.9f;
    doc->humidity[static_cast<size_t>(i)] = i % 3 ? 0.0f : 100.0f;
  }
  v.readingCount = 500;
  v.startTime = 1773302400;
  v.sampleIntervalSeconds = 60;
  v.tempAlarmHighText = "100 F";
  v.tempAlarmLowText = "-10 F";
  v.tempHighLineF = 100;
  v.tempLowLineF = -10;
  v.rhHighLine = 90;
  v.rhLowLine = 10;
  test::WriteBytes(Path("wide.record"), WriteRecordBytes(*doc, v));
  int run = 0;
  // There are four runs, two files on two papers. Each reuses margins.pdf but gets its own PNG
  // prefix, so images left by an earlier run are never read as this run's pages.
  for (const std::string& record : {record_, Path("wide.record")}) {
    for (const char* paper : {"a4", "letter"}) {
      ++run;
      SCOPED_TRACE(record + " on " + paper);
      const std::string pdf = Path("margins.pdf");
      QString err;
      ASSERT_EQ(Run({QString::fromStdString(record), "--paper", paper, "-o", QString::fromStdString(pdf)}, &err), 0)
          << err.toStdString();
      const QString prefix = QString::fromStdString(Path("page-" + std::to_string(run)));
      QProcess p;
      p.start(QStringLiteral("pdftoppm"), {"-r", "150", "-png", QString::fromStdString(pdf), prefix});
      ASSERT_TRUE(p.waitForFinished(120000));
      ASSERT_EQ(p.exitCode(), 0);
      const int pages = Pages(pdf);
      ASSERT_GE(pages, 2);
      // pdftoppm numbers the pages with as many digits as the last one has.
      const QString pattern = QStringLiteral("-%1.png");
      for (int page = 1; page <= pages; ++page) {
        // Zero-padding to the width of the page count matches pdftoppm's names: with 12 pages,
        // page 1 is "-01.png", and with 3 pages it is "-1.png".
        const QString number = QStringLiteral("%1").arg(page, QString::number(pages).size(), 10, QLatin1Char('0'));
        const QImage image(prefix + pattern.arg(number));
        ASSERT_FALSE(image.isNull()) << "page " << page;
        // The box starts inverted, so the first non-white pixel sets all four edges, and right
        // stays -1 on a page with no marks.
        int left = image.width(), top = image.height(), right = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
          const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
          for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked off, and any pixel that is not pure white counts as a mark, grey
            // edge pixels included.
            if ((row[x] & 0xffffff) == 0xffffff) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
        }
        ASSERT_GE(right, 0) << "page " << page << " is blank";
        EXPECT_GE(left, kMargin) << "page " << page;
        EXPECT_GE(top, kMargin) << "page " << page;
        EXPECT_LT(right, image.width() - kMargin) << "page " << page;
        EXPECT_LT(bottom, image.height() - kMargin) << "page " << page;
        // The graph page uses the paper's width: the marks reach close to both margins.
        if (page == pages) {
          EXPECT_GT(right - left, image.width() * 3 / 4) << "page " << page;
        }
      }
    }
  }
}

TEST_F(PdfReportTest, DashWritesThePdfToStandardOutput) {
  QByteArray out;
  // With "-o -" the PDF bytes go to standard output, which starts with the "%PDF-" header.
  // Standard error is not captured here.
  ASSERT_EQ(Run({QString::fromStdString(record_), "-o", "-"}, nullptr, &out), 0);
  ASSERT_TRUE(out.startsWith("%PDF-"));
  test::WriteBytes(Path("piped.pdf"), std::vector<uint8_t>(out.begin(), out.end()));
  EXPECT_EQ(Pages(Path("piped.pdf")), 2);
}

TEST_F(PdfReportTest, RefusalsExitWithTwoAndWriteNothing) {
  const std::vector<uint8_t> before = test::ReadBytes(record_);
  test::WriteBytes(Path("text.record"), {'h', 'e', 'l', 'l', 'o', '\n'});
  const QString rec = QString::fromStdString(record_), out = QString::fromStdString(Path("x.pdf"));
  // Each case must exit with 2 and name its cause on standard error: a missing file, a file that
  // is not a recording, a range outside the readings or backwards or unreadable, output onto the
  // input, an unknown paper, no output and an unknown option.
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {{QString::fromStdString(Path("missing.record")), "-o", out}, "missing.record"},
      {{QString::fromStdString(Path("text.record")), "-o", out}, "text.record"},
      {{rec, "-o", out, "--from", "2026-03-13 00:00"}, "2026-03-13"},
      {{rec, "-o", out, "--from", "2026-03-12 09:00", "--to", "2026-03-12 08:00"}, "--from"},
      {{rec, "-o", out, "--from", "yesterday"}, "yesterday"},
      {{rec, "-o", rec}, "it is the file being read"},
      {{rec, "-o", out, "--paper", "a3"}, "Unknown paper"},
      {{rec}, "Usage"},
      {{rec, "-o", out, "--pages", "1"}, "Unknown option --pages"},
  };
  for (const auto& c : cases) {
    QString err;
    EXPECT_EQ(Run(c.args, &err), 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << c.args.join(' ').toStdString() << ": " << err.toStdString();
  }
  // No refusal may create the output file, and the recording must keep its bytes even in the case
  // where -o names it.
  EXPECT_FALSE(test::FileExists(Path("x.pdf")));
  EXPECT_EQ(test::ReadBytes(record_), before);
}

}  // namespace
}  // namespace k7740
