// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The graph view outside the graph: the list's cell texts, the list's rows across fills, the
// grey empty view, the panel created at the first drawing, and list mode.
#include <gtest/gtest.h>

#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/file_commands.h"
#include "common/text.h"
#include "graph/data_list_texts.h"
#include "graph/panel_texts.h"
#include "graph/qt/data_list_model.h"
#include "graph/qt/graph_painter.h"
#include "graph/qt/stats_panel.h"
#include "graph/qt/tev_view.h"
#include "recording/record_file.h"
#include "ui_test_support.h"

namespace k7740 {
namespace {

using test::App;

// Each row's time is the start plus row × 60 s, so row index 2 reads 14:02:00, and the number
// column counts from 1. The stored value is shown as Celsius and the Fahrenheit column is derived
// from it: 21.5 × 1.8 + 32 = 70.7, and -5.04 × 1.8 + 32 = 22.928, which shows as 22.9. Humidity
// keeps one decimal, and 3.25 shows as 3.2, so a tie is not rounded up.
TEST(DataListTexts, CellsAreFormattedAsTheListShowsThem) {
  App();  // UTC
  auto doc = std::make_unique<CTevDoc>();
  doc->temperature[0] = 21.5f;
  doc->humidity[0] = 48.0f;
  doc->temperature[1] = -5.04f;
  doc->humidity[1] = 100.0f;
  doc->temperature[2] = 0.0f;
  doc->humidity[2] = 3.25f;
  RecordingView rec;
  rec.readingCount = 3;
  rec.startTime = MakeLocalTime(2007, 10, 5, 14, 0, 0);
  rec.sampleIntervalSeconds = 60;
  rec.isFahrenheit = 1;  // the list shows both units whatever the display unit
  const DataListSource source = DataListSourceFor(*doc, rec);

  struct Row {
    const char* no;
    const char* time;
    const char* humidity;
    const char* celsius;
    const char* fahrenheit;
  };
  // Expected texts for the three readings, one entry per column in the order the list shows them.
  const Row rows[] = {
      {"1", "05/10/07 14:00:00", "48.0", "21.5 C", "70.7 F"},
      {"2", "05/10/07 14:01:00", "100.0", "-5.0 C", "22.9 F"},
      {"3", "05/10/07 14:02:00", "3.2", "0.0 C", "32.0 F"},
  };
  for (int r = 0; r < 3; ++r) {
    const Row& want = rows[r];
    const char* cells[] = {want.no, want.time, want.humidity, want.celsius, want.fahrenheit};
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(DataListCellText(source, r, c), cells[c]) << "row " << r << " col " << c;
  }
  // Row 3 equals readingCount and row -1 is below zero, so both lie outside the rows, and column 5
  // is past the five columns; each of them gives an empty text rather than failing.
  EXPECT_EQ(DataListCellText(source, 3, 0), "");
  EXPECT_EQ(DataListCellText(source, -1, 0), "");
  EXPECT_EQ(DataListCellText(source, 0, 5), "");
}

// Fixture: a shown 900×600 view over a fresh document, given a temporary directory and the colour
// settings; processEvents lets the first show settle before a test measures or draws.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    doc_ = std::make_unique<CTevDoc>();
    view_ = std::make_unique<CTevView>(nullptr, *doc_, dir_.path().toStdString(), colours_);
    view_->resize(900, 600);
    view_->show();
    QApplication::processEvents();
  }

  // Loads n readings as a new recording: temperature i is base + i, humidity i is 40 + i, and
  // readings are 60 s apart from start. Header texts and the summary are built only when there are
  // readings. The refill flag is then set and FillDataList called, so even with n = 0 the list is
  // asked to refill.
  void Fill(int n, float base, std::time_t start) {
    for (int i = 0; i < n; ++i) {
      doc_->temperature[static_cast<size_t>(i)] = base + static_cast<float>(i);
      doc_->humidity[static_cast<size_t>(i)] = 40.0f + static_cast<float>(i);
    }
    RecordingView& rec = view_->recording();
    rec.readingCount = n;
    rec.startTime = start;
    rec.sampleIntervalSeconds = 60;
    if (n > 0) {
      SetHeaderTexts(rec);
      ComputeSummary(*doc_, rec);
    }
    rec.listNeedsRefill = 1;
    view_->FillDataList();
  }

  // Reads a cell through the model's display data, which is the text the list draws.
  std::string Cell(int row, int column) const {
    return view_->dataListModel()->index(row, column).data().toString().toStdString();
  }

  // grab() renders the view and its children into a pixmap, so pixel checks see what is on screen.
  QImage Draw() { return view_->grab().toImage(); }

  QTemporaryDir dir_;
  MainSettings colours_;
  std::unique_ptr<CTevDoc> doc_;
  std::unique_ptr<CTevView> view_;
};

TEST_F(ViewTest, ListHasFiveFixedColumnsAndKeepsItsRowsUntilTheNextFill) {
  // No table exists until a fill that has readings; an empty fill does not create one.
  EXPECT_EQ(view_->dataList(), nullptr);
  Fill(0, 20.0f, MakeLocalTime(2007, 10, 5, 14, 0, 0));
  EXPECT_EQ(view_->dataList(), nullptr);  // nothing to list yet

  Fill(5, 20.0f, MakeLocalTime(2007, 10, 5, 14, 0, 0));
  QTableView* list = view_->dataList();
  ASSERT_NE(list, nullptr);
  // Header texts and widths are fixed per column; " Time" keeps its leading space.
  const char* headers[] = {"No.", " Time", "(%RH) Humidity", "(C) Temperature", "(F) Temperature"};
  const int widths[] = {50, 160, 130, 130, 130};
  ASSERT_EQ(view_->dataListModel()->columnCount(), 5);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(view_->dataListModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
  }
  // Rows have a fixed height, a click selects a whole row, and the grid and a 15-pixel font are
  // set on the table itself.
  EXPECT_EQ(list->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->font().pixelSize(), 15);
  EXPECT_EQ(view_->dataListModel()->rowCount(), 5);
  // FillDataList clears the refill flag once the rows are rebuilt.
  EXPECT_EQ(view_->recording().listNeedsRefill, 0);

  // A shorter recording replaces every row.
  Fill(2, -3.0f, MakeLocalTime(2008, 1, 2, 3, 4, 5));
  ASSERT_EQ(view_->dataListModel()->rowCount(), 2);
  // A start of 03:04:05 plus one 60 s step gives 03:05:05 for row 1, and its temperature is -3 + 1
  // = -2.0.
  EXPECT_EQ(Cell(1, 1), "02/01/08 03:05:05");
  EXPECT_EQ(Cell(1, 3), "-2.0 C");

  // An empty logger's header changes the start time but brings no readings: the rows stay.
  view_->recording().startTime = MakeLocalTime(2010, 6, 1, 0, 0, 0);
  view_->recording().sampleIntervalSeconds = 3600;
  view_->recording().listNeedsRefill = 1;
  // This Fill(0) still sets the refill flag and calls FillDataList, yet the two rows from the
  // previous fill and their times remain.
  Fill(0, 0.0f, MakeLocalTime(2010, 6, 1, 0, 0, 0));
  ASSERT_EQ(view_->dataListModel()->rowCount(), 2);
  EXPECT_EQ(Cell(1, 1), "02/01/08 03:05:05");
}

// A full recording fills kMaxReadings rows, and the last row's number equals kMaxReadings because
// numbering starts at 1.
TEST_F(ViewTest, AFullRecordingListsAll16360Readings) {
  Fill(kMaxReadings, 0.0f, MakeLocalTime(2007, 10, 5, 14, 0, 0));
  EXPECT_EQ(view_->dataListModel()->rowCount(), kMaxReadings);
  EXPECT_EQ(Cell(kMaxReadings - 1, 0), "16360");
}

TEST_F(ViewTest, GreyUntilARecordingIsShownThenPanelAndPlotOrList) {
  // Before any recording the whole view, the centre and the bottom-left corner alike, is painted
  // one grey, and no panel exists yet.
  const QImage empty = Draw();
  EXPECT_EQ(empty.pixelColor(450, 300), QColor(155, 155, 155));
  EXPECT_EQ(empty.pixelColor(5, 595), QColor(155, 155, 155));
  EXPECT_EQ(view_->statsPanel(), nullptr);

  // The view holds the settings it was given and reads the colour index when it paints, so setting
  // it before the draw gives a cyan plot area.
  colours_.backgroundColorIndex = 5;  // Cyan
  Fill(3, 20.0f, MakeLocalTime(2007, 10, 5, 14, 0, 0));
  view_->SetDisplayMode(DisplayMode::Graph);
  const QImage graph = Draw();
  // The panel is created at the first drawing that has a recording, and it is placed at the view's
  // top-left corner.
  ASSERT_NE(view_->statsPanel(), nullptr);
  EXPECT_TRUE(view_->statsPanel()->isVisible());
  EXPECT_EQ(view_->statsPanel()->pos(), QPoint(0, 0));
  // The panel shows the recording that arrived before it existed.
  EXPECT_EQ(view_->statsPanel()->field(3)->text(), "3");
  // Plot margins in a 900×600 view are 80 on the left and right, 175 at the top and 90 at the
  // bottom, so the plot spans x 80..820 and y 175..510.
  const PlotGeometry plot = view_->Geometry();
  EXPECT_EQ(QRect(QPoint(plot.L, plot.T), QPoint(plot.R, plot.B)),
            QRect(QPoint(80, 175), QPoint(900 - 80, 600 - 90)));
  EXPECT_EQ(graph.pixelColor(450, 300), QColor(0, 255, 255));
  // The point 5 pixels above the bottom edge lies below the plot's bottom at 510 and is painted
  // dark grey, not in the plot colour.
  EXPECT_EQ(graph.pixelColor(450, 600 - 5), QColor(55, 55, 55));
  // The list exists since the fill, but it stays hidden in graph mode.
  EXPECT_FALSE(view_->dataList()->isVisible());

  view_->SetDisplayMode(DisplayMode::List);
  Draw();
  EXPECT_TRUE(view_->dataList()->isVisible());
  // In list mode the table starts at y 130, below the panel, which stays visible, and fills the
  // rest of the view. A resize to 1000×700 moves its edges along with the view.
  EXPECT_EQ(view_->dataList()->geometry(), QRect(0, 130, 900, 600 - 130));
  EXPECT_TRUE(view_->statsPanel()->isVisible());
  view_->resize(1000, 700);
  EXPECT_EQ(view_->dataList()->geometry(), QRect(0, 130, 1000, 700 - 130));

  // Colour indices past the table (a hand-edited file) read as that much red.
  EXPECT_EQ(ColorFromIndex(13), QColor(0, 0, 0));
  EXPECT_EQ(ColorFromIndex(44), QColor(44, 0, 0));
}

TEST_F(ViewTest, RedrawAfterAFileReadRebuildsTheHeaderTextsAndShowsThem) {
  // A file of 4 readings saved in Fahrenheit.
  auto other = std::make_unique<CTevDoc>();
  RecordingView saved;
  for (int i = 0; i < 4; ++i) {
    other->temperature[static_cast<size_t>(i)] = 10.0f + static_cast<float>(i);
    other->humidity[static_cast<size_t>(i)] = 50.0f;
  }
  saved.readingCount = 4;
  saved.startTime = MakeLocalTime(2007, 10, 5, 14, 0, 0);
  saved.sampleIntervalSeconds = 300;
  saved.isFahrenheit = 1;
  // ComputeSummary fills the saved recording's summary before the bytes are written.
  ComputeSummary(*other, saved);
  const std::vector<uint8_t> bytes = WriteRecordBytes(*other, saved);

  // The view first shows a two-reading recording, so its panel's readings field holds "2" before
  // the file is read.
  Fill(2, 20.0f, MakeLocalTime(2001, 1, 1, 0, 0, 0));
  view_->SetDisplayMode(DisplayMode::Graph);
  Draw();
  // Reading the file into the view's recording only marks the texts for rebuilding; nothing is
  // drawn yet.
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *doc_, view_->recording()), RecordReadStatus::Ok);
  EXPECT_EQ(view_->recording().rebuildTextsOnDraw, 1);
  EXPECT_EQ(view_->statsPanel()->field(3)->text(), "2");  // the earlier recording's, until a redraw

  // The redraw the refilled list asks for takes the new recording, before anything is painted.
  view_->FillDataList();
  const RecordingView& rec = view_->recording();
  EXPECT_EQ(rec.rebuildTextsOnDraw, 0);
  EXPECT_EQ(rec.startTimeText, "05/10/07 14:00:00");
  EXPECT_EQ(rec.endTimeText, "05/10/07 14:15:00");
  // The file was saved in Fahrenheit, so the shown maximum is the Fahrenheit text.
  EXPECT_EQ(rec.tempMaxText, rec.tempMaxTextF);
  CStatsPanel* panel = view_->statsPanel();
  // kPanelFields gives, for each panel index, a member of RecordingView holding that field's text,
  // read here through a pointer to member.
  for (size_t i = 0; i < kPanelFields.size(); ++i) {
    EXPECT_EQ(panel->field(static_cast<int>(i))->text().toStdString(), rec.*kPanelFields[i].text) << i;
  }
  // Field 2 holds the sampling rate, 300 from the file.
  EXPECT_EQ(panel->field(2)->text(), "300");
  Draw();
  EXPECT_EQ(Cell(3, 1), "05/10/07 14:15:00");
}

// info --json gives, under each field's key, exactly what the panel shows; the fixture's stored
// texts carry tabs, line breaks and formulas, none of which reaches a field as a control character.
TEST_F(ViewTest, InfoJsonHoldsThePanelTextsOfEachField) {
  const std::string fixture = std::string(K7740_TEST_DATA) + "/formula_texts.record";
  // The view and the info command both start from these same bytes.
  const std::vector<uint8_t> bytes = test::ReadBytes(fixture);
  view_->SetDisplayMode(DisplayMode::Graph);
  ASSERT_EQ(ReadRecordBytes(bytes.data(), bytes.size(), *doc_, view_->recording()), RecordReadStatus::Ok);
  view_->FillDataList();
  Draw();
  CStatsPanel* panel = view_->statsPanel();
  ASSERT_NE(panel, nullptr);

  std::ostringstream out, err;
  ASSERT_EQ(RunInfoCommand({"info", "--json", fixture}, out, err), 0) << err.str();
  // ordered_json keeps keys in the order the command wrote them, which lets index i pair each key
  // with panel field i.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(out.str());
  const char* keys[] = {"start_time",      "end_time",      "sampling_rate", "readings", "temp_alarm_high",
                        "temp_alarm_low",  "rh_alarm_high", "rh_alarm_low",  "temp_max", "temp_min",
                        "temp_avg",        "rh_max",        "rh_min",        "rh_avg"};
  ASSERT_EQ(j.size(), std::size(keys));
  size_t i = 0;
  for (const auto& [key, value] : j.items()) {
    ASSERT_EQ(key, keys[i]);
    const QString shown = panel->field(static_cast<int>(i))->text();
    EXPECT_EQ(QString::fromStdString(value.get<std::string>()), shown) << key;
    // Other_Control covers tabs and line breaks, so no stored control character may reach a field.
    for (QChar ch : shown) EXPECT_FALSE(ch.category() == QChar::Other_Control) << key;
    ++i;
  }
  EXPECT_EQ(j.at("temp_alarm_high"), "=40 C");
  EXPECT_EQ(j.at("temp_max"), "22.0 C @14:12:00 05/10/07  =1+1 +2");
  EXPECT_EQ(j.at("start_time"), "05/10/07 14:10:00");
}

// The panel sits in a QDialog, which rejects on Esc and may accept on Enter. Each key is sent both
// to a field and to the panel, and the host must still be visible afterwards.
TEST(StatsPanel, FieldsAreReadOnlyAndEnterOrEscCannotCloseAnything) {
  App();
  QDialog host;
  auto* panel = new CStatsPanel(&host);
  host.show();
  QApplication::processEvents();
  // Every label matches its kPanelFields entry and every field is read-only.
  for (size_t i = 0; i < kPanelFields.size(); ++i) {
    EXPECT_EQ(panel->label(static_cast<int>(i))->text().toStdString(), kPanelFields[i].label);
    EXPECT_TRUE(panel->field(static_cast<int>(i))->isReadOnly());
  }
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(panel->field(0), &press);
    QKeyEvent onPanel(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(panel, &onPanel);
    EXPECT_TRUE(host.isVisible()) << key;
  }
}

// Row 10079 is scrolled to the top, so the scroll bar value must exceed 9000 for the later
// equality check to mean anything.
TEST_F(ViewTest, SwitchingModesKeepsTheListsPlaceAndSelection) {
  Fill(kMaxReadings, 10.0f, MakeLocalTime(2026, 11, 1, 0, 0, 0));
  view_->SetDisplayMode(DisplayMode::List);
  Draw();
  QTableView* list = view_->dataList();
  list->setFocus();
  list->selectRow(10079);
  list->scrollTo(view_->dataListModel()->index(10079, 0), QAbstractItemView::PositionAtTop);
  const int scrolled = list->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 9000);
  // Going to graph mode and moving focus to the view must not reset the table's scroll position or
  // its selection.
  view_->SetDisplayMode(DisplayMode::Graph);
  Draw();
  view_->setFocus();
  QApplication::processEvents();
  view_->SetDisplayMode(DisplayMode::List);
  Draw();
  list->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
  ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(list->selectionModel()->selectedRows()[0].row(), 10079);

  // A new recording starts at the top again.
  Fill(200, 10.0f, MakeLocalTime(2026, 11, 1, 0, 0, 0));
  Draw();
  EXPECT_EQ(list->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
}

// At 700 pixels wide the panel is wider than the view, so its scroll area shows a horizontal bar
// whose range covers at least the overhang.
TEST_F(ViewTest, ANarrowViewScrollsThePanelSideways) {
  Fill(3, 10.0f, MakeLocalTime(2026, 11, 1, 0, 0, 0));
  view_->SetDisplayMode(DisplayMode::Graph);
  view_->resize(700, 600);
  Draw();
  QApplication::processEvents();
  QScrollArea* area = view_->panelArea();
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
  EXPECT_GE(area->horizontalScrollBar()->maximum(), view_->statsPanel()->width() - 700);
  EXPECT_LE(area->geometry().bottom(), 124);  // above the view's toolbar
  // The last field of a row can be brought into sight.
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
  // Field 13 is the last of the 14 fields, rh_avg in the JSON order; after a full scroll its right
  // edge lies inside the 700-pixel width.
  const QLineEdit* rhAvg = view_->statsPanel()->field(13);
  const QPoint right = rhAvg->mapTo(view_.get(), QPoint(rhAvg->width() - 1, 0));
  EXPECT_LT(right.x(), 700);
  // At 2200 pixels the whole panel fits, and the bar hides.
  view_->resize(2200, 600);
  QApplication::processEvents();
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

}  // namespace
}  // namespace k7740
