// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A line for the status bar of the main window a widget sits in (nothing outside one).
#pragma once

#include <string>

class QWidget;

namespace k7740 {

struct GraphState;

void ShowStatusNote(QWidget* inside, const std::string& text);

// A refused zoom of the graph said in the status bar, once.
void ShowZoomRefusal(QWidget* view, GraphState& g);

}  // namespace k7740
