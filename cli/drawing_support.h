// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the commands that draw (graph, print, pdf-report) share: a Gui application that needs no
// display, the look the desktop program would give a record file, and the paper of a PDF.
#pragma once

#include <QGuiApplication>
#include <QPageSize>
#include <memory>
#include <ostream>

#include "cli/command_args.h"
#include "settings/settings_table.h"

namespace k7740 {

// A Gui application on the offscreen platform unless one is chosen; null when one exists.
std::unique_ptr<QGuiApplication> MakeDrawingApplication();

// Colours, view elements and Y ranges as the desktop program reads them from the settings
// file; the unit stays the record file's.
struct DrawingSettings {
  MainSettings main;
  ViewSettings view;
};
DrawingSettings ReadDrawingSettings();

// --paper a4|letter (kPaperOption) of the commands that make PDFs; paper stays when it is not
// given. False with one line on err for another word.
bool ReadPaper(const CommandArgs& args, QPageSize::PageSizeId& paper, std::ostream& err);

}  // namespace k7740
