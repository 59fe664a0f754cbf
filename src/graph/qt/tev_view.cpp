// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// CTevView, the graph view: its children, its redraws and its painting. The picture comes from
// the core (BuildGraphScene, PaintGraphImage); what the mouse, the keys and the wheel do is in
// tev_view_input.cpp, where everything stands in view_layout.h.
#include "graph/qt/tev_view.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionToolBar>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

#include "appearance/qt/appearance_dialogs.h"
#include "graph/graph_scene.h"
#include "graph/qt/data_list_model.h"
#include "graph/qt/graph_painter.h"
#include "graph/qt/stats_panel.h"
#include "graph/qt/status_note.h"
#include "link/qt/qt_timer_host.h"
#include "settings/settings_store.h"
#include "shell/qt/qt_user_prompts.h"

namespace k7740 {

namespace {

constexpr int kListFontPixels = 15;
constexpr int kListRowHeight = 20;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 21;

struct ToolButtonSpec {
  int id;
  const char* caption;
};
constexpr ToolButtonSpec kViewButtons[] = {
    {kCmdUndoZoom, "Undozoom"},  {kCmdUnit, "Unit(\u00b0C/\u00b0F)"}, {kCmdYAxis, "YAxis Set"},
    {kCmdColors, "Color Setup"}, {kCmdViewElements, "View"},
};

// A button picture with its caption painted in, as the toolbar shows it.
QPixmap CaptionPicture(const QString& caption, const QColor& face) {
  QPixmap picture(kButtonWidth, kButtonHeight);
  picture.fill(face);
  QPainter p(&picture);
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, kButtonWidth, kButtonHeight), Qt::AlignCenter, caption);
  return picture;
}

// The view's toolbar is not docked in a main window, so Qt draws no gripper for it: this one
// paints its own at the left end.
class ViewToolBar : public QToolBar {
 public:
  explicit ViewToolBar(QWidget* parent) : QToolBar(parent) { setContentsMargins(HandleExtent(), 0, 0, 0); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QToolBar::paintEvent(event);
    QStyleOptionToolBar option;
    initStyleOption(&option);
    option.rect = QRect(2, 4, HandleExtent() - 4, height() - 8);
    option.state |= QStyle::State_Horizontal;
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &p, this);
  }

 private:
  int HandleExtent() const { return style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, this) + 4; }
};

// A disabled bar scrolls nothing, so it shows no thumb: only its groove and arrows.
class ViewScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (isEnabled()) {
      QScrollBar::paintEvent(event);
      return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SubControls(QStyle::SC_All);
    option.subControls &= ~QStyle::SubControls(QStyle::SC_ScrollBarSlider);
    QPainter p(this);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, this);
  }
};

}  // namespace

CTevView::CTevView(QWidget* parent, CTevDoc& doc, const std::string& settingsDir, MainSettings& colours,
                   ViewOptions options)
    : QWidget(parent), doc_(doc), colours_(colours), options_(std::move(options)) {
  const SettingsStore store(settingsDir);
  ReadViewSettings(store, viewSettings_, recording_.isFahrenheit);
  if (!options_.runModal) options_.runModal = [](QDialog& dialog) { return dialog.exec(); };
  if (!options_.redrawAllViews) options_.redrawAllViews = [this] { Redraw(); };
  if (!options_.pointerPosition) options_.pointerPosition = [this] { return mapFromGlobal(QCursor::pos()); };
  timers_ = options_.timers;
  if (!timers_) {
    ownTimers_ = std::make_unique<QtTimerHost>();
    timers_ = ownTimers_.get();
  }
  timers_->setHandler([this](int id) { OnTimer(id); });
  // Every pixel comes from paintEvent; nothing is erased behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(1, 1);
  if (!options_.prompts) {
    ownPrompts_ = std::make_unique<QtUserPrompts>(this);
    options_.prompts = ownPrompts_.get();
  }
  CreateActions();
  colorDialog_ = new CColorSetupDlg(this, colours_, [this] { options_.redrawAllViews(); });
}

CTevView::~CTevView() {
  timers_->setHandler({});
  for (int id : {kTimerCursorCheck, kTimerResizeRedraw, kTimerDragCheck}) timers_->stop(id);
}

void CTevView::CreateActions() {
  const auto add = [this](int id, const QString& text, void (CTevView::*slot)()) {
    auto* a = new QAction(text, this);
    if (slot) connect(a, &QAction::triggered, this, slot);
    addAction(a);
    actions_[id] = a;
    return a;
  };
  add(kCmdUndoZoom, QStringLiteral("Undozoom"), &CTevView::UndoZoom)->setToolTip(QStringLiteral("ZoomOut"));
  add(kCmdUnit, QStringLiteral("Unit(\u00b0C/\u00b0F)"), &CTevView::OnUnit);
  add(kCmdYAxis, QStringLiteral("YAxis Set"), &CTevView::OnYAxis);
  add(kCmdColors, QStringLiteral("Color Setup"), &CTevView::OnColors);
  add(kCmdViewElements, QStringLiteral("View"), &CTevView::OnViewElements);
  // Reachable as actions only: no menu, button or key carries them.
  connect(add(kCmdTempCurveOnly, QStringLiteral("Temp"), nullptr), &QAction::triggered, this,
          [this] { ShowCurves(true, false); });
  connect(add(kCmdRhCurveOnly, QStringLiteral("RH"), nullptr), &QAction::triggered, this,
          [this] { ShowCurves(false, true); });
  connect(add(kCmdBothCurves, QStringLiteral("Temp and RH"), nullptr), &QAction::triggered, this,
          [this] { ShowCurves(true, true); });
}

QAction* CTevView::action(int commandId) const {
  const auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}

// ---- Children ----

void CTevView::EnsurePanel() {
  if (statsPanel_) return;
  // The panel is wider than many windows: in a narrow view it scrolls sideways.
  panelArea_ = new QScrollArea(this);
  panelArea_->setObjectName(QStringLiteral("panelArea"));
  panelArea_->setFrameShape(QFrame::NoFrame);
  panelArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  panelArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  panelArea_->setWidgetResizable(false);
  statsPanel_ = new CStatsPanel(panelArea_);
  panelArea_->setWidget(statsPanel_);
  statsPanel_->move(0, 0);
  PlaceChildren();
  panelArea_->show();
  // A recording that arrived before the panel existed is shown at once.
  if (recording_.readingCount >= 1) ShowPanelTexts();
}

void CTevView::EnsureGraphChildren() {
  const ViewLayout layout = Layout();
  const auto makeBar = [this](Qt::Orientation o, const QRect& place) {
    auto* bar = new ViewScrollBar(o, this);
    bar->setGeometry(place.normalized());
    bar->setEnabled(false);
    bar->setRange(0, 0);
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int a) { OnScrollAction(bar, a); });
    return bar;
  };
  if (!hScrollBar_) {
    hScrollBar_ = makeBar(Qt::Horizontal, layout.timeBar());
    hScrollBar_->setObjectName(QStringLiteral("hScrollBar"));
  }
  if (!tempScrollBar_) {
    tempScrollBar_ = makeBar(Qt::Vertical, layout.tempBarFirst());
    tempScrollBar_->setObjectName(QStringLiteral("tempScrollBar"));
  }
  if (!rhScrollBar_) {
    rhScrollBar_ = makeBar(Qt::Vertical, layout.rhBarFirst());
    rhScrollBar_->setObjectName(QStringLiteral("rhScrollBar"));
  }
  if (!viewToolBar_) {
    viewToolBar_ = new ViewToolBar(this);
    viewToolBar_->setObjectName(QStringLiteral("viewToolBar"));
    viewToolBar_->setMovable(true);
    viewToolBar_->setIconSize(QSize(kButtonWidth, kButtonHeight));
    viewToolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const QColor face = palette().button().color();
    for (const ToolButtonSpec& b : kViewButtons) {
      QAction* a = action(b.id);
      a->setIcon(QIcon(CaptionPicture(QString::fromUtf8(b.caption), face)));
      viewToolBar_->addAction(a);
    }
    viewToolBar_->setGeometry(layout.toolBarFirst());
    viewToolBar_->raise();
  }
}

std::array<QWidget*, 4> CTevView::GraphChildren() const {
  return {hScrollBar_, tempScrollBar_, rhScrollBar_, viewToolBar_};
}

void CTevView::PlaceChildren() {
  const ViewLayout layout = Layout();
  if (panelArea_) panelArea_->setGeometry(layout.panelArea(statsPanel_->size()));
  if (dataList_) dataList_->setGeometry(layout.list());
  if (viewToolBar_) viewToolBar_->setGeometry(layout.toolBar());
  if (hScrollBar_) hScrollBar_->setGeometry(layout.timeBar());
  if (tempScrollBar_) tempScrollBar_->setGeometry(layout.tempBar());
  if (rhScrollBar_) rhScrollBar_->setGeometry(layout.rhBar());
}

// What the recording and the mode ask of the view before it paints: a recording read from a
// file gets its header texts and is shown unzoomed; the children of the mode are made and shown
// (once the view is on the screen: they are made at its size then).
void CTevView::ApplyRecordingAndMode() {
  const bool rebuildTexts = recording_.rebuildTextsOnDraw != 0;
  if (rebuildTexts) {
    RebuildHeaderTexts(doc_, recording_);
    ResetZoomForNewFile(graph_);
    composeDue_ = true;
  }
  if (isVisible() && recording_.displayMode != DisplayMode::Nothing) {
    EnsurePanel();
    if (recording_.displayMode == DisplayMode::Graph) {
      EnsureGraphChildren();
      if (dataList_) dataList_->hide();
      for (QWidget* w : GraphChildren()) {
        if (!w->isVisible()) w->show();
      }
    } else {
      for (QWidget* w : GraphChildren()) {
        if (w) w->hide();
      }
      if (dataList_) dataList_->show();
    }
  }
  if (rebuildTexts) {
    ShowPanelTexts();
    recording_.rebuildTextsOnDraw = 0;
  }
}

void CTevView::ShowPanelTexts() {
  if (statsPanel_) statsPanel_->ShowTexts(recording_);
}

void CTevView::CreateDataList() {
  dataListModel_ = new DataListModel(this);
  dataList_ = new QTableView(this);
  dataList_->setObjectName(QStringLiteral("dataList"));
  dataList_->setModel(dataListModel_);
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kListFontPixels);
  // A thin face where the system has one; otherwise the regular face serves.
  font.setWeight(QFont::Thin);
  dataList_->setFont(font);
  dataList_->setFrameShape(QFrame::Box);
  dataList_->setShowGrid(true);
  dataList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dataList_->setSelectionMode(QAbstractItemView::SingleSelection);
  dataList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dataList_->setWordWrap(false);
  dataList_->setCornerButtonEnabled(false);
  // Fixed row heights and column widths keep 16,360 rows as cheap as ten.
  QHeaderView* rows = dataList_->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(kListRowHeight);
  QHeaderView* columns = dataList_->horizontalHeader();
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  for (size_t c = 0; c < kDataListColumns.size(); ++c) {
    dataList_->setColumnWidth(static_cast<int>(c), kDataListColumns[c].width);
  }
  PlaceChildren();
}

void CTevView::FillDataList() {
  if (recording_.readingCount < 1) return;
  if (!dataList_) CreateDataList();
  // Hidden while it is refilled; the drawing shows it again in list mode.
  dataList_->hide();
  if (recording_.listNeedsRefill) {
    dataListModel_->Reset(DataListSourceFor(doc_, recording_));
    recording_.listNeedsRefill = 0;
    // A new recording is shown from its first row, nothing selected; switching modes keeps
    // the place and the selection.
    dataList_->clearSelection();
    dataList_->setCurrentIndex(QModelIndex());
    dataList_->scrollToTop();
    // A new recording: the readout of the old one no longer applies.
    readoutText_.clear();
    readoutIndex_ = -1;
    cursorPlaced_ = false;
  } else {
    dataListModel_->Reset(DataListSource{});
  }
  Redraw();
}

void CTevView::SetDisplayMode(DisplayMode mode) {
  recording_.displayMode = mode;
  Redraw();
}

// In graph mode the composed picture reaches the window from y = 160 down; above it the panel
// and the toolbar paint themselves and the picture is plain margin. A change of mode repaints all.
void CTevView::Redraw() {
  const bool graphShown = recording_.displayMode == DisplayMode::Graph && paintedMode_ == DisplayMode::Graph;
  Redraw(graphShown ? Layout().imageBand() : rect());
}

void CTevView::RedrawGraphBand() { Redraw(Layout().graphBand()); }

void CTevView::Redraw(const QRect& area) {
  ApplyRecordingAndMode();
  composeDue_ = true;
  ShowZoomRefusal(this, graph_);
  // The bars and the toolbar lie over the picture and do not change with it: left out, they are
  // not painted again with each redraw (the style's bars cost more than the picture itself).
  update(QRegion(area).subtracted(childrenRegion()));
}

// ---- Drawing ----

void CTevView::DrawGraphInto(QImage& image) {
  const GraphScene scene = BuildScene();
  PaintGraphImage(image, scene, GraphColorsFor(colours_, palette().button().color()), &sceneTexts_);
}

void CTevView::Compose() {
  if (composed_.size() != size()) composed_ = QImage(size(), QImage::Format_RGB32);
  DrawGraphInto(composed_);
  // The cursor line is gone after a redraw, also where this paint does not reach.
  if (cursorLineVisible_) update(CursorLineRect(cursorX_));
  cursorLineVisible_ = lineAfterCompose_;
  lineAfterCompose_ = false;
  composeDue_ = false;
  SyncScrollBars();
}

QImage CTevView::GraphImage() {
  QImage image(size(), QImage::Format_RGB32);
  DrawGraphInto(image);
  SyncScrollBars();
  return image;
}

void CTevView::PaintReadoutBar() {
  if (composed_.isNull()) return;
  const PlotGeometry geo = Geometry();
  GraphScene bar;
  bar.cx = geo.cx;
  bar.cy = geo.cy;
  SceneOp fill;
  fill.kind = SceneOp::Kind::Fill;
  fill.color = SceneColor::ReadoutBar;
  const QRect place = Layout().readoutBar();
  fill.x0 = place.x();
  fill.y0 = place.y();
  fill.x1 = place.width();
  fill.y1 = place.height();
  bar.ops.push_back(fill);
  SceneOp text;
  text.kind = SceneOp::Kind::Text;
  text.font = SceneFont::Readout;
  text.color = SceneColor::White;
  const QPoint at = Layout().readoutText();
  text.x0 = at.x();
  text.y0 = at.y();
  text.text = readoutText_;
  bar.ops.push_back(text);
  PaintGraphImage(composed_, bar, GraphColorsFor(colours_, palette().button().color()), &sceneTexts_);
  update(place);
}

void CTevView::SyncScrollBars() {
  syncingBars_ = true;
  const auto apply = [](QScrollBar* bar, const ScrollBarState& s) {
    if (!bar) return;
    bar->setRange(s.minimum, std::max(s.minimum, s.maximum));
    bar->setSliderPosition(s.position);
    bar->setEnabled(s.enabled);
  };
  apply(hScrollBar_, graph_.hBar);
  apply(tempScrollBar_, graph_.tempBar);
  apply(rhScrollBar_, graph_.rhBar);
  syncingBars_ = false;
}

QRect CTevView::CursorLineRect(int x) const {
  const PlotGeometry geo = Geometry();
  return QRect(x, geo.T, 1, std::max(0, geo.H()));
}

QRect CTevView::BandRect(QPoint a, QPoint b) const { return QRect(a, b).normalized(); }

std::vector<QRect> CTevView::BandOutline(QPoint a, QPoint b) const {
  if (a == b) return {};
  const QRect r = BandRect(a, b);
  return {QRect(r.left(), r.top(), r.width(), 1), QRect(r.left(), r.bottom(), r.width(), 1),
          QRect(r.left(), r.top(), 1, r.height()), QRect(r.right(), r.top(), 1, r.height())};
}

void CTevView::UpdateBand() {
  // Only the outline changes on the screen, not what lies inside it.
  for (const QRect& strip : BandOutline(dragAnchor_, dragLast_)) update(strip);
}

bool CTevView::OverlayInverts(int x, int y, const PlotGeometry& geo) const {
  bool inverted = false;
  if (dragActive_ && dragLast_ != dragAnchor_) {
    // A one-pixel outline through a 50 % halftone pattern.
    const QRect r = BandRect(dragAnchor_, dragLast_);
    const bool onEdge = ((y == r.top() || y == r.bottom()) && x >= r.left() && x <= r.right()) ||
                        ((x == r.left() || x == r.right()) && y > r.top() && y < r.bottom());
    if (onEdge && ((x + y) & 1) == 0) inverted = !inverted;
  }
  if (cursorLineVisible_ && x == cursorX_) {
    if (y >= geo.T && y < geo.B && ((y - geo.T) & 1) == 0) inverted = !inverted;
  }
  return inverted;
}

void CTevView::PaintOverlays(QPainter& painter, const QRect& area) {
  painter.drawImage(area.topLeft(), composed_, area);
  // Both outlines invert the pixels they cover, so where they cross the picture shows through.
  // Only their thin strips are copied and inverted.
  std::vector<QRect> strips;
  if (cursorLineVisible_) strips.push_back(CursorLineRect(cursorX_));
  if (dragActive_) {
    for (const QRect& strip : BandOutline(dragAnchor_, dragLast_)) strips.push_back(strip);
  }
  const PlotGeometry geo = Geometry();
  for (const QRect& strip : strips) {
    const QRect t = strip.intersected(area).intersected(composed_.rect());
    if (t.isEmpty()) continue;
    QImage part = composed_.copy(t);
    for (int y = t.top(); y <= t.bottom(); ++y) {
      for (int x = t.left(); x <= t.right(); ++x) {
        if (!OverlayInverts(x, y, geo)) continue;
        const int px = x - t.x(), py = y - t.y();
        part.setPixel(px, py, part.pixel(px, py) ^ 0x00FFFFFFu);
      }
    }
    painter.drawImage(t.topLeft(), part);
  }
}

void CTevView::paintEvent(QPaintEvent* event) {
  if (isPrinting_) return;
  QPainter painter(this);
  paintedMode_ = recording_.displayMode;
  switch (recording_.displayMode) {
    case DisplayMode::Nothing:
      painter.fillRect(rect(), kEmptyViewColor);
      break;
    case DisplayMode::Graph:
      if (composeDue_ || composed_.size() != size()) Compose();
      // Piece by piece: a cursor move changes two thin columns and the readout bar only. Each
      // piece clipped to itself: under a clip of one rectangle Qt copies the picture row by row,
      // under the region's many it goes span by span and hands big ones to other threads.
      for (const QRect& area : event->region()) {
        const QRect piece = area.intersected(rect());
        painter.setClipRect(piece);
        PaintOverlays(painter, piece);
      }
      break;
    case DisplayMode::List:
      painter.fillRect(rect(), palette().button());
      break;
  }
}

void CTevView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyRecordingAndMode();
}

void CTevView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceChildren();
  composeDue_ = true;
  timers_->start(kTimerResizeRedraw, 50);
}

void CTevView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (options_.isDownloading && options_.isDownloading()) return;
  options_.redrawAllViews();
}

// ---- Commands ----

void CTevView::UndoZoom() {
  k7740::UndoZoom(graph_);
  SyncScrollBars();
  RedrawGraphBand();
}

void CTevView::OnUnit() {
  recording_.isFahrenheit = recording_.isFahrenheit ? 0 : 1;
  SelectDisplayedTempTexts(recording_);
  ShowPanelTexts();
  // The readout shows the reading in the unit now shown.
  if (!readoutText_.empty() && readoutIndex_ >= 0 && readoutIndex_ < recording_.readingCount) {
    readoutText_ = CursorReadout(readoutIndex_);
  }
  options_.redrawAllViews();
}

void CTevView::OnYAxis() {
  CYAxisSetupDlg dialog(this, viewSettings_, *options_.prompts, [this] { options_.redrawAllViews(); });
  if (options_.runModal(dialog) == QDialog::Accepted) UndoZoom();
}

void CTevView::OnColors() {
  colorDialog_->Open();
  options_.runModal(*colorDialog_);
}

void CTevView::OnViewElements() {
  CViewDlg dialog(this, viewSettings_);
  options_.runModal(dialog);
}

void CTevView::ShowCurves(bool temperature, bool humidity) {
  viewSettings_.showTempCurve = temperature ? 1 : 0;
  viewSettings_.showRhCurve = humidity ? 1 : 0;
  RedrawGraphBand();
}

}  // namespace k7740
