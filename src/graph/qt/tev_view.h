// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// CTevView, the graph view: the right-hand pane of the main window. It owns the recording values
// and view flags, the view's settings, the graph state, the statistics panel, the view toolbar,
// the three scroll bars and the data list. Grey until a recording is shown; then the panel across
// its top and the graph or the list below it. Where each piece stands: view_layout.h; the mouse,
// keys and wheel: tev_view_input.cpp.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QTableView>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "graph/graph_navigation.h"
#include "graph/graph_state.h"
#include "graph/qt/graph_painter.h"
#include "graph/qt/view_layout.h"
#include "recording/recording.h"
#include "settings/settings_table.h"

class QAction;
class QDialog;
class QScrollArea;
class QScrollBar;
class QToolBar;

namespace k7740 {

class CStatsPanel;
class DataListModel;
class TimerHost;
class UserPrompts;
class CColorSetupDlg;

// The colour of the whole view while no recording is shown.
inline const QColor kEmptyViewColor(155, 155, 155);
// The cursor readout bar along the bottom edge.
inline const QColor kReadoutBarColor(55, 55, 55);

// Commands of the view.
inline constexpr int kCmdUndoZoom = 32792;
inline constexpr int kCmdUnit = 32860;
inline constexpr int kCmdYAxis = 32868;
inline constexpr int kCmdColors = 32845;
inline constexpr int kCmdViewElements = 32881;
inline constexpr int kCmdTempCurveOnly = 32820;
inline constexpr int kCmdRhCurveOnly = 32821;
inline constexpr int kCmdBothCurves = 32823;

// Timers of the view.
inline constexpr int kTimerCursorCheck = 1;
inline constexpr int kTimerResizeRedraw = 2;
inline constexpr int kTimerDragCheck = 3;

struct ViewOptions {
  TimerHost* timers = nullptr;              // the view's timers 1-3; default: QTimer
  UserPrompts* prompts = nullptr;           // message boxes of the appearance dialogs
  std::function<int(QDialog&)> runModal;    // default: QDialog::exec
  std::function<bool()> isDownloading;      // no redraw on focus while true
  std::function<void()> redrawAllViews;     // default: this view redraws
  std::function<QPoint()> pointerPosition;  // in view pixels; default: the mouse cursor
};

class CTevView : public QWidget {
  Q_OBJECT
 public:
  // Reads the view's settings (and the displayed unit) from the settings file in settingsDir
  // (empty: the machine-wide folder). colours: the main window's colour indices.
  CTevView(QWidget* parent, CTevDoc& doc, const std::string& settingsDir, MainSettings& colours,
           ViewOptions options = {});
  ~CTevView() override;

  RecordingView& recording() { return recording_; }
  const RecordingView& recording() const { return recording_; }
  ViewSettings& viewSettings() { return viewSettings_; }
  const ViewSettings& viewSettings() const { return viewSettings_; }
  GraphState& graphState() { return graph_; }
  const GraphState& graphState() const { return graph_; }
  MainSettings& colours() { return colours_; }
  const CTevDoc& document() const { return doc_; }

  // Creates the list on first use and refills it from the recording (when listNeedsRefill).
  void FillDataList();
  // Copies the 14 recording texts into the panel, if it exists.
  void ShowPanelTexts();
  // Graph or list; the view redraws.
  void SetDisplayMode(DisplayMode mode);
  // A full redraw of the view (or of a part of it) composed anew. The recording's changes and
  // the mode's children are taken here, not in the paint.
  void Redraw();
  void Redraw(const QRect& area);
  // The part of the view a change of the plot redraws.
  void RedrawGraphBand();

  // Commands of the view.
  void UndoZoom();
  void OnUnit();
  void OnYAxis();
  void OnColors();
  void OnViewElements();
  void ShowCurves(bool temperature, bool humidity);
  QAction* action(int commandId) const;

  // While a page is drawn the screen drawing stays out of the way.
  void SetPrinting(bool printing) { isPrinting_ = printing; }
  bool isPrinting() const { return isPrinting_; }

  CStatsPanel* statsPanel() const { return statsPanel_; }
  QScrollArea* panelArea() const { return panelArea_; }
  QTableView* dataList() const { return dataList_; }
  DataListModel* dataListModel() const { return dataListModel_; }
  QToolBar* viewToolBar() const { return viewToolBar_; }
  QScrollBar* hScrollBar() const { return hScrollBar_; }
  QScrollBar* tempScrollBar() const { return tempScrollBar_; }
  QScrollBar* rhScrollBar() const { return rhScrollBar_; }
  CColorSetupDlg* colorDialog() const { return colorDialog_; }

  // While the graph is shown zoomed, the readings it shows; none otherwise (the whole recording).
  std::optional<ReadingSpan> ZoomedReadings();

  // The graph as it is shown now (zoom, scroll, colours, readout), drawn anew at the view's
  // size; also in list mode.
  QImage GraphImage();
  // The graph as composed for the last redraw (without the cursor line and rubber band).
  const QImage& composedImage() const { return composed_; }
  ViewLayout Layout() const { return ViewLayout(width(), height()); }
  PlotGeometry Geometry() const { return Layout().plot(); }
  bool cursorLineVisible() const { return cursorLineVisible_; }
  int cursorX() const { return cursorX_; }
  bool dragActive() const { return dragActive_; }
  int readoutIndex() const { return readoutIndex_; }
  const std::string& readoutText() const { return readoutText_; }

  // The recordings drawn over the one shown (tev_view_compare.cpp); after a change of them,
  // ComparedChanged redraws and names their values at the cursor again.
  CompareSet& compared() { return compared_; }
  void ComparedChanged();

  // The timers' entry point (the QTimer host or a test's virtual clock calls it).
  void OnTimer(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void CreateActions();
  void EnsurePanel();
  void EnsureGraphChildren();
  // The scroll bars and the toolbar: shown with the graph only (null before they are made).
  std::array<QWidget*, 4> GraphChildren() const;
  void ApplyRecordingAndMode();
  void CreateDataList();
  void PlaceChildren();
  // The graph's scene at the view's size, with the compared recordings.
  GraphScene BuildScene();
  // The readout of reading i with the compared recordings' values at the cursor's time.
  std::string CursorReadout(int i) const;
  // A click on an entry of the legend hides or shows that recording; false elsewhere.
  bool ToggleLegendEntryAt(QPoint at);
  // Lays the graph out and paints it into image (the view's size).
  void DrawGraphInto(QImage& image);
  void Compose();
  void PaintReadoutBar();
  void SyncScrollBars();
  void OnScrollAction(QScrollBar* bar, int action);
  bool GraphInteractive() const;
  QPoint PointerNow() const;
  void RemoveCursorLine();
  QRect CursorLineRect(int x) const;
  QRect BandRect(QPoint a, QPoint b) const;
  // The rubber band's four one-pixel sides (none while it has no size).
  std::vector<QRect> BandOutline(QPoint a, QPoint b) const;
  void UpdateBand();
  void PaintOverlays(QPainter& painter, const QRect& area);
  bool OverlayInverts(int x, int y, const PlotGeometry& geo) const;
  // The graph state laid out for the view's size now (the keys act on what is shown).
  void LayoutNow();
  void CancelDrag();
  void MoveCursorBy(CursorMove move);
  void ZoomOutStep();
  void ZoomInAt(int x);
  // After the time axis moved: the bar follows, the readout names the reading now under the
  // cursor, the plot redraws.
  void AfterTimeScroll();
  void RefreshReadoutAfterScroll();

  CTevDoc& doc_;
  MainSettings& colours_;
  ViewOptions options_;
  std::unique_ptr<TimerHost> ownTimers_;
  std::unique_ptr<UserPrompts> ownPrompts_;
  TimerHost* timers_ = nullptr;
  RecordingView recording_;
  ViewSettings viewSettings_;
  GraphState graph_;
  CompareSet compared_;

  CStatsPanel* statsPanel_ = nullptr;
  QScrollArea* panelArea_ = nullptr;
  QTableView* dataList_ = nullptr;
  DataListModel* dataListModel_ = nullptr;
  QToolBar* viewToolBar_ = nullptr;
  QScrollBar* hScrollBar_ = nullptr;
  QScrollBar* tempScrollBar_ = nullptr;
  QScrollBar* rhScrollBar_ = nullptr;
  CColorSetupDlg* colorDialog_ = nullptr;
  std::map<int, QAction*> actions_;

  QImage composed_;
  SceneTextCache sceneTexts_;
  bool composeDue_ = true;
  std::optional<DisplayMode> paintedMode_;  // the display mode of the last paint
  bool isPrinting_ = false;
  bool syncingBars_ = false;

  // Interaction state.
  bool dragActive_ = false;
  bool noDragMovement_ = true;
  QPoint dragAnchor_;
  QPoint dragLast_;
  bool cursorLineVisible_ = false;
  int cursorX_ = 0;
  int readoutIndex_ = 0;
  std::string readoutText_;
  bool cursorPlaced_ = false;      // cursorX_ marks where the cursor was last put on the plot
  bool lineAfterCompose_ = false;  // a key moved the view: the cursor line comes back after the redraw
  int wheelRemainder_ = 0;         // wheel angle not yet a whole notch
};

}  // namespace k7740
