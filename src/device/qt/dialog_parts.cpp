// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/qt/dialog_parts.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace k7740 {

namespace {

int StatusWidth(const QLabel* line) { return line->fontMetrics().averageCharWidth() * 50; }

// The pieces a status may break between: words, except that a setting ("NAME=value") keeps the
// command after it up to the end of its sentence, so that the command is copied as it stands.
QStringList Units(const QString& paragraph) {
  const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QStringList units;
  for (qsizetype i = 0; i < words.size(); ++i) {
    QString unit = words[i];
    if (unit.contains(QLatin1Char('='))) {
      while (!words[i].endsWith(QLatin1Char('.')) && i + 1 < words.size())
        unit += QLatin1Char(' ') + words[++i];
    }
    units << unit;
  }
  return units;
}

// The status broken into lines no wider than width where it can be, only ever between units:
// the label's own wrapping breaks after any "/" and would split /dev/ttyUSB0 in two.
QStringList BreakIntoLines(const QFontMetrics& fm, const QString& status, int width) {
  QStringList lines;
  for (const QString& paragraph : status.split(QLatin1Char('\n'))) {
    QString current;
    for (const QString& unit : Units(paragraph)) {
      const QString longer = current.isEmpty() ? unit : current + QLatin1Char(' ') + unit;
      if (!current.isEmpty() && fm.horizontalAdvance(longer) > width) {
        lines << current;
        current = unit;
      } else {
        current = longer;
      }
    }
    lines << current;
  }
  return lines;
}

}  // namespace

QLabel* NewPortStatusLine(QWidget* parent) {
  auto* line = new QLabel(parent);
  line->setObjectName(QStringLiteral("portStatus"));
  // The lines are broken here, between whole words; the window takes the height they need.
  line->setWordWrap(false);
  line->setTextFormat(Qt::PlainText);
  line->setFixedWidth(StatusWidth(line));
  line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->hide();
  return line;
}

void ShowPortStatus(QLabel* line, const QString& status) {
  line->setProperty("plainText", status);
  // Wider than usual for a path or a command longer than the usual line, so that it shows whole.
  int width = StatusWidth(line);
  for (const QString& paragraph : status.split(QLatin1Char('\n'))) {
    for (const QString& unit : Units(paragraph))
      width = std::max(width, line->fontMetrics().horizontalAdvance(unit));
  }
  line->setFixedWidth(width + 2);
  line->setText(BreakIntoLines(line->fontMetrics(), status, width).join(QLatin1Char('\n')));
  line->setVisible(!status.isEmpty());
  if (QWidget* window = line->window()) window->adjustSize();
}

QString PortStatusText(const QLabel* line) { return line->property("plainText").toString(); }

}  // namespace k7740
