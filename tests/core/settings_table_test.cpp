// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/settings_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace k7740 {
namespace {

namespace fs = std::filesystem;

// Every member side by side, so a failure names the field that differs.
void ExpectSame(const MainSettings& actual, const MainSettings& expected) {
  // Each scalar is compared on its own rather than the structs as a whole, so a read that lands in
  // the wrong member shows up by name.
  EXPECT_EQ(actual.comPort, expected.comPort);
  EXPECT_EQ(actual.backgroundColorIndex, expected.backgroundColorIndex);
  EXPECT_EQ(actual.tempColorIndex, expected.tempColorIndex);
  EXPECT_EQ(actual.rhColorIndex, expected.rhColorIndex);
  EXPECT_EQ(actual.gridColorIndex, expected.gridColorIndex);
  // The logger block is compared field by field as well, so a failure shows which key of the
  // alarm, sample, LED, start or cycle sections was read wrong.
  const LoggerSettings& a = actual.logger;
  const LoggerSettings& e = expected.logger;
  EXPECT_EQ(a.alarmLedFlash, e.alarmLedFlash);
  EXPECT_EQ(a.alarmUnit, e.alarmUnit);
  EXPECT_EQ(a.overwriteWhenFull, e.overwriteWhenFull);
  EXPECT_EQ(a.startMode, e.startMode);
  EXPECT_EQ(a.sampleUnit, e.sampleUnit);
  EXPECT_EQ(a.ledFlashCycle, e.ledFlashCycle);
  EXPECT_EQ(a.sampleInterval, e.sampleInterval);
  EXPECT_EQ(a.tempAlarmHigh, e.tempAlarmHigh);
  EXPECT_EQ(a.tempAlarmLow, e.tempAlarmLow);
  EXPECT_EQ(a.rhAlarmHigh, e.rhAlarmHigh);
  EXPECT_EQ(a.rhAlarmLow, e.rhAlarmLow);
}

// Counterpart for the plot view: both gain and offset pairs, the nine show flags and the four
// y-axis limits, each checked on its own.
void ExpectSame(const ViewSettings& a, const ViewSettings& e) {
  EXPECT_EQ(a.gain, e.gain);
  EXPECT_EQ(a.offset, e.offset);
  EXPECT_EQ(a.gain1, e.gain1);
  EXPECT_EQ(a.offset1, e.offset1);
  EXPECT_EQ(a.showTempCurve, e.showTempCurve);
  EXPECT_EQ(a.showTempAlarmHigh, e.showTempAlarmHigh);
  EXPECT_EQ(a.showTempAlarmLow, e.showTempAlarmLow);
  EXPECT_EQ(a.showRhCurve, e.showRhCurve);
  EXPECT_EQ(a.showRhAlarmHigh, e.showRhAlarmHigh);
  EXPECT_EQ(a.showRhAlarmLow, e.showRhAlarmLow);
  EXPECT_EQ(a.showMarkPoints, e.showMarkPoints);
  EXPECT_EQ(a.showYAxisLines, e.showYAxisLines);
  EXPECT_EQ(a.showXAxisLines, e.showXAxisLines);
  EXPECT_EQ(a.yTempLow, e.yTempLow);
  EXPECT_EQ(a.yTempHigh, e.yTempHigh);
  EXPECT_EQ(a.yRhLow, e.yRhLow);
  EXPECT_EQ(a.yRhHigh, e.yRhHigh);
}

// Values unlike any default, so that a read that silently fell back would show.
MainSettings Scrambled() {
  MainSettings m;
  m.comPort = 16;
  // The texts after the six numbers go to interval, temp high, temp low, RH high and RH low,
  // matching the first-close expectations below, so TEMPLOW is written as "-5", which the
  // round-trip test looks for.
  m.logger = {0, 1, 1, 1, 2, 72, "24", "158", "-5", "100", "0"};
  m.backgroundColorIndex = 7;
  m.tempColorIndex = 8;
  m.rhColorIndex = 9;
  m.gridColorIndex = 10;
  return m;
}

ViewSettings ScrambledView() {
  ViewSettings v;
  v.gain = -3;
  v.offset = 44;
  // The two ends of the 32-bit int range check that the full signed range is written and parsed
  // back; the minimum is spelled as an expression because 2147483648 on its own does not fit in
  // int.
  v.gain1 = 2147483647;
  v.offset1 = -2147483647 - 1;
  v.showTempCurve = 0;
  v.showTempAlarmHigh = 1;
  v.showTempAlarmLow = 1;
  v.showRhCurve = 0;
  v.showRhAlarmHigh = 1;
  v.showRhAlarmLow = 1;
  v.showMarkPoints = 1;
  v.showYAxisLines = 0;
  v.showXAxisLines = 0;
  v.yTempLow = -50;
  v.yTempHigh = 60;
  v.yRhLow = 10;
  v.yRhHigh = 90;
  return v;
}

class SettingsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place with a unique suffix, giving each test its own empty
    // folder; a null result stops the test before any store is built.
    std::string pattern = (fs::temp_directory_path() / "k7740-table-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string Get() const {
    // Binary mode keeps line endings as stored, so the comparisons below check the exact bytes,
    // including each newline; a missing file gives an empty string.
    std::ifstream in(dir_ + "/TEVARO.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces the whole file with the given text, as a hand edit would, before the store under test
  // is created.
  void Put(const std::string& text) const { std::ofstream(dir_ + "/TEVARO.ini", std::ios::binary) << text; }

  std::string dir_;
};

// The exact file a first close writes from defaults: sections in this fixed order, keys spelled as
// shown, and VIEW1 to VIEW9 holding the nine show flags in the order ViewSettings lists them,
// temperature curve and alarms, RH curve and alarms, then mark points, y lines and x lines.
constexpr const char* kFirstCloseFile =
    "[COMInfo]\n"
    "COM num=3\n"
    "[GainInfo]\n"
    "Gain=10\n"
    "[OffsetInfo]\n"
    "Offset=0\n"
    "[GainInfo1]\n"
    "Gain1=10\n"
    "[OffsetInfo1]\n"
    "Offset1=0\n"
    "[SAMPRATEINFO]\n"
    "SAMPRATE=10\n"
    "SAMPUNIT=0\n"
    "[ALARMInfo]\n"
    "ALARMUNIT=0\n"
    "ALARMLEDCHECK=1\n"
    "TEMPHI=40\n"
    "TEMPLOW=0\n"
    "RHHI=90\n"
    "RHLOW=30\n"
    "[VIEWInfo]\n"
    "VIEW1=1\n"
    "VIEW2=0\n"
    "VIEW3=0\n"
    "VIEW4=1\n"
    "VIEW5=0\n"
    "VIEW6=0\n"
    "VIEW7=0\n"
    "VIEW8=1\n"
    "VIEW9=1\n"
    "[LEDInfo]\n"
    "LEDDATA=24\n"
    "[ColorInfo]\n"
    "BGColor=13\n"
    "TColor=0\n"
    "RHColor=3\n"
    "GRIDColor=2\n"
    "[Y AXISInfo]\n"
    "Y TEMPLOW=-40\n"
    "Y TEMPHI=158\n"
    "Y RHLOW=0\n"
    "Y RHHI=100\n"
    "[Y UNITInfo]\n"
    "UNIT=0\n"
    "[AUTO/MANUAL Info]\n"
    "Auto/Manual=0\n"
    "[CYCLE/NOCYCLE Info]\n"
    "Cycle/No cycle=0\n";

// With no file in the folder every read falls back to its default and overwrites the scrambled
// values; the write after that has to produce every key.
TEST_F(SettingsTableTest, FirstStartReadsTheDefaultsAndFirstCloseWritesAllKeys) {
  SettingsStore store(dir_);
  MainSettings main = Scrambled();
  ViewSettings view = ScrambledView();
  // The UNIT key of [Y UNITInfo] carries this flag; starting it at 1 proves that a missing key
  // resets it to 0.
  uint8_t isFahrenheit = 1;
  ReadMainSettings(store, main);
  ReadViewSettings(store, view, isFahrenheit);

  MainSettings expectedMain;
  expectedMain.comPort = 3;
  expectedMain.logger = {1, 0, 0, 0, 0, 24, "10", "40", "0", "90", "30"};
  expectedMain.backgroundColorIndex = 13;
  expectedMain.tempColorIndex = 0;
  expectedMain.rhColorIndex = 3;
  expectedMain.gridColorIndex = 2;
  ExpectSame(main, expectedMain);
  ExpectSame(main, MainSettings{});  // the in-memory defaults agree with the file's

  ViewSettings expectedView;
  expectedView.gain = 10;
  expectedView.offset = 0;
  expectedView.gain1 = 10;
  expectedView.offset1 = 0;
  expectedView.showTempCurve = 1;
  expectedView.showTempAlarmHigh = 0;
  expectedView.showTempAlarmLow = 0;
  expectedView.showRhCurve = 1;
  expectedView.showRhAlarmHigh = 0;
  expectedView.showRhAlarmLow = 0;
  expectedView.showMarkPoints = 0;
  expectedView.showYAxisLines = 1;
  expectedView.showXAxisLines = 1;
  expectedView.yTempLow = -40;
  expectedView.yTempHigh = 158;
  expectedView.yRhLow = 0;
  expectedView.yRhHigh = 100;
  ExpectSame(view, expectedView);
  ExpectSame(view, ViewSettings{});
  EXPECT_EQ(isFahrenheit, 0);

  // LastError is streamed into the message only when the assertion fails, so a broken write names
  // its cause.
  ASSERT_TRUE(WriteAllSettings(store, main, view, isFahrenheit)) << store.LastError();
  EXPECT_EQ(Get(), kFirstCloseFile);
  // A second close over its own file changes nothing.
  ASSERT_TRUE(WriteAllSettings(store, main, view, isFahrenheit));
  EXPECT_EQ(Get(), kFirstCloseFile);
}

// The scrambled values are written and then read into default-built structs, so each field must
// travel through the file rather than survive in memory.
TEST_F(SettingsTableTest, EveryValueComesBackFromTheFile) {
  SettingsStore store(dir_);
  ASSERT_TRUE(WriteAllSettings(store, Scrambled(), ScrambledView(), 1)) << store.LastError();
  // Negative numbers keep their sign in the text, both for the logger's string fields and for the
  // view's integer fields.
  EXPECT_THAT(Get(), ::testing::HasSubstr("TEMPLOW=-5\n"));
  EXPECT_THAT(Get(), ::testing::HasSubstr("Y TEMPLOW=-50\n"));

  MainSettings main;
  ViewSettings view;
  uint8_t isFahrenheit = 0;
  ReadMainSettings(store, main);
  ReadViewSettings(store, view, isFahrenheit);
  ExpectSame(main, Scrambled());
  ExpectSame(view, ScrambledView());
  EXPECT_EQ(isFahrenheit, 1);
}

TEST_F(SettingsTableTest, HandEditedValuesReadAsTheirKindAllows) {
  // Section and key names here differ in case from the ones written (colorinfo, bgcolor, comInfo,
  // COM NUM), and some values carry spaces, letters or nothing at all.
  Put("[colorinfo]\n"
      "bgcolor=300\n"
      "TColor = -1\n"
      "RHColor=blue\n"
      "[ALARMInfo]\n"
      "TEMPLOW=  -5  \n"
      "RHHI=abc\n"
      "[SAMPRATEINFO]\n"
      "SAMPRATE=" +
      std::string(300, '1') +
      "\n"
      "SAMPUNIT=7\n"
      "[Y AXISInfo]\n"
      "Y TEMPLOW=-50\n"
      "Y TEMPHI=\n"
      "[comInfo]\n"
      "COM NUM=12x\n");
  SettingsStore store(dir_);
  MainSettings main;
  ViewSettings view;
  uint8_t isFahrenheit = 9;
  ReadMainSettings(store, main);
  ReadViewSettings(store, view, isFahrenheit);

  EXPECT_EQ(main.backgroundColorIndex, 44);  // low 8 bits of 300
  // "TColor = -1" is still found with spaces around the sign and wraps to 255 in the 8-bit index;
  // "blue" has no leading digits and reads as 0.
  EXPECT_EQ(main.tempColorIndex, 255);
  EXPECT_EQ(main.rhColorIndex, 0);
  EXPECT_EQ(main.gridColorIndex, 2);  // missing key: default
  EXPECT_EQ(main.logger.tempAlarmLow, "-5");
  EXPECT_EQ(main.logger.rhAlarmHigh, "abc");  // texts are taken as they stand
  // The 300-digit SAMPRATE value comes back cut to 259 characters, so text values are
  // length-limited on reading.
  EXPECT_EQ(main.logger.sampleInterval, std::string(259, '1'));
  EXPECT_EQ(main.logger.sampleUnit, 7);  // no range check on reading
  // Only the leading digits of "12x" count.
  EXPECT_EQ(main.comPort, 12);
  EXPECT_EQ(view.yTempLow, -50);
  // An empty value reads as 0, not as the default 158, while the absent Y RHHI keeps its default
  // 100.
  EXPECT_EQ(view.yTempHigh, 0);
  EXPECT_EQ(view.yRhHigh, 100);
  // isFahrenheit starts at 9 and the file has no [Y UNITInfo], so the default 0 replaces it.
  EXPECT_EQ(isFahrenheit, 0);
}

// A write must keep the comment line, the blank line, the foreign section and the existing
// spellings, changing only values and adding keys that are missing.
TEST_F(SettingsTableTest, WriteOverAHandEditedFileKeepsItsOtherLines) {
  Put("; machine settings\n"
      "[colorinfo]\n"
      "bgcolor=300\n"
      "\n"
      "[Mine]\n"
      "x=1\n");
  SettingsStore store(dir_);
  ASSERT_TRUE(WriteAllSettings(store, MainSettings{}, ViewSettings{}, 0)) << store.LastError();
  // The colour keys fill the existing section; the other 30 keys follow as on a first close.
  std::string created = kFirstCloseFile;
  const std::string colours = "[ColorInfo]\nBGColor=13\nTColor=0\nRHColor=3\nGRIDColor=2\n";
  // Removes the colour block from the first-close text; what is left is exactly what gets appended
  // after [Mine].
  created.erase(created.find(colours), colours.size());
  // bgcolor keeps its lowercase spelling with the new value 13, and the three missing colour keys
  // go straight after it, before the blank line.
  EXPECT_EQ(Get(),
            "; machine settings\n"
            "[colorinfo]\n"
            "bgcolor=13\n"
            "TColor=0\n"
            "RHColor=3\n"
            "GRIDColor=2\n"
            "\n"
            "[Mine]\n"
            "x=1\n" +
                created);
}

TEST_F(SettingsTableTest, FailedWriteReportsThePath) {
  std::ofstream(dir_ + "/plain") << "x";  // a folder cannot be made under a file
  // The store's folder would sit two levels below a plain file, so creating it must fail.
  SettingsStore store(dir_ + "/plain/missing");
  EXPECT_FALSE(WriteAllSettings(store, MainSettings{}, ViewSettings{}, 0));
  // The error text holds the full path of the ini file that could not be written.
  EXPECT_THAT(store.LastError(), ::testing::HasSubstr(dir_ + "/plain/missing/TEVARO.ini"));
  // A failed write leaves nothing behind at the target path.
  EXPECT_FALSE(fs::exists(dir_ + "/plain/missing"));
}

}  // namespace
}  // namespace k7740
