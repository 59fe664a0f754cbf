// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shell/qt/about_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/licence.h"
#include "shell/qt/app_icons.h"
#include "shell/qt/main_frame.h"

namespace k7740 {

// Every widget and layout is parented to the stack-built dialog, directly or through the layouts,
// so all of them are destroyed when the function returns after runModal; the int that runModal
// returns is ignored.
void RunAboutBox(QWidget* parent, const std::function<int(QDialog&)>& runModal) {
  QDialog about(parent);
  about.setObjectName(QStringLiteral("aboutBox"));
  about.setWindowTitle(QString::fromLatin1(kMainWindowTitle));
  auto* icon = new QLabel(&about);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* line = new QLabel(QString::fromLatin1(kAboutLine), &about);
  line->setObjectName(QStringLiteral("aboutLine"));
  auto* licence = new QLabel(QString::fromLatin1(kLicenceNotice), &about);
  licence->setObjectName(QStringLiteral("aboutLicence"));
  licence->setTextFormat(Qt::PlainText);  // the <URL> is text, not a tag
  licence->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  // Ok is the only button, and its accepted signal closes the dialog through accept, which ends
  // the modal run.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->addWidget(line);
  texts->addSpacing(8);
  texts->addWidget(licence);
  // The stretch of 1 gives any spare width to the text column, so the icon column stays at the
  // 32-pixel width of its pixmap.
  row->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(&about);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it and it
  // grows to fit the licence text.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  runModal(about);
}

}  // namespace k7740
