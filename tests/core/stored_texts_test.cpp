// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Texts a record file carries reach the report, the panel and scripts as single lines, and no
// report cell reads as a formula. The fixture formula_texts.record stores texts with a tab,
// line breaks, other control characters, =HYPERLINK(...) and @SUM(...), and one reading of
// -infinity.
#include "recording/stored_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/file_commands.h"
#include "recording/record_file.h"
#include "recording/text_report.h"

namespace k7740 {
namespace {

const std::string kFixture = std::string(K7740_TEST_DATA) + "/formula_texts.record";

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The report as rows of cells, the way a spreadsheet splits it.
std::vector<std::vector<std::string>> Cells(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  size_t from = 0;
  for (size_t end; (end = report.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::vector<std::string> row;
    std::istringstream line(report.substr(from, end - from));
    for (std::string cell; std::getline(line, cell, '\t');) row.push_back(cell);
    rows.push_back(row);
  }
  EXPECT_EQ(from, report.size()) << "the report ends with a line break";
  return rows;
}

bool HasControlCharacter(const std::string& text) {
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

class StoredTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  int Run(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&),
          const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return command(args, out_, err_);
  }
  std::ostringstream out_, err_;
};

TEST_F(StoredTextsTest, ControlCharactersBecomeOneBlankEach) {
  const std::pair<std::string, std::string> cases[] = {
      {"40 C", "40 C"},
      {"a\tb", "a b"},
      {"a\r\nb", "a  b"},
      {std::string("a\0b", 3), "a b"},
      {"\x0b\x1f\x7f", "   "},
      {"a\xc2\x85" "b", "a b"},          // NEL, UTF-8
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "a b "},  // line and paragraph separator
      {"\xc2\xb0" "C \xe9", "\xc2\xb0" "C \xe9"},  // a degree sign, a Latin-1 byte: kept
      {"=HYPERLINK(\"x\")", "=HYPERLINK(\"x\")"},  // not a control character; the report guards it
      {"\xc2", "\xc2"},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(CleanStoredText(raw), clean) << raw;
}

TEST_F(StoredTextsTest, CellsThatReadAsFormulasGetALeadingQuote) {
  const std::pair<const char*, const char*> cases[] = {
      {"-5", "-5"},       {"-5.0", "-5.0"}, {"-x", "'-x"},     {"-", "'-"},
      {"-nan", "'-nan"},  {"-inf", "'-inf"}, {"-.5", "'-.5"},   {"=1+1", "'=1+1"},
      {"+2", "'+2"},      {"@SUM(A1)", "'@SUM(A1)"}, {"", ""},  {"21.5", "21.5"},
      {"nan", "nan"},     {">>Temp MAX: =1", ">>Temp MAX: =1"}, {"'=x", "'=x"},
  };
  for (const auto& [cell, written] : cases) {
    std::string out = "x\t";
    AppendReportCell(out, cell);
    EXPECT_EQ(out, std::string("x\t") + written) << cell;
  }
}

// The report of the fixture has exactly the rows and cells of the report of the same readings
// with clean texts; only the -infinity cell and nothing else is quoted.
TEST_F(StoredTextsTest, ReportOfFormulaTextsKeepsTheRowsAndCellsOfACleanOne) {
  ASSERT_EQ(Run(RunReportCommand, {"report", kFixture}), 0) << err_.str();
  const std::string report = out_.str();

  const std::vector<uint8_t> bytes = Slurp(kFixture);
  auto doc = std::make_unique<CTevDoc>();
  RecordingView clean;
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *doc, clean), RecordReadStatus::Ok);
  RebuildHeaderTexts(*doc, clean);
  for (std::string* text : {&clean.tempAlarmHighText, &clean.tempAlarmLowText, &clean.rhAlarmHighText,
                            &clean.rhAlarmLowText, &clean.tempMaxText, &clean.tempMinText, &clean.tempAvgText,
                            &clean.rhMaxText, &clean.rhMinText, &clean.rhAvgText}) {
    *text = "40 C";
  }
  const auto rows = Cells(report);
  const auto cleanRows = Cells(BuildTextReport(*doc, clean));
  ASSERT_EQ(rows.size(), cleanRows.size());
  ASSERT_EQ(rows.size(), 11u + 3u);
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r].size(), cleanRows[r].size()) << "row " << r + 1;

  EXPECT_EQ(rows[5][0], ">>Temp Alarm HI: =40 C   Temp Alarm Low: -10 C ");
  EXPECT_EQ(rows[6][0], ">>RH Alarm HI: 90 %RH   RH Alarm Low: 20 %RH ");
  EXPECT_EQ(rows[7][0],
            ">>Temp MAX: 22.0 C @14:12:00 05/10/07  =1+1 +2  Temp MIN: 21.5 C @14:10:00 05/10/07  Temp AVG: "
            "=HYPERLINK(\"http://example.invalid/x\",\"21.75 C\")");
  EXPECT_EQ(rows[8][0], ">>RH MAX: 50.0 %RH @SUM(1+1)  RH MIN: -x @SUM(A1:A9)  RH AVG: 48.50 %RH");
  EXPECT_EQ(rows[12], (std::vector<std::string>{"2", "'-inf", "50.0", "05-10-07/14:11:00 "}));
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r == 9) continue;  // the report's own rule of 100 hyphens
    for (const std::string& cell : rows[r]) {
      EXPECT_FALSE(CellLooksLikeFormula(cell)) << cell;
      EXPECT_FALSE(HasControlCharacter(cell)) << cell;
    }
  }
}

TEST_F(StoredTextsTest, InfoOfFormulaTextsHasOneLineAField) {
  ASSERT_EQ(Run(RunInfoCommand, {"info", kFixture}), 0) << err_.str();
  const std::string text = out_.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
  EXPECT_NE(text.find("\nTemp Alarm Hi: =40 C\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMIN: -x @SUM(A1:A9)\n"), std::string::npos) << text;

  ASSERT_EQ(Run(RunInfoCommand, {"info", kFixture, "--json"}), 0) << err_.str();
  const nlohmann::json j = nlohmann::json::parse(out_.str());
  EXPECT_EQ(j.at("rh_max"), "50.0 %RH @SUM(1+1)");
  for (const auto& [key, value] : j.items()) EXPECT_FALSE(HasControlCharacter(value.get<std::string>())) << key;
}

// The figures and the exports compare against the stored alarm lines, not the texts' numbers.
TEST_F(StoredTextsTest, AlarmLimitsComeFromTheStoredLinesNotTheTexts) {
  ASSERT_EQ(Run(RunExportCommand, {"export", kFixture, "--format", "json"}), 0) << err_.str();
  const nlohmann::json alarms = nlohmann::json::parse(out_.str()).at("alarms");
  EXPECT_EQ(alarms, nlohmann::json::parse(
                        R"({"unit":"C","temperature_high":40,"temperature_low":-10,"humidity_high":90,
                            "humidity_low":20})"));
  ASSERT_EQ(Run(RunStatsCommand, {"stats", kFixture}), 0) << err_.str();
  EXPECT_NE(out_.str().find("Temperature high limit: 40 C\n"), std::string::npos) << out_.str();
}

// A recording saved again writes its texts exactly as it read them, so an unchanged recording
// gives the same file (and the same SHA-256); what is shown stays clean, and a text the program
// changed is written as changed.
TEST_F(StoredTextsTest, SavingAnUnchangedRecordingGivesTheSameBytes) {
  const std::vector<uint8_t> bytes = Slurp(kFixture);
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *doc, view), RecordReadStatus::Ok);
  bool anyControl = false;
  for (const std::string& raw : view.storedTextsAsRead) anyControl = anyControl || HasControlCharacter(raw);
  ASSERT_TRUE(anyControl) << "the fixture stores control characters";
  for (const std::string* shown : {&view.tempAlarmHighText, &view.tempMaxTextC, &view.rhMinText, &view.tempAvgTextC})
    EXPECT_FALSE(HasControlCharacter(*shown)) << *shown;
  EXPECT_EQ(WriteRecordBytes(*doc, view), bytes);

  view.tempAlarmHighText = "35 C";
  const std::vector<uint8_t> changed = WriteRecordBytes(*doc, view);
  RecordingView again;
  ASSERT_EQ(ReadRecordBytes(changed.data(), changed.size(), *doc, again), RecordReadStatus::Ok);
  EXPECT_EQ(again.tempAlarmHighText, "35 C");
  EXPECT_EQ(again.storedTextsAsRead, [&] {
    std::vector<std::string> texts = view.storedTextsAsRead;
    texts[10] = "35 C";  // the temperature alarm high, tenth of the thirteen in file order
    return texts;
  }());
}

}  // namespace
}  // namespace k7740
