// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance/qt/appearance_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "appearance/qt/color_combo_box.h"
#include "appearance/y_axis_rules.h"
#include "device/qt/dialog_parts.h"
#include "device/qt/numeric_edit.h"
#include "settings/settings_table.h"
#include "shell/user_prompts.h"

namespace k7740 {

namespace {

// The window manager draws the caption, usually bold, beside its own buttons; leave room for
// both so that a short dialog does not cut its caption.
constexpr int kTitleBarButtonsWidth = 120;

// Each constructor calls this last, because sizeHint depends on the finished layout. A caption 150
// pixels wide in bold asks for at least 270 pixels, unless the layout already wants more.
void FitCaption(QDialog* dialog) {
  QFont titleFont = dialog->font();
  titleFont.setBold(true);
  const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle());
  dialog->setMinimumWidth(std::max(dialog->sizeHint().width(), captionWidth + kTitleBarButtonsWidth));
}

// "OK" (default) and "Cancel" at the bottom right.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok) {
  // Only Cancel is wired here. The caller connects the returned ok button to its own handler,
  // which stores the values and then accepts.
  ok = new QPushButton(QStringLiteral("OK"), dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  ok->setDefault(true);
  // Focusing Cancel therefore never makes it the button that Enter presses; Enter stays on OK.
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

// Returns a label without a parent; the layout it is added to reparents it to the dialog.
QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text);
  l->setBuddy(buddy);
  return l;
}

}  // namespace

// ---- Color Setup ----

struct CColorSetupDlg::Ui {
  // A reference, not a copy: OK writes straight into the main window's settings, so they must
  // outlive the dialog.
  MainSettings& settings;
  std::function<void()> redrawAllViews;
  std::array<CColorComboBox*, 4> lists{};  // background, temperature, humidity, grid

  // Built in the same order as lists, so lists[i] shows *Indices()[i]; the pointers are taken
  // again at each use.
  std::array<uint8_t*, 4> Indices() {
    return {&settings.backgroundColorIndex, &settings.tempColorIndex, &settings.rhColorIndex,
            &settings.gridColorIndex};
  }
};

CColorSetupDlg::CColorSetupDlg(QWidget* parent, MainSettings& settings, std::function<void()> redrawAllViews)
    : QDialog(parent), ui_(new Ui{settings, std::move(redrawAllViews)}) {
  setWindowTitle(QStringLiteral("Color Setup"));
  // names and labels are indexed like lists: background, temperature, humidity, grid.
  const char* names[] = {"backgroundColor", "tempColor", "rhColor", "gridColor"};
  const QString labels[] = {QStringLiteral("Background:"), QStringLiteral("Temp:"), QStringLiteral("RH:"),
                            QStringLiteral("Grid:")};
  auto* group = new QGroupBox(QStringLiteral("Color Setup"), this);
  auto* grid = new QGridLayout(group);
  for (int i = 0; i < 4; ++i) {
    auto* list = new CColorComboBox(group);
    list->setObjectName(QString::fromLatin1(names[i]));
    ui_->lists[static_cast<size_t>(i)] = list;
    grid->addWidget(BuddyLabel(labels[i], list), i, 0);
    grid->addWidget(list, i, 1);
  }
  grid->setColumnStretch(1, 1);

  QPushButton* ok = nullptr;
  auto* top = new QVBoxLayout(this);
  top->addWidget(group);
  top->addLayout(OkCancelRow(this, ok));
  connect(ok, &QPushButton::clicked, this, [this] {
    Ui& u = *ui_;
    const auto indices = u.Indices();
    for (size_t i = 0; i < u.lists.size(); ++i) {
      // A hand-edited index outside the table shows no selection; it stays as it was.
      const int position = u.lists[i]->currentIndex();
      // currentIndex() is -1 when nothing is selected, which FillColors leaves for an index
      // outside the table.
      if (position >= 0) *indices[i] = static_cast<uint8_t>(position);
    }
    // The redraw runs only when a callback was given, and only after all four indices are stored.
    if (u.redrawAllViews) RunGuarded(u.redrawAllViews);
    accept();
  });
  FitCaption(this);
}

// Ui holds only references and pointers; the widgets it points to are children of the dialog and
// go with it.
CColorSetupDlg::~CColorSetupDlg() { delete ui_; }

// The dialog is created once, so a second opening finds the lists already full. Each AddColor then
// returns -1 for a colour already present, leaving 14 items, and FillColors only reselects.
void CColorSetupDlg::Open() {
  const auto indices = ui_->Indices();
  for (size_t i = 0; i < ui_->lists.size(); ++i) ui_->lists[i]->FillColors(*indices[i]);
}

// A spontaneous show comes from the window system, such as a restore; a show() call is not
// spontaneous and refills the lists.
void CColorSetupDlg::showEvent(QShowEvent* event) {
  // A restore from minimised is not a new opening and keeps the user's choices.
  if (!event->spontaneous()) Open();
  QDialog::showEvent(event);
}

// These fixed positions follow the order of Indices() and of the object names set in the
// constructor.
CColorComboBox* CColorSetupDlg::BackgroundList() const { return ui_->lists[0]; }
CColorComboBox* CColorSetupDlg::TempList() const { return ui_->lists[1]; }
CColorComboBox* CColorSetupDlg::RhList() const { return ui_->lists[2]; }
CColorComboBox* CColorSetupDlg::GridList() const { return ui_->lists[3]; }

// ---- View ----

struct CViewDlg::Ui {
  ViewSettings& view;
  std::array<QCheckBox*, 9> boxes{};

  // The flags in the dialog's order, top to bottom.
  std::array<uint8_t*, 9> Flags() {
    return {&view.showTempCurve,  &view.showTempAlarmHigh, &view.showTempAlarmLow,
            &view.showRhCurve,    &view.showRhAlarmHigh,   &view.showRhAlarmLow,
            &view.showMarkPoints, &view.showXAxisLines,    &view.showYAxisLines};
  }
};

CViewDlg::CViewDlg(QWidget* parent, ViewSettings& view) : QDialog(parent), ui_(new Ui{view}) {
  setWindowTitle(QStringLiteral("View "));
  const char* texts[] = {"Temp",         "Temp Alarm Hi", "Temp Alarm Low", "RH",    "RH Alarm Hi",
                         "RH Alarm Low", "Mark Points",   "X Axis",         "Y Axis"};
  auto* top = new QVBoxLayout(this);
  const auto flags = ui_->Flags();
  for (size_t i = 0; i < ui_->boxes.size(); ++i) {
    auto* box = new QCheckBox(QString::fromLatin1(texts[i]), this);
    // The dialog is created for each use, so the boxes take the current flags once, here.
    box->setChecked(*flags[i] != 0);
    ui_->boxes[i] = box;
    top->addWidget(box);
  }
  QPushButton* ok = nullptr;
  top->addSpacing(6);
  top->addLayout(OkCancelRow(this, ok));
  connect(ok, &QPushButton::clicked, this, [this] {
    const auto flags = ui_->Flags();
    // Writes 1 or 0 into every flag, whatever value the flag held before.
    for (size_t i = 0; i < ui_->boxes.size(); ++i) *flags[i] = ui_->boxes[i]->isChecked() ? 1 : 0;
    accept();
  });
  FitCaption(this);
}

CViewDlg::~CViewDlg() { delete ui_; }

// ---- Y Axis Setup ----

struct CYAxisSetupDlg::Ui {
  ViewSettings& view;
  UserPrompts& prompts;
  std::function<void()> redrawAllViews;
  YAxisTexts texts;
  // The cast from index i to YAxisField relies on this order.
  std::array<CSpinEdit*, 4> edits{};  // in YAxisField order
  // Set while ShowTexts rewrites the edits. If a rewrite raises TextChanged, the handler returns
  // at once instead of normalising again.
  bool showing = false;

  // Copies all four edits into texts, so texts always reflects what is shown.
  void TakeTexts() {
    for (size_t i = 0; i < edits.size(); ++i) {
      YAxisText(texts, static_cast<YAxisField>(i)) = edits[i]->Text().toStdString();
    }
  }

  // Edits whose text already matches are skipped; their caret and selection are left untouched.
  void ShowTexts() {
    showing = true;
    for (size_t i = 0; i < edits.size(); ++i) {
      QLineEdit* e = edits[i]->Edit();
      const QString shown = QString::fromStdString(YAxisText(texts, static_cast<YAxisField>(i)));
      if (e->text() == shown) continue;
      // Rewriting would put the caret at the end; keep it as far from the end as it was, so
      // typing into the middle of a number goes on where it was.
      const int fromEnd = static_cast<int>(e->text().size()) - e->cursorPosition();
      edits[i]->ShowText(shown);
      // Typing 9 after the 1 of "100" in RH To gives "1900" with the caret at 2, fromEnd 2. The
      // text is shown as "100" with the caret at max(0, 3 - 2) = 1.
      e->setCursorPosition(std::max(0, static_cast<int>(shown.size()) - fromEnd));
    }
    showing = false;
  }

  // Only the edited field is normalised. The other three are shown unchanged, so ShowTexts
  // rewrites at most that one.
  void TextChanged(YAxisField field) {
    if (showing) return;
    TakeTexts();
    NormaliseYAxisField(texts, field);
    ShowTexts();
  }
};

CYAxisSetupDlg::CYAxisSetupDlg(QWidget* parent, ViewSettings& view, UserPrompts& prompts,
                               std::function<void()> redrawAllViews)
    : QDialog(parent), ui_(new Ui{view, prompts, std::move(redrawAllViews), YAxisTextsOf(view)}) {
  setWindowTitle(QStringLiteral("Y Axis Setup"));
  const char* names[] = {"tempFrom", "tempTo", "rhFrom", "rhTo"};
  const int lowest[] = {kYTempLowest, kYTempLowest, kYRhLowest, kYRhLowest};
  const int highest[] = {kYTempHighest, kYTempHighest, kYRhHighest, kYRhHighest};
  for (size_t i = 0; i < ui_->edits.size(); ++i) {
    auto* e = new CSpinEdit(this);
    e->setObjectName(QString::fromLatin1(names[i]));
    // Temperature edits get -50..165 and humidity edits get 0..100.
    e->SetRange(lowest[i], highest[i]);
    ui_->edits[i] = e;
  }
  const auto newGroup = [this](const QString& title, CSpinEdit* from, CSpinEdit* to) {
    auto* group = new QGroupBox(title, this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(BuddyLabel(QStringLiteral("From"), from), 0, 0);
    grid->addWidget(from, 0, 1);
    grid->addWidget(BuddyLabel(QStringLiteral("To"), to), 1, 0);
    grid->addWidget(to, 1, 1);
    grid->setColumnStretch(1, 1);
    return group;
  };
  auto* groups = new QHBoxLayout;
  groups->addWidget(newGroup(QStringLiteral("Temp Y Axis Setup"), ui_->edits[0], ui_->edits[1]));
  groups->addWidget(newGroup(QStringLiteral("RH Y Axis Setup"), ui_->edits[2], ui_->edits[3]));

  QPushButton* ok = nullptr;
  auto* top = new QVBoxLayout(this);
  top->addLayout(groups);
  top->addLayout(OkCancelRow(this, ok));

  // Called before the TextChanged connections exist, so filling the initial texts normalises
  // nothing.
  ui_->ShowTexts();
  for (size_t i = 0; i < ui_->edits.size(); ++i) {
    const auto field = static_cast<YAxisField>(i);
    // field is captured by value; each edit normalises only its own field.
    connect(ui_->edits[i], &CSpinEdit::TextChanged, this, [this, field] { ui_->TextChanged(field); });
  }
  connect(ok, &QPushButton::clicked, this, [this] {
    Ui& u = *ui_;
    // The edits are read once more, since an empty text or a lone minus was never normalised.
    u.TakeTexts();
    const auto ranges = AcceptedYAxisRanges(u.texts);
    // "From 30, To 20" fails here: the message is shown and the dialog stays open, with the view
    // unchanged.
    if (!ranges) {
      RunGuarded([&u] { u.prompts.ShowMessage(kYAxisOrderMessage, BoxIcon::Exclamation); });
      return;
    }
    // The values are stored before the redraw, so the redraw sees them.
    StoreYAxisRanges(*ranges, u.view);
    if (u.redrawAllViews) RunGuarded(u.redrawAllViews);
    accept();
  });
  FitCaption(this);
}

CYAxisSetupDlg::~CYAxisSetupDlg() { delete ui_; }

}  // namespace k7740
